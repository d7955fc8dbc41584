/*
 * Checks that the settings store keeps its values through restarts, killed writers, instances
 * starting together, damaged files, read-only folders and failing writes, and that the data folder
 * follows the environment. Most tests open a Settings on a file in their own temporary folder, let
 * it go, and then look at what another instance or plain SQLite finds there. Anything that must
 * die, lose privileges or run under a file size limit happens in a forked child, which answers
 * through its exit code. Logged errors are part of the contract, so tests take a log cursor before
 * the action and check the lines that follow.
 */
#include "platform/settings/settings.hpp"

#include "platform/core/log.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::Settings;

namespace {

// Returns the texts and not just a count, so that callers can look for file paths in them.
std::vector<std::string> errors_since(platform::LogCursor& cursor) {
    std::vector<std::string> out;
    for (auto& line : platform::log_lines_since(cursor))
        if (line.level == platform::LogLevel::error) out.push_back(line.text);
    return out;
}

// A file that cannot be opened reads as an empty string, so callers that depend on the file assert
// that it exists.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string random_bytes(std::size_t n, unsigned seed) {
    // The output of mt19937 is fixed by the C++ standard, so a seed gives the same damage on each
    // run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// The set-aside copies in a folder (side files left out), oldest first.
std::vector<fs::path> bad_copies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.find(".bad-") != std::string::npos && !name.ends_with("-wal") && !name.ends_with("-shm"))
            out.push_back(e.path());
    }
    // The order is that of the path text, so oldest first holds as long as the part of the name
    // after ".bad-" sorts by age.
    std::sort(out.begin(), out.end());
    return out;
}

