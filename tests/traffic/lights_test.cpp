/*
 * Steps small simulated junctions and the generated city through time and checks which traffic
 * lights are lit and who gets the go phase. A control point hands the go phase to its groups, a
 * group passes it on to its lights, and a light reports the last vehicle back the same way. The
 * tests therefore set fields at one level, run some frames and read the colour at the level below.
 * Each expected colour depends on the total time run since the load, so changing one frame count
 * shifts the checks after it.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/physics/physics.hpp"
#include "traffic/TrafficManager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using platform::Vec3;

// Ten frames make one second, so frames(35, kDt) runs 3.5 s.
constexpr float kDt = 0.1f;

// Red is tested first, so a light with red and another flag set together would still read as
// "red"; "dark" means that none of the three is set.
std::string phase(const ESTrafficLghtCtrl& l) { return l.red ? "red" : l.green ? "green" : l.yellow ? "yellow" : "dark"; }

TEST(TrafficLight, GoesGreenForItsSlowdownTimeThenYellowAndRedWhenTheGoPhaseEnds) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "L", "components": [{"type": "ESTrafficLghtCtrl", "fields": {"slowdowntime": 1}}]}]})");
    auto& light = world.component<ESTrafficLghtCtrl>("L");
    world.frames(3, kDt);
    EXPECT_EQ(phase(light), "red") << "without the go phase";
    light.simulate = true;
    world.frames(5, kDt);
    EXPECT_EQ(phase(light), "green");
    // 0.5 s and 0.6 s of go phase add up to 1.1 s, just past the slowdowntime of 1.
    world.frames(6, kDt);
    EXPECT_EQ(phase(light), "yellow") << "past the green part";
    // Halt goes on before the go phase is taken away, so the end of the phase is held back as
    // well. Without it the light would be red within these five frames, as the single frame after
    // Halt is released shows.
    light.Halt = true;
    light.simulate = false;
    world.frames(5, kDt);
    EXPECT_EQ(phase(light), "yellow") << "halted lights stand still";
    light.Halt = false;
    world.frames(1, kDt);
    EXPECT_EQ(phase(light), "red");
    light.simulate = true;
    world.frames(1, kDt);
    EXPECT_EQ(phase(light), "green") << "each go phase starts green";
}

TEST(TrafficLight, ForgetsTheLastVehicleOnceItIsFartherThanDistApartLastVeh) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "L", "components": [{"type": "ESTrafficLghtCtrl"}]}, {"name": "Car", "position": [0, 0, 10]}]})");
    auto& light = world.component<ESTrafficLghtCtrl>("L");
    light.LastVeh = world.find("Car").ref();
    // Set by hand so that the last check can show it being cleared together with LastVeh.
    light.addtoarray = true;
    world.frames(2, kDt);
    EXPECT_TRUE(light.LastVeh) << "10 m is within 30 m";
    world.find("Car").set_position(Vec3(0, 0, 31));
    world.frames(1, kDt);
    EXPECT_FALSE(light.LastVeh);
    EXPECT_FALSE(light.addtoarray);
}

// A corner junction of two approaches at right angles: a control point, a light group and a
// light for each.
struct Junction {
    test::GameWorld world;
    // Groups and lights are linked by id, and a reference may come before the object it names in
    // the same load. Light0 is not turned and Light1 is turned 90 degrees, so the two approaches
    // cross and cannot share a go phase.
    Junction() {
        world.load(R"({"objects": [
          {"name": "ControlPoint", "components": [{"type": "ESTrafficControlPoint", "fields": {"managers": [{"id": "g0"}, {"id": "g1"}],
             "ShiftTime": 3, "slowdowntime": 1, "cooldowntime": 4}}]},
          {"name": "TrafficManager0", "id": "g0", "components": [{"type": "TrafficManager", "fields": {"trafficlights": [{"id": "l0"}]}}]},
          {"name": "TrafficManager1", "id": "g1", "components": [{"type": "TrafficManager", "fields": {"trafficlights": [{"id": "l1"}]}}]},
          {"name": "Light0", "id": "l0", "components": [{"type": "ESTrafficLghtCtrl"}]},
          {"name": "Light1", "id": "l1", "rotation": [0, 90, 0], "components": [{"type": "ESTrafficLghtCtrl"}]},
          {"name": "Car", "position": [0, 0, 5]}]})");
    }
    ESTrafficLghtCtrl& light(int i) { return world.component<ESTrafficLghtCtrl>("Light" + std::to_string(i)); }
    TrafficManager& group(int i) { return world.component<TrafficManager>("TrafficManager" + std::to_string(i)); }
    // Light 0 comes first, so "green/red" means that the first group has the go phase.
    std::string phases() { return phase(light(0)) + "/" + phase(light(1)); }
};

TEST(TrafficControlPoint, GivesTheGoPhaseToOneGroupAtATime) {
    Junction j;
    j.world.frames(5, kDt);
    EXPECT_EQ(j.phases(), "green/red");
    // The light's slowdowntime is its green time, 3 - 1 = 2 s, while the control point's field of
    // the same name is the part at the end that is taken off for yellow.
    EXPECT_FLOAT_EQ(j.light(0).slowdowntime, 2) << "green for ShiftTime less slowdowntime";
    // Now at 2.5 s, after the 2 s of green and before the phase ends at 3 s. The next two steps
    // stop at 3.5 s, in the all-red gap, and at 4.5 s, when the second group has started.
    j.world.frames(20, kDt);
    EXPECT_EQ(j.phases(), "yellow/red");
    j.world.frames(10, kDt);
    EXPECT_EQ(j.phases(), "red/red") << "all red between two groups";
    j.world.frames(10, kDt);
    EXPECT_EQ(j.phases(), "red/green") << "nothing passed, so the next group goes after the shortest wait";
}

// Light0 faces +z: a vehicle at z = 5 has passed it; one at z = -2 stands in its stop area.
TEST(TrafficControlPoint, WaitsForAVehicleThatPassedUntilItClearsOrTheCooldownEnds) {
    // held tells whether the vehicle counts as having passed the light and so delays the next
    // group; clears tells whether it then drives away.
    struct Case { float z; bool clears; bool held; };
    for (auto c : {Case{5, true, true}, Case{5, false, true}, Case{-2, false, false}}) {
        Junction j;
        j.world.find("Car").set_position(Vec3(0, 0, c.z));
        j.world.frames(2, kDt);
        j.light(0).LastVeh = j.world.find("Car").ref();
        j.world.frames(1, kDt);
        EXPECT_EQ(j.group(0).Lastveh.size(), 1u) << "the group lists the light holding a vehicle";
        EXPECT_TRUE(j.light(0).addtoarray);
        // The frames so far add up to 3.8 s, and the go phase took the first 3 s.
        j.world.frames(35, kDt);  // the go phase is over, one second of all red
        EXPECT_EQ(j.phases(), "red/red");
        // At 100 m the car is beyond the light's 30 m limit, so the light forgets it and the
        // group's list empties. At z = 5 it would stay listed.
        if (c.clears) j.world.find("Car").set_position(Vec3(0, 0, 100));
        j.world.frames(5, kDt);
        EXPECT_EQ(j.phases(), c.held && !c.clears ? "red/red" : "red/green") << "vehicle at " << c.z << ", clears " << c.clears;
        // A vehicle in the stop area delays nothing, so the second group is already green at 4.3 s
        // and nothing is left to wait for.
        if (!c.held) continue;
        if (c.clears) {
            EXPECT_TRUE(j.group(0).Lastveh.empty());
            continue;
        }
        // This reaches 7.8 s. All red began at about 3 s and may last 4 s, so the second group is
        // green from about 7 s although the car has not moved.
        j.world.frames(35, kDt);
        EXPECT_EQ(j.phases(), "red/green") << "at most cooldowntime of all red";
    }
}

TEST(TrafficControlPoint, LetsBothDirectionsOfAStreetGoTogether) {
    test::GameWorld world;
    std::string groups, lights, refs;
    const int yaws[] = {0, 90, 180, 270};
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i);
        // The references form a list of their own, so the first takes no comma. Each group and
        // light entry starts with one because it follows the control point in the object list.
        refs += std::string(i ? "," : "") + R"({"id": "g)" + n + R"("})";
        groups += R"(,{"name": "G)" + n + R"(", "id": "g)" + n + R"(", "components": [{"type": "TrafficManager", "fields": {"trafficlights": [{"id": "l)" + n + R"("}]}}]})";
        lights += R"(,{"name": "L)" + n + R"(", "id": "l)" + n + R"(", "rotation": [0, )" + std::to_string(yaws[i]) +
                  R"(, 0], "components": [{"type": "ESTrafficLghtCtrl"}]})";
    }
    world.load(R"({"objects": [{"name": "ControlPoint", "components": [{"type": "ESTrafficControlPoint", "fields": {"managers": [)" +
               refs + "]}}]}" + groups + lights + "]}");
    auto phases = [&] {
        std::string s;
        for (int i = 0; i < 4; ++i) s += phase(world.component<ESTrafficLghtCtrl>("L" + std::to_string(i))) + " ";
        return s;
    };
    world.frames(5, kDt);
    EXPECT_EQ(phases(), "green red green red ") << "north and south first";
    // 117 frames in all, 11.7 s, which falls in the green part of the second pair's go phase.
    world.frames(112, kDt);
    EXPECT_EQ(phases(), "red green red green ") << "then east and west";
}

TEST(CityLights, EveryApproachOfEveryJunctionHasALightOnItsLaneBeforeTheJunction) {
    test::GameWorld world;
    world.load(R"({"objects": [{"template": "Roads/CityLights"}]})");
    world.frames(1, kDt);
    auto points = world.engine.find_components<ESTrafficControlPoint>();
    ASSERT_EQ(points.size(), 25u) << "one per junction";
    for (ESTrafficControlPoint* point : points) {
        Vec3 centre = point->object().position();
        int i = int(std::round(centre.x / 50)), j = int(std::round(centre.z / 50));
        // Each outer edge the junction lies on takes one street away: a corner such as 0,0 has 2,
        // an edge such as 0,2 has 3 and an inner junction has 4.
        int streets = 4 - (i == 0 || i == 4) - (j == 0 || j == 4);
        EXPECT_EQ(int(point->managers.size()), streets) << point->object().path();
        EXPECT_FLOAT_EQ(point->ShiftTime, 10);
        for (const auto& group : point->managers) {
            auto* manager = dynamic_cast<TrafficManager*>(group.get());
            // Stops the test before the first light is read if the entry is not a TrafficManager
            // or its list is empty.
            ASSERT_TRUE(manager && manager->trafficlights.size() == 1u);
            ESTrafficLghtCtrl* light = manager->trafficlights[0].get();
            ASSERT_TRUE(light);
            EXPECT_EQ(light->object().tag(), "TrafficLight");
            ASSERT_TRUE(light->get_component<platform::BoxCollider>() && light->get_component<platform::BoxCollider>()->is_trigger);
            // Facing the way its lane runs, the light stands on the right of the centre line,
            // between 5 and 8 m before the junction's centre.
            Vec3 f = light->object().forward(), offset = light->object().position() - centre;
            // For a light facing +z this gives +x, so a light at offset (1.75, 0, -6.5) from the
            // centre is on the right and before the junction.
            Vec3 right(f.z, 0, -f.x);
            EXPECT_NEAR(glm::dot(offset, right), 1.75f, 0.01f) << light->object().path();
            EXPECT_NEAR(glm::dot(offset, f), -6.5f, 0.01f) << light->object().path();
        }
    }
}

TEST(TrafficManager, StopFreezesItsLightsAndPlayRelaysTheGreenTime) {
    Junction j;
    // The control point would otherwise drive play and S_time itself and compete with the values
    // set by hand below.
    j.world.find("ControlPoint").get_component<ESTrafficControlPoint>()->set_enabled(false);
    auto& g = j.group(1);
    g.play = true;
    g.S_time = 7;
    j.world.frames(2, kDt);
    EXPECT_TRUE(j.light(1).simulate);
    EXPECT_FLOAT_EQ(j.light(1).slowdowntime, 7);
    EXPECT_EQ(phase(j.light(1)), "green");
    g.Stop = true;
    // Losing play would turn the light red, so a light that is still green proves that Stop
    // reached it as Halt.
    g.play = false;
    j.world.frames(2, kDt);
    EXPECT_TRUE(j.light(1).Halt);
    EXPECT_EQ(phase(j.light(1)), "green") << "halted";
    g.Stop = false;
    j.world.frames(2, kDt);
    EXPECT_EQ(phase(j.light(1)), "red");
}

}  // namespace
