#include "tests/gameplay/fixture.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "traffic/TrafficManager.hpp"

#include <gtest/gtest.h>

namespace {

// A group of three lights, run by hand with the lights' own phase logic switched off, so each
// frame of the group is seen alone.
TEST(TrafficManager, StopOnlyHaltsTheLightsWhileForgottenLightsStillLeaveTheList) {
    test::GameWorld world;
    world.load(R"({"objects": [
      {"name": "Car", "position": [0, 0, 0]},
      {"name": "L0", "components": [{"type": "ESTrafficLghtCtrl", "enabled": false}]},
      {"name": "L1", "components": [{"type": "ESTrafficLghtCtrl", "enabled": false}]},
      {"name": "L2", "components": [{"type": "ESTrafficLghtCtrl", "enabled": false}]},
      {"name": "Group", "components": [{"type": "TrafficManager", "enabled": false}]}]})");
    world.frames(1);
    auto& group = world.component<TrafficManager>("Group");
    ESTrafficLghtCtrl* l[3] = {&world.component<ESTrafficLghtCtrl>("L0"), &world.component<ESTrafficLghtCtrl>("L1"),
                               &world.component<ESTrafficLghtCtrl>("L2")};
    for (auto* light : l) group.trafficlights.emplace_back(light);
    platform::SceneObject& car = world.find("Car");
    l[0]->LastVeh = &car;
    l[1]->LastVeh = &car;
    group.play = true;
    group.S_time = 6;
    group.UseLight = false;
    group.on_frame();
    ASSERT_EQ(group.Lastveh.size(), 2u);
    for (auto* light : l) {
        EXPECT_TRUE(light->simulate);
        EXPECT_FLOAT_EQ(light->slowdowntime, 6);
        EXPECT_FALSE(light->UseLights);
        EXPECT_FALSE(light->Halt);
    }

    // Stopped: a new vehicle at L2 is not listed, the go phase and lamps are left as they were,
    // and L0, which forgot its vehicle, still leaves the list.
    group.Stop = true;
    group.play = false;
    group.UseLight = true;
    l[2]->LastVeh = &car;
    l[0]->LastVeh = nullptr;
    group.on_frame();
    for (auto* light : l) {
        EXPECT_TRUE(light->Halt);
        EXPECT_TRUE(light->simulate) << "not withdrawn while stopped";
        EXPECT_FALSE(light->UseLights);
    }
    EXPECT_FALSE(l[2]->addtoarray);
    ASSERT_EQ(group.Lastveh.size(), 1u);
    EXPECT_EQ(group.Lastveh[0].get(), l[1]);

    group.Stop = false;
    group.on_frame();
    EXPECT_FALSE(l[2]->Halt);
    EXPECT_FALSE(l[2]->simulate) << "red once the group goes on without play";
    EXPECT_TRUE(l[2]->addtoarray);
    EXPECT_EQ(group.Lastveh.size(), 2u);
}

}  // namespace
