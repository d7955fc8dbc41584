#include "tests/gameplay/fixture.hpp"

#include "kits/traffic/ESFuelManager.hpp"
#include "kits/traffic/ESGearShift.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "kits/traffic/ESVehicleController.hpp"
#include "platform/physics/physics.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"
#include "traffic/car_tracking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using platform::Vec3;

TEST(CarTracking, MeasuresSpeedSteeringAndDistancesAndCapsTheVelocity) {
    struct Case { Vec3 relative; Vec3 velocity; float topspeed; float newsteer; float capped_speed; };
    for (auto c : {Case{{0, 0, 8}, {0, 0, 10}, 50, 0, 10}, Case{{3, 0, 0}, {0, 0, 10}, 50, 50, 10},
                   Case{{-1, 0, 1}, {0, 0, 20}, 36.128316f, -35.355339f, 10}, Case{{0, 0, 0}, {0, 0, 0}, 50, 0, 0}}) {
        CarTrack t;
        t.relativevec = c.relative;
        t.velocity = c.velocity;
        t.magnitude = glm::length(c.velocity);
        t.topspeed = c.topspeed;
        t.targetnodepos = {3, 0, 4};
        t.playerpos = {0, 0, -6};
        track_car(t, Vec3(0), true);
        EXPECT_NEAR(t.newsteer, c.newsteer, 1e-3f) << "relative " << c.relative.x << "," << c.relative.z;
        EXPECT_TRUE(std::isfinite(t.newsteer));
        EXPECT_NEAR(t.currentspeed, glm::length(c.velocity) * 3.6128316f, 1e-3f);
        EXPECT_NEAR(glm::length(t.velocity), c.capped_speed, 1e-3f);
        EXPECT_FLOAT_EQ(t.checkfirstdist, 5);
        EXPECT_FLOAT_EQ(t.playerdist, 6);
        EXPECT_FLOAT_EQ(t.triggerdist, 0) << "nothing detected";
    }
}

// A straight road north along x = 0 on a flat ground: nodes every 10 m from z = 10 to z = 400,
// the last one a road end; optional fork at "F" (z = 30) to three nodes.
// `links` replaces the links of the nodes it names by index.
std::string straight_road(bool fork, const std::string& overtake, const std::map<int, std::string>& links = {}) {
    std::string nodes, list;
    for (int i = 0; i < 40; ++i) {
        std::string id = "r" + std::to_string(i);
        std::string next = i < 39 ? R"(, "fields": {"NextNode": {"id": "r)" + std::to_string(i + 1) + R"("}})" : "";
        if (fork && i == 2) next = R"(, "fields": {"NextNode": {"id": "r3"}, "ConnectedNode": [{"id": "fa"}, {"id": "fb"}]})";
        if (auto it = links.find(i); it != links.end()) next = R"(, "fields": {)" + it->second + "}";
        nodes += R"({"name": "R)" + std::to_string(i) + R"(", "id": ")" + id + R"(", "tag": "Nodes", "position": [0, 0.5, )" +
                 std::to_string(10 * (i + 1)) + R"(], "components": [{"type": "ESNodeManager")" + next + "}]},";
        list += R"({"id": ")" + id + R"("},)";
    }
    nodes += R"({"name": "FA", "id": "fa", "position": [-30, 0.5, 40], "components": [{"type": "ESNodeManager"}]},
                {"name": "FB", "id": "fb", "position": [30, 0.5, 40], "components": [{"type": "ESNodeManager"}]})";
    list += R"({"id": "fa"}, {"id": "fb"})";
    return R"({"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"GetOverTakeMethod": ")" + overtake +
           R"(", "nodelist": [)" + list +
           R"(]}}], "children": [)" + nodes + "]}";
}

struct Road {
    test::GameWorld world;
    ESVehicleAI* ai = nullptr;

    explicit Road(const std::string& extra = "", bool fork = false, const std::string& overtake = "None",
                  const std::map<int, std::string>& links = {}) {
        world.load(R"({"objects": [
          {"name": "Ground", "position": [0, -0.5, 200], "scale": [400, 1, 900], "components": [{"type": "BoxCollider"}]},
          {"name": "Player", "tag": "Player", "position": [0, 0, 150]},
          )" + straight_road(fork, overtake, links) + R"(,
          {"name": "AI", "children": [{"template": "Traffic/AICar", "name": "Car", "position": [0, 0.1, 0]}]})" +
                   extra + "]}");
        world.frames(1);
        ai = &world.component<ESVehicleAI>("Car");
        ai->TargetNode = &world.component<ESNodeManager>("R0");
    }
    platform::SceneObject& car() { return ai->object(); }
    void seconds(float s) { world.frames(static_cast<int>(s * 50), 0.02f); }
};

TEST(VehicleAI, DrivesAlongTheRoadAtItsTopSpeedAndSwitchesOffAtTheRoadEnd) {
    Road road;
    float fastest = 0;
    for (int i = 0; i < 10 * 50 && road.car().active_self(); ++i) {
        road.world.frames(1, 0.02f);
        fastest = std::max(fastest, road.ai->currentspeed);
    }
    EXPECT_GT(fastest, 40) << "up to speed";
    EXPECT_LT(fastest, road.ai->backuptopspeed + 1.5f) << "capped at topspeed, in the game's unit";
    EXPECT_NEAR(road.car().position().x, 0, 1.0f) << "kept to the line of nodes";
    road.seconds(40);
    EXPECT_FALSE(road.car().active_self()) << "switched off at the road end";
    EXPECT_GT(road.car().position().z, 380);
}

