// The command line that writes a screenshot of what the game shows, offscreen.
#include "tests/render/render_fixture.hpp"

#include <stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct CliRun {
    int code;
    std::string output;
};
CliRun run_kerbside(const std::string& args) {
    std::string cmd = std::string(KERBSIDE_EXECUTABLE) + " " + args + " 2>&1";
    CliRun r{-1, ""};
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof(buf), p)) r.output += buf;
        int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

TEST(CommandLine, ScreenshotWritesTheLastFrameAsPng) {
    {
        test::RenderWorld probe;
        std::string why;
        if (!probe.start_gpu(8, 8, why)) GL_MISSING(why);
    }
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-shot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = (dir / "shots" / "night.png").string();  // the folder is made on the way
    CliRun ok = run_kerbside("--headless --scene demo_night --frames 3 --fixed-dt 0.033 --width 320 --height 180 --data-dir " +
                 dir.string() + " --screenshot " + file);
    EXPECT_EQ(ok.code, 0) << ok.output;
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load(file.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data) << "no PNG at " << file;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
    EXPECT_LT(data[(2 * 320 + 160) * 3 + 2], 60) << "a night sky at the top";
    stbi_image_free(data);

    // A folder that cannot be made (a plain file stands in the way) is a clear error, not a crash.
    std::ofstream(dir / "plain") << "x";
    auto blocked = (dir / "plain" / "x.png").string();
    CliRun bad = run_kerbside("--headless --scene demo --frames 1 --width 64 --height 64 --data-dir " + dir.string() +
                              " --screenshot " + blocked);
    EXPECT_EQ(bad.code, 1) << bad.output;
    EXPECT_NE(bad.output.find(blocked), std::string::npos) << bad.output;
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, GameplayAtSmallSizesDrawsInTimeAtEveryQuality) {
    // Small frames of the city once took seconds each on software GL: its anisotropic filtering
    // on a multisampled framebuffer grows costlier as the frame shrinks.
    {
        test::RenderWorld probe;
        std::string why;
        if (!probe.start_gpu(8, 8, why)) GL_MISSING(why);
    }
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-small-" + std::to_string(::getpid()));
    for (const char* quality : {"low", "high"}) {
        auto file = (dir / (std::string(quality) + ".png")).string();
        auto start = std::chrono::steady_clock::now();
        CliRun run = run_kerbside("--headless --scene gameplay --mode city-day --level 0 --frames 8 --fixed-dt 0.033 "
                                  "--width 320 --height 180 --quality " + std::string(quality) + " --data-dir " +
                                  dir.string() + " --screenshot " + file);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.code, 0) << quality << ": " << run.output;
        EXPECT_LT(seconds, 60.0) << quality << ": 8 frames at 320 x 180";
        EXPECT_TRUE(std::filesystem::exists(file)) << quality;
    }
    CliRun bad = run_kerbside("--headless --frames 1 --quality ultra");
    EXPECT_EQ(bad.code, 2) << bad.output;
    EXPECT_NE(bad.output.find("--quality"), std::string::npos) << bad.output;
    std::filesystem::remove_all(dir);
}

// Runs kerbside with `args` (no shell) and returns the largest resident size it reached, in KiB;
// -1 when it did not exit with 0.
long peak_resident_kib(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(KERBSIDE_EXECUTABLE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(KERBSIDE_EXECUTABLE, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(CommandLine, OffscreenMemoryStaysFlatOverALongRun) {
    // Nothing swaps an offscreen frame; software GL once kept every frame queued and grew by
    // megabytes a frame (730 MiB after 150 frames, 1.6 GiB after 400).
    {
        test::RenderWorld probe;
        std::string why;
        if (!probe.start_gpu(8, 8, why)) GL_MISSING(why);
    }
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-memory-" + std::to_string(::getpid()));
    auto run = [&](int frames) {
        return peak_resident_kib({"--headless", "--scene", "gameplay", "--mode", "city-day", "--level", "0", "--frames",
                                  std::to_string(frames), "--fixed-dt", "0.033", "--width", "1280", "--height", "720",
                                  "--data-dir", dir.string(), "--screenshot", (dir / "last.png").string()});
    };
    long at_150 = run(150), at_400 = run(400);
    ASSERT_GT(at_150, 0);
    ASSERT_GT(at_400, 0);
    // The driver allocates a few buffers of its own lazily, sooner or later as the machine is busy.
    EXPECT_LT(at_400, at_150 + at_150 / 4 + 32 * 1024)
        << "peak resident memory " << at_150 / 1024 << " MiB over 150 frames, " << at_400 / 1024 << " MiB over 400";
    std::filesystem::remove_all(dir);
}

}  // namespace
