/*
 * Checks how a list of command line arguments becomes either a set of options or a refusal. Each
 * test calls parse_options and reads its result: the options member is filled when the run should
 * go on, and otherwise there is a message with an exit code, 0 for help and version, 2 for a bad
 * argument. The tests share no state, so their order does not matter.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Args = std::vector<std::string>;

TEST(Options, EveryOptionIsReadIntoTheOptions) {
    // The script path names a file that exists, since the bad argument test expects a path to a
    // missing file to be refused.
    auto r = app::parse_options(Args{"--headless", "--frames", "120", "--fixed-dt", "0.02", "--seed", "7", "--scene",
                                     "gameplay", "--data-dir", "/tmp/d", "--script", KERBSIDE_TEST_DATA "/data/scenes.json",
                                     "--threads", "2"});
    ASSERT_TRUE(r.options.has_value()) << r.message;
    const app::Options& o = *r.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    // An absent value becomes 0 here, so a dropped option fails the comparison instead of reading
    // an empty optional.
    EXPECT_FLOAT_EQ(o.fixed_dt.value_or(0), 0.02f);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.scene, "gameplay");
    EXPECT_EQ(o.data_dir, "/tmp/d");
    EXPECT_EQ(o.script, KERBSIDE_TEST_DATA "/data/scenes.json");
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(app::parse_options(Args{}).options->threads, 0) << "the machine's count unless given";
    EXPECT_TRUE(app::parse_options(Args{"--headless", "--headless"}).options.has_value()) << "a repeated flag is harmless";
}

TEST(Options, HelpAndVersionPrintAndExitZero) {
    auto help = app::parse_options(Args{"--help"});
    EXPECT_FALSE(help.options.has_value());
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--headless", "--frames", "--fixed-dt", "--seed", "--scene", "--data-dir", "--script"})
        EXPECT_NE(help.message.find(option), std::string::npos) << option;
    auto version = app::parse_options(Args{"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.message.rfind("kerbside ", 0), 0u);
}

TEST(Options, BadArgumentsGetOneMessageNamingTheOptionAndExitTwo) {
    struct Case {
        Args args;
        const char* says;
    };
    // Entries that hold just an option name leave the wording free and require only that the
    // message contains it. A valued option given twice is refused, unlike a repeated flag.
    const Case cases[] = {
        {{"--frames", "abc"}, "--frames: expected a number of frames, 0 or more, not \"abc\""},
        {{"--frames", "-3"}, "--frames"},
        {{"--frames", "99999999999"}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--frames", "1", "--frames", "2"}, "--frames"},
        {{"--fixed-dt", "0"}, "--fixed-dt: expected seconds per frame from 0.0001 to 1, not \"0\""},
        {{"--fixed-dt", "fast"}, "--fixed-dt"},
        {{"--seed", "-1"}, "--seed"},
        {{"--script", "/no/such/script.json"}, "--script"},
        {{"--width", "10"}, "--width"},
        {{"--data-dir", ""}, "--data-dir: expected a folder, not an empty name"},
        {{"--content-dir", ""}, "--content-dir: expected a folder, not an empty name"},
        {{"--scene", ""}, "--scene: expected a scene name or build index, not an empty name"},
        {{"--screenshot", ""}, "--screenshot: expected a file name, not an empty name"},
        {{"--level", "-1"}, "--level"},
        {{"--threads", "0"}, "--threads: expected a number of threads from 1 to 256, not \"0\""},
        {{"--threads", "many"}, "--threads"},
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
    };
    for (const auto& c : cases) {
        auto r = app::parse_options(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_FALSE(r.options.has_value());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        // One line break in total means the refusal is a single line, with no usage text after it.
        EXPECT_EQ(std::count(r.message.begin(), r.message.end(), '\n'), 1) << r.message;
    }
}

}  // namespace