TEST(VehicleController, ReportsSpeedAndEngineAndStandsWithAnEmptyTank) {
    for (bool empty : {false, true}) {
        Road road;
        auto* controller = road.car().get_component<ESVehicleController>();
        controller->usefuel = true;
        road.car().get_component<ESFuelManager>()->Empty = empty;
        road.seconds(4);
        if (empty) {
            EXPECT_LT(road.car().position().z, 0.5f) << "no drive from an empty tank";
            EXPECT_TRUE(controller->Neutral);
            continue;
        }
        EXPECT_GT(road.car().position().z, 20);
        EXPECT_FALSE(controller->Neutral);
        EXPECT_FLOAT_EQ(controller->Accel, 1);
        EXPECT_NEAR(controller->CurrentSpeed, road.ai->currentspeed / 3.6128316f * 3.6f, 1.0f);
        const auto* gears = road.car().get_component<ESGearShift>();
        EXPECT_GT(gears->EngineRpm, 800);
        EXPECT_LT(gears->EngineRpm, 7000);
        EXPECT_NEAR(controller->Rpm, gears->EngineRpm, 0.05f * gears->EngineRpm) << "read a step behind the gear box";
        EXPECT_FALSE(gears->is_slipping());
    }
}

TEST(VehicleAI, TakesEveryBranchOfAForkWithEqualChance) {
    Road road("", true);
    std::map<std::string, int> picks;
    auto& fork = road.world.component<ESNodeManager>("R2");
    ASSERT_EQ(fork.ConnectedNode.size(), 3u);
    road.ai->IndividualTracker = true;
    road.car().set_position(fork.object().position());
    for (int i = 0; i < 600; ++i) {
        road.ai->TargetNode = &fork;
        road.world.frames(1, 0.001f);
        picks[road.ai->TargetNode ? road.ai->TargetNode->object().name() : "none"]++;
    }
    EXPECT_EQ(picks.size(), 3u);
    for (const char* name : {"FA", "FB", "R3"}) EXPECT_NEAR(picks[name], 200, 60) << name;
}

TEST(VehicleAI, RunsItsDrivingStepInTheMomentsItsUpdateMethodSelects) {
    // A chain of nodes all at the car: every driving step moves the target on by one node.
    struct Case { const char* method; int steps_per_frame; };
    for (auto c : {Case{"ByLateUpdate", 1}, Case{"ByUpdateOnly", 1}, Case{"ByFixedOnly", 3}}) {
        std::string nodes;
        for (int i = 0; i < 20; ++i)
            nodes += std::string(i ? "," : "") + R"({"name": "C)" + std::to_string(i) + R"(", "id": "c)" + std::to_string(i) +
                     R"(", "components": [{"type": "ESNodeManager")" +
                     (i < 19 ? R"(, "fields": {"NextNode": {"id": "c)" + std::to_string(i + 1) + R"("}})" : std::string()) + "}]}";
        test::GameWorld world;
        world.load(R"({"objects": [{"name": "Chain", "children": [)" + nodes + R"(]},
            {"name": "AI", "children": [{"name": "Car", "components": [{"type": "ESVehicleAI", "fields": {"IndividualTracker": true,
             "GetTargetUpdateMethod": ")" + std::string(c.method) + R"("}}]}]}]})");
        auto& ai = world.component<ESVehicleAI>("Car");
        ai.TargetNode = &world.component<ESNodeManager>("C0");
        world.frames(2, 0.02f);  // one physics step in each frame
        ASSERT_TRUE(ai.TargetNode);
        EXPECT_EQ(ai.TargetNode->object().name(), "C" + std::to_string(2 * c.steps_per_frame)) << c.method;
    }
}

TEST(VehicleAI, SlowsToTheSharpBendSpeedWhenTheTargetIsFarToTheSide) {
    struct Case { Vec3 target; bool sharp; };
    for (auto c : {Case{{0, 0.5, 40}, false}, Case{{30, 0.5, 30}, true}, Case{{-3, 0.5, 40}, false}, Case{{-20, 0.5, 20}, true}}) {
        Road road;
        road.ai->IndividualTracker = true;
        road.ai->DistanceApart = 1;
        auto& node = road.world.component<ESNodeManager>("R0");
        node.object().set_position(c.target);
        road.world.frames(3, 0.02f);
        EXPECT_FLOAT_EQ(road.ai->topspeed, c.sharp ? road.ai->SharpBendSpeed : road.ai->backuptopspeed)
            << "target " << c.target.x << "," << c.target.z << " newsteer " << road.ai->newsteer;
    }
}

// The road has a node sphere every 10 m, so a car braking at the light rolls out of spheres
// while it stands in the light's volume; it must stay held all the same.
TEST(VehicleAI, StopsAtARedLightAndGoesOnGreen) {
    Road road(R"(, {"name": "Light", "tag": "TrafficLight", "position": [0, 1, 100], "scale": [3, 3, 3],
        "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}, {"type": "ESTrafficLghtCtrl"}]})");
    auto& light = road.world.component<ESTrafficLghtCtrl>("Light");
    auto* controller = road.car().get_component<ESVehicleController>();
    road.seconds(2);
    EXPECT_FALSE(controller->braking) << "cruising";
    road.seconds(18);
    // The light's volume is the lane's stop area, 98.5 to 101.5; the car is 3.9 m long. Its
    // sensor reaches 9 m ahead and finds the light long before the car gets there.
    const float front = road.car().position().z + 1.95f;
    EXPECT_LT(front, 101.6f) << "held at the light";
    EXPECT_GT(front, 100) << "waits with its front at the stop line, not short of it";
    EXPECT_LT(road.ai->currentspeed, 0.5f);
    EXPECT_TRUE(road.ai->returnmotor);
    EXPECT_TRUE(controller->braking) << "the brake lamps show it";
    EXPECT_EQ(light.LastVeh.get(), &road.car());
    light.simulate = true;
    road.seconds(8);
    EXPECT_GT(road.car().position().z, 130) << "went on at green";
}

