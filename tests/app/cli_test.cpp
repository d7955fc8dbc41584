// The kerbside executable end to end: the documented example script, a malformed script, a
// failing expectation, bad command lines and settings kept between runs.
#include "tests/settings/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is handed to the child, or filtered first by
// Environment.
extern char** environ;

namespace {

// The exit code stays -1 when the program could not be started, a value no exit status can take,
// so a failed start cannot pass for an expected exit.
struct Result {
    int exit_code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Three layers start a program: kerbside adds the usual options, spawn adds the executable, and
// spawn_program runs any command. Every run in one test shares `dir`, so a second run finds the
// settings of the first, while its output replaces the earlier output; a Result keeps its own
// copy.
struct CliTest : ::testing::Test {
    test::TempDir dir;

    // Runs kerbside headless with `args`, in a data folder of its own unless args name one.
    Result kerbside(std::vector<std::string> args) {
        // Both inserts go to the front, so the child sees --headless, then --data-dir and its
        // folder, then the caller's arguments in their order.
        if (std::find(args.begin(), args.end(), "--data-dir") == args.end())
            args.insert(args.begin(), {"--data-dir", (dir / "data").string()});
        args.insert(args.begin(), "--headless");
        return spawn(args, environ);
    }
    // Runs kerbside with exactly `args` and the environment `env` (null-terminated).
    Result spawn(std::vector<std::string> args, char** env) {
        args.insert(args.begin(), KERBSIDE_EXECUTABLE);
        return spawn_program(std::move(args), env);
    }
    // Runs the program args[0] with the rest as its arguments.
    Result spawn_program(std::vector<std::string> args, char** env) {
        // The pointers lead into the strings of `args`, a copy owned by this call, which must not
        // change until the child has started. The closing null marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        // Output goes to files rather than pipes, so a child that prints a lot cannot block on a
        // full pipe while this process waits for it. O_TRUNC clears what an earlier run left.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result r;
        // posix_spawn reports failure by its return value and does not search PATH, so args[0] has
        // to be a path to the program.
        if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env) == 0) {
            int status = 0;
            // Waiting comes before reading, otherwise the output files could still be incomplete.
            waitpid(pid, &status, 0);
            // A child ended by a signal gets 128 plus its number, as in a shell: signal 11 gives
            // 139. A crash thus differs from the exit codes 0, 1 and 2 the tests expect.
            r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&files);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    std::string script(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed out.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

// Parsing throws on a line that is not JSON, so stray text on standard output fails the calling
// test.
std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(CliTest, TheDocumentedExampleRunsAndEveryExpectationHolds) {
    std::string example = std::string(KERBSIDE_SOURCE_DIR) + "/docs/examples/startup.json";
    Result r = kerbside({"--script", example});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto steps = nlohmann::json::parse(slurp(example))["steps"];
    std::size_t probes = 0;
    // contains gives a bool, which adds 1 for each step that has a probe; one output line is
    // expected for each of them.
    for (const auto& s : steps) probes += s.contains("probe");
    auto lines = json_lines(r.out);
    EXPECT_EQ(lines.size(), probes) << r.out;
    // A line without "ok" comes from a probe without an expectation and counts as good.
    for (const auto& l : lines) EXPECT_NE(l.value("ok", true), false) << l.dump();
}

TEST_F(CliTest, AMalformedScriptRunsNothingAndExitsTwo) {
    // The first step is valid and would print a line, so empty output proves that the whole script
    // is checked before any step runs. The fault is in the second step, index 1 in the path.
    std::string bad = script("bad.json", "{\"steps\": [\n  {\"probe\": \"scene\"},\n  {\"press\": 3}\n]}");
    Result r = kerbside({"--script", bad});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "") << "no step runs when any step is malformed";
    EXPECT_NE(r.err.find(bad + ": /steps/1/press: expected a string"), std::string::npos) << r.err;

    Result broken = kerbside({"--script", script("broken.json", "{\"steps\": [\n  {\"probe\": \"scene\"\n]}")});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_NE(broken.err.find("broken.json: line 3, column 1"), std::string::npos) << broken.err;
}

TEST_F(CliTest, AFailedExpectationExitsOneAfterTheWholeScript) {
    // The failing probe comes first. That the second one still answers, at frame 3 after the wait,
    // shows that a failed expectation does not stop the script.
    Result r = kerbside({"--script", script("fail.json", R"({"steps": [
        {"probe": "scene", "expect": "gameplay"},
        {"wait_frames": 3},
        {"probe": "scene"}
    ]})")});
    EXPECT_EQ(r.exit_code, 1);
    auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["ok"], false);
    EXPECT_EQ(lines[1]["frame"], 3);
}

TEST_F(CliTest, SettingsWrittenByOneRunAreReadByTheNext) {
    // Both runs use the default data folder under `dir`; the second script only reads, so its 350
    // can come only from the stored file.
    EXPECT_EQ(kerbside({"--script", script("write.json", R"({"steps": [{"set_setting": "TotalCoinsEarned", "value": 350}]})")})
                  .exit_code,
              0);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "settings.sqlite3"));
    Result r = kerbside({"--script", script("read.json", R"({"steps": [
        {"probe": "setting", "key": "TotalCoinsEarned", "expect": 350}]})")});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST_F(CliTest, BadValuesFoundAtStartExitTwoWithOneMessage) {
    // An ordinary file, used below where a data folder is expected.
    std::ofstream(dir / "plain-file") << "x";
    // The largest double is about 1.8e308. The number starts at column 29 of this line, where the
    // message has to point.
    std::string huge = script("huge.json", R"({"steps": [{"wait_seconds": 1e400}]})");
    // The opening text is 11 characters and opens two levels, so the first extra bracket, at
    // column 12, is level 3, and level 201 falls on column 12 + 198 = 210. The real depth of
    // 150000 also shows that the limit stops the reading early.
    std::string deep = script("deep.json", "{\"steps\": [" + std::string(150000, '[') + std::string(150000, ']') + "]}");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // /dev/zero never ends, so its case finishes only if reading stops at the size limit. A
    // --level without a --mode is judged as city mode, and the last valid level is one less than
    // the count.
    const Case cases[] = {
        {{"--scene", "nowhere"}, "--scene: no scene \"nowhere\""},
        {{"--data-dir", (dir / "plain-file").string()}, "is not a folder"},
        {{"--frames", "abc"}, "--frames"},
        {{"--script", huge}, huge + ": line 1, column 29: the number 1e400 is beyond the range of a double"},
        {{"--script", deep}, deep + ": line 1, column 210: the script nests deeper than 200 levels"},
        {{"--script", "/dev/zero"}, "/dev/zero: the script is larger than 4 MiB"},
        {{"--mode", "city-day", "--level", "10"}, "--level 10: city mode has 10 levels (0-9)"},
        {{"--level", "99"}, "--level 99: city mode has 10 levels (0-9)"},
        {{"--mode", "parking-night", "--level", "5"}, "--level 5: parking mode has 5 levels (0-4)"},
        {{"--mode", "free", "--level", "0"}, "--level 0: free mode has no level choice"},
    };
    for (const auto& c : cases) {
        Result r = kerbside(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "data")) << c.says << ": a refused run writes no settings store";
    }
}

