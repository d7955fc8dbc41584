/*
 * Drives open_url, the screen, quality and sleep settings and quit through their public calls,
 * with a small recording program in place of the browser. The address tests put a file path in
 * KERBSIDE_ARGV_OUT, call open_url, wait for the child and then read back the exact arguments it
 * was given. Where nothing should start, that same file must be absent. Refusals are also counted
 * in the log, from a cursor taken just before the call.
 */
#include "platform/services/application.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using platform::Application;
using platform::ApplicationConfig;

namespace {

std::size_t errors_since(platform::LogCursor& cursor) {
    std::size_t n = 0;
    for (auto& line : platform::log_lines_since(cursor)) n += line.level == platform::LogLevel::error;
    return n;
}

// The arguments the stand-in browser was started with.
std::vector<std::string> recorded_argv(const fs::path& file) {
    // A file that was never written reads as no bytes and gives an empty list, so a browser that
    // did not start fails the comparison.
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            // The bytes "a\0b\0" give "a" at i = 1 and "b" at i = 3. The NUL ends an argument, so
            // an empty one is kept too.
            args.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return args;
}

struct OpenUrlTest : ::testing::Test {
    OpenUrlTest() { platform::log_set_echo(false); }
    test::TempDir dir;
    fs::path argv_file = dir / "argv";
};

TEST_F(OpenUrlTest, TheBrowserGetsTheAddressAsItsOnlyArgumentAndNoShellRunsIt) {
    ApplicationConfig config;
    config.browser = KERBSIDE_ARGV_RECORDER;
    Application app(config);
    const std::string canary = (dir / "pwned").string();
    // A shell would expand $IFS to whitespace and let touch create the canary file, while the
    // address itself holds no real space, which open_url refuses. The last three entries carry an
    // escape, capitals and punctuation that must arrive unchanged.
    const std::string addresses[] = {
        "http://x.test/a;touch$IFS" + canary,
        "https://x.test/$(touch$IFS" + canary + ")",
        "http://x.test/?a=1&touch$IFS" + canary + "&b=2",
        "http://x.test/'$(touch$IFS" + canary + ")'",
        "http://x.test/#;touch$IFS" + canary + ";",
        "http://x.test/a%20b*",
        "HTTPS://X.TEST/Mixed",
        "http://user@x.test:8080/p?q=[1]#f",
    };
    for (const std::string& url : addresses) {
        SCOPED_TRACE(url);
        // Removed so that the arguments read below can only come from this pass.
        fs::remove(argv_file);
        ::setenv("KERBSIDE_ARGV_OUT", argv_file.c_str(), 1);
        ASSERT_TRUE(app.open_url(url));
        // The recorder writes its file in a process of its own; read before it ends, the file
        // could be missing or incomplete.
        app.wait_for_browsers();
        EXPECT_EQ(recorded_argv(argv_file), std::vector<std::string>{url});
        EXPECT_FALSE(fs::exists(canary)) << "a shell ran the address";
        EXPECT_EQ(app.opened_urls().back(), url);
    }
}

TEST_F(OpenUrlTest, NonWebAndMalformedAddressesAreRefusedWithoutStartingAnything) {
    ApplicationConfig config;
    config.browser = KERBSIDE_ARGV_RECORDER;
    Application app(config);
    ::setenv("KERBSIDE_ARGV_OUT", argv_file.c_str(), 1);
    // The explicit length 19 keeps the bytes after the embedded NUL. Built from the literal alone,
    // that string would end at "a" and the NUL would go untested.
    const std::string refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://x.test/",
        "mailto:someone@x.test",
        "",
        "x.test/no-scheme",
        "http:/x.test",
        "http://",
        "http://:80/",
        "http://x.test/a b",
        "http://x.test/\n;touch$IFS/tmp/x",
        "http://x.test/`id`",
        "http://x.test/\"quoted\"",
        "http://x.test/<script>",
        "http://x.test/|id",
        "http://x.test/%zz",
        "http://x.test/caf\xc3\xa9",
        std::string("http://x.test/a\0;id", 19),
        "--help",
        "-http://x.test/",
        "http://x.test/" + std::string(9000, 'a'),
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        auto cursor = platform::log_cursor_now();
        EXPECT_FALSE(platform::web_address_problem(url).empty());
        EXPECT_FALSE(app.open_url(url));
        EXPECT_EQ(errors_since(cursor), 1u);
    }
    // Waiting comes first because a browser started by mistake might not have written its file
    // yet.
    app.wait_for_browsers();
    EXPECT_FALSE(fs::exists(argv_file)) << "a refused address started the browser";
    EXPECT_TRUE(app.opened_urls().empty());

    // The address is well formed here, so the failure comes from the browser path, which does not
    // exist in the test's own folder.
    ApplicationConfig missing;
    missing.browser = (dir / "no-such-browser").string();
    Application without_browser(missing);
    auto cursor = platform::log_cursor_now();
    EXPECT_FALSE(without_browser.open_url("https://x.test/"));
    EXPECT_EQ(errors_since(cursor), 1u);
}

TEST_F(OpenUrlTest, HeadlessRunsRecordTheAddressInsteadOfOpeningIt) {
    ApplicationConfig config;
    config.browser = KERBSIDE_ARGV_RECORDER;
    config.headless = true;
    Application app(config);
    ::setenv("KERBSIDE_ARGV_OUT", argv_file.c_str(), 1);
    // True here means recorded, not opened. The address check still applies in a headless run, so
    // the file address is refused and left out of opened_urls.
    EXPECT_TRUE(app.open_url("https://x.test/privacy"));
    EXPECT_FALSE(app.open_url("file:///etc/passwd"));
    app.wait_for_browsers();
    EXPECT_FALSE(fs::exists(argv_file));
    EXPECT_EQ(app.opened_urls(), std::vector<std::string>{"https://x.test/privacy"});
}

TEST(ApplicationServices, HeadlessScreenQualityAndQuit) {
    platform::Engine engine;
    auto& app = engine.add_module<Application>(ApplicationConfig{.headless = true});
    app.set_resolution({1024, 768, true, 60});
    EXPECT_EQ(engine.screen().width, 1024);
    EXPECT_EQ(engine.screen().height, 768);
    auto r = app.resolution();
    EXPECT_TRUE(r.fullscreen && r.refresh_hz == 60 && r.width == 1024 && r.height == 768);

    std::vector<std::pair<int, bool>> heard;
    app.add_quality_listener([&](int level, bool expensive) { heard.emplace_back(level, expensive); });
    app.set_quality_level(1, false);
    // Levels outside the range move to the nearest valid index: with four names, 99 is heard as 3
    // and -3 as 0. Left out, the second argument is heard as true.
    app.set_quality_level(99);
    app.set_quality_level(-3);
    int last = static_cast<int>(app.quality_names().size()) - 1;
    EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{1, false}, {last, true}, {0, true}}));
    EXPECT_EQ(app.quality_level(), 0);

    app.set_sleep_timeout(Application::kNeverSleep);
    EXPECT_EQ(app.sleep_timeout(), Application::kNeverSleep);
    for (auto kind : {platform::PlatformKind::Android, platform::PlatformKind::IPhone, platform::PlatformKind::Linux})
        EXPECT_EQ(platform::platform_kind_from_name(platform::platform_kind_name(kind)), kind);
    EXPECT_EQ(app.identifier(), "com.kerbside.game");

    app.quit();
    EXPECT_TRUE(engine.quit_requested());
}

}  // namespace
