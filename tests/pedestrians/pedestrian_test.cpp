/*
 * Puts pedestrians through walking a chain of nodes, being hit by cars, waiting at crossings,
 * being spawned and falling as rag dolls. A Town supplies the engine, a floor with its top at
 * height 0 and a player; tests add walkers, nodes and cars, set public fields and step frames of
 * 0.02 s until the change should show. Several tests set UpdateDistance to 100 so that a walker
 * does not count as having arrived, while 0 reports its target reached. The last test needs no
 * walker: it times a junction against the crossing beside it.
 */
#include "pedestrians/ESHumanNode.hpp"
#include "pedestrians/ESPedestrainCtrl.hpp"
#include "pedestrians/ESSpawnHuman.hpp"
#include "pedestrians/register.hpp"
#include "platform/animation/animation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/render.hpp"
#include "kits/character/RagdollRig.hpp"
#include "kits/character/register.hpp"
#include "kits/traffic/ESTrafficControlPoint.hpp"

#include <gtest/gtest.h>

using platform::Vec3;

namespace {

struct Town {
    platform::Engine engine;
    // In order along +z, so an index times 10 gives the node's z. The engine's objects own the
    // nodes.
    std::vector<ESHumanNode*> chain;

    Town() {
        platform::log_set_echo(false);
        platform::register_physics_types();
        platform::register_render_types();
        platform::register_animation_types();
        register_pedestrian_types();
        kits::register_character_types();
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        engine.add_module<platform::PhysicsWorld>();
        auto& floor = engine.create_object("Floor");
        floor.set_position({0, -0.5f, 0});
        floor.add_component<platform::BoxCollider>().size = {200, 1, 200};
        auto& player = engine.create_object("Player");
        player.set_tag("Player");
        player.set_position({0, 0, -30});
    }
    // A chain of `n` nodes 10 m apart along +z.
    void lay_chain(int n) {
        auto& root = engine.create_object("Chain");
        root.add_component<ESHumanNodeSystem>();
        for (int i = 0; i < n; ++i) {
            auto& o = engine.create_object("Node" + std::to_string(i), &root);
            o.set_position({0, 0, 10.0f * i});
            chain.push_back(&o.add_component<ESHumanNode>());
        }
        // Linked in a second pass, when all nodes exist. The first node keeps no PreviousNode and
        // the last no NextNode, which is how a chain shows its ends.
        for (int i = 0; i < n; ++i) {
            if (i + 1 < n) chain[i]->NextNode = platform::Ref<ESHumanNode>(chain[i + 1]);
            if (i > 0) chain[i]->PreviousNode = platform::Ref<ESHumanNode>(chain[i - 1]);
        }
    }
    ESPedestrainCtrl& pedestrian(const std::string& name, Vec3 at) {
        auto& o = engine.create_object(name);
        o.set_position(at);
        auto& rb = o.add_component<platform::Rigidbody>();
        // Without these the capsule could tip over when it is pushed; turning about the upright
        // axis stays free.
        rb.freeze_rotation_x = rb.freeze_rotation_z = true;
        auto& body = o.add_component<platform::CapsuleCollider>();
        body.radius = 0.3f;
        body.height = 1.8f;
        body.center = {0, 0.9f, 0};
        // The trigger reaches 0.4 m from the middle and the solid capsule 0.3 m, so contact is
        // noticed slightly before the bodies meet.
        auto& volume = o.add_component<platform::BoxCollider>();
        volume.is_trigger = true;
        volume.size = {0.8f, 1.8f, 0.8f};
        volume.center = {0, 0.9f, 0};
        auto& p = o.add_component<ESPedestrainCtrl>();
        p.GetNavigateType = ESPedestrainCtrl::NavigateType::ByRigidBodyVelocity;
        return p;
    }
    void run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) engine.step_frame(0.02f);
    }
};

