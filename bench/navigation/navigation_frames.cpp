// The frames of a mode's first seconds, timed one by one, at 60 frames a second paced like the
// headless game (each frame sleeps what is left of its 1/60 s), so that work the game leaves to
// other threads gets the idle time it would get in play. Prints the longest frames and what the
// navigation said. Run it on one core with `taskset -c 0`.
//
//     navigation_frames [--seconds 10] [--mode free|city-day|city-night] [--level 2] [--unpaced]
#include "bench/traffic/gameplay_run.hpp"
#include "platform/core/core.hpp"
#include "platform/core/log.hpp"
#include "platform/navigation/navigation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    double seconds = 10;
    int level = 2;
    bool paced = true;
    std::string mode = "free";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--unpaced")) paced = false;
        else if (i + 1 < argc && !std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--mode")) mode = argv[++i];
        else if (i + 1 < argc && !std::strcmp(argv[i], "--level")) level = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "navigation_frames: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    using clock = std::chrono::steady_clock;
    platform::log_set_echo(false);
    platform::LogCursor cursor = platform::log_cursor_now();
    app::register_all_types();
    platform::Engine engine;
    const auto load0 = clock::now();
    if (!start_gameplay(engine, "navigation_frames", mode, level, 1)) return 1;
    const double load_ms = std::chrono::duration<double, std::milli>(clock::now() - load0).count();
    constexpr float kDt = 1.0f / 60;
    const int frames = static_cast<int>(seconds * 60);
    platform::NavigationSystem* nav = engine.module<platform::NavigationSystem>();
    std::vector<platform::Vec3> starts;  // where the agents stood after the first frame
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(frames));
    int built_at = -1;  // the first frame that found the whole mesh in
    int agents_going_at = -1;  // the first frame after which no agent waited for its tiles
    double longest_building = 0;
    for (int f = 0; f < frames; ++f) {
        const auto t0 = clock::now();
        engine.step_frame(kDt);
        const auto t1 = clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (f == 0)
            for (auto* a : engine.find_components<platform::NavMeshAgent>()) starts.push_back(a->object().position());
        if (built_at < 0 && nav && nav->complete()) built_at = f;
        if (agents_going_at < 0) {
            auto agents = engine.find_components<platform::NavMeshAgent>();
            if (!agents.empty() && std::none_of(agents.begin(), agents.end(), [](auto* a) { return a->path_pending(); }))
                agents_going_at = f;
        }
        if (f > 0 && built_at < 0) longest_building = std::max(longest_building, ms.back());
        if (paced) std::this_thread::sleep_until(t0 + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(kDt)));
    }
    // How far the agents got from where they stood at the start, to see that they walk.
    float farthest = 0;
    auto agents = engine.find_components<platform::NavMeshAgent>();
    for (std::size_t i = 0; i < agents.size() && i < starts.size(); ++i)
        farthest = std::max(farthest, glm::distance(agents[i]->object().position(), starts[i]));
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto longest = std::max_element(ms.begin(), ms.end());
    std::printf("navigation_frames: mode %s, scene load %.1f ms, %d frames%s: median %.3f ms, p99 %.3f ms, longest %.3f ms "
                "(frame %d), second longest %.3f ms\n",
                mode.c_str(), load_ms, frames, paced ? " paced at 60/s" : " back to back", sorted[sorted.size() / 2],
                sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], *longest,
                static_cast<int>(longest - ms.begin()), sorted[sorted.size() - 2]);
    std::printf("navigation_frames: first frame %.3f ms; no agent waits after frame %d, the whole mesh in at frame %d; "
                "longest frame after the first while tiles were built %.3f ms, longest after the first %.3f ms\n",
                ms[0], agents_going_at, built_at, longest_building, *std::max_element(ms.begin() + 1, ms.end()));
    std::printf("navigation_frames: %zu agents, the farthest %.1f m from where it started\n", agents.size(), farthest);
    for (const platform::LogLine& line : platform::log_lines_since(cursor))
        if (line.text.rfind("navigation", 0) == 0) std::printf("  %s\n", line.text.c_str());
    return 0;
}
