/*
 * Tests the road authoring tools: making traffic lights for a junction and linking road nodes into
 * a fork. Each test sets the manager's fields as an editor user would, calls it directly and
 * inspects the nodes and objects that result. Both operations are run twice, because repeating
 * them must not create or link anything a second time.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESScenemanager.hpp"
#include "traffic/TrafficManager.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Authoring {
    test::GameWorld world;
    ESScenemanager* manager = nullptr;
    Authoring() {
        // A alone has a MeshRenderer, so it is the node on which hiding the nodes can be checked.
        world.load(R"({"objects": [
          {"name": "SceneManager", "components": [{"type": "ESScenemanager"}]},
          {"name": "A", "tag": "Nodes", "position": [0, 0.5, 10], "components": [{"type": "MeshRenderer"}, {"type": "ESNodeManager"}]},
          {"name": "B", "tag": "Nodes", "position": [5, 0.5, 20], "components": [{"type": "ESNodeManager"}]},
          {"name": "C", "tag": "Nodes", "position": [-5, 0.5, 20], "components": [{"type": "ESNodeManager"}]}]})");
        world.frames(1);
        manager = &world.component<ESScenemanager>("SceneManager");
    }
    ESNodeManager* node(const char* name) { return &world.component<ESNodeManager>(name); }
};

TEST(Scenemanager, GeneratesOneLightGroupPerNodeOnceAndNothingForASingleNode) {
    for (int nodes : {1, 3}) {
        Authoring a;
        // Adds nodes until the wanted number is reached: just A in the first case, all three in
        // the second.
        for (const char* n : {"A", "B", "C"})
            if (static_cast<int>(a.manager->nodeManagers.size()) < nodes) a.manager->nodeManagers.emplace_back(a.node(n));
        a.manager->GenerateTrafficLights();
        a.manager->GenerateTrafficLights();
        EXPECT_TRUE(a.manager->created);
        // One control point after two calls shows that the second call did nothing. A single node
        // gets none, although created is set for it too.
        EXPECT_EQ(a.world.engine.find_components<ESTrafficControlPoint>().size(), nodes > 1 ? 1u : 0u);
        if (nodes == 1) continue;
        auto& point = a.world.find("TrafficHolder/ControlPoint");
        const auto* cp = point.get_component<ESTrafficControlPoint>();
        ASSERT_EQ(cp->managers.size(), 3u);
        EXPECT_FLOAT_EQ(cp->ShiftTime, 10);
        EXPECT_FLOAT_EQ(cp->slowdowntime, 2);
        EXPECT_FLOAT_EQ(cp->cooldowntime, 10);
        for (std::size_t j = 0; j < 3; ++j) {
            // The control point stores its groups under a more general type, hence the cast; a
            // null result would mean the wrong kind of group.
            auto* group = dynamic_cast<TrafficManager*>(cp->managers[j].get());
            ASSERT_TRUE(group);
            ASSERT_EQ(group->trafficlights.size(), 1u);
            const platform::SceneObject& light = group->trafficlights[0]->object();
            EXPECT_EQ(light.tag(), "TrafficLight");
            EXPECT_TRUE(light.get_component<platform::BoxCollider>()->is_trigger);
            EXPECT_EQ(light.local_scale(), platform::Vec3(3));
            EXPECT_EQ(light.position(), a.manager->nodeManagers[j]->object().position());
        }
    }
}

TEST(Scenemanager, WritesTheNodeOptionsAndLinksAForkOnceEvenWhenConnectedTwice) {
    Authoring a;
    a.manager->TrafficLightSensitivity = 12;
    a.manager->shownodes = false;
    a.manager->Pnode = a.node("A");
    a.manager->t = {a.node("A"), a.node("B"), a.node("C")};
    // Pnode is set again for each pass because connecting clears it.
    for (int i = 0; i < 2; ++i) {
        a.manager->Pnode = a.node("A");
        a.manager->connect = true;
        a.manager->AuthoringPass();
    }
    const ESNodeManager* fork = a.node("A");
    // A is in the list too but is not linked to itself, and the second pass adds no duplicates,
    // which leaves B and C.
    ASSERT_EQ(fork->ConnectedNode.size(), 2u);
    EXPECT_EQ(fork->ConnectedNode[0].get(), a.node("B"));
    EXPECT_EQ(fork->ConnectedNode[1].get(), a.node("C"));
    EXPECT_FALSE(a.manager->Pnode);
    EXPECT_FLOAT_EQ(a.node("C")->Sensitivity, 12);
    EXPECT_FALSE(a.node("B")->drawline);
    EXPECT_FALSE(a.world.find("A").get_component<platform::MeshRenderer>()->enabled());
    a.manager->Pnode = a.node("A");
    a.manager->disconnect = true;
    a.manager->AuthoringPass();
    EXPECT_TRUE(fork->ConnectedNode.empty());
}

}  // namespace