// A car crossing the stop area of a lane that runs across its way (as its sensor does while it
// turns at a junction) is not held by that lane's red light.
TEST(VehicleAI, IsNotHeldByTheRedLightOfALaneCrossingItsWay) {
    Road road(R"(, {"name": "Light", "tag": "TrafficLight", "position": [0, 1, 100], "rotation": [0, 90, 0], "scale": [3, 3, 3],
        "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}, {"type": "ESTrafficLghtCtrl"}]})");
    road.seconds(20);
    EXPECT_GT(road.car().position().z, 130) << "drove through";
    EXPECT_TRUE(road.world.component<ESTrafficLghtCtrl>("Light").red);
}

// A node the car cannot come within DistanceApart of (raised over the road, as a badly placed
// node may be): the car goes by it and must drive on instead of circling beneath it.
TEST(VehicleAI, DrivesOnPastATargetItCannotReach) {
    Road road;
    auto& high = road.world.component<ESNodeManager>("R3");
    high.object().set_position(Vec3(0, 7, 40));
    float least_north = 1;
    for (int i = 0; i < 25 * 50; ++i) {
        road.world.frames(1, 0.02f);
        least_north = std::min(least_north, road.car().forward().z);
    }
    EXPECT_GT(road.car().position().z, 150) << "drove on along the road";
    EXPECT_GT(least_north, 0.5f) << "never turned round";
}

// The brakes and the turn being signalled, as the car's lamps read them: at a fork the
// indicator shows the branch the car will take before it gets there.
TEST(VehicleAI, SignalsTheBranchItWillTakeBeforeTheFork) {
    std::map<std::string, int> shown;
    for (int seed = 1; seed <= 12; ++seed) {
        Road road("", true);
        road.world.engine.random().seed(static_cast<std::uint64_t>(seed));
        auto* controller = road.car().get_component<ESVehicleController>();
        auto& fork = road.world.component<ESNodeManager>("R2");
        while (road.car().position().z < 18) road.world.frames(1, 0.02f);
        ASSERT_EQ(road.ai->TargetNode.get(), &fork);
        const int indicator = controller->indicator;
        while (road.ai->TargetNode.get() == &fork) road.world.frames(1, 0.02f);
        const std::string taken = road.ai->TargetNode->object().name();
        const int expected = taken == "FA" ? -1 : taken == "FB" ? 1 : 0;
        EXPECT_EQ(indicator, expected) << "took " << taken;
        shown[taken] = indicator;
    }
    EXPECT_EQ(shown.size(), 3u) << "every branch was taken";
}

// Road ends the network names at load: a link out of the network, a node leading only to
// itself, and two nodes leading only to each other. A car reaching one stops there.
TEST(VehicleAI, StopsAtANodeTheNetworkFoundBroken) {
    struct Case { std::map<int, std::string> links; const char* named; };
    for (const auto& c : {Case{{{5, R"("NextNode": {"id": "stray"})"}}, "node R5 leads to"},
                          Case{{{5, R"("NextNode": {"id": "r5"})"}}, "node R5 leads only to itself"},
                          Case{{{6, R"("NextNode": {"id": "r5"})"}}, "node R5 and 1 more form an island"}}) {
        SCOPED_TRACE(c.named);
        auto cursor = platform::log_cursor_now();
        Road road(R"(, {"name": "Stray", "id": "stray", "position": [0, 0.5, 75], "components": [{"type": "ESNodeManager"}]})",
                  false, "None", c.links);
        std::vector<std::string> errors;
        for (auto& l : platform::log_lines_since(cursor))
            if (l.level == platform::LogLevel::error) errors.push_back(l.text);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
        road.seconds(15);
        EXPECT_FALSE(road.car().active_self()) << "stopped as at a road end";
        EXPECT_LT(road.car().position().z, 75);
    }
}

// Two roads crossing without lights; each car arrives as the other does and senses it. They
// must not wait for each other for ever.
TEST(VehicleAI, TwoCarsMeetingAtAJunctionWithoutLightsBothGoOn) {
    auto lane = [](const std::string& p, Vec3 start, Vec3 step, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const Vec3 at = start + step * static_cast<float>(i);
            out += R"(, {"name": ")" + p + std::to_string(i) + R"(", "id": ")" + p + std::to_string(i) + R"(", "position": [)" +
                   std::to_string(at.x) + ", 0.5, " + std::to_string(at.z) + R"(], "components": [{"type": "ESNodeManager")" +
                   (i + 1 < n ? R"(, "fields": {"NextNode": {"id": ")" + p + std::to_string(i + 1) + R"("}})" : std::string()) + "}]}";
        }
        return out;
    };
    std::string list;
    for (const char* p : {"n", "e"})
        for (int i = 0; i < 20; ++i) list += std::string(list.empty() ? "" : ",") + R"({"id": ")" + p + std::to_string(i) + R"("})";
    test::GameWorld world;
    world.load(R"({"objects": [
      {"name": "Ground", "position": [0, -0.5, 0], "scale": [600, 1, 600], "components": [{"type": "BoxCollider"}]},
      {"name": "Player", "tag": "Player", "position": [-150, 0, -150]},
      {"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"nodelist": [)" + list + R"(]}}], "children": [)" +
               lane("n", {1.75f, 0, 10}, {0, 0, 10}, 20).substr(2) + lane("e", {-40, 0, 48.25f}, {10, 0, 0}, 20) + R"(]},
      {"name": "AI", "children": [
        {"template": "Traffic/AICar", "name": "North", "position": [1.75, 0.1, 12]},
        {"template": "Traffic/AICar", "name": "East", "position": [-34.25, 0.1, 48.25], "rotation": [0, 90, 0]}]}]})");
    world.frames(1, 0.02f);
    auto& north = world.component<ESVehicleAI>("North");
    auto& east = world.component<ESVehicleAI>("East");
    north.TargetNode = &world.component<ESNodeManager>("n1");
    east.TargetNode = &world.component<ESNodeManager>("e1");
    bool met = false;
    for (int i = 0; i < 40 * 50; ++i) {
        world.frames(1, 0.02f);
        met = met || (north.TriggerObject.get() == &east.object() && east.TriggerObject.get() == &north.object());
    }
    EXPECT_TRUE(met) << "each sensed the other";
    EXPECT_GT(north.object().position().z, 80) << "the northbound car went on";
    EXPECT_GT(east.object().position().x, 40) << "the eastbound car went on";
}