TEST(PedestrianTest, AWalkerTurnsRoundAtBothEndsOfItsChain) {
    Town town;
    town.lay_chain(3);
    auto& p = town.pedestrian("Walker", {0, 0, 0});
    // Two frames let the walker start up before the cases overwrite its fields.
    town.run(0.04f);
    struct Case {
        int at;          // node reached
        bool flip;       // walking towards PreviousNode
        int next;        // node chosen
        bool next_flip;
    };
    // The four cases make one full round. At node 2 there is no next node, so the walker turns to
    // 1 with flip set; at node 0 there is no previous one, so it turns to 1 with flip cleared. In
    // the middle it keeps its direction.
    for (Case c : {Case{1, false, 2, false}, Case{2, false, 1, true}, Case{1, true, 0, true}, Case{0, true, 1, false}}) {
        p.target = platform::ObjectRef(&town.chain[c.at]->object());
        p.flip = c.flip;
        p.UpdateDistance = 0;  // the tracking job reports the target reached
        town.engine.step_frame(0.02f);
        EXPECT_EQ(p.target.get(), &town.chain[c.next]->object()) << "from node " << c.at;
        EXPECT_EQ(p.flip, c.next_flip) << "from node " << c.at;
    }
}

TEST(PedestrianTest, AFastCarKnocksAPedestrianDownAndItLeavesPlayFiveSecondsLater) {
    Town town;
    auto& p = town.pedestrian("Walker", {0, 0, 0});
    p.UpdateDistance = 100;
    // Keeps the walker in place, so the cars meet it where the distances below expect it.
    p.StopBody = true;
    auto& ai = town.engine.create_object("AI");
    auto make_car = [&](const char* name, float x) -> platform::Rigidbody& {
        auto& car = town.engine.create_object(name, &ai);
        car.set_position({x, 0.8f, 0});
        auto& rb = car.add_component<platform::Rigidbody>();
        // Without gravity the car floats just above the floor, and no friction slows it before the
        // hit.
        rb.use_gravity = false;
        car.add_component<platform::BoxCollider>().size = {2, 1.4f, 1.6f};
        return rb;
    };
    auto& slow = make_car("SlowCar", -4);
    // The car's front starts at x = -3 and the walker's trigger at -0.4, so 2.6 m at 1.5 m/s bring
    // contact after about 1.7 s, well within the run. The check is therefore about a real touch.
    slow.set_velocity({1.5f, 0, 0});
    town.run(3.5f);
    EXPECT_FALSE(p.Terminated) << "2 m/s or less does not knock anyone over";
    // Taken out so that it cannot touch the walker again; the walker is then put back where the
    // next car will pass.
    slow.object().set_active(false);
    p.object().set_position({0, 0, 0});
    town.run(0.2f);

    auto& fast = make_car("FastCar", -6);
    fast.set_velocity({8, 0, 0});
    // The front has 4.6 m to cover at 8 m/s, so the hit comes after about 0.6 s.
    town.run(1.0f);
    EXPECT_TRUE(p.Terminated);
    EXPECT_TRUE(p.object().active_self());
    // Together with the 0.4 s since the hit, this passes the five seconds.
    town.run(5.0f);
    EXPECT_FALSE(p.object().active_self()) << "back in the pool";
    EXPECT_FALSE(p.Terminated);

    // The player's car (tagged "Car", not under "AI") knocks people over too.
    fast.object().set_active(false);
    p.object().set_position({0, 0, 0});
    // Brought back as a pool would do it: placed first, then switched on, with Terminated already
    // cleared.
    p.object().set_active(true);
    town.run(0.2f);
    auto& mine = town.engine.create_object("PlayerCar");
    mine.set_tag("Car");
    mine.set_position({-6, 0.8f, 0});
    auto& body = mine.add_component<platform::Rigidbody>();
    body.use_gravity = false;
    mine.add_component<platform::BoxCollider>().size = {2, 1.4f, 1.6f};
    body.set_velocity({8, 0, 0});
    town.run(1.0f);
    EXPECT_TRUE(p.Terminated);
}