void exec_sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT_EQ leaves only this helper, not the test that called it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Every key and integer value in a store file, read with plain SQLite after the integrity check.
std::map<std::string, long long> stored_ints(const fs::path& file, std::string& integrity) {
    std::map<std::string, long long> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        integrity = "cannot open";
        return out;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    // A healthy database answers with the single row "ok"; otherwise the first problem found is
    // returned. The text belongs to the statement, so it has to be copied into the string before
    // sqlite3_finalize.
    integrity = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no answer";
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// googletest builds a new fixture for each test, so every test starts with an empty folder and no
// store file.
struct SettingsTest : ::testing::Test {
    SettingsTest() { platform::log_set_echo(false); }
    test::TempDir dir;
    fs::path store() const { return dir / Settings::kFileName; }
};

TEST_F(SettingsTest, ValuesSurviveARestartWithTheirTypesAndExactKeys) {
    // Writes 13 different keys and deletes one, which leaves the 12 that check expects from
    // size(). A key added here changes that number.
    auto fill = [](Settings& s) {
        s.set_int("TotalCoinsEarned", 350);
        s.set_int("Lowest", INT_MIN);
        s.set_int("Highest", INT_MAX);
        s.set_float("Vol", 0.35f);
        s.set_float("Huge", INFINITY);
        s.set_float("Broken", NAN);
        s.set_string("Name", "h\xc3\xa9llo\tw\xc3\xb6rld");
        s.set_string("Empty", "");
        // The length keeps the NUL and the "b" after it; without it the string would be just "a".
        s.set_string("WithNul", std::string("a\0b", 3));
        s.set_int("key", 1);
        s.set_int("Key", 2);
        s.set_int("Changed", 5);
        s.set_float("Changed", 2.5f);
        s.set_int("Gone", 1);
        s.delete_key("Gone");
    };
    // The same expectations run on the writing instance, on one that read the file back and on one
    // in memory, so the three cannot drift apart in behaviour.
    auto check = [](const Settings& s, const char* which) {
        SCOPED_TRACE(which);
        EXPECT_EQ(s.get_int("TotalCoinsEarned"), 350);
        EXPECT_EQ(s.get_int("Lowest"), INT_MIN);
        EXPECT_EQ(s.get_int("Highest"), INT_MAX);
        EXPECT_EQ(s.get_float("Vol"), 0.35f);
        EXPECT_EQ(s.get_float("Huge"), INFINITY);
        // NaN is not equal to itself, hence isnan. The default of 1.0f makes a missing key fail.
        EXPECT_TRUE(std::isnan(s.get_float("Broken", 1.0f)));
        EXPECT_EQ(s.get_string("Name"), "h\xc3\xa9llo\tw\xc3\xb6rld");
        EXPECT_TRUE(s.has_key("Empty"));
        // The default differs from the stored value, so an empty string mistaken for a missing key
        // would show up.
        EXPECT_EQ(s.get_string("Empty", "default"), "");
        EXPECT_EQ(s.get_string("WithNul"), std::string("a\0b", 3));
        EXPECT_EQ(s.get_int("key"), 1);
        EXPECT_EQ(s.get_int("Key"), 2);
        EXPECT_EQ(s.get_int("KEY", -7), -7) << "keys are compared exactly, case included";
        EXPECT_EQ(s.get_float("TotalCoinsEarned", -1.0f), -1.0f) << "an int key reads as the default as a float";
        EXPECT_EQ(s.get_string("TotalCoinsEarned", "d"), "d");
        EXPECT_EQ(s.get_int("Vol", -1), -1);
        EXPECT_EQ(s.get_float("Changed"), 2.5f) << "a write with another type replaces value and type";
        EXPECT_EQ(s.get_int("Changed", -1), -1);
        EXPECT_FALSE(s.has_key("Gone"));
        EXPECT_EQ(s.get_int("NeverWritten", 42), 42);
        EXPECT_EQ(s.size(), 12u);
    };
    {
        // Each block ends the life of its Settings before the next one opens the file, so later
        // checks see what was stored and not what an earlier instance still held.
        Settings s;
        ASSERT_TRUE(s.open(store()).persistent);
        fill(s);
        check(s, "as written");
    }
    {
        Settings s;
        ASSERT_TRUE(s.open(store()).persistent);
        check(s, "after a restart");
        s.delete_all();
    }
    {
        Settings s;
        s.open(store());
        EXPECT_EQ(s.size(), 0u) << "delete_all is stored too";
    }
    Settings memory;
    memory.open_in_memory();
    fill(memory);
    check(memory, "in memory");
    EXPECT_FALSE(memory.persistent());
}

// The child writes keys k<from>..k<to-1> one per call and reports each one done on `ack`.
[[noreturn]] void write_keys_in_child(const fs::path& file, int from, int to, int ack) {
    // An index goes to the pipe only after set_int has returned with nothing left unsaved, so each
    // number the parent reads is a promise that the value is stored. Exit codes 3, 4 and 5 tell
    // the parent which step failed. _exit skips destructors and the exit handlers inherited from
    // the test process.
    Settings s;
    if (!s.open(file).persistent) _exit(3);
    for (int i = from; i < to; ++i) {
        s.set_int(fmt::format("k{}", i), i);
        if (s.unsaved_count() != 0) _exit(4);
        if (::write(ack, &i, sizeof i) != sizeof i) _exit(5);
    }
    _exit(0);
}

TEST_F(SettingsTest, AWriterKilledAtRandomPointsLosesNoAcknowledgedWrite) {
    constexpr int kWrites = 10000;
    constexpr int kKills = 25;
    std::mt19937 rng(7311);
    // Kill points spread over the run, clear of its end so that each child is still writing.
    std::vector<int> kill_points(kKills);
    // The range ends at 9500, which leaves at least 500 writes to go when the last kill point is
    // reached.
    std::uniform_int_distribution<int> point(1, kWrites - 500);
    for (int& p : kill_points) p = point(rng);
    std::sort(kill_points.begin(), kill_points.end());
    std::uniform_int_distribution<int> spin_us(0, 300);
    int next = 0;  // every key below this one is on disk
    int kills = 0;
    while (next < kWrites) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // This call never returns, so the child cannot fall through into the parent's half of
            // the loop.
            write_keys_in_child(store(), next, kWrites, fds[1]);
        }
        ::close(fds[1]);
        const bool kill_it = kills < kKills;
        // A writer can get past the next kill point before it dies. With points 40 and 42 and a
        // restart at 44, the second kill waits for 44, the first index the new child can
        // acknowledge.
        const int kill_after = kill_it ? std::max(kill_points[static_cast<std::size_t>(kills)], next) : kWrites;
        // The first number expected from this child is next itself, and each later one is one
        // higher.
        int acked = next - 1;
        bool killed = false;
        int buffer[512];
        ssize_t n;
        // Reading goes on after the kill until the pipe is empty and closed, because
        // acknowledgements sent before the child died still count. The parent closed its own write
        // end above; otherwise read would never return 0.
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(int)); ++i) {
                ASSERT_EQ(buffer[i], acked + 1);
                acked = buffer[i];
            }
            if (kill_it && !killed && acked >= kill_after) {
                // A random delay of 0 to 300 microseconds makes the kill land at different stages
                // of a write. The loop spins because a sleep could last much longer than asked.
                auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_us(rng));
                while (std::chrono::steady_clock::now() < until) {
                }
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child may finish before the signal reaches it. That does not count as a kill, and it
        // must then have exited with 0.
        if (killed && WIFSIGNALED(status)) ++kills;
        else ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed with status " << status;

        std::string integrity;
        // Read with plain SQLite, so the result does not depend on the code under test. Opening
        // the file also makes SQLite recover whatever the dead writer left in its log.
        auto present = stored_ints(store(), integrity);
        ASSERT_EQ(integrity, "ok") << "after kill " << kills;
        for (int i = 0; i <= acked; ++i) {
            auto it = present.find(fmt::format("k{}", i));
            ASSERT_TRUE(it != present.end() && it->second == i) << "acknowledged write k" << i << " lost";
        }
        // With acked = 99, keys k0 to k99 make 100 entries. A write that was stored but not yet
        // acknowledged may add k100, so 101 is the most allowed.
        ASSERT_LE(present.size(), static_cast<std::size_t>(acked + 2)) << "only the write in flight may be extra";
        if (present.size() == static_cast<std::size_t>(acked + 2)) {
            ASSERT_EQ(present.count(fmt::format("k{}", acked + 1)), 1u);
        }
        // The keys run from k0 without gaps, so their number is also the next index to write: 101
        // entries mean that the next child starts at k101.
        next = static_cast<int>(present.size());
    }
    EXPECT_EQ(kills, kKills);
    std::printf("[ figures  ] %d single-key writes, %d kills, no acknowledged write lost\n", kWrites, kills);
}

