/*
 * Takes a run from parsed options to an exit code. run() registers types, checks what the command
 * line names, installs the modules, opens the settings, applies the chosen mode and loads the
 * start scene, and then hands over to a script, the window loop or the headless loop. The helpers
 * share the engine and the options, and those returning int use 0 for "carry on" and another value
 * as the exit code. The order matters: the checks come before the modules, and the settings before
 * the mode, which may store a level.
 */
#include "app/runtime.hpp"

#include "app/levels.hpp"
#include "app/scenario.hpp"
#include "app/window.hpp"
#include "platform/core/core.hpp"
#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

#ifndef KERBSIDE_SOURCE_CONTENT
#define KERBSIDE_SOURCE_CONTENT "content"
#endif

namespace app {

// The first source that answers wins, and paths from the option or the environment are returned
// without checking that they exist. An environment variable that is set but empty counts as unset.
std::filesystem::path find_content_dir(const Options& options) {
    if (!options.content_dir.empty()) return options.content_dir;
    if (const char* env = std::getenv("KERBSIDE_CONTENT"); env && *env) return env;
    char exe[4096];
    // readlink writes no terminating zero, so one byte of the buffer is held back for the one
    // added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        exe[n] = 0;
        auto beside = std::filesystem::path(exe).parent_path() / "content";
        // Looking for scenes.json, not just for the folder, keeps an unrelated folder named
        // "content" from being taken.
        if (std::filesystem::exists(beside / "scenes.json")) return beside;
    }
    return KERBSIDE_SOURCE_CONTENT;
}

namespace {

// The frame loop without a window: fixed or real frame time.
void run_headless(platform::Engine& engine, const Options& options) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    const int frames = frames_to_run(options);
    // A negative count never ends the loop by itself; only a quit request does.
    for (int frame = 0; frames < 0 || frame < frames; ++frame) {
        if (engine.quit_requested()) break;
        float dt;
        if (options.fixed_dt) {
            dt = *options.fixed_dt;
        } else {
            auto now = clock::now();
            dt = std::chrono::duration<float>(now - last).count();
            last = now;
            // The first frame has no earlier one to measure from, so it gets a nominal 1/60 s,
            // which also skips the sleep below.
            if (frame == 0) dt = 1.0f / 60.0f;
            // Real time headless still paces itself so that timed sequences behave as in play.
            if (dt < 1.0f / 60.0f) {
                std::this_thread::sleep_for(std::chrono::duration<float>(1.0f / 60.0f - dt));
                auto after = clock::now();
                // Here now - dt is the time the previous frame was measured at, so the new dt
                // spans the work and the sleep together. If the last mark was at 0 ms, now is 5 ms
                // and the sleep ends at 17 ms, dt becomes 17 ms, not 12.
                dt = std::chrono::duration<float>(after - (now - std::chrono::duration_cast<clock::duration>(
                                                                       std::chrono::duration<float>(dt))))
                         .count();
                // Without this the next frame would measure from before the sleep and count it
                // twice.
                last = after;
            }
        }
        capture_if_last_frame(engine, options, frame);
        engine.step_frame(dt);
    }
}

// The settings store lives in the data folder: --data-dir, else $XDG_DATA_HOME/kerbside. A store
// that cannot be written leaves the game running on the values it could read.
int open_settings(platform::Engine& engine, const Options& options) {
    auto* settings = engine.module<platform::Settings>();
    if (!settings) return 0;
    std::filesystem::path dir =
        options.data_dir.empty() ? platform::default_data_dir() : std::filesystem::path(options.data_dir);
    std::error_code ec;
    // Only a folder given by option is refused, and only when the path exists as something else; a
    // path that does not exist yet passes. The error_code overloads keep a file system error from
    // throwing.
    if (!options.data_dir.empty() && std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "kerbside: --data-dir: %s is not a folder\n", dir.c_str());
        return 2;
    }
    // Only the default can be empty here, as an empty option falls back to it.
    if (dir.empty()) {
        platform::log_error("no data folder (neither XDG_DATA_HOME nor HOME is set); settings are kept for this run "
                            "only");
        settings->open_in_memory();
        return 0;
    }
    settings->open(dir / platform::Settings::kFileName);
    return 0;
}