TEST(PedestrianTest, ACrossingStopsAPedestrianWhoStopsTheNextOne) {
    Town town;
    auto& crossing = town.engine.create_object("Crossing");
    crossing.set_position({0, 0.5f, 0});
    auto& volume = crossing.add_component<platform::BoxCollider>();
    volume.is_trigger = true;
    volume.size = {4, 1, 4};
    crossing.add_component<ESPedestrainCrossing>().TellHumansToStop = true;
    auto& first = town.pedestrian("First", {0, 0, 0});
    auto& second = town.pedestrian("Second", {0, 0, 0.6f});
    // The crossing ends at z = 2 and this walker's trigger begins at 2.6.
    second.object().set_position({0, 0, 3.0f});  // outside the crossing, touching nobody yet
    first.UpdateDistance = second.UpdateDistance = 100;
    town.run(0.1f);
    EXPECT_TRUE(first.StopBody);
    EXPECT_FALSE(second.StopBody);
    // At 0.7 m apart the 0.8 m wide triggers overlap, while the capsules, 0.6 m across, do not.
    second.object().set_position({0, 0, 0.7f});  // walks into the first
    town.run(0.1f);
    EXPECT_TRUE(second.StopBody);
    // Moving by velocity: standing means no horizontal speed.
    auto v = first._rigidbody->velocity();
    // The vertical part is left out, since settling on the floor does not count as walking.
    EXPECT_NEAR(std::hypot(v.x, v.z), 0, 1e-3f);
}

TEST(PedestrianTest, TheSpawnerUsesOnlyFreeNodesOffScreen) {
    Town town;
    town.lay_chain(3);
    auto& templ = town.pedestrian("Template", {0, 0, 0});
    // Switched off so that the template itself is not a walker in the street; the spawner takes it
    // as the model for its three.
    templ.object().set_active(false);
    auto& spawner_object = town.engine.create_object("Spawner");
    spawner_object.set_position({0, -50, 0});
    auto& spawner = spawner_object.add_component<ESSpawnHuman>();
    spawner.humanprefab = {platform::ObjectRef(&templ.object())};
    spawner.spawncount = 3;
    spawner.DistApartPlayer = 100;
    town.engine.step_frame(0.02f);
    ASSERT_EQ(spawner.SpawnedHumans.size(), 3u);
    ASSERT_EQ(spawner.RawSpawnPoints.size(), 3u);
    EXPECT_EQ(town.chain[0]->object().layer(), 2);
    for (auto* n : town.chain) n->CanSpawn = false;
    // A frame passes between changing CanSpawn and spawning, so that the spawner can take note of
    // the change.
    town.engine.step_frame(0.02f);
    spawner.spawnhuman();
    for (auto& h : spawner.SpawnedHumans) EXPECT_FALSE(h->active_self()) << "every node is taken";
    for (auto* n : town.chain) n->CanSpawn = true;
    town.chain[1]->CanSpawn = false;
    town.engine.step_frame(0.02f);
    // Many more calls than the pool of three can use, to give the taken node plenty of chances to
    // be picked wrongly.
    for (int i = 0; i < 20; ++i) spawner.spawnhuman();
    int on = 0;
    for (auto& h : spawner.SpawnedHumans) {
        if (!h->active_self()) continue;
        ++on;
        auto* walker = h->get_component<ESPedestrainCtrl>();
        // No frame has run since the spawning, so the target is still the one given then.
        EXPECT_NE(walker->target.get(), &town.chain[1]->object());
        EXPECT_NEAR(h->position().y, 0.5f, 0.3f);  // raised by Yoffset above its node
    }
    // Without this the loop above would also pass with no pedestrian switched on at all.
    EXPECT_GE(on, 1);
}

}  // namespace