// The child waits on `go` so that every child opens the store at the same moment, then writes
// its own key; it exits 0 only when the store was writable and no error line was logged, and
// shows its error lines otherwise.
[[noreturn]] void open_together_in_child(const fs::path& file, int go, int child) {
    char byte;
    // No byte is ever sent. The read returns 0 once every write end of the pipe is closed, and
    // that releases all the children together.
    if (::read(go, &byte, 1) != 0) _exit(6);
    // Taken after the fork, so lines the parent logged earlier are not held against this child.
    auto cursor = platform::log_cursor_now();
    Settings s;
    bool persistent = s.open(file).persistent;
    s.set_int(fmt::format("child{}", child), child);
    auto errors = errors_since(cursor);
    for (const auto& e : errors) std::fprintf(stderr, "instance %d: %s\n", child, e.c_str());
    // The first problem in this order decides the code: 3 for no durable store, 4 for unsaved
    // values, 5 for logged errors.
    _exit(!persistent ? 3 : s.unsaved_count() != 0 ? 4 : !errors.empty() ? 5 : 0);
}

TEST_F(SettingsTest, InstancesStartingTogetherOnAFreshFolderAllKeepTheirWrites) {
    constexpr int kTrials = 12;
    constexpr int kInstances = 4;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(fmt::format("trial {}", trial));
        test::TempDir folder;
        // The "data" folder does not exist yet, so the instances compete to create the folder as
        // well as the store.
        fs::path file = folder / "data" / Settings::kFileName;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < kInstances; ++child) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child has to close its inherited copy of the write end first, or its own read
            // would wait forever.
            if (pid == 0) {
                ::close(go[1]);
                open_together_in_child(file, go[0], child);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // every child's read returns at once
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "an instance ran without a durable store (exit status " << status << ")";
        }
        // Opened only after all children have ended. Each wrote a key of its own, so a lost write
        // reads as -1 and names its instance.
        Settings after;
        ASSERT_TRUE(after.open(file).persistent);
        for (int child = 0; child < kInstances; ++child)
            EXPECT_EQ(after.get_int(fmt::format("child{}", child), -1), child) << "the write of instance " << child;
    }
}

// A store with a few hundred values spread over many pages, closed cleanly.
void make_store(const fs::path& file) {
    Settings s;
    s.open(file);
    // 400 values of 200 bytes make 80,000 bytes, at least 20 pages of 4096, so the damage cases
    // have data pages to hit beyond the first.
    for (int i = 0; i < 400; ++i) s.set_string(fmt::format("k{}", i), std::string(200, static_cast<char>('a' + i % 26)));
}