TEST(VehicleAI, BrakesHardForABodilessObjectAhead) {
    // A wall tagged as a trigger obstacle stands on the road.
    Road wall(R"(, {"name": "Wall", "tag": "CommonTrigger", "position": [0, 1, 80], "scale": [4, 2, 1], "components": [{"type": "BoxCollider"}]})");
    wall.seconds(15);
    EXPECT_LT(wall.car().position().z, 78) << "stopped short of the wall";
    EXPECT_LT(wall.ai->currentspeed, 0.5f);
    EXPECT_TRUE(wall.ai->triggerobjectbraking);
}

TEST(VehicleAI, StopsBehindThePlayersCarStandingInItsLane) {
    Road road(R"(, {"name": "PlayerCar", "tag": "Car", "position": [0, 1, 80],
        "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}}, {"type": "Rigidbody", "fields": {"is_kinematic": true}}]})");
    road.seconds(15);
    EXPECT_LT(road.car().position().z, 76) << "stopped short of the player's car";
    EXPECT_LT(road.ai->currentspeed, 0.5f);
    EXPECT_EQ(road.ai->TriggerObject.get(), road.world.find_any("PlayerCar"));
}

TEST(VehicleAI, FollowsAFasterCarAheadAtHalfItsSpeed) {
    // Another AI car 30 m ahead moving north at 4 m/s, which the car catches up with.
    Road follow(R"(, {"name": "AI", "children": [{"name": "Lead", "position": [0, 1, 30],
        "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}}, {"type": "Rigidbody", "fields": {"use_gravity": false, "mass": 1000}}]}]})");
    auto* lead = follow.world.find_any("Lead")->get_component<platform::Rigidbody>();
    bool followed = false;
    for (int i = 0; i < 500 && !followed; ++i) {
        lead->set_velocity(Vec3(0, 0, 4));
        follow.world.frames(1, 0.02f);
        followed = follow.ai->CopySpeed;
    }
    ASSERT_TRUE(followed) << "the car ahead is followed";
    EXPECT_NEAR(follow.ai->topspeed, 4 * 3.6128316f * 0.5f, 0.3f);
    EXPECT_EQ(follow.ai->TriggerObject.get(), &lead->object());
}

TEST(VehicleAI, OvertakesASlowerCarOnTheSideItsNetworkAllows) {
    struct Case { const char* method; float side; };
    for (auto c : {Case{"Left", -1}, Case{"Right", 1}, Case{"None", 0}}) {
        Road road(R"(, {"name": "AI", "children": [{"name": "Lead", "position": [0, 1, 30],
            "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}}, {"type": "Rigidbody", "fields": {"use_gravity": false, "mass": 1000}}]}]})",
                  false, c.method);
        road.ai->IgnoreOverTake = false;
        auto* lead = road.world.find_any("Lead")->get_component<platform::Rigidbody>();
        float widest = 0;
        bool avoided = false;
        for (int i = 0; i < 15 * 50; ++i) {
            lead->set_velocity(Vec3(0, 0, 7));
            road.world.frames(1, 0.02f);
            avoided = avoided || road.ai->EnableAvoid;
            float x = road.car().position().x;
            if (std::abs(x) > std::abs(widest)) widest = x;
        }
        EXPECT_EQ(avoided, c.side != 0) << c.method;
        if (c.side != 0) EXPECT_GT(widest * c.side, 1.0f) << c.method << ": pulls out to that side";
        else EXPECT_LT(std::abs(widest), 0.5f) << "stays in lane";
    }
}

TEST(VehicleAI, AnObstacleThatLeavesTheSensorButStaysCloseKeepsTheCarBraked) {
    struct Case { float beside; bool still_braked; };
    for (auto c : {Case{2.5f, true}, Case{9.0f, false}}) {
        Road road(R"(, {"name": "Bollard", "tag": "CommonTrigger", "position": [0, 1, 7], "scale": [0.4, 1, 0.4], "components": [{"type": "BoxCollider"}]})");
        road.seconds(0.5f);
        ASSERT_EQ(road.ai->TriggerObject.get(), road.world.find_any("Bollard")) << "sensed ahead";
        Vec3 car = road.car().position();
        road.world.find("Bollard").set_position(Vec3(car.x + c.beside, 1, car.z));
        road.seconds(1);
        EXPECT_EQ(bool(road.ai->TriggerObject), c.still_braked) << "bollard " << c.beside << " m beside the car";
        EXPECT_EQ(road.ai->returnmotor, c.still_braked);
    }
}

