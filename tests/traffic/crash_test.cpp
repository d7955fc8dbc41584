#include "tests/gameplay/fixture.hpp"

#include "platform/physics/physics.hpp"
#include "traffic/ESCheckForCrashState.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Vec3;

TEST(TurnedOver, UpsideDownOnASideOrRolledFarOver) {
    struct Case { Vec3 euler; bool over; };
    for (auto c : {Case{{0, 0, 0}, false}, Case{{0, 90, 0}, false}, Case{{20, 0, 0}, false}, Case{{0, 0, 30}, false},
                   Case{{0, 0, 180}, true}, Case{{0, 0, 90}, true}, Case{{0, 0, -85}, true}, Case{{95, 0, 0}, true},
                   Case{{0, 0, 60}, true}}) {
        platform::Engine engine;
        auto& o = engine.create_object("Car");
        o.set_euler_angles(c.euler);
        EXPECT_EQ(is_turned_over(o), c.over) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
    }
}

// A still AI car (its body kinematic, no target) on a flat ground, the player at the origin.
struct Parked {
    test::GameWorld world;
    platform::SceneObject* car = nullptr;
    ESCheckForCrashState* check = nullptr;

    Parked(Vec3 at, const std::string& check_fields = "", Vec3 euler = {0, 0, 0}) {
        world.load(R"({"objects": [
          {"name": "Ground", "position": [0, -0.5, 0], "scale": [2000, 1, 2000], "components": [{"type": "BoxCollider"}]},
          {"name": "Player", "tag": "Player", "position": [0, 0, 0]},
          {"name": "AI", "children": [{"template": "Traffic/AICar", "name": "Car", "components": [
            {"type": "ESCheckForCrashState", "fields": {)" + check_fields + R"(}}]}]}]})");
        car = &world.find("Car");
        car->set_position(at);
        car->set_euler_angles(euler);
        world.frames(1, 0.02f);
        car->get_component<platform::Rigidbody>()->is_kinematic = true;
        check = car->get_component<ESCheckForCrashState>();
    }
    // Seconds until the car is switched off, up to `limit`.
    float seconds_in_play(float limit) {
        float t = 0;
        for (; t < limit && car->active_self(); t += 0.02f) world.frames(1, 0.02f);
        return t;
    }
};

TEST(CheckForCrashState, TurnedOverLeavesAtOnceAndStuckOutOfSightAfterTenSeconds) {
    struct Case { const char* what; Vec3 at; Vec3 euler; float min_s; float max_s; };
    for (const Case& c : {Case{"on its side", {0, 0.5f, 40}, {0, 0, 90}, 0, 0.05f},
                          Case{"still and far", {0, 0.5f, 40}, {0, 0, 0}, 9.9f, 10.2f},
                          Case{"still near the player", {0, 0.5f, 15}, {0, 0, 0}, 29.9f, 31}}) {
        Parked p(c.at, "", c.euler);
        p.car->get_component<ESVehicleAI>()->TargetNode.reset();
        const float t = p.seconds_in_play(30);
        EXPECT_GE(t, c.min_s) << c.what;
        EXPECT_LE(t, c.max_s) << c.what;
    }
}

// A lane of three nodes north along x = 0; the car has driven its first two and is beside the
// last stretch. Off the road and out of sight it goes back to the pool within two seconds; on
// the road, or near the player, only the ten-second rule for standing still applies.
TEST(CheckForCrashState, ACarOffItsLaneLeavesOnceThePlayerCannotSeeIt) {
    struct Case { const char* what; Vec3 at; bool leaves; };
    for (const Case& c : {Case{"on its lane", {0, 0.5f, 75}, false}, Case{"8 m beside its lane", {8, 0.5f, 75}, true},
                          Case{"beside its lane near the player", {8, 0.5f, 12}, false}}) {
        Parked p(c.at);
        std::string nodes;
        for (int i = 0; i < 3; ++i)
            nodes += std::string(i ? "," : "") + R"({"name": "N)" + std::to_string(i) + R"(", "position": [0, 0.5, )" +
                     std::to_string(c.at.z - 45 + 30 * i) + R"(], "components": [{"type": "ESNodeManager"}]})";
        p.world.load(R"({"objects": [)" + nodes + "]}");
        auto* ai = p.car->get_component<ESVehicleAI>();
        for (const char* n : {"N0", "N1", "N2"}) {
            ai->TargetNode = &p.world.component<ESNodeManager>(n);
            p.world.frames(1, 0.02f);
        }
        const float t = p.seconds_in_play(5);
        if (c.leaves) EXPECT_LT(t, 2.2f) << c.what;
        else EXPECT_GE(t, 5) << c.what;
        EXPECT_EQ(p.check->recovered(), c.leaves ? 1 : 0) << c.what;
    }
}

TEST(CheckForCrashState, MovingResetsTheStuckCount) {
    Parked p({0, 0.5f, 40});
    auto* ai = p.car->get_component<ESVehicleAI>();
    p.world.frames(50 * 8, 0.02f);
    EXPECT_GT(p.check->stuck_seconds(), 7);
    ai->currentspeed = 5;  // what the tracking would measure when the car moves on
    p.check->on_frame();
    EXPECT_FLOAT_EQ(p.check->stuck_seconds(), 0);
    EXPECT_TRUE(p.car->active_self());
}

TEST(CheckForCrashState, WithOptimizeForMobileAFarCarOutOfViewLeavesAtTheNextViewCheck) {
    // The view checks run 1 s after start and then every UpdateSpeed (5 s); the stuck rule would
    // only act after 10 s.
    struct Case { float z; float min_s; float max_s; };
    for (auto c : {Case{350, 0.9f, 1.1f}, Case{250, 9.9f, 10.2f}}) {
        Parked p({0, 0.5f, c.z}, R"("OptimizeForMobile": true)");
        const float t = p.seconds_in_play(12);
        EXPECT_GE(t, c.min_s) << "at " << c.z;
        EXPECT_LE(t, c.max_s) << "at " << c.z;
    }
}

TEST(CheckFlip, ATurnedOverVehicleFarFromThePlayerLeavesAfterFiveSecondsAndIsKept) {
    struct Case { float z; bool leaves; };
    for (auto c : {Case{150, true}, Case{60, false}}) {
        test::GameWorld world;
        world.load(R"({"objects": [{"name": "Player", "tag": "Player"},
          {"name": "Crate", "position": [0, 0, )" + std::to_string(c.z) + R"(], "rotation": [0, 0, 180], "components": [{"type": "ESCheckFlip"}]}]})");
        platform::SceneObject& crate = world.find("Crate");
        world.frames(245, 0.02f);
        EXPECT_TRUE(crate.active_self()) << "not before five seconds";
        world.frames(15, 0.02f);
        EXPECT_EQ(crate.active_self(), !c.leaves) << "at " << c.z;
        EXPECT_FALSE(crate.is_removed()) << "switched off, not removed";
    }
}

}  // namespace
