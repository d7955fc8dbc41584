#include "tests/gameplay/fixture.hpp"

#include "kits/vehicles/CameraManager.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Cars 60 m apart on a slab and a camera rig: "AI" is a car carrying the same controller but
// tagged as an AI car, first in the scene; "A" and "B" are player cars, of which `active`
// says which are switched on. `target` is the rig's configured target, if any.
struct Rig {
    test::GameWorld world;

    Rig(bool a_active, bool b_active, const std::string& target = "") {
        auto flag = [](bool on) { return on ? "true" : "false"; };
        world.load(R"({"objects": [
          {"name": "Ground", "position": [0, -0.5, 0], "scale": [400, 1, 400], "components": [{"type": "BoxCollider"}]},
          {"template": "cars/car1", "id": "ai", "name": "AI", "tag": "AICar", "active": true, "position": [-60, 0.1, 0]},
          {"template": "cars/car0", "id": "a", "name": "A", "active": )" + std::string(flag(a_active)) + R"(, "position": [0, 0.1, 0]},
          {"template": "cars/car0", "id": "b", "name": "B", "active": )" + flag(b_active) + R"(, "position": [60, 0.1, 0]},
          {"name": "Camera", "id": "camera", "position": [0, 50, -200]},
          {"name": "Rig", "components": [{"type": "CameraManager", "fields": {"camera": "camera")" +
                   (target.empty() ? std::string() : R"(, "target": ")" + target + R"(")") + R"(}}]}]})");
    }

    platform::SceneObject& car(const std::string& name) { return *world.find_any(name); }
    // The car the camera is within chase distance of, or "none".
    std::string followed() {
        platform::Vec3 cam = world.find_any("Camera")->position();
        for (const char* name : {"AI", "A", "B"})
            if (auto* c = world.find_any(name); c && glm::length(cam - c->position()) < 10) return name;
        return "none";
    }
};

TEST(CameraManager, FollowsThePlayersCarNotAnAiCarWithTheSameController) {
    Rig rig(true, false);
    rig.world.frames(2);
    EXPECT_EQ(rig.followed(), "A");
}

TEST(CameraManager, FollowsTheNewCarWhenTheSelectionChanges) {
    Rig rig(true, false);
    rig.world.frames(2);
    rig.car("A").set_active(false);
    rig.car("B").set_active(true);
    rig.world.frames(1);
    EXPECT_EQ(rig.followed(), "B") << "the chase camera moves to the new car at once";
    rig.world.engine.destroy(rig.car("B"));
    rig.world.frames(1);
    rig.car("A").set_active(true);
    rig.world.frames(30);
    EXPECT_EQ(rig.followed(), "A") << "after the followed car was removed";
}

TEST(CameraManager, FindsACarThatArrivesLaterAndPrefersItsConfiguredTarget) {
    Rig late(false, false);
    late.world.frames(5);
    EXPECT_EQ(late.followed(), "none");
    late.car("B").set_active(true);
    late.world.frames(30);
    EXPECT_EQ(late.followed(), "B");

    Rig targeted(true, true, "b");
    targeted.world.frames(2);
    EXPECT_EQ(targeted.followed(), "B");
    targeted.car("B").set_active(false);
    targeted.world.frames(1);
    EXPECT_EQ(targeted.followed(), "A") << "with its target switched off it follows the player's car";
}

}  // namespace