TEST_F(CliTest, TheLevelCountComesFromTheGameplaySceneInTheContent) {
    // A small content folder of its own: scene entries 0 and 7 share one file, whose controller
    // sits below a root object and lists 2 city and 3 parking levels. These counts differ from the
    // 10 and 5 of the usual content, so a fixed number in the program would show.
    std::filesystem::create_directories(dir / "content" / "scenes");
    std::ofstream(dir / "content" / "scenes.json") << R"({"scenes": [{"index": 0, "name": "startup", "file": "scenes/g.json"},
        {"index": 7, "name": "gameplay", "file": "scenes/g.json"}]})";
    std::ofstream(dir / "content" / "scenes" / "g.json") << R"({"name": "gameplay", "objects": [{"name": "Root",
        "children": [{"name": "GameController", "components": [{"type": "GameplayScript_Handler",
        "fields": {"Levels": [{"id": "a"}, {"id": "b"}], "ParkingLevels": [{"id": "c"}, {"id": "d"}, {"id": "e"}]}}]}]}]})";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--mode", "city-night", "--level", "2"}, "--level 2: city mode has 2 levels (0-1)"},
        {{"--mode", "parking-day", "--level", "3"}, "--level 3: parking mode has 3 levels (0-2)"},
    };
    for (const auto& c : cases) {
        // The folder option goes first and the case's own arguments follow; kerbside then puts its
        // usual options before both.
        std::vector<std::string> args{"--content-dir", (dir / "content").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = kerbside(args);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, PageUpQuitsInEveryScene) {
    // The key goes down before the first frame. The wait asks for 30 frames, but the game quits in
    // frame 1, so the final probe must still answer and report frame 1.
    std::string quit = script("quit.json", R"({"steps": [{"key": "PageUp", "down": true}, {"wait_frames": 30},
        {"probe": "scene"}]})");
    // The names come from the scene table itself, so a scene added there is tested without a
    // change here.
    auto table = nlohmann::json::parse(slurp(std::string(KERBSIDE_SOURCE_DIR) + "/content/scenes.json"));
    for (const auto& entry : table["scenes"]) {
        std::string name = entry["name"];
        Result r = kerbside({"--scene", name, "--script", quit});
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        EXPECT_NE(r.err.find("the game quit at frame 1;"), std::string::npos) << name << ": " << r.err;
        auto lines = json_lines(r.out);
        ASSERT_EQ(lines.size(), 1u) << name << ": " << r.out;
        EXPECT_EQ(lines[0]["frame"], 1) << name << ": no frame runs after the one that saw the key go down";
    }
}