TEST_F(SettingsTest, BadFilesAreSetAsideAndTheStoreStartsWithDefaults) {
    // damage receives a path where nothing exists yet and must leave the file to be opened there;
    // set_aside says whether open should move that file away.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool set_aside;
    };
    const Case cases[] = {
        {"garbage", [](const fs::path& f) { write_bytes(f, random_bytes(8192, 1)); }, true},
        {"zeroed header",
         [](const fs::path& f) {
             make_store(f);
             std::string b = read_bytes(f);
             // The first 100 bytes of an SQLite file are its header, so the pages of data remain
             // but the file no longer identifies itself as a database.
             std::fill_n(b.begin(), 100, '\0');
             write_bytes(f, b);
         },
         true},
        {"truncated",
         [](const fs::path& f) {
             make_store(f);
             // The extra 1000 bytes put the cut inside a page. A file of 24 pages (98,304 bytes)
             // is cut to 50,152, which is 12 whole pages and part of another.
             fs::resize_file(f, fs::file_size(f) / 2 + 1000);
         },
         true},
        {"one random page",
         [](const fs::path& f) {
             make_store(f);
             std::string b = read_bytes(f);
             std::size_t pages = b.size() / 4096;
             // Gives a page from 1 to pages - 1, so page 0 with the header is spared and the file
             // still looks like a database at first sight. It needs at least two pages.
             std::size_t page = 1 + std::mt19937(5)() % (pages - 1);
             std::string noise = random_bytes(4096, 2);
             std::copy(noise.begin(), noise.end(), b.begin() + static_cast<std::ptrdiff_t>(page * 4096));
             write_bytes(f, b);
         },
         true},
        {"foreign database",
         [](const fs::path& f) { exec_sql(f, "CREATE TABLE players (name TEXT, score INT); INSERT INTO players VALUES ('a', 1)"); },
         true},
        {"store of a newer format",
         [](const fs::path& f) {
             make_store(f);
             // Only the version number changes; the table and its values stay intact, so the
             // number alone must be enough to turn the file down.
             exec_sql(f, "PRAGMA user_version = 2");
         },
         true},
        {"ours with another table",
         [](const fs::path& f) {
             make_store(f);
             // The table keeps its name and the file stays a sound database, so only the table
             // itself shows that it is not usable as a store.
             exec_sql(f, "DROP TABLE settings; CREATE TABLE settings (key TEXT, value TEXT)");
         },
         true},
        {"zero bytes", [](const fs::path& f) { write_bytes(f, ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        fs::path file = folder / Settings::kFileName;
        c.damage(file);
        // Taken before open, which moves the file away; the copy is later compared with these
        // bytes.
        std::string damaged = read_bytes(file);
        auto cursor = platform::log_cursor_now();
        {
            Settings s;
            auto report = s.open(file);
            EXPECT_TRUE(report.persistent);
            EXPECT_EQ(s.size(), 0u);
            EXPECT_EQ(s.get_int("k1", -1), -1);
            auto errors = errors_since(cursor);
            auto copies = bad_copies(folder.path());
            if (c.set_aside) {
                ASSERT_TRUE(report.set_aside.has_value());
                // The folder must hold exactly the one copy that the report names, so nothing is
                // set aside unannounced.
                ASSERT_EQ(copies, std::vector<fs::path>{*report.set_aside});
                EXPECT_EQ(read_bytes(*report.set_aside), damaged) << "the old file is kept as it was";
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
                EXPECT_NE(errors[0].find(report.set_aside->string()), std::string::npos) << errors[0];
            } else {
                EXPECT_FALSE(report.set_aside.has_value());
                EXPECT_TRUE(copies.empty());
                // The streamed part runs only when the check fails, so errors[0] is not touched
                // while the list is empty.
                EXPECT_TRUE(errors.empty()) << errors[0];
            }
            // The replacement store has to be usable at once, and this value lets the second start
            // prove that it was kept.
            s.set_int("TotalCoinsEarned", 12);
        }
        Settings again;
        auto report = again.open(file);
        EXPECT_FALSE(report.set_aside.has_value()) << "the second start finds a good store";
        EXPECT_EQ(again.get_int("TotalCoinsEarned"), 12);
        EXPECT_EQ(bad_copies(folder.path()).size(), c.set_aside ? 1u : 0u);
    }
}

TEST_F(SettingsTest, SideFilesGoWithTheBadFileAndOnlyTheNewestCopiesAreKept) {
    // A writer that dies leaves its last values in the log file beside the store.
    make_store(store());
    pid_t pid = ::fork();
    // _exit skips the destructor of Settings, so the store is not closed and its log stays behind
    // with the value in it.
    if (pid == 0) {
        Settings s;
        s.open(store());
        s.set_int("FromTheLog", 1);
        _exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(fs::exists(dir / "settings.sqlite3-wal"));
    std::string b = read_bytes(store());
    // Only the main file is damaged; the log beside it is still good and could otherwise be picked
    // up by the new store.
    std::fill_n(b.begin(), 100, '\0');
    write_bytes(store(), b);
    {
        Settings s;
        auto report = s.open(store());
        ASSERT_TRUE(report.set_aside.has_value());
        EXPECT_TRUE(fs::exists(fs::path(report.set_aside->string() + "-wal")));
        EXPECT_FALSE(s.has_key("FromTheLog")) << "the old log must not be replayed into the new store";
    }
    for (int i = 1; i <= 4; ++i) {
        // The number is part of the content so that a copy can be recognised after its file has
        // been renamed.
        write_bytes(store(), fmt::format("garbage #{}", i) + std::string(5000, 'x'));
        Settings s;
        ASSERT_TRUE(s.open(store()).set_aside.has_value());
    }
    auto copies = bad_copies(dir.path());
    // Five files have been set aside by now: the one with the zeroed header and garbage 1 to 4.
    // The list below expects the last three, so kKeptBadCopies has to be 3 for this test to hold.
    ASSERT_EQ(copies.size(), static_cast<std::size_t>(Settings::kKeptBadCopies));
    std::vector<std::string> kept;
    // "garbage #2" is exactly 10 characters, which leaves out the filler.
    for (const auto& p : copies) kept.push_back(read_bytes(p).substr(0, 10));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"garbage #2", "garbage #3", "garbage #4"}));
    for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().string();
        if (name.find(".bad-") != std::string::npos && (name.ends_with("-wal") || name.ends_with("-shm"))) {
            // Both endings are four characters long; cutting them off gives the name of the copy
            // that the side file belongs to.
            EXPECT_TRUE(fs::exists(name.substr(0, name.size() - 4))) << "side file left without its copy: " << name;
        }
    }
}

