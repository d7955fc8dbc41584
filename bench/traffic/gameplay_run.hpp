#pragma once
// The gameplay scene of a headless run for the traffic tools: the game's modules, an in-memory
// settings store, the shared services and the mode flags of `mode` (free, city-day, city-night),
// then the scene. False, with one line naming `tool`, when something does not load.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/settings/settings.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

inline bool start_gameplay(platform::Engine& engine, const char* tool, const std::string& mode, int level,
                           std::uint64_t seed) {
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    engine.random().seed(seed);
    app::Options o;
    o.headless = true;
    app::install_modules(engine, o);
    if (auto* s = engine.module<platform::Settings>()) s->open_in_memory();
    else engine.add_module<platform::Settings>().open_in_memory();
    if (auto err = engine.load_scene_table()) {
        std::fprintf(stderr, "%s: %s\n", tool, err->message().c_str());
        return false;
    }
    engine.instantiate(*engine.load_template("Services/Services"));
    ModesSelection& m = *ModesSelection::instance;
    m.isCityMode = mode.rfind("city", 0) == 0;
    m.isFreeMode = mode == "free";
    m.isCityDayMode = mode == "city-day";
    m.isCityNightMode = mode == "city-night";
    engine.module<platform::Settings>()->set_int(Keys::SelectedLevel, level);
    if (auto err = engine.load_scene_now(*engine.scene_entry("gameplay"))) {
        std::fprintf(stderr, "%s: %s\n", tool, err->message().c_str());
        return false;
    }
    return true;
}
