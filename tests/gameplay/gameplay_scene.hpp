#pragma once
// The shipped gameplay scene, for tests that check what a player sees and touches.
#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/input/input.hpp"
#include "shared/ModesSelection.hpp"

#include <string>

namespace test {

// Loads the gameplay scene with the shared services, city level 0 by day, and runs it past
// its loading screen (3 s), to where the objective is being typed.
inline void load_gameplay_scene(GameWorld& world) {
    ASSERT_FALSE(world.engine.load_scene_table());
    world.engine.instantiate(*world.engine.load_template("Services/Services"));
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
    world.frames(200);
}

// The shipped gameplay scene, started as --mode would start it (the services first, with the
// mode flags set), or on its own when `mode` is empty.
struct GameplayScene {
    test::GameWorld world;

    explicit GameplayScene(const std::string& mode) {
        EXPECT_FALSE(world.engine.load_scene_table());
        if (!mode.empty()) {
            platform::SceneObject* services = world.engine.load_template("Services/Services");
            EXPECT_TRUE(services);
            if (services) world.engine.instantiate(*services);
            ModesSelection& m = *ModesSelection::instance;
            m.isCityMode = mode.rfind("city", 0) == 0;
            m.isParkingMode = mode.rfind("parking", 0) == 0;
            m.isFreeMode = mode == "free";
            m.isCityDayMode = mode == "city-day";
            m.isParkingDayMode = mode == "parking-day";
            m.isParkingNightMode = mode == "parking-night";
        }
        auto err = world.engine.load_scene_now(*world.engine.scene_entry("gameplay"));
        EXPECT_FALSE(err) << err->message();
    }

    GameplayScript_Handler& controller() { return *GameplayScript_Handler::gsh; }
    platform::SceneObject& car() { return *controller().selected_car(); }
    platform::SceneObject& walker() { return *world.engine.find_with_tag("Player"); }
    bool active(const std::string& path) {
        platform::SceneObject* o = world.engine.find(path);
        return o && o->active_in_hierarchy();
    }
    void seconds(float s) { world.frames(static_cast<int>(s * 60 + 0.5f)); }
    void hold(platform::Key key, bool down) { world.engine.module<platform::Input>()->script_key(key, down); }
};

}  // namespace test