// An obstacle comes into the sensor, nearer than the one the car has stopped for, while that one
// is held; then the far one goes. The car must stop for the near one and not drive into it: the
// sensor reports the near one only as it enters, while the far one was still detected.
TEST(VehicleAI, TakesANearerObstacleThatEntersWhileAnotherIsDetected) {
    Road road(R"(, {"name": "Far", "tag": "CommonTrigger", "position": [0, 1, 8.5], "scale": [0.4, 1, 0.4], "components": [{"type": "BoxCollider"}]},
        {"name": "Near", "tag": "CommonTrigger", "position": [50, 1, 0], "scale": [2, 1, 1], "components": [{"type": "BoxCollider"}]})");
    road.seconds(0.5f);
    ASSERT_EQ(road.ai->TriggerObject.get(), road.world.find_any("Far"));
    const Vec3 car = road.car().position();
    road.world.find("Near").set_position(Vec3(car.x, 1, car.z + 6.5f));
    road.seconds(0.5f);
    EXPECT_EQ(road.ai->TriggerObject.get(), road.world.find_any("Near")) << "the nearer obstacle is the detected one";
    road.world.find("Far").set_active(false);
    road.seconds(3);
    EXPECT_LT(road.car().position().z, car.z + 6.5f - 2.5f) << "stopped short of the near obstacle";
    EXPECT_TRUE(road.ai->returnmotor);
}

// Something comes across the car's way close in front of its nose (as a car turning across a
// junction does), its middle nearer than the sensor's forward distance. The car must stop for it
// and not push it along with its motor.
TEST(VehicleAI, StopsForAnObstacleThatComesAcrossCloseInFrontOfItsNose) {
    Road road(R"(, {"name": "Across", "tag": "CommonTrigger", "position": [50, 1, 0], "scale": [3, 1, 1], "components": [{"type": "BoxCollider"}]})");
    road.seconds(0.5f);
    const Vec3 car = road.car().position();
    road.world.find("Across").set_position(Vec3(car.x, 1, car.z + 4.5f));
    road.seconds(2);
    EXPECT_EQ(road.ai->TriggerObject.get(), road.world.find_any("Across"));
    EXPECT_LT(road.car().position().z, car.z + 4.5f - 2.4f) << "stopped short of it";
    EXPECT_LT(road.ai->currentspeed, 0.5f);
}

// A car stands at a red light; a car turning across the junction has stopped in front of it, each
// in the other's sensor. The turning car drives on: the one at the light could not, and, let go of
// what it waited for, would drive into the turning car when the light went green.
TEST(VehicleAI, TheCarARedLightHoldsIsNotTheOneToDriveOnInAStandoff) {
    Road road(R"(, {"name": "Light", "tag": "TrafficLight", "position": [0, 1, 100], "scale": [3, 3, 3],
        "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}, {"type": "ESTrafficLghtCtrl"}]},
        {"name": "W0", "id": "w0", "position": [-12, 0.5, 104], "components": [{"type": "ESNodeManager", "fields": {"NextNode": {"id": "w1"}}}]},
        {"name": "W1", "id": "w1", "position": [-40, 0.5, 104], "components": [{"type": "ESNodeManager", "fields": {"NextNode": {"id": "w2"}}}]},
        {"name": "W2", "id": "w2", "position": [-80, 0.5, 104], "components": [{"type": "ESNodeManager"}]},
        {"name": "AI", "children": [{"template": "Traffic/AICar", "name": "Turning", "position": [2, 0.1, 105.5], "rotation": [0, 225, 0]}]})");
    road.car().set_position(Vec3(0, 0.1, 98.3f));
    auto& turning = road.world.component<ESVehicleAI>("Turning");
    turning.TargetNode = &road.world.component<ESNodeManager>("W0");
    road.seconds(1);
    ASSERT_TRUE(road.ai->held_at_red());
    road.seconds(5);
    EXPECT_LT(turning.object().position().x, -8) << "the turning car drove on";
    EXPECT_LT(road.car().position().z + 1.95f, 101.6f) << "the car at the light is still held";
}

TEST(VehicleAI, BacksAwayFromThePlayerStandingCloseInFront) {
    Road road(R"(, {"name": "Walker", "tag": "Player", "position": [0, 1, 6.5], "components": [{"type": "BoxCollider", "fields": {"size": [0.6, 1.8, 0.6]}}]})");
    bool reversed = false;
    for (int i = 0; i < 20; ++i) {
        road.world.frames(1, 0.02f);
        reversed = reversed || road.ai->Reverse;
    }
    EXPECT_TRUE(road.ai->manuever);
    EXPECT_TRUE(reversed);
    EXPECT_LT(road.car().position().z, -0.2f) << "moved backwards";
}

}  // namespace

