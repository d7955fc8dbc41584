#include "tests/gameplay/fixture.hpp"

#include "pedestrians/ESPedestrainCtrl.hpp"
#include "pedestrians/ESSpawnHuman.hpp"
#include "platform/physics/physics.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::Vec3;

// Three AI cars under "AI", a tracker, the player at (0, 0, 30), a road node at (3, 0, 24) and a
// cone at (0, 0, 32) for a car to have detected. Gravity has no ground to act against, so every
// check places the cars and runs the tracker's physics step by hand, between engine frames.
struct ThreeCars {
    test::GameWorld world;
    ES_AI_Multi_thread* tracker = nullptr;
    ESVehicleAI* a = nullptr;
    ESVehicleAI* b = nullptr;
    ESVehicleAI* c = nullptr;

    explicit ThreeCars(const char* system) {
        world.load(std::string(R"({"objects": [
          {"name": "Player", "tag": "Player", "position": [0, 0, 30]},
          {"name": "Node", "position": [3, 0, 24], "components": [{"type": "ESNodeManager"}]},
          {"name": "Cone", "position": [0, 0, 32]},
          {"name": "Tracking", "components": [{"type": "ES_AI_Multi_thread", "fields": {"trackingSystem": ")") +
                   system + R"("}}]},
          {"name": "AI", "children": [{"template": "Traffic/AICar", "name": "A", "position": [-40, 0, 0]},
                                      {"template": "Traffic/AICar", "name": "B", "position": [0, 0, -40]},
                                      {"template": "Traffic/AICar", "name": "C", "position": [40, 0, 0]}]}]})");
        world.frames(1);
        tracker = &world.component<ES_AI_Multi_thread>("Tracking");
        a = &world.component<ESVehicleAI>("A");
        b = &world.component<ESVehicleAI>("B");
        c = &world.component<ESVehicleAI>("C");
        // A: no target node, nothing detected, 40 m/s straight ahead, steering target ahead.
        place(*a, {6, 0, 8}, {0, 0, 40}, {0, 0, 5});
        a->TargetNode = nullptr;
        a->TriggerObject = nullptr;
        // B: target node set, the cone detected, 5 m/s, steering target straight to its left.
        place(*b, {0, 0, 20}, {0, 0, 5}, {-2, 0, 0});
        b->TargetNode = &world.component<ESNodeManager>("Node");
        b->Tar = Vec3(3, 0, 24);
        b->TriggerObject = &world.find("Cone");
        // C: has never steered, and holds its velocity itself although it is over the limit.
        place(*c, {0, 0, 0}, {30, 0, 0}, {0, 0, 0});
        c->returntriggerstay = true;
        for (ESVehicleAI* ai : {a, b, c}) {
            ai->topspeed = 50;
            ai->checkfirstdist = 77;
        }
    }
    static void place(ESVehicleAI& ai, Vec3 position, Vec3 velocity, Vec3 relative) {
        ai.object().set_position(position);
        ai.CarRb->set_velocity(velocity);
        ai.relativevec = relative;
    }
};

