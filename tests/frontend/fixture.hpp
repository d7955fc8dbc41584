#pragma once
// The real front-end scenes in a headless engine: the scene table from content/, the settings
// store in memory or in a data folder, and helpers to reach objects and step time.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test {

struct FrontEnd {
    platform::Engine engine;

    explicit FrontEnd(const std::filesystem::path& data_dir = {}) {
        platform::log_set_echo(false);
        app::register_all_types();
        app::Options o;
        o.headless = true;
        app::install_modules(engine, o);
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        auto* s = engine.module<platform::Settings>();
        if (!s) s = &engine.add_module<platform::Settings>();
        if (data_dir.empty()) s->open_in_memory();
        else s->open(data_dir / "settings.db");
        EXPECT_FALSE(engine.load_scene_table());
        // Tests run frames at a fixed step: background loads finish on the frame they would on
        // a quiet machine, so the frame a scene changes at does not depend on the load of it.
        engine.set_wait_for_loads(true);
    }

    platform::Settings& settings() { return *engine.module<platform::Settings>(); }

    void load(const std::string& scene) {
        const platform::SceneEntry* e = engine.scene_entry(scene);
        ASSERT_TRUE(e) << "no scene " << scene;
        auto err = engine.load_scene_now(*e);
        ASSERT_FALSE(err) << err->message();
        frames(1);
    }

    // The shared services, as the start-up scene brings them.
    void services() {
        platform::SceneObject* t = engine.load_template("Services/Services");
        ASSERT_TRUE(t);
        engine.instantiate(*t);
    }

    void frames(int n) { engine.run_frames(n, 1.0f / 60); }
    void seconds(float s) { frames(static_cast<int>(s * 60) + 1); }

    // By path from a root of the active scene or of the surviving objects, inactive ones too.
    platform::SceneObject* find(const std::string& path) {
        auto slash = path.find('/');
        std::string root = path.substr(0, slash);
        for (platform::Scene* s : {&engine.active_scene(), &engine.persistent_scene()})
            for (platform::SceneObject* r : s->roots())
                if (r->name() == root) {
                    if (slash == std::string::npos) return r;
                    if (platform::SceneObject* o = r->find_child(path.substr(slash + 1))) return o;
                }
        return nullptr;
    }
    bool active(const std::string& path) {
        platform::SceneObject* o = find(path);
        EXPECT_TRUE(o) << "no object " << path;
        return o && o->active_in_hierarchy();
    }
    void press(const std::string& path) {
        platform::SceneObject* o = find(path);
        ASSERT_TRUE(o) << "no object " << path;
        auto* b = o->get_component<platform::Button>();
        ASSERT_TRUE(b && b->click()) << path << " cannot be pressed";
    }
    template <class T>
    T& component(const std::string& path) {
        platform::SceneObject* o = find(path);
        T* c = o ? o->get_component<T>() : nullptr;
        EXPECT_TRUE(c) << path << " has no such component";
        return *c;
    }
    std::string scene() { return engine.active_scene().name(); }
};

}  // namespace test