namespace {

// Distance from the nearest street centre line of the generated city (streets every 50 m).
float off_road(const platform::Vec3& p) {
    auto from_line = [](float v) { return std::abs(v - std::round(v / 50) * 50); };
    return std::min(from_line(p.x), from_line(p.z));
}

// Four cars on the city network for a minute, without and with the junction lights. Without
// lights they keep moving; with them they wait at red lights, but no car stands for 30 s unless a
// red light or the car ahead holds it.
TEST(VehicleAI, AFewCarsDriveTheCityNetworkForAMinuteOnTheRoadWithoutPilingUp) {
    for (bool lights : {false, true}) {
        SCOPED_TRACE(lights ? "with lights" : "without lights");
        test::GameWorld world;
        std::string cars;
        const char* starts[] = {"Node0", "Node57", "Node151", "Node233"};
        for (std::size_t i = 0; i < std::size(starts); ++i)
            cars += std::string(i ? "," : "") + R"({"template": "Traffic/AICar"})";
        world.load(R"({"objects": [
          {"name": "Ground", "position": [100, -0.5, 100], "scale": [400, 1, 400], "components": [{"type": "BoxCollider"}]},
          {"name": "Player", "tag": "Player", "position": [100, 0, 100]},
          {"template": "Roads/CityRoads"},)" + std::string(lights ? R"({"template": "Roads/CityLights"},)" : "") + R"(
          {"name": "AI", "children": [)" + cars + "]}]}");
        world.frames(1, 0.02f);
        auto& ai_root = *world.engine.find("AI");
        std::vector<ESVehicleAI*> ais;
        for (std::size_t i = 0; i < ai_root.child_count(); ++i) {
            auto* ai = ai_root.child(i)->get_component<ESVehicleAI>();
            auto& start = world.component<ESNodeManager>(starts[i]);
            ai->object().set_position_and_rotation(start.object().position() - Vec3(0, 0.4f, 0), start.object().rotation());
            ai->TargetNode = start.NextNode;
            ais.push_back(ai);
        }
        std::vector<float> travelled(ais.size(), 0), standing(ais.size(), 0), longest_standing(ais.size(), 0);
        std::vector<Vec3> last(ais.size());
        for (std::size_t i = 0; i < ais.size(); ++i) last[i] = ais[i]->object().position();
        float worst_off_road = 0;
        for (int tenth = 0; tenth < 600; ++tenth) {
            world.frames(5, 0.02f);
            for (std::size_t i = 0; i < ais.size(); ++i) {
                const ESVehicleAI& ai = *ais[i];
                Vec3 p = ai.object().position();
                ASSERT_TRUE(platform::is_finite(p)) << "car " << i;
                travelled[i] += glm::distance(p, last[i]);
                last[i] = p;
                worst_off_road = std::max(worst_off_road, off_road(p));
                const bool held = (ai.trafficlightctrl && ai.trafficlightctrl->red) || ai.TriggerObject;
                standing[i] = ai.currentspeed < 0.5f && !held ? standing[i] + 0.1f : 0;
                longest_standing[i] = std::max(longest_standing[i], standing[i]);
            }
        }
        // The kerb is 5 m from the centre line and a car is 1.75 m wide.
        EXPECT_LT(worst_off_road, 4.5f) << "every car kept to the 10 m streets";
        for (std::size_t i = 0; i < ais.size(); ++i) {
            EXPECT_TRUE(ais[i]->object().active_self()) << "car " << i << " was switched off";
            EXPECT_GT(travelled[i], lights ? 40 : 250) << "car " << i << " kept moving";
            EXPECT_LT(longest_standing[i], 30) << "car " << i << " stood with nothing holding it";
        }
    }
}

}  // namespace

namespace {

// Nodes along a polyline, each leading to the next; the names are `prefix` and the index.
std::string lane_nodes(const std::string& prefix, const std::vector<Vec3>& points, std::string& list) {
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string id = prefix + std::to_string(i);
        out += std::string(out.empty() ? "" : ",") + R"({"name": ")" + id + R"(", "id": ")" + id + R"(", "position": [)" +
               std::to_string(points[i].x) + ", 0.5, " + std::to_string(points[i].z) + R"(], "components": [{"type": "ESNodeManager")" +
               (i + 1 < points.size() ? R"(, "fields": {"NextNode": {"id": ")" + prefix + std::to_string(i + 1) + R"("}})" : std::string()) +
               "}]}";
        list += std::string(list.empty() ? "" : ",") + R"({"id": ")" + id + R"("})";
    }
    return out;
}

float distance_to_polyline(const std::vector<Vec3>& points, Vec3 p) {
    float best = 1e9f;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        Vec3 a = points[i], b = points[i + 1];
        a.y = b.y = p.y = 0;
        const float t = std::clamp(glm::dot(p - a, b - a) / glm::dot(b - a, b - a), 0.0f, 1.0f);
        best = std::min(best, glm::distance(a + (b - a) * t, p));
    }
    return best;
}

// A lane north along x = 0 that turns right at a junction into a lane east along z = 98.25, with
// the nodes the city's junctions have. The kerbs are 3.25 m from the lane's middle. However
// much the car's body resists turning (the spawner gives pooled cars an angular drag of 5, the
// template has 0.3), its steering must bring it round the corner without running wide.
TEST(VehicleAI, KeepsToItsLaneRoundARightAngledTurnWhateverItsAngularDrag) {
    struct Case { const char* turn; float way; Vec3 corner; float lane_z; float drag; float start_z; };
    const Vec3 right{4.25f, 0, 98.25f}, left{-7.75f, 0, 101.75f};
    for (auto c : {Case{"right", 1, right, 98.25f, 5, 0}, Case{"left", -1, left, 101.75f, 5, 0},
                   Case{"right", 1, right, 98.25f, 0.3f, 0}, Case{"left", -1, left, 101.75f, 0.3f, 0},
                   Case{"right", 1, right, 98.25f, 5, 91}, Case{"left", -1, left, 101.75f, 5, 91},
                   Case{"right", 1, right, 98.25f, 0.3f, 91}, Case{"left", -1, left, 101.75f, 0.3f, 91}}) {
        SCOPED_TRACE(std::string(c.turn) + " turn, angular drag " + std::to_string(c.drag));
        std::vector<Vec3> lane;
        for (int i = 0; i < 10; ++i) lane.push_back({0, 0, 5.0f + 10 * static_cast<float>(i)});
        lane.push_back(c.corner);
        for (int i = 1; i < 8; ++i) lane.push_back({c.corner.x + c.way * 9.75f * static_cast<float>(i), 0, c.lane_z});
        std::vector<Vec3> path{{0, 0, 0}};  // from where the car starts
        path.insert(path.end(), lane.begin(), lane.end());
        test::GameWorld world;
        std::string list;
        const std::string nodes = lane_nodes("L", lane, list);
        world.load(R"({"objects": [
          {"name": "Ground", "position": [0, -0.5, 60], "scale": [300, 1, 300], "components": [{"type": "BoxCollider"}]},
          {"name": "Player", "tag": "Player", "position": [-100, 0, -100]},
          {"name": "Net", "components": [{"type": "ESNodeSystem", "fields": {"nodelist": [)" + list + R"(]}}], "children": [)" + nodes + R"(]},
          {"name": "AI", "children": [{"template": "Traffic/AICar", "name": "Car", "position": [0, 0.1, )" + std::to_string(c.start_z) + R"(]}]}]})");
        world.frames(1);
        auto& ai = world.component<ESVehicleAI>("Car");
        // From a standstill just short of the junction the first target is the corner itself.
        ai.TargetNode = &world.component<ESNodeManager>(c.start_z > 0 ? "L10" : "L0");
        ai.CarRb->angular_drag = c.drag;
        float widest = 0;
        for (int i = 0; i < 30 * 50 && std::abs(ai.object().position().x) < 50; ++i) {
            world.frames(1, 0.02f);
            widest = std::max(widest, distance_to_polyline(path, ai.object().position()));
        }
        EXPECT_GT(std::abs(ai.object().position().x), 50) << "came round the corner and drove on";
        EXPECT_LT(widest, 2.5f) << "kept off the kerbs";
    }
}

