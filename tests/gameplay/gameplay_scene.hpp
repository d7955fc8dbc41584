#pragma once
// The shipped gameplay scene, for tests that check what a player sees and touches.
#include "tests/gameplay/fixture.hpp"

#include "shared/ModesSelection.hpp"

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

}  // namespace test
