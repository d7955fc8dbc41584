#include "tests/gameplay/fixture.hpp"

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

}  // namespace