// The light turns red as the car gets to it: a car whose front is already over the stop line
// clears the junction; one still short of the line stops at it.
TEST(VehicleAI, ClearsTheJunctionWhenTheLightTurnsRedBehindItsFront) {
    struct Case { float front_at; bool stops; };
    for (auto c : {Case{102.5f, false}, Case{85, true}}) {
        Road road(R"(, {"name": "Light", "tag": "TrafficLight", "position": [0, 1, 100], "scale": [3, 3, 3],
            "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}, {"type": "ESTrafficLghtCtrl", "fields": {"simulate": true}}]})");
        auto& light = road.world.component<ESTrafficLghtCtrl>("Light");
        for (int i = 0; i < 40 * 50 && road.car().position().z + 1.95f < c.front_at; ++i) road.world.frames(1, 0.02f);
        ASSERT_FALSE(light.red);
        light.simulate = false;
        road.seconds(6);
        ASSERT_TRUE(light.red);
        const float front = road.car().position().z + 1.95f;
        if (c.stops) {
            EXPECT_LT(front, 101.6f) << "held at the stop line";
        } else {
            EXPECT_GT(front, 130) << "drove on out of the junction";
        }
    }
}

// A wall the sensor does not take for an obstacle stands across the middle of the road: the
// car drives into it, backs off turning, and finds its way round without leaving its lane.
TEST(VehicleAI, BacksOffAndDrivesRoundAWallItIsWedgedAgainst) {
    Road road(R"(, {"name": "Wall", "position": [0, 1, 40], "scale": [3, 2, 0.5], "components": [{"type": "BoxCollider"}]})");
    bool reversed = false;
    float widest = 0;
    for (int i = 0; i < 40 * 50 && road.car().position().z < 60; ++i) {
        road.world.frames(1, 0.02f);
        reversed = reversed || road.ai->Reverse;
        widest = std::max(widest, std::abs(road.car().position().x));
    }
    EXPECT_TRUE(reversed) << "backed off";
    EXPECT_GT(road.car().position().z, 60) << "got past the wall";
    // Backing off at full lock for as long as it could, it turned right round across the road.
    EXPECT_LT(widest, 3.25f) << "kept within the 3.25 m from its lane's line where the city's kerbs are";
}

// A car driving its lane is knocked far round, as one is by a neighbour at a junction, with its
// lane's way behind it. With its nose towards its kerb, the loop forwards round to its lane
// would take it onto the pavement: it backs off and re-aims. With its nose across the street,
// standing in its lane, it has the oncoming lane to turn in, and turns forwards; knocked out of
// its lane into the oncoming one, that room is gone and it backs off too.
TEST(VehicleAI, TurnsRoundWithinTheStreetWhenItsLaneLiesBehindIt) {
    struct Case { float x; float heading; bool backs; };
    for (auto c : {Case{0, 130, true}, Case{0, -130, false}, Case{-3.5f, -130, true}}) {
        SCOPED_TRACE(testing::Message() << "at x " << c.x << ", heading " << c.heading);
        Road road;
        road.ai->CarRb->angular_drag = 5;  // as the spawner gives its cars
        for (int i = 0; i < 20 * 50 && road.car().position().z < 20; ++i) road.world.frames(1, 0.02f);
        road.car().set_position_and_rotation(Vec3(c.x, 0.1, 30), platform::quat_angle_axis(c.heading, platform::kUp));
        road.ai->CarRb->set_velocity(Vec3(0));
        road.ai->CarRb->set_angular_velocity(Vec3(0));
        bool reversed = false;
        float left = 0, right = 0;
        for (int i = 0; i < 30 * 50 && road.car().position().z < 70; ++i) {
            road.world.frames(1, 0.02f);
            reversed = reversed || road.ai->Reverse;
            left = std::max(left, -road.car().position().x);
            right = std::max(right, road.car().position().x);
        }
        EXPECT_EQ(reversed, c.backs) << "backed off to turn round";
        EXPECT_GT(road.car().position().z, 70) << "turned round and drove on along its lane";
        // The street: the kerb 3.25 m to the right of the lane's line, the oncoming lane 3.5 m to
        // its left and that lane's kerb 3.25 m beyond.
        EXPECT_LT(right, 3.25f) << "kept off the kerb on its side";
        EXPECT_LT(left, 6.75f) << "kept off the kerb across the street";
    }
}