// This process's environment without the variables that name a display, plus `extra`.
struct Environment {
    // `vars` owns the text and `pointers` leads into it, so an Environment has to stay alive and
    // unchanged while in use; a copy would still point into the strings of the first.
    std::vector<std::string> vars;
    std::vector<char*> pointers;
    explicit Environment(std::vector<std::string> extra) : vars(std::move(extra)) {
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            bool display = false;
            // The match is at the start of the entry and includes the equals sign, so "DISPLAY="
            // does not hit WAYLAND_DISPLAY, which needs its own name in the list.
            for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="})
                display = display || v.rfind(name, 0) == 0;
            if (!display) vars.emplace_back(v);
        }
        // Pointers are taken only after the last string is in: a growing vector moves its strings,
        // and short ones keep their text inside the object.
        for (auto& v : vars) pointers.push_back(v.data());
        pointers.push_back(nullptr);
    }
};

TEST_F(CliTest, WithoutADisplayAWindowedStartSaysSoAndHowToRunHeadless) {
    struct Case {
        std::vector<std::string> env;
        std::string why;
    };
    const Case cases[] = {
        {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"DISPLAY=:4711"}, "the X display DISPLAY=:4711 cannot be opened"},
    };
    for (const auto& c : cases) {
        Environment env(c.env);
        // Goes through spawn, because kerbside would add --headless and the window would never be
        // tried. The data folder therefore has to be given here.
        Result r = spawn({"--data-dir", (dir / "data").string(), "--frames", "5"}, env.pointers.data());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // rfind with position 0 looks only at the very start, so a result of 0 means the output
        // begins with this text.
        EXPECT_EQ(r.err.rfind("kerbside: no display was found (" + c.why + ")", 0), 0u)
            << "the first line says it, before any other start-up output:\n" << r.err;
        EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("xvfb-run"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, AStartWithSoundAndWindowPrintsOnlyTheGamesOwnLines) {
    // Checked first with a clear message, since a missing program would otherwise show only as
    // exit code -1. The full path is needed because PATH is not searched.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/xvfb-run")) << "xvfb-run is missing: scripts/setup installs it";
    std::string wait = script("wait.json", R"({"steps": [{"wait_frames": 2}]})");
    std::string data = (dir / "data").string();
    struct Case {
        const char* what;
        std::vector<std::string> command;  // after the program
    };
    // The -a option lets xvfb-run pick a free display number, so tests running side by side do not
    // claim the same one. The wait of 2 frames and the limit of 5 make the runs end by themselves.
    const Case cases[] = {
        // A script without --headless opens the real sound device but no window.
        {"sound", {KERBSIDE_EXECUTABLE, "--data-dir", data, "--script", wait}},
        {"window and sound", {"/usr/bin/xvfb-run", "-a", KERBSIDE_EXECUTABLE, "--data-dir", data, "--frames", "5"}},
    };
    for (const auto& c : cases) {
        Result r = spawn_program(c.command, environ);
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        // Standard error is read line by line, so a warning printed by a sound or window library
        // fails the test even when the exit code is 0.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("[info] ", 0), 0u) << c.what << ": only the game's own information lines: " << line;
    }
}

}  // namespace