// Runs `body` in a child process that cannot write to `folder` (as the unprivileged user when the
// tests run as root, since root writes anywhere); the child exits 0 when body returns "".
void run_without_write_access(const fs::path& folder, const std::function<std::string()>& body) {
    // Read and execute rights let the child enter the folder and open files in it, but it can
    // create, rename or delete nothing there.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The body runs in a child because dropped privileges cannot be regained. The group is changed
    // first, since a process that has given up root may no longer change it. The parent sees only
    // the exit code and stderr, so the body returns its failure as text, and that is flushed
    // because _exit does not do so.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::fprintf(stderr, "cannot drop privileges\n");
                _exit(2);
            }
            std::string failure = body();
            std::fprintf(stderr, "%s\n", failure.empty() ? "fine" : failure.c_str());
            std::fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "fine");
}

TEST_F(SettingsTest, AReadOnlyDataFolderKeepsTheGameRunningOnTheValuesItCouldRead) {
    {
        Settings s;
        s.open(store());
        s.set_int("TotalCoinsEarned", 350);
    }
    // A store whose newest values are only in its log: the writer died before any checkpoint, and
    // the log's shared-memory index is gone, as after a copy or a reboot.
    test::TempDir logged;
    fs::path logged_store = logged / Settings::kFileName;
    {
        Settings s;
        s.open(logged_store);
        // This instance closes normally, which puts 350 in the main file. The child below leaves
        // 400 in the log alone, so reading 350 later would mean that the log was ignored.
        s.set_int("TotalCoinsEarned", 350);
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Settings s;
        s.open(logged_store);
        s.set_int("TotalCoinsEarned", 400);
        _exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(fs::exists(logged_store.string() + "-wal"));
    // The reader cannot create a new index in a folder it may not write to, and still has to find
    // the values in the log.
    fs::remove(logged_store.string() + "-shm");
    std::string logged_bytes = read_bytes(logged_store) + read_bytes(logged_store.string() + "-wal");

    fs::permissions(store(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(logged_store, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    test::TempDir empty;
    struct Case {
        fs::path folder;
        int coins;
    };
    // The empty folder has no store at all, so 0 is simply the default of get_int.
    for (const Case& c : {Case{dir.path(), 350}, Case{logged.path(), 400}, Case{empty.path(), 0}}) {
        SCOPED_TRACE(c.folder.string());
        run_without_write_access(c.folder, [&]() -> std::string {
            auto cursor = platform::log_cursor_now();
            Settings s;
            auto report = s.open(c.folder / Settings::kFileName);
            if (report.persistent) return "store claims to be writable";
            if (report.set_aside) return "a good but read-only store was set aside";
            if (int coins = s.get_int("TotalCoinsEarned"); coins != c.coins)
                return fmt::format("read {} coins, and {} were committed", coins, c.coins);
            s.set_int("TotalCoinsEarned", 400);
            s.set_string("Other", "x");
            if (s.get_int("TotalCoinsEarned") != 400 || s.get_string("Other") != "x") return "value not kept for the run";
            auto errors = errors_since(cursor);
            // Opening and both writes together may log one line only, so a read-only folder does
            // not fill the log during play.
            if (errors.size() != 1) return fmt::format("{} error lines", errors.size());
            if (errors[0].find(c.folder.string()) == std::string::npos) return "error does not name the file: " + errors[0];
            return "";
        });
    }
    EXPECT_EQ(read_bytes(logged_store) + read_bytes(logged_store.string() + "-wal"), logged_bytes)
        << "reading a read-only store changes none of its files";
}

// Fills the "disk" under a store in a child process and checks what the game sees; exits 0
// when all is as it should be.
[[noreturn]] void write_through_a_full_disk(const fs::path& file) {
    // This code runs in a child, where a googletest failure would not reach the parent, so the
    // reason goes to stderr and the exit code reports it.
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        _exit(1);
    };
    ::signal(SIGXFSZ, SIG_IGN);
    Settings s;
    s.open(file);
    // The first write creates the log file, whose size is needed for the limit below.
    s.set_int("TotalCoinsEarned", 1);
    // A file size limit makes every further append to the log fail, as a full disk would.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // The limit equals the present size of the log, so the very next append fails. With SIGXFSZ
    // ignored the write returns an error instead of ending the process. Only the soft limit is
    // lowered, because an unprivileged process could not raise the hard one again.
    tight.rlim_cur = static_cast<rlim_t>(fs::file_size(file.string() + "-wal"));
    ::setrlimit(RLIMIT_FSIZE, &tight);
    auto cursor = platform::log_cursor_now();
    for (int i = 2; i <= 6; ++i) s.set_int("TotalCoinsEarned", i);
    s.set_string("Name", "kept");
    if (s.get_int("TotalCoinsEarned") != 6 || s.get_string("Name") != "kept") fail("values not kept");
    // Unsaved values are counted by key and not by call: five writes to TotalCoinsEarned and one
    // to Name make 2.
    if (s.unsaved_count() != 2) fail(fmt::format("{} unsaved", s.unsaved_count()));
    if (auto e = errors_since(cursor); e.size() != 1) fail(fmt::format("{} error lines", e.size()));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Nothing retries by itself here; this next successful write must carry the two waiting values
    // to disk along with its own.
    s.set_int("Later", 1);
    if (s.unsaved_count() != 0) fail("earlier values not saved with the next write");
    s.close();
    Settings reopened;
    reopened.open(file);
    if (reopened.get_int("TotalCoinsEarned") != 6 || reopened.get_string("Name") != "kept") fail("values lost on disk");
    std::fprintf(stderr, "fine\n");
    _exit(0);
}

TEST_F(SettingsTest, AFailingWriteKeepsTheValueLogsOnceAndIsSavedWhenWritingWorksAgain) {
    // The size limit and the ignored signal apply to a whole process, so they are confined to the
    // child that EXPECT_EXIT starts.
    EXPECT_EXIT(write_through_a_full_disk(store()), ::testing::ExitedWithCode(0), "fine");
}

TEST(DataDir, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Copied into strings because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string saved_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A relative XDG_DATA_HOME is passed over in favour of HOME, and with neither variable set the
    // result is an empty path.
    for (auto [xdg, home, expected] : {Case{"/data", "/home/p", "/data/kerbside"},
                                       Case{nullptr, "/home/p", "/home/p/.local/share/kerbside"},
                                       Case{"relative/dir", "/home/p", "/home/p/.local/share/kerbside"},
                                       Case{nullptr, nullptr, ""}}) {
        xdg ? ::setenv("XDG_DATA_HOME", xdg, 1) : ::unsetenv("XDG_DATA_HOME");
        home ? ::setenv("HOME", home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(platform::default_data_dir(), fs::path(expected)) << (xdg ? xdg : "(unset)");
    }
    // The environment belongs to the whole process, so both variables are put back for tests that
    // run later. The loop uses EXPECT_EQ, which does not return on failure, so this point is still
    // reached. An empty saved string unsets its variable.
    saved_xdg.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    saved_home.empty() ? ::unsetenv("HOME") : ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
