#pragma once
// A headless game engine with every module the game uses (settings in memory), for tests that
// build small scenes from JSON and step them frame by frame.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/services/ads.hpp"
#include "platform/settings/settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test {

struct GameWorld {
    platform::Engine engine;

    GameWorld() {
        platform::log_set_echo(false);
        app::register_all_types();
        app::Options o;
        o.headless = true;
        app::install_modules(engine, o);
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        if (auto* s = engine.module<platform::Settings>()) s->open_in_memory();
        else engine.add_module<platform::Settings>().open_in_memory();
        // Interstitials and banners would stop time wherever a scene asks for one; the tests
        // about ads turn them back on.
        settings().set_int(platform::Ads::kNoAdsKey, 1);
        // Tests run frames at a fixed step: background loads finish on the frame they would on
        // a quiet machine, so the frame a scene changes at does not depend on the load of it.
        engine.set_wait_for_loads(true);
    }

    platform::Settings& settings() { return *engine.module<platform::Settings>(); }

    // Builds objects from scene JSON into the running scene; fails the test on a bad file.
    void load(const std::string& json) {
        auto err = engine.add_scene_text(json, "fixture.json");
        ASSERT_FALSE(err) << err->message();
    }

    void frames(int n, float dt = 1.0f / 60) { engine.run_frames(n, dt); }

    platform::SceneObject& find(const std::string& path) {
        platform::SceneObject* o = engine.find(path);
        if (!o) o = find_any(path);
        EXPECT_TRUE(o) << "no object " << path;
        return *o;
    }

    // Also inactive objects, by name anywhere.
    platform::SceneObject* find_any(const std::string& name) {
        platform::SceneObject* found = nullptr;
        engine.for_each_object([&](platform::SceneObject& o) {
            if (!found && o.name() == name) found = &o;
        });
        return found;
    }

    template <class T>
    T& component(const std::string& name) {
        platform::SceneObject* o = find_any(name);
        EXPECT_TRUE(o) << "no object " << name;
        T* c = o ? o->get_component<T>() : nullptr;
        EXPECT_TRUE(c) << name << " has no such component";
        return *c;
    }
};

}  // namespace test
