#include "platform/core/core.hpp"
#include "platform/services/analytics.hpp"
#include "platform/settings/settings.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Analytics;
using platform::AnalyticsEvent;
using platform::AnalyticsStatus;

struct AnalyticsTest : ::testing::Test {
    AnalyticsTest() { platform::log_set_echo(false); }
    test::TempDir dir;
    platform::Engine engine;

    std::vector<platform::LogLine> errors_since(platform::LogCursor& cursor) {
        std::vector<platform::LogLine> out;
        for (auto& line : platform::log_lines_since(cursor))
            if (line.level == platform::LogLevel::error) out.push_back(line);
        return out;
    }
};

TEST_F(AnalyticsTest, TheDependencyCheckAnswersOnTheNextFrameNeverInsideTheCall) {
    for (auto status : {AnalyticsStatus::available, AnalyticsStatus::missing}) {
        Analytics analytics(engine, {.dependency_status = status});
        std::vector<AnalyticsStatus> answers;
        analytics.check_dependencies([&](AnalyticsStatus s) { answers.push_back(s); });
        EXPECT_TRUE(answers.empty());
        analytics.begin_frame();
        EXPECT_TRUE(answers.empty()) << "not within the frame it was asked in";
        engine.step_frame(1.0f / 60);
        analytics.begin_frame();
        EXPECT_EQ(answers, std::vector<AnalyticsStatus>{status});
        engine.step_frame(1.0f / 60);
        analytics.begin_frame();
        EXPECT_EQ(answers.size(), 1u) << "answered once";
    }
    EXPECT_EQ(platform::analytics_status_name(AnalyticsStatus::update_required), "update required");
}

TEST_F(AnalyticsTest, EventsStayQueuedInTheFileAcrossRunsWithTheirValuesAsGiven) {
    const std::string hostile = "x'); DROP TABLE events; --";
    {
        Analytics first(engine);
        first.log_event("gameplay", "before_open", 1.5);  // queued in memory, then moved into the file
        ASSERT_TRUE(first.open(dir / Analytics::kFileName));
        first.log_event("gameplay", "city_mode_gameplay_levelnumber", 3.0);
        first.log_event(hostile, "free_mode_gameplay", hostile);
        EXPECT_EQ(first.sent().size(), 3u);
    }
    Analytics second(engine);
    ASSERT_TRUE(second.open(dir / Analytics::kFileName));
    EXPECT_TRUE(second.sent().empty()) << "sent lists this run only";
    std::vector<AnalyticsEvent> expected{{"gameplay", "before_open", 1.5},
                                         {"gameplay", "city_mode_gameplay_levelnumber", 3.0},
                                         {hostile, "free_mode_gameplay", hostile}};
    EXPECT_EQ(second.queued(), expected);
    EXPECT_EQ(second.queued_count(), 3u);
}

TEST_F(AnalyticsTest, ACorruptOrForeignFileIsSetAsideAndANewQueueStarted) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    std::vector<Case> cases{
        {"garbage", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(5000, 'x'); }},
        {"another program's database", [](const std::filesystem::path& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir here;
        auto file = here / Analytics::kFileName;
        c.make(file);
        auto original_size = std::filesystem::file_size(file);
        auto cursor = platform::log_cursor_now();
        Analytics analytics(engine);
        ASSERT_TRUE(analytics.open(file));
        auto errors = errors_since(cursor);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find("moved to"), std::string::npos) << errors[0].text;
        analytics.log_event("gameplay", "p", "v");
        EXPECT_EQ(analytics.queued_count(), 1u);
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(here.path()))
            if (entry.path().filename().string().rfind(std::string(Analytics::kFileName) + ".bad-", 0) == 0 &&
                std::filesystem::file_size(entry.path()) == original_size)
                ++aside;
        EXPECT_EQ(aside, 1) << "the old file is kept, unchanged";
    }
}

