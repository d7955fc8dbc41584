// Frame time of the gameplay scene (city level 0 by day and by night) drawn offscreen at
// 1280 x 720 and 640 x 360 at each quality level, one run per case, the car driving. Prints the median
// and worst frame time (waiting for the GPU each frame), the main thread's share, and the CPU time
// of every thread per frame (software GL's drawing threads included), which a loaded machine
// disturbs less than the frame time.
// Usage: bench_gameplay_render [--screenshots DIR] [frames] [low|medium|high ...]
// (LP_NUM_THREADS=4 for the CI figure; the levels named, or all three). With --screenshots, each
// case's last frame is written to DIR as SIZE-QUALITY-LIGHT.png.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "gameplay/CarsSetting.hpp"
#include "platform/core/core.hpp"
#include "platform/input/input.hpp"
#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"
#include "shared/ModesSelection.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Figures {
    double median_ms = 0, worst_ms = 0, main_ms = 0, all_ms = 0;
    int draw_calls = 0, lights = 0;
    bool ok = false;
};

Figures run(int width, int height, bool night, platform::RenderQuality quality, int frames, const std::string& shot) {
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    app::Options o;
    o.headless = true;
    app::install_modules(engine, o);
    engine.module<platform::Settings>()->open_in_memory();
    engine.screen().width = width;
    engine.screen().height = height;
    auto* renderer = engine.module<platform::Renderer>();
    std::string why;
    renderer->set_quality(quality);
    // Four samples, as the window asks for; the quality level says whether they are used.
    if (!renderer->start_offscreen(width, height, &why, 4)) {
        std::fprintf(stderr, "no GL context: %s\n", why.c_str());
        return {};
    }
    engine.load_scene_table();
    if (auto* services = engine.load_template("Services/Services")) engine.instantiate(*services);
    if (auto* m = ModesSelection::instance.get()) {
        m->isCityMode = true;
        m->isCityDayMode = !night;
        m->isCityNightMode = night;
    }
    if (auto err = engine.load_scene_now(*engine.scene_entry("gameplay"))) {
        std::fprintf(stderr, "%s\n", err->message().c_str());
        return {};
    }
    const float dt = 1.0f / 30;
    engine.run_frames(150, dt);  // past the 3 s loading screen
    if (auto* cs = CarsSetting::instance.get()) cs->CarStart();
    if (auto* in = engine.module<platform::Input>()) in->script_key(platform::Key::W, true);
    engine.run_frames(5, dt);
    renderer->finish();

    std::vector<double> ms;
    double main = 0, all = 0;
    for (int i = 0; i < frames; ++i) {
        if (i == frames - 1 && !shot.empty()) renderer->request_capture(shot);
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), a0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        engine.step_frame(dt);
        renderer->finish();
        main += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - c0;
        all += cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - a0;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median_ms = ms[ms.size() / 2];
    f.worst_ms = ms.back();
    f.main_ms = main / frames;
    f.all_ms = all / frames;
    f.draw_calls = renderer->stats().draw_calls;
    f.lights = renderer->stats().lights;
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    platform::log_set_echo(false);
    app::register_all_types();
    std::string shots;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--screenshots") {
        shots = argv[2];
        first = 3;
    }
    const int frames = argc > first ? std::max(3, std::atoi(argv[first])) : 20;
    std::vector<platform::RenderQuality> levels;
    for (int i = first + 1; i < argc; ++i) {
        auto q = platform::parse_quality(argv[i]);
        if (!q) {
            std::fprintf(stderr, "bench_gameplay_render: unknown quality level '%s' (low, medium or high)\n", argv[i]);
            return 2;
        }
        levels.push_back(*q);
    }
    if (levels.empty()) levels = {platform::RenderQuality::Low, platform::RenderQuality::Medium, platform::RenderQuality::High};
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("gameplay scene offscreen, %d frames each, LP_NUM_THREADS=%s\n", frames, threads ? threads : "(all)");
    std::printf("%-10s %-7s %-6s %10s %10s %10s %10s %6s %6s %8s\n", "size", "quality", "light", "median ms", "worst ms",
                "main ms", "all cpu ms", "calls", "lights", "fps");
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{640, 360}})
        for (bool night : {false, true})
            for (auto q : levels) {
                std::string size = std::to_string(w) + "x" + std::to_string(h);
                std::string shot = shots.empty() ? std::string() : shots + "/" + size + "-" + std::string(platform::quality_name(q)) +
                                                                       (night ? "-night.png" : "-day.png");
                Figures f = run(w, h, night, q, frames, shot);
                if (!f.ok) return 1;
                std::printf("%-10s %-7s %-6s %10.1f %10.1f %10.1f %10.1f %6d %6d %8.1f\n", size.c_str(),
                            std::string(platform::quality_name(q)).c_str(), night ? "night" : "day", f.median_ms, f.worst_ms,
                            f.main_ms, f.all_ms, f.draw_calls, f.lights, 1000.0 / f.median_ms);
                std::fflush(stdout);
            }
    return 0;
}