namespace {

TEST(PedestrianTest, AKnockedDownPedestrianFallsAsARagDollOntoTheGround) {
    Town town;
    auto& p = town.pedestrian("Walker", {0, 0, 0});
    auto& anim = p.object().add_component<platform::Animator>();
    anim.model = platform::Asset<platform::SkinnedModel>(
        "characters/man", [] {
            std::string e;
            return platform::SkinnedModel::load("characters/man", e);
        }());
    std::string error;
    anim.controller = platform::Asset<platform::AnimatorController>("humanoid", platform::AnimatorController::load("humanoid", error));
    ASSERT_TRUE(anim.model.get() && anim.controller.get()) << error;
    auto& body = town.engine.create_object("Body", &p.object());
    body.add_component<platform::SkinnedMeshRenderer>();
    auto& doll = town.engine.create_object("Ragdoll", &p.object());
    auto& rig = doll.add_component<RagdollRig>();
    doll.set_active(false);
    p.MainSkeleton = platform::ObjectRef(&body);
    p.RagdollSkeleton = platform::ObjectRef(&doll);
    p.UpdateDistance = 100;
    // Half a second of animation gives the character a pose before the fall; until then the body
    // is shown and the doll is off.
    town.run(0.5f);
    ASSERT_TRUE(body.active_self());
    ASSERT_FALSE(doll.active_self());

    p.Fall();
    // Two or three frames are enough for the rig to make its bodies, yet they fall just a few
    // centimetres in that time, so the start height can still be checked.
    town.run(0.05f);
    // The list has empty places, so the first entry that is not null is taken as the hips, and the
    // count below skips the empty ones too.
    auto hips = std::find_if(rig.bodies().begin(), rig.bodies().end(), [](auto* b) { return b != nullptr; });
    ASSERT_NE(hips, rig.bodies().end());
    EXPECT_GT((*hips)->object().position().y, 0.7f) << "it starts where the character stood";
    int parts = static_cast<int>(std::count_if(rig.bodies().begin(), rig.bodies().end(), [](auto* b) { return b != nullptr; }));
    EXPECT_EQ(parts, 11);
    town.run(3.0f);
    EXPECT_LT((*hips)->object().position().y, 0.4f) << "lying on the ground";
    EXPECT_GT((*hips)->object().position().y, 0.0f) << "not through it";
    EXPECT_LT(glm::length((*hips)->velocity()), 0.5f) << "at rest";
    // The drawn mesh follows the bodies: the hips' matrix puts them where their body lies.
    auto* drawn = doll.get_component<platform::SkinnedMeshRenderer>();
    ASSERT_TRUE(drawn && drawn->mesh());
    // The bone matrix moves a point of the rest pose, here 0.95 m up, to its present place in the
    // doll's space, and transform_point() takes it on into the world. The fourth component of 1
    // lets the matrix's shift apply.
    platform::Vec3 at = doll.transform_point(platform::Vec3(drawn->bones[0] * platform::Vec4(0, 0.95f, 0, 1)));
    EXPECT_NEAR(glm::distance(at, (*hips)->object().position()), 0, 0.1f);
}

}  // namespace

namespace {

// A group of lights that only records what the junction tells it.
struct RecordingGroup : kits::LightGroup {
    bool playing = false;
    // Keeps the last play flag and ignores the other two arguments.
    void command(bool, bool play, float) override { playing = play; }
    // The answer is the same at each query, so no vehicle affects the junction's timing here.
    bool holds_vehicle() const override { return false; }
};

TEST(PedestrianTest, AJunctionsCrossingsOpenOnlyWhileEveryGroupStandsRed) {
    Town town;
    // The type is local to this test, so it is registered here before an object can carry it.
    platform::register_type<RecordingGroup>("RecordingGroup");
    auto& junction = town.engine.create_object("ControlPoint");
    auto& group = town.engine.create_object("Group", &junction).add_component<RecordingGroup>();
    auto& point = junction.add_component<ESTrafficControlPoint>();
    point.managers = {platform::Ref<kits::LightGroup>(&group)};
    // The two times add up to 5 s and the loop runs 500 frames, or 10 s, so both the go phase and
    // the red wait come up.
    point.ShiftTime = 3;
    point.cooldowntime = 2;
    auto& zone = town.engine.create_object("Wait");
    zone.set_position({6.5f, 1, -6.5f});
    auto& volume = zone.add_component<platform::BoxCollider>();
    volume.is_trigger = true;
    volume.size = {2, 2, 2};
    auto& crossing = zone.add_component<ESPedestrainCrossing>();
    int walk_frames = 0, green_and_walk = 0;
    for (int i = 0; i < 500; ++i) {
        town.engine.step_frame(0.02f);
        if (!crossing.TellHumansToStop) ++walk_frames;
        // Both values are read after the same frame, so even one frame in which they overlap would
        // be counted.
        if (!crossing.TellHumansToStop && group.playing) ++green_and_walk;
    }
    // The test never hands the crossing to the junction, so the junction has to find it by itself.
    EXPECT_EQ(point.pedestrainCrossings.size(), 1u) << "found by its waiting volume";
    // The bounds are wide, 1 s and 9 s out of 10, so they prove that both phases occur without
    // fixing their exact length.
    EXPECT_GT(walk_frames, 50) << "the all-red wait lets people cross";
    EXPECT_LT(walk_frames, 450) << "and the go phase holds them";
    EXPECT_EQ(green_and_walk, 0) << "never while cars go";
}

}  // namespace
