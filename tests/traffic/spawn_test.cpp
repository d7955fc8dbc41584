/*
 * Tests how traffic vehicles enter and leave play: the pool filled at the start, the points where
 * cars appear, the distance rules and the helpers that switch vehicles off or track them. The
 * scene text is put together from a common road and the fields each test adds, and SpawnWorld
 * loads it and steps time at 50 frames a second. A vehicle in play is a pooled object that is
 * switched on, so most tests count active cars rather than look for new objects. SpawnStartTime
 * sets the stage: a value of 100 keeps attempts out of a test, a small one lets them begin almost
 * at once.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/visibility.hpp"
#include "traffic/ESCheckForCrashState.hpp"
#include "traffic/ESGateWay.hpp"
#include "traffic/ESGateWaySpawnSetup.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESSpawnManager.hpp"
#include "traffic/ESVehicleAI.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::Vec3;

// A straight road north along x = 0: nodes every 10 m from z = 10 to z = 400 (the last a road
// end), the spawner on the root "AI" with one car template kept switched off in a holder.
// `point_fields` are further fields of the one manual spawn point, on node R5 (z = 60).
std::string spawn_scene(const std::string& spawner_fields, const std::string& point_fields, const std::string& extra = "") {
    // All three arguments are pasted into the middle of JSON text, so a non-empty one must begin
    // with a comma. The field strings land inside a component's fields, and `extra` lands after
    // the last object of the scene.
    std::string nodes;
    for (int i = 0; i < 40; ++i) {
        std::string comps = R"([{"type": "ESNodeManager", "fields": {"Sensitivity": 30)";
        // The last node gets no NextNode, which is what makes it the road end.
        if (i < 39) comps += R"(, "NextNode": {"id": "r)" + std::to_string(i + 1) + R"("})";
        comps += "}}";
        // R5 stands at 10 * (5 + 1) = 60 and sends its cars on to R6 at z = 70.
        if (i == 5)
            comps += R"(, {"type": "ESGateWaySpawnSetup", "fields": {"TargetNode": {"id": "r6"})" + point_fields + "}}";
        comps += "]";
        nodes += R"({"name": "R)" + std::to_string(i) + R"(", "id": "r)" + std::to_string(i) + R"(", "tag": "Nodes", "position": [0, 0.5, )" +
                 std::to_string(10 * (i + 1)) + R"(], "components": )" + comps + "},";
    }
    // Each node ends with a comma; the last one has to go, as JSON allows none before the closing
    // bracket.
    nodes.pop_back();
    // The template sits under a switched-off holder, so it never drives itself and only its copies
    // take part. Pvehicles names the spawner's own object, which makes "AI" the parent of the
    // pool.
    return R"({"objects": [
      {"name": "Ground", "position": [0, -0.5, 200], "scale": [400, 1, 900], "components": [{"type": "BoxCollider"}]},
      {"name": "Player", "tag": "Player", "position": [0, 0, 100]},
      {"name": "Net", "children": [)" + nodes + R"(]},
      {"name": "Templates", "active": false, "children": [{"template": "Traffic/AICar", "name": "CarTemplate", "id": "cartpl",
        "components": [{"type": "ESCheckForCrashState"}]}]},
      {"name": "AI", "id": "airoot", "components": [{"type": "ESSpawnManager", "fields": {"vehicles": [{"id": "cartpl"}],
        "Pvehicles": {"id": "airoot"})" + spawner_fields + "}}]}" + extra + "]}";
}

struct SpawnWorld {
    test::GameWorld world;
    ESSpawnManager* spawner = nullptr;

    explicit SpawnWorld(const std::string& spawner_fields, const std::string& point_fields = "", const std::string& extra = "") {
        world.load(spawn_scene(spawner_fields, point_fields, extra));
        // The pool is filled within this first frame, so tests can look at it as soon as the
        // constructor is done.
        world.frames(1, 0.02f);
        spawner = &world.component<ESSpawnManager>("AI");
    }
    // 50 frames of 0.02 s make one second, so seconds(3) runs 150 frames; a fraction of a frame is
    // cut off.
    void seconds(float s) { world.frames(static_cast<int>(s * 50), 0.02f); }
    int active_cars() const {
        int n = 0;
        // Adds 1 for each entry that still refers to a car and is switched on; empty references
        // count as 0.
        for (const auto& car : spawner->SpawnedVeh) n += car && car->active_self();
        return n;
    }
    ESGateWaySpawnSetup& point() { return world.component<ESGateWaySpawnSetup>("R5"); }
};

// The first attempt is 100 s away, so after one frame the whole pool must still be switched off.
// No motorbike templates are given, which leaves that pool empty, and asking for a motorbike then
// has to be harmless.
TEST(SpawnManager, FillsTheCarPoolSwitchedOffUnderTheAIRootAndLeavesAnEmptyBikePool) {
    SpawnWorld w(R"(, "MaxAllowedVehicles": 4, "SpawnStartTime": 100)", R"(, "ConsiderVisibleMeshes": false)");
    ASSERT_EQ(w.spawner->SpawnedVeh.size(), 4u);
    for (const auto& car : w.spawner->SpawnedVeh) {
        ASSERT_TRUE(car);
        EXPECT_FALSE(car->active_self());
        EXPECT_EQ(car->root()->name(), "AI");
        EXPECT_TRUE(car->get_component<ESCheckForCrashState>()) << "copied with the template's components";
    }
    EXPECT_TRUE(w.spawner->SpawnedBikes.empty());
    w.spawner->ManageSpawnBikes();  // no motorbike templates: nothing happens
}

// The free case shows that the setup does produce a car, so each refusal comes from the one thing
// changed. The light stands about 11 m from the point, the parked body right on it. The player is
// normally 40 m from the point, but 340 m in the last case.
TEST(SpawnPoint, RefusesNearLightsWhileOccupiedCoolingOnScreenOrFar) {
    // Each case: the point's fields, something in the scene, and whether a car comes from it
    // within 3 s of the first attempt.
    struct Case { const char* what; std::string point; std::string extra; Vec3 player; bool spawns; };
    const std::string light = R"(, {"name": "Light", "position": [5, 0.5, 70], "components": [{"type": "ESTrafficLghtCtrl"}]})";
    const std::string parked = R"(, {"name": "Parked", "position": [0, 0.6, 60], "components": [{"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "BoxCollider"}]})";
    for (const Case& c : {Case{"free", "", "", {0, 0, 100}, true},
                          Case{"near a light", "", light, {0, 0, 100}, false},
                          Case{"occupied by a body", "", parked, {0, 0, 100}, false},
                          Case{"closed", R"(, "neverspawn": true)", "", {0, 0, 100}, false},
                          Case{"beyond NearestSpawnDistance", "", "", {0, 0, 400}, false}}) {
        SpawnWorld w(R"(, "MaxAllowedVehicles": 1, "SpawnStartTime": 0.5)", c.point, c.extra);
        // The player is moved before the first attempt at 0.5 s, so no car can have come out for
        // the old position.
        w.world.find("Player").set_position(c.player);
        w.seconds(3);
        EXPECT_EQ(w.active_cars(), c.spawns ? 1 : 0) << c.what;
        if (c.spawns) {
            const platform::SceneObject& car = *w.spawner->SpawnedVeh[0];
            // The point is at z = 60, so a larger value means that the car has moved forward since
            // it appeared.
            EXPECT_GT(car.position().z, 60) << "driving on towards the target node";
            EXPECT_TRUE(w.point().returnGateUpdate) << "cooling after use";
        }
    }
}

// Two cars share a single point, so the second can only come out when the point is offered again.
// The test first finds the moment of use and then looks shortly before and after the five seconds
// are over.
TEST(SpawnPoint, IsNotOfferedForFiveSecondsAfterUseAndAgainOnceTheCarHasDrivenOff) {
    SpawnWorld w(R"(, "MaxAllowedVehicles": 2, "SpawnStartTime": 0.1)");
    ESGateWaySpawnSetup& point = w.point();
    float used_at = -1;
    // Steps one frame at a time to catch the moment of use to within 0.02 s, and gives up after 12
    // s so that a point never used fails the check below.
    for (int i = 0; i < 50 * 12 && used_at < 0; ++i) {
        w.world.frames(1, 0.02f);
        if (point.returnGateUpdate) used_at = static_cast<float>(w.world.engine.time().time);
    }
    ASSERT_GE(used_at, 0) << "the point was used";
    // Still cooling just before five seconds, free of it just after.
    while (w.world.engine.time().time < used_at + 4.9) w.world.frames(1, 0.02f);
    EXPECT_TRUE(point.returnGateUpdate);
    EXPECT_EQ(w.active_cars(), 1) << "the second car waits for the point";
    // The first car has driven on through the cage and is released (checked every 3 s), so
    // the point is offered again as soon as it has cooled down, and the second car comes from it.
    while (w.world.engine.time().time < used_at + 5.4) w.world.frames(1, 0.02f);
    // The extra 0.4 s after the cooling leaves time for the spawner's next attempt.
    EXPECT_EQ(w.active_cars(), 2);
}

// A point closes only when its node is on screen and the player is near. The camera at z = 20 sees
// R5, 40 m ahead, with yaw 0 and looks away from it with yaw 180. In the last case the node is in
// view but the player is 240 m away, so the point is open. Returning to the first setup in between
// shows that it can close again.
TEST(SpawnPoint, OnScreenNearThePlayerItClosesAndOffScreenItReopens) {
    const std::string camera = R"(, {"name": "Eye", "position": [0, 2, 20], "components": [{"type": "Camera", "fields": {"far": 600}}]})";
    SpawnWorld w(R"(, "SpawnStartTime": 100)", R"(, "ConsiderVisibleMeshes": true)", camera);
    // The road nodes of this scene have no renderer, and being on screen is judged by one, so R5
    // gets a visible marker.
    auto& marker = w.world.component<ESNodeManager>("R5").object().add_component<platform::MeshRenderer>();
    marker.mesh = "sphere";
    ESGateWaySpawnSetup& p = w.point();
    platform::SceneObject& eye = w.world.find("Eye");
    std::vector<platform::CameraView> views;
    int seen = 0;
    struct Case { float eye_yaw; Vec3 player; bool open; };
    for (auto c : {Case{0, {0, 0, 100}, false}, Case{180, {0, 0, 100}, true}, Case{0, {0, 0, 100}, false},
                   Case{0, {0, 0, 300}, true}}) {
        w.world.find("Player").set_position(c.player);
        eye.set_euler_angles({0, c.eye_yaw, 0});
        // Works out what the camera sees without drawing. It has to come after the camera is
        // turned and before the frame, in which the point reads the result.
        platform::evaluate_views(640, 480, views, seen);
        EXPECT_EQ(marker.is_visible(), c.eye_yaw == 0);
        w.world.frames(1, 0.02f);
        EXPECT_EQ(p.CanSpawn, c.open) << "camera yaw " << c.eye_yaw << ", player at z " << c.player.z;
    }
}

int traffic_lines_since(platform::LogCursor& cursor) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // lines that begin with the prefix.
    for (const auto& line : platform::log_lines_since(cursor)) n += line.text.rfind("traffic:", 0) == 0;
    return n;
}

// Three ways to have nothing to spawn. The first repeats the "vehicles" key already written by
// spawn_scene and relies on the later, empty value being taken. The last two share their fields,
// but "no points" also empties the spawner's list. Five seconds leave room for repeated attempts,
// yet a single line may appear.
TEST(SpawnManager, WithAnEmptyPoolNoPointsOrAllPointsBlockedKeepsRunningWithOneLine) {
    struct Case { const char* what; std::string spawner; std::string point; };
    for (const Case& c : {Case{"empty pool", R"(, "vehicles": [], "SpawnStartTime": 0.1)", ""},
                          Case{"no points", R"(, "SpawnStartTime": 0.1)", R"(, "neverspawn": true)"},
                          Case{"all blocked", R"(, "SpawnStartTime": 0.1)", R"(, "neverspawn": true)"}}) {
        // Taken before the world is built, so that messages from loading and the first frame are
        // counted too.
        auto cursor = platform::log_cursor_now();
        SpawnWorld w(c.spawner, c.point);
        if (std::string(c.what) == "no points") w.spawner->spawnpoints.clear();
        w.seconds(5);
        EXPECT_EQ(w.active_cars(), 0) << c.what;
        EXPECT_EQ(traffic_lines_since(cursor), 1) << c.what;
    }
}

// Leaving play means being switched off, not destroyed, so the number of objects must be the same
// before and after. That count is taken once the pool exists and cars have already been out.
TEST(SpawnManager, CarsFarFromThePlayerLeavePlayAndComeBackNearItWithoutNewObjects) {
    SpawnWorld w(R"(, "MaxAllowedVehicles": 3, "SpawnStartTime": 0.1)");
    w.seconds(3);
    ASSERT_GE(w.active_cars(), 1);
    std::size_t objects = 0;
    w.world.engine.for_each_object([&](platform::SceneObject&) { ++objects; });
    // The cars keep their SpawnDistance (400 m) from the player: moved 500 m away, every car
    // leaves play; near the road again, the same pooled cars come back.
    platform::SceneObject& player = w.world.find("Player");
    // The point at z = 60 is now 560 m away and a car driving north is farther still, all beyond
    // the 400 m limit.
    player.set_position({0, 0, -500});
    w.world.frames(2, 0.02f);
    EXPECT_EQ(w.active_cars(), 0) << "switched off beyond their spawn distance";
    player.set_position({0, 0, 100});
    // Longer than the five seconds for which the point may still be cooling from its earlier use.
    w.seconds(6);
    EXPECT_GE(w.active_cars(), 1);
    std::size_t after = 0;
    w.world.engine.for_each_object([&](platform::SceneObject&) { ++after; });
    EXPECT_EQ(after, objects) << "nothing created or removed";
}

// While the walker is switched off the player counts as driving, and distances are taken from the
// car tagged "Car". That car is 40 m from the spawn point, but the on-foot character is more than
// 2 km away, so a spawned vehicle proves which of them was used.
TEST(SpawnManager, FollowsTheCarThePlayerDrivesAndThePlayerOnFoot) {
    const std::string rig = R"(, {"name": "Drive", "id": "drive", "tag": "Car", "position": [0, 0, 100],
        "components": [{"type": "Rigidbody", "fields": {"is_kinematic": true}}]},
      {"name": "Walker", "active": false, "components": [{"type": "ThirdPersonWalker"}]})";
    SpawnWorld w(R"(, "SpawnStartTime": 0.1)", "", rig);
    w.world.find("Player").set_position({0, 0, -2000});  // the on-foot character waits at the start
    w.seconds(2);
    EXPECT_EQ(w.spawner->focus(), &w.world.find("Drive"));
    ASSERT_EQ(w.active_cars(), 1) << "spawned round the car";
    EXPECT_EQ(w.spawner->SpawnedVeh[0]->get_component<ESVehicleAI>()->player.get(), &w.world.find("Drive"))
        << "the car measures its distance to the same object";
    // Switching the walker on is enough: one frame later the focus is back on the on-foot
    // character, although the car is still there.
    w.world.find_any("Walker")->set_active(true);
    w.world.frames(1, 0.02f);
    EXPECT_EQ(w.spawner->focus(), &w.world.find("Player")) << "on foot";
}

// Every node whose number is a multiple of the iteration qualifies, starting from R0. With 13 that
// gives 0, 13 and 26; the next, 39, is the road end and is left out.
TEST(SpawnManager, GeneratesPointsOnEveryIterationthNodeThatIsNoForkAndNoDeadEnd) {
    struct Case { int iteration; std::vector<int> points; };
    for (const Case& c : {Case{5, {0, 5, 10, 15, 20, 25, 30, 35}}, Case{13, {0, 13, 26}}}) {
        test::GameWorld world;
        std::string spawner = R"(, "_spawntype": "AutoGenerated", "SpawnStartTime": 100, "Iteration": )" + std::to_string(c.iteration);
        world.load(spawn_scene(spawner, ""));
        world.frames(1, 0.02f);
        std::vector<int> got;
        for (int i = 0; i < 40; ++i)
            if (world.component<ESNodeManager>("R" + std::to_string(i)).get_component<ESGateWaySpawnSetup>()) got.push_back(i);
        // R5 carries the manual point in this scene; the last two nodes (road end within two) never qualify.
        std::vector<int> want = c.points;
        // The manual point on R5 is there whatever the iteration, so for 13 the expected list
        // becomes 0, 5, 13, 26. It is inserted in sorted position because the list read back is in
        // node order.
        if (std::find(want.begin(), want.end(), 5) == want.end()) want.insert(std::upper_bound(want.begin(), want.end(), 5), 5);
        EXPECT_EQ(got, want) << "iteration " << c.iteration;
        EXPECT_EQ(world.component<ESSpawnManager>("AI").spawnpoints.size(), want.size());
        // Checked for both iterations, although R10 is a spawn point only with 5, so the layer
        // does not depend on carrying a point.
        EXPECT_EQ(world.find("R10").layer(), platform::kIgnoreQueryLayer);
    }
}

// With DisableSpawn left at its default the spawner is switched off, and setting it to true
// switches the spawner on.
TEST(SpawnerDisableAngent, SwitchesTheSpawnerFromItsFlag) {
    SpawnWorld w(R"(, "SpawnStartTime": 0.1)");
    // Added after a single frame of 0.02 s, before the first attempt at 0.1 s, so no car is out
    // yet when the spawner goes off.
    auto& agent = w.spawner->object().add_component<SpawnerDisableAngent>();
    w.world.frames(1, 0.02f);
    EXPECT_FALSE(w.spawner->enabled());
    w.seconds(3);
    EXPECT_EQ(w.active_cars(), 0) << "a switched-off spawner skips its attempts";
    agent.DisableSpawn = true;
    w.seconds(3);
    EXPECT_TRUE(w.spawner->enabled());
    EXPECT_EQ(w.active_cars(), 1);
}

// The volume covers z from 148 to 152 across the road, so a car from R5 has about 90 m to drive
// before it is taken out.
TEST(DestroyAi, SwitchesPooledVehiclesOffAndLeavesOthers) {
    const std::string volume = R"(, {"name": "Sink", "position": [0, 1, 150], "components": [{"type": "BoxCollider", "fields": {"is_trigger": true, "size": [20, 6, 4]}}, {"type": "DestroyAi"}]})";
    SpawnWorld w(R"(, "SpawnStartTime": 0.1)", "", volume);
    // Done before the first attempt, while the whole pool is still switched off, so any car that
    // comes out carries the tag on its solid colliders.
    for (const auto& car : w.spawner->SpawnedVeh)
        for (auto* c : car->get_components_in_children<platform::Collider>(true))
            if (!c->is_trigger) c->object().set_tag("AIVehicle");
    w.seconds(2);
    ASSERT_EQ(w.active_cars(), 1);
    platform::SceneObject* car = w.spawner->SpawnedVeh[0].get();
    // Allows 20 s for the drive and stops early once the car is switched off.
    for (int i = 0; i < 50 * 20 && car->active_self(); ++i) w.world.frames(1, 0.02f);
    EXPECT_FALSE(car->active_self()) << "taken out of play in the volume";
    // Tells the volume apart from the distance rule, which with the player at z = 100 would let
    // the car drive on to about z = 500.
    EXPECT_LT(car->position().z, 160);
    EXPECT_EQ(car->parent(), &w.spawner->object()) << "still in the pool";
}

TEST(SpawnManager, TheBatchedTrackerTakesThePoolFilledAfterItStarted) {
    // As in the game: the tracker starts with the scene, the traffic root is switched on later.
    test::GameWorld world;
    std::string scene = spawn_scene(R"(, "MaxAllowedVehicles": 3)", "",
                                    R"(, {"name": "Tracking", "components": [{"type": "ES_AI_Multi_thread"}]})");
    // Replaces the opening of the AI object, exactly 29 characters, with one that is switched off.
    // The search text must match what spawn_scene writes, so a change there has to be made here
    // too, along with the length.
    scene.replace(scene.find(R"({"name": "AI", "id": "airoot")"), 29, R"({"name": "AI", "id": "airoot", "active": false)");
    world.load(scene);
    world.frames(1, 0.02f);
    auto& tracker = world.component<ES_AI_Multi_thread>("Tracking");
    EXPECT_TRUE(tracker.vehicleslist.empty());
    world.find_any("AI")->set_active(true);
    // Within this one frame the spawner starts and fills its pool, and the tracker picks the cars
    // up.
    world.frames(1, 0.02f);
    const auto& pool = world.component<ESSpawnManager>("AI").SpawnedVeh;
    ASSERT_EQ(pool.size(), 3u);
    ASSERT_EQ(tracker.vehicleslist.size(), 3u) << "the pool, not the template";
    // The tracker must hold the same objects in the same order as the pool, each marked as
    // tracked.
    for (std::size_t i = 0; i < pool.size(); ++i) {
        EXPECT_EQ(tracker.vehicleslist[i].get(), pool[i].get());
        EXPECT_TRUE(pool[i]->get_component<ESVehicleAI>()->tracked_by_batch);
    }
}

// Stands in for the motorbike controller, which the spawner reaches by name.
struct BikeProbe : platform::Component {
    platform::Ref<ESNodeManager> TargetNode;
    float distanceapartplayer = 0;
    // The spawner finds these fields by their text names, so the strings must be spelled exactly
    // as it looks them up.
    static void reflect(platform::TypeBuilder<BikeProbe>& t) {
        t.field("TargetNode", &BikeProbe::TargetNode).field("distanceapartplayer", &BikeProbe::distanceapartplayer);
    }
};

TEST(SpawnManager, SpawnsMotorbikesFromTheCarAttemptsPointsUnlessThePointIgnoresBikes) {
    // The game's own types first, so that a real controller of that name is the one used.
    app::register_all_types();
    if (!platform::Registry::instance().find("UL_MotorCycleController"))
        platform::register_type<BikeProbe>("UL_MotorCycleController");
    const std::string bike = R"(, {"name": "BikeTemplates", "active": false, "children": [{"name": "Bike", "id": "biketpl",
        "components": [{"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "UL_MotorCycleController"}]}]})";
    for (bool ignore : {false, true}) {
        // No car templates, so the only vehicle the point can take is a motorbike.
        SpawnWorld w(R"(, "MotorBikes": [{"id": "biketpl"}], "MaxNumberOfSpwanedBikes": 2, "MaxAllowedVehicles": 0, "SpawnStartTime": 0.1)",
                     ignore ? R"(, "ignorebikes": true)" : "", bike);
        // The motorbike pool has its own limit and is filled even though the car limit is 0.
        ASSERT_EQ(w.spawner->SpawnedBikes.size(), 2u);
        // The car attempt leaves the usable points for the motorbike attempt; with an empty car
        // pool it stops before collecting them, so they are listed here as a car attempt would.
        w.spawner->nearestspawn = {platform::Ref<ESGateWaySpawnSetup>(&w.point())};
        // Called directly and with no frame run after it, so what follows is the result of exactly
        // one attempt. One point is listed, so at most one of the two motorbikes may come out.
        w.spawner->ManageSpawnBikes();
        int in_play = 0;
        for (const auto& b : w.spawner->SpawnedBikes) in_play += b->active_self();
        EXPECT_EQ(in_play, ignore ? 0 : 1) << "ignorebikes " << ignore;
        if (ignore) continue;
        for (const auto& b : w.spawner->SpawnedBikes) {
            if (!b->active_self()) continue;
            // No frame has passed since the spawn, so the motorbike is still exactly at the
            // point's z.
            EXPECT_NEAR(b->position().z, 60, 1e-3f);
            platform::Component* rider = b->get_component("UL_MotorCycleController");
            EXPECT_EQ(std::get<float>(rider->type().field("distanceapartplayer")->get(*rider).v), 500);
            auto target = std::get<platform::ComponentHandle>(rider->type().field("TargetNode")->get(*rider).v);
            // R6 is the TargetNode of the point itself, so the motorbike is sent the same way as a
            // car would be.
            EXPECT_EQ(target.get(), &w.world.component<ESNodeManager>("R6"));
        }
        // A motorbike uses up the point just as a car does, so the cooling starts here too.
        EXPECT_TRUE(w.point().returnGateUpdate);
    }
}

}  // namespace