TEST_F(AnalyticsTest, AQueueWrittenByAnEarlierBuildIsKept) {
    // Earlier builds made the file with these statements; its waiting events must not be set aside.
    auto file = dir / Analytics::kFileName;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA application_id=1264927094; PRAGMA user_version=1; "
                           "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY, logged_at REAL NOT NULL, "
                           "name TEXT NOT NULL, parameter TEXT NOT NULL, text_value TEXT, number_value REAL, "
                           "CHECK ((text_value IS NULL) <> (number_value IS NULL))) STRICT; "
                           "INSERT INTO events (logged_at, name, parameter, number_value) VALUES (1, 'gameplay', 'p', 2)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto cursor = platform::log_cursor_now();
    Analytics analytics(engine);
    ASSERT_TRUE(analytics.open(file));
    EXPECT_TRUE(errors_since(cursor).empty());
    EXPECT_EQ(analytics.queued(), (std::vector<AnalyticsEvent>{{"gameplay", "p", 2.0}}));
}

TEST_F(AnalyticsTest, InstancesStartingTogetherOnAFreshFolderAllQueueInTheFile) {
    constexpr int kInstances = 4;
    for (int trial = 0; trial < 8; ++trial) {
        test::TempDir here;
        auto file = here / Analytics::kFileName;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < kInstances; ++child) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char byte;
                if (::read(go[0], &byte, 1) != 0) _exit(6);
                Analytics analytics(engine);
                if (!analytics.open(file)) _exit(3);
                analytics.log_event("gameplay", "instance", static_cast<double>(child));
                _exit(analytics.queued_count() >= 1 && analytics.persistent() ? 0 : 4);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trial << ", status " << status;
        }
        Analytics after(engine);
        ASSERT_TRUE(after.open(file));
        std::vector<double> instances;
        for (const auto& e : after.queued()) instances.push_back(std::get<double>(e.value));
        std::sort(instances.begin(), instances.end());
        EXPECT_EQ(instances, (std::vector<double>{0, 1, 2, 3})) << "trial " << trial;
    }
}

TEST_F(AnalyticsTest, AFileThatCannotBeOpenedKeepsTheQueueInMemory) {
    // A folder where the file should be: nothing can open it, and nothing is moved.
    std::filesystem::create_directory(dir / Analytics::kFileName);
    auto cursor = platform::log_cursor_now();
    Analytics analytics(engine);
    EXPECT_FALSE(analytics.open(dir / Analytics::kFileName));
    EXPECT_EQ(errors_since(cursor).size(), 1u);
    analytics.log_event("gameplay", "p", 2.0);
    EXPECT_EQ(analytics.queued_count(), 1u);
    EXPECT_FALSE(analytics.persistent());
    EXPECT_TRUE(std::filesystem::is_directory(dir / Analytics::kFileName));
}

TEST_F(AnalyticsTest, TheQueueFollowsTheSettingsStoreIntoItsDataFolder) {
    auto& settings = engine.add_module<platform::Settings>();
    settings.open(dir / platform::Settings::kFileName);
    auto& analytics = engine.add_module<Analytics>(engine);
    analytics.log_event("main_menu", "main_menu_started", "main_menu_started");
    engine.step_frame(1.0f / 60);
    EXPECT_TRUE(analytics.persistent());
    EXPECT_EQ(analytics.file(), dir / Analytics::kFileName);
    EXPECT_EQ(analytics.queued_count(), 1u);
}

TEST(AnalyticsMemory, AStoreInMemoryKeepsTheQueueInMemory) {
    platform::log_set_echo(false);
    platform::Engine engine;
    engine.add_module<platform::Settings>().open_in_memory();
    auto& analytics = engine.add_module<Analytics>(engine);
    engine.step_frame(1.0f / 60);
    analytics.log_event("gameplay", "p", 1.0);
    EXPECT_FALSE(analytics.persistent());
    EXPECT_EQ(analytics.queued_count(), 1u);
}

}  // namespace
