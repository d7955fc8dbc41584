#include "app/runtime.hpp"

#include "platform/core/core.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#ifndef KERBSIDE_SOURCE_CONTENT
#define KERBSIDE_SOURCE_CONTENT "content"
#endif

namespace app {

std::filesystem::path find_content_dir(const Options& options) {
    if (!options.content_dir.empty()) return options.content_dir;
    if (const char* env = std::getenv("KERBSIDE_CONTENT"); env && *env) return env;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        exe[n] = 0;
        auto beside = std::filesystem::path(exe).parent_path() / "content";
        if (std::filesystem::exists(beside / "scenes.json")) return beside;
    }
    return KERBSIDE_SOURCE_CONTENT;
}

namespace {

// The frame loop without a window: fixed or real frame time.
void run_headless(platform::Engine& engine, const Options& options) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    for (int frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
        if (engine.quit_requested()) break;
        float dt;
        if (options.fixed_dt) {
            dt = *options.fixed_dt;
        } else {
            auto now = clock::now();
            dt = std::chrono::duration<float>(now - last).count();
            last = now;
            if (frame == 0) dt = 1.0f / 60.0f;
            // Real time headless still paces itself so that timed sequences behave as in play.
            if (dt < 1.0f / 60.0f) {
                std::this_thread::sleep_for(std::chrono::duration<float>(1.0f / 60.0f - dt));
                auto after = clock::now();
                dt = std::chrono::duration<float>(after - (now - std::chrono::duration_cast<clock::duration>(
                                                                       std::chrono::duration<float>(dt))))
                         .count();
                last = after;
            }
        }
        engine.step_frame(dt);
    }
}

}  // namespace

int run(const Options& options) {
    register_all_types();
    platform::Engine engine;
    engine.set_content_dir(find_content_dir(options));
    engine.random().seed(options.seed);
    install_modules(engine, options);

    if (auto err = engine.load_scene_table()) {
        std::fprintf(stderr, "kerbside: %s\n", err->message().c_str());
        return 2;
    }
    const platform::SceneEntry* entry = engine.scene_entry(options.scene.empty() ? "0" : options.scene);
    if (!entry) {
        std::fprintf(stderr, "kerbside: --scene: no scene \"%s\" in the scene table\n", options.scene.c_str());
        return 2;
    }
    if (auto err = engine.load_scene_now(*entry)) {
        std::fprintf(stderr, "kerbside: %s\n", err->message().c_str());
        return 2;
    }
    run_headless(engine, options);
    return 0;
}

}  // namespace app