// A car still rolling backwards when its driver drives forwards again (as at the end of backing
// off) brakes to a stop first and sets off forwards, back to its lane; rolling on backwards
// unbraked took cars that had backed off round in a circle across the pavement.
TEST(VehicleAI, RollingBackwardsWhileDrivingOnItBrakesAndComesBackToItsLane) {
    Road road;
    road.car().set_position_and_rotation({0, 0.1f, 0}, platform::quat_from_euler({0, 30, 0}));
    road.world.frames(1, 0.02f);
    road.ai->CarRb->set_velocity(road.car().forward() * -6.0f);
    float farthest_back = 0;
    for (int i = 0; i < 2 * 50; ++i) {
        road.world.frames(1, 0.02f);
        farthest_back = std::min(farthest_back, road.car().position().z);
    }
    EXPECT_GT(farthest_back, -4) << "braked the roll backwards";
    EXPECT_GT(glm::dot(road.ai->CarRb->velocity(), road.car().forward()), 1) << "driving forwards";
    road.seconds(4);
    EXPECT_GT(road.car().position().z, 20);
    EXPECT_NEAR(road.car().position().x, 0, 1.0f) << "back on the line of nodes";
}

}  // namespace

namespace {

// On a network that allows overtaking, a car following a slower car through a light's volume
// does not pull out there: switching its collisions off to overtake would make it forget the
// light (and run it when it turns red).
TEST(VehicleAI, KeepsItsLightWhileFollowingACarThroughIt) {
    Road road(R"(, {"name": "Light", "tag": "TrafficLight", "position": [0, 1, 40], "scale": [3, 3, 3],
        "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}}, {"type": "ESTrafficLghtCtrl", "fields": {"simulate": true}}]},
        {"name": "AI", "children": [{"name": "Lead", "position": [0, 1, 36],
        "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}}, {"type": "Rigidbody", "fields": {"use_gravity": false, "mass": 1000}}]}]})",
              false, "Left");
    road.ai->IgnoreOverTake = false;
    auto* lead = road.world.find_any("Lead")->get_component<platform::Rigidbody>();
    bool followed = false, forgot = false, ghosted = false;
    for (int i = 0; i < 15 * 50 && road.car().position().z < 41; ++i) {
        lead->set_velocity(Vec3(0, 0, 3));
        road.world.frames(1, 0.02f);
        const float front = road.car().position().z + 1.95f;
        followed = followed || road.ai->TriggerObject.get() == &lead->object();
        if (front > 39 && front < 41) forgot = forgot || !road.ai->trafficlightctrl;
        ghosted = ghosted || !road.ai->CarRb->detect_collisions;
    }
    EXPECT_TRUE(followed);
    EXPECT_FALSE(forgot) << "held on to the light it was in";
    EXPECT_FALSE(ghosted) << "did not switch its collisions off to pull out";
}

}  // namespace

namespace {

// A car rolling at 10 m/s set across its lane comes back onto the lane's line and stays on it.
// The body answers the wheel late; steering only by feedback on its turn, it swung past the line
// and went on weaving from side to side by more than a metre.
TEST(VehicleAI, ComesBackOntoItsLaneWithoutSwingingPastIt) {
    struct Case { float drag; float yaw; };
    for (auto c : {Case{0.3f, 30}, Case{0.3f, 60}, Case{5, 30}, Case{5, 60}}) {
        SCOPED_TRACE("angular drag " + std::to_string(c.drag) + ", " + std::to_string(c.yaw) + " degrees off the lane");
        Road road;
        road.car().set_position_and_rotation({0, 0.1f, 20}, platform::quat_from_euler({0, c.yaw, 0}));
        road.ai->TargetNode = &road.world.component<ESNodeManager>("R3");
        road.ai->CarRb->angular_drag = c.drag;
        road.world.frames(1, 0.02f);
        road.ai->CarRb->set_velocity(road.car().forward() * 10.0f);
        float far_side = 0, settled = 0;
        for (int i = 0; i < 12 * 50; ++i) {
            road.world.frames(1, 0.02f);
            const float x = road.car().position().x;
            far_side = std::min(far_side, x);
            if (i > 5 * 50) settled = std::max(settled, std::abs(x));
        }
        EXPECT_GT(far_side, -0.3f) << "swung past the lane's line";
        EXPECT_LT(settled, 0.2f) << "still weaving after 5 s";
    }
}

}  // namespace

namespace {

// A car following another with more cars ahead of that one (a queue) is knocked askew, as by a
// neighbour squeezing past: it keeps steering for its lane. Holding its wheel where it was, as
// it does for its swerving decisions while cars are ahead, ran it on askew out of its lane.
TEST(VehicleAI, KeepsSteeringForItsLaneInAQueue) {
    Road road(R"(, {"name": "AI", "children": [
        {"name": "Lead", "position": [0, 1, 10], "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}},
            {"type": "Rigidbody", "fields": {"use_gravity": false, "mass": 1000}}]},
        {"name": "Far", "position": [0, 1, 25], "components": [{"type": "BoxCollider", "fields": {"size": [1.8, 1, 4]}},
            {"type": "Rigidbody", "fields": {"use_gravity": false, "mass": 1000}}]}]})");
    auto* lead = road.world.find_any("Lead")->get_component<platform::Rigidbody>();
    auto* far = road.world.find_any("Far")->get_component<platform::Rigidbody>();
    bool knocked = false;
    float widest = 0;
    for (int i = 0; i < 12 * 50; ++i) {
        lead->set_velocity(Vec3(0, 0, 10));
        far->set_velocity(Vec3(0, 0, 10));
        if (i == 0) road.ai->CarRb->set_velocity(Vec3(0, 0, 8));
        road.world.frames(1, 0.02f);
        if (!knocked && road.ai->TriggerObject.get() == &lead->object() && !road.ai->_collider.empty()) {
            knocked = true;
            road.car().set_rotation(platform::quat_from_euler({0, 30, 0}));
        }
        if (knocked) widest = std::max(widest, std::abs(road.car().position().x));
    }
    ASSERT_TRUE(knocked) << "followed the lead with the far car in its list";
    EXPECT_LT(widest, 0.8f) << "steered back at once";
    EXPECT_NEAR(road.car().position().x, 0, 0.3f) << "back on its lane's line";
}

}  // namespace
