// Frame time of the store scene with its turning 3D preview: the car panel, 3,000 frames at a
// fixed 1/60 s, headless and drawn offscreen (EGL) at 1280 x 720, with the preview cameras on and,
// side by side in the same run, off (the stage then shows nothing). Prints the median and p99 of
// the frame time (the GPU is waited for after each drawn frame, so the figure is the whole cost).
//
//     bench_store_frame [frames] [low|medium|high]
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/render/render.hpp"
#include "platform/settings/settings.hpp"
#include "shared/ModesSelection.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Figures {
    double median_us = 0;
    double p99_us = 0;
    int render_textures = 0;
    bool ok = false;
};

Figures run(bool draw, bool preview, int frames, const std::string& quality) {
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    app::Options o;
    o.headless = true;
    o.quality = quality;
    app::install_modules(engine, o);
    engine.module<platform::Settings>()->open_in_memory();
    engine.load_scene_table();
    auto* renderer = engine.module<platform::Renderer>();
    std::string why;
    if (draw && !renderer->start_offscreen(1280, 720, &why, 0)) {
        std::fprintf(stderr, "offscreen GL: %s\n", why.c_str());
        return {};
    }
    if (auto* services = engine.load_template("Services/Services")) engine.instantiate(*services);
    if (auto* m = ModesSelection::instance.get()) m->isCityMode = m->isCityDayMode = true;
    if (auto err = engine.load_scene_now(*engine.scene_entry("store"))) {
        std::fprintf(stderr, "%s\n", err->message().c_str());
        return {};
    }
    const float dt = 1.0f / 60;
    engine.run_frames(30, dt);
    if (!preview)
        for (auto* c : engine.find_components<platform::Camera>(true))
            if (c->draws_to_texture()) c->set_enabled(false);
    engine.run_frames(30, dt);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(frames));
    Figures f;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        engine.step_frame(dt);
        if (draw) renderer->finish();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        f.render_textures = std::max(f.render_textures, renderer->stats().render_textures);
    }
    std::sort(us.begin(), us.end());
    f.median_us = us[us.size() / 2];
    f.p99_us = us[static_cast<std::size_t>(static_cast<double>(us.size()) * 0.99)];
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    platform::log_set_echo(false);
    setenv("LP_NUM_THREADS", "4", 0);  // software GL would take every core
    app::register_all_types();
    const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    const std::string quality = argc > 2 ? argv[2] : "low";
    struct Row {
        const char* name;
        bool draw, preview;
    };
    const Row rows[] = {{"headless, preview", false, true},
                        {"headless, no preview", false, false},
                        {"offscreen GL, preview", true, true},
                        {"offscreen GL, no preview", true, false}};
    std::printf("store scene, car panel: %d frames at 1/60 s; offscreen GL at 1280 x 720, quality %s\n", frames,
                quality.c_str());
    std::printf("%-26s %12s %12s %10s\n", "case", "median us", "p99 us", "previews");
    Figures results[4];
    for (int i = 0; i < 4; ++i) {
        results[i] = run(rows[i].draw, rows[i].preview, frames, quality);
        if (!results[i].ok) continue;
        std::printf("%-26s %12.1f %12.1f %10d\n", rows[i].name, results[i].median_us, results[i].p99_us,
                    results[i].render_textures);
    }
    auto ratio = [&](int a, int b) { return results[a].median_us / std::max(results[b].median_us, 1e-9); };
    std::printf("preview / no preview, median: headless %.2fx, offscreen GL %.2fx; GL with preview is %.1f%% of a 60 Hz frame\n",
                ratio(0, 1), ratio(2, 3), results[2].median_us / 16666.7 * 100);
    return 0;
}
