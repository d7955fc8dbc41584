// Frame time of the gameplay scene headless: city level 0 by day, the car driven with the
// throttle, 3,000 frames at a fixed 1/60 s. Prints the median and p99 of the frame time, and
// the same for the start-up scene in the same run, side by side.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/input/input.hpp"
#include "platform/settings/settings.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "gameplay/CarsSetting.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double median_us = 0;
    double p99_us = 0;
};

// Each call builds its own engine, so the two scenes are timed with the same setup and neither
// steps the other's objects. A scene that fails to load gives zero figures.
Figures run(const char* scene, int frames) {
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    app::Options o;
    o.headless = true;
    app::install_modules(engine, o);
    engine.module<platform::Settings>()->open_in_memory();
    engine.load_scene_table();
    if (auto* services = engine.load_template("Services/Services")) engine.instantiate(*services);
    // Set before the scene loads, so anything that reads the mode while loading already sees the
    // city by day.
    if (auto* m = ModesSelection::instance.get()) {
        m->isCityMode = true;
        m->isCityDayMode = true;
    }
    if (auto err = engine.load_scene_now(*engine.scene_entry(scene))) {
        std::fprintf(stderr, "%s\n", err->message().c_str());
        return {};
    }
    const float dt = 1.0f / 60;
    // 240 frames are 4 simulated seconds, left out of the timing.
    engine.run_frames(240, dt);  // loading screen, objective
    if (auto* cs = CarsSetting::instance.get()) cs->CarStart();
    // Nothing releases the key, so W stays down through every timed frame.
    if (auto* in = engine.module<platform::Input>()) in->script_key(platform::Key::W, true);
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        engine.step_frame(dt);
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    // Indices into the sorted times: of 3,000 frames the median is entry 1500, the upper of the
    // two middle ones, and p99 is entry 2970, with 29 slower frames above it. At least one frame
    // is needed.
    return {us[us.size() / 2], us[static_cast<std::size_t>(static_cast<double>(us.size()) * 0.99)]};
}

}  // namespace

int main() {
    platform::log_set_echo(false);
    app::register_all_types();
    const int frames = 3000;
    Figures startup = run("startup", frames);
    Figures gameplay = run("gameplay", frames);
    std::printf("frames per scene: %d at 1/60 s, headless\n", frames);
    std::printf("%-10s %12s %12s\n", "scene", "median us", "p99 us");
    std::printf("%-10s %12.1f %12.1f\n", "startup", startup.median_us, startup.p99_us);
    std::printf("%-10s %12.1f %12.1f\n", "gameplay", gameplay.median_us, gameplay.p99_us);
    // The floor of 1e-9 keeps a zero start-up median from dividing by zero. A 60 Hz frame lasts
    // 16666.7 us, so a median of 500 us prints as 3.0%.
    std::printf("gameplay / startup median: %.1fx; gameplay median is %.1f%% of a 60 Hz frame\n",
                gameplay.median_us / std::max(startup.median_us, 1e-9), gameplay.median_us / 16666.7 * 100);
    return 0;
}