// --mode and --level stand in for the menus: the shared services come up first (as the start-up
// scene would bring them) and carry the chosen mode into the start scene.
int choose_mode(platform::Engine& engine, const Options& options) {
    // With neither option given, the services are not brought up here and the stored choices
    // stand.
    if (options.mode.empty() && options.level < 0) return 0;
    platform::DataError error;
    platform::SceneObject* services = engine.load_template("Services/Services", &error);
    if (!services) {
        std::fprintf(stderr, "kerbside: --mode: %s\n", error.message().c_str());
        return 2;
    }
    engine.instantiate(*services);
    // Read only after instantiate(), which is what brings the shared services up. Without an
    // instance, neither mode nor level is applied.
    ModesSelection* modes = ModesSelection::instance.get();
    if (!modes) return 0;
    const std::string& m = options.mode;
    // rfind with position 0 is a prefix test: "city-day" sets both isCityMode and isCityDayMode.
    // All flags are assigned, so --level alone, with an empty mode, turns each of them off.
    modes->isCityMode = m.rfind("city", 0) == 0;
    modes->isParkingMode = m.rfind("parking", 0) == 0;
    modes->isFreeMode = m == "free";
    modes->isCityDayMode = m == "city-day";
    modes->isCityNightMode = m == "city-night";
    modes->isParkingDayMode = m == "parking-day";
    modes->isParkingNightMode = m == "parking-night";
    // The level goes under the parking key only for the two parking modes; city, free and no mode
    // share the other key.
    if (options.level >= 0)
        if (auto* settings = engine.module<platform::Settings>())
            settings->set_int(modes->isParkingMode ? Keys::SelectedLevelParking : Keys::SelectedLevel, options.level);
    return 0;
}

// Everything the command line names is checked before anything starts, so that a refused run
// opens no window or sound device and writes nothing to the data folder.
int check_start(platform::Engine& engine, const Options& options, const platform::SceneEntry*& entry,
                std::optional<Scenario>& script) {
    // The table must be loaded first: the scene lookup below and the load_scene steps of a script
    // are checked against it.
    if (auto err = engine.load_scene_table()) {
        std::fprintf(stderr, "kerbside: %s\n", err->message().c_str());
        return 2;
    }
    entry = engine.scene_entry(options.scene.empty() ? "0" : options.scene);
    if (!entry) {
        std::fprintf(stderr, "kerbside: --scene: no scene \"%s\" in the scene table\n", options.scene.c_str());
        return 2;
    }
    if (options.level >= 0)
        if (std::string problem = level_problem(engine, options.mode, options.level); !problem.empty()) {
            std::fprintf(stderr, "kerbside: --level %d: %s\n", options.level, problem.c_str());
            return 2;
        }
    if (!options.script.empty()) {
        platform::DataError error;
        script = Scenario::load(options.script, engine, error);
        if (!script) {
            std::fprintf(stderr, "kerbside: %s\n", error.message().c_str());
            return 2;
        }
    }
    // Without a display SDL would open an invisible offscreen window; say so instead.
    if (!options.headless && options.script.empty())
        if (std::string problem = display_problem(); !problem.empty()) {
            std::fputs(problem.c_str(), stderr);
            // A missing display gives exit code 1, while wrong arguments or unreadable data give
            // 2.
            return 1;
        }
    return 0;
}

}  // namespace

// A nonzero code from any stage ends the run at once.
int run(const Options& options) {
    register_all_types();
    platform::Engine engine;
    engine.set_content_dir(find_content_dir(options));
    // Seeded before any scene or service is instantiated, so that their first random draws already
    // depend on the seed.
    engine.random().seed(options.seed);
    const platform::SceneEntry* entry = nullptr;
    std::optional<Scenario> script;
    if (int code = check_start(engine, options, entry, script); code != 0) return code;
    install_modules(engine, options);
    engine.screen().width = options.width;
    engine.screen().height = options.height;
    // Headless screenshots draw offscreen (EGL), which needs no display.
    if (options.headless && !options.screenshot.empty()) {
        std::string error = "no renderer is installed";
        auto* renderer = engine.module<platform::Renderer>();
        if (!renderer || !renderer->start_offscreen(options.width, options.height, &error)) {
            std::fprintf(stderr, "kerbside: --screenshot: %s\n", error.c_str());
            return 1;
        }
    }
    // Must come before choose_mode, which writes the level through the settings store.
    if (int code = open_settings(engine, options); code != 0) return code;
    if (int code = choose_mode(engine, options); code != 0) return code;
    if (options.fixed_dt) engine.set_wait_for_loads(true);
    if (auto err = engine.load_scene_now(*entry)) {
        std::fprintf(stderr, "kerbside: %s\n", err->message().c_str());
        return 2;
    }
    // A script takes precedence over both loops: it opens no window even without --headless, and
    // its own steps decide how many frames run.
    if (script) return script->run(engine, options.fixed_dt.value_or(1.0f / 60.0f), std::cout, std::cerr);
    if (!options.headless) return run_windowed(engine, options);
    run_headless(engine, options);
    return screenshot_exit_code(engine, options);
}

}  // namespace app