TEST(AITracking, MeasuresThreeCarsAsWorkedOutByHand) {
    ThreeCars f("UseBurst");
    ASSERT_EQ(f.tracker->vehicleslist.size(), 3u);
    f.tracker->on_physics_step();

    EXPECT_FLOAT_EQ(f.a->checkfirstdist, 10) << "no target node: measured against the origin";
    EXPECT_FLOAT_EQ(f.a->TriggerDistance, 0) << "nothing detected";
    EXPECT_FLOAT_EQ(f.a->playerdist, std::sqrt(520.0f));
    EXPECT_EQ(f.a->relativevec, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(f.a->newsteer, 0);
    EXPECT_NEAR(f.a->currentspeed, 144.51, 0.005);
    EXPECT_NEAR(f.a->CarRb->velocity().z, 13.84, 0.005) << "capped along the same direction";
    EXPECT_FLOAT_EQ(f.a->CarRb->velocity().x, 0);

    EXPECT_FLOAT_EQ(f.b->checkfirstdist, 5) << "distance to the steering target";
    EXPECT_FLOAT_EQ(f.b->TriggerDistance, 12);
    EXPECT_FLOAT_EQ(f.b->playerdist, 10);
    EXPECT_EQ(f.b->relativevec, Vec3(-1, 0, 0));
    EXPECT_FLOAT_EQ(f.b->newsteer, -50);
    EXPECT_NEAR(f.b->currentspeed, 18.064158, 1e-4);
    EXPECT_EQ(f.b->CarRb->velocity(), Vec3(0, 0, 5)) << "below the limit: left as it was";

    EXPECT_EQ(f.c->relativevec, Vec3(0)) << "a zero vector has no direction to normalise";
    EXPECT_FLOAT_EQ(f.c->newsteer, 0);
    EXPECT_NEAR(f.c->currentspeed, 108.384948, 1e-3);
    EXPECT_EQ(f.c->CarRb->velocity(), Vec3(30, 0, 0)) << "returntriggerstay keeps the capped velocity out";
    EXPECT_FLOAT_EQ(f.c->playerdist, 30);
}

TEST(AITracking, EachCarMeasuresItsOwnTargetDistanceByIndividualAI) {
    ThreeCars f("ByIndividualAI");
    for (ESVehicleAI* ai : {f.a, f.b, f.c}) {
        EXPECT_TRUE(ai->IndividualTracker);
        EXPECT_TRUE(ai->tracked_by_batch);
    }
    f.tracker->on_physics_step();
    for (ESVehicleAI* ai : {f.a, f.b, f.c}) EXPECT_FLOAT_EQ(ai->checkfirstdist, 77) << ai->object().name();
    EXPECT_FLOAT_EQ(f.b->newsteer, -50) << "everything else is still measured";

    // Measuring by the job hands every car back to measuring itself while the tracker is off.
    f.tracker->set_enabled(false);
    for (ESVehicleAI* ai : {f.a, f.b, f.c}) EXPECT_FALSE(ai->tracked_by_batch);
    f.tracker->set_enabled(true);
    for (ESVehicleAI* ai : {f.a, f.b, f.c}) EXPECT_TRUE(ai->tracked_by_batch);
}

TEST(AITracking, UseBurstSetsEveryCarToBeMeasuredByTheJob) {
    ThreeCars f("UseBurst");
    for (ESVehicleAI* ai : {f.a, f.b, f.c}) EXPECT_FALSE(ai->IndividualTracker) << ai->object().name();
}

// A pedestrian spawner with a pool of three, copied at its start from a plain walker template;
// the tracker, which starts after it, measures its pool.
TEST(AITracking, MeasuresThePedestrianPoolAndTurnsEachTowardsItsTarget) {
    test::GameWorld world;
    world.load(R"({"objects": [
      {"name": "Player", "tag": "Player", "position": [0, 0, 30]},
      {"name": "Goal", "position": [3, 0, 4]},
      {"name": "Walker", "id": "walker", "active": false, "components": [{"type": "ESPedestrainCtrl"}]},
      {"name": "Tracking", "components": [{"type": "ES_AI_Multi_thread"}]},
      {"name": "H_AI", "components": [{"type": "ESSpawnHuman", "fields": {"humanprefab": [{"id": "walker"}], "spawncount": 3}}]}]})");
    world.frames(1);
    auto& tracker = world.component<ES_AI_Multi_thread>("Tracking");
    auto& spawner = world.component<ESSpawnHuman>("H_AI");
    ASSERT_EQ(spawner.SpawnedHumans.size(), 3u);
    ASSERT_EQ(tracker.pedestrainCtrls.size(), 3u) << "the pool, filled before the tracker started";
    ESPedestrainCtrl* h[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = tracker.pedestrainCtrls[static_cast<std::size_t>(i)]->get_component<ESPedestrainCtrl>();
        ASSERT_TRUE(h[i]);
        h[i]->object().set_position(Vec3(0));
        h[i]->object().set_rotation(platform::quat_from_euler({0, 90, 0}));
        h[i]->UpdateDistance = 99;
    }
    h[0]->target = &world.find("Goal");
    h[0]->Player = &world.find("Player");
    h[1]->target = nullptr;  // no target, no player
    h[1]->Player = nullptr;
    h[2]->target = &world.find("Goal");
    h[2]->Player = &world.find("Player");
    tracker.DoNotBurstHumans = true;
    tracker.on_physics_step();
    EXPECT_FLOAT_EQ(h[0]->UpdateDistance, 99) << "the pedestrian job skipped";
    tracker.DoNotBurstHumans = false;
    tracker.on_physics_step();

    EXPECT_FLOAT_EQ(h[0]->UpdateDistance, 5);
    EXPECT_FLOAT_EQ(h[0]->PlayerDist, 30);
    Vec3 forward = h[0]->object().forward();
    EXPECT_NEAR(forward.x, 0.6f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(h[1]->UpdateDistance, 0) << "no target";
    EXPECT_FLOAT_EQ(h[1]->PlayerDist, std::sqrt(3.0f)) << "measured against (1, 1, 1)";
    EXPECT_NEAR(h[2]->object().forward().z, 0.8f, 1e-5f) << "inactive pooled pedestrians are measured too";
}

}  // namespace
