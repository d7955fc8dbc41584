/*
 * Puts AI cars from scene templates into a generated city and watches them from outside. The first
 * test gives each body style its own world, places the car on the road network and samples its
 * position for 40 simulated seconds to judge distance, road keeping and whether it is upright. The
 * second switches the drivers off and compares the paint of four copies of one template.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/vehicles/BodyPaint.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <cmath>
#include <set>
#include <string>

namespace {

using platform::Vec3;

// How far a point is from the centre line of the nearest street of the generated city (50 m grid).
float off_road(const Vec3& p) {
    auto from_line = [](float v) { return std::abs(v - std::round(v / 50) * 50); };
    // The smaller distance counts because a car on a street along one axis may be anywhere along
    // the other: (103, 20) is 3 m off, not 20.
    return std::min(from_line(p.x), from_line(p.z));
}

// Every body style, the bus on its own chassis included, drives the city network through its
// junctions and keeps to the streets.
TEST(AiBodyStyles, EachStyleDrivesTheCityNetworkOnTheRoad) {
    for (const char* style : {"AICar", "AICar_Hatchback", "AICar_Van", "AICar_Taxi", "AICar_Bus", "AICar_Sports"}) {
        SCOPED_TRACE(style);
        test::GameWorld world;
        world.load(R"({"objects": [
          {"name": "Ground", "position": [100, -0.5, 100], "scale": [400, 1, 400], "components": [{"type": "BoxCollider"}]},
          {"name": "Player", "tag": "Player", "position": [100, 0, 100]},
          {"template": "Roads/CityRoads"},
          {"name": "AI", "children": [{"template": "Traffic/)" + std::string(style) + R"("}]}]})");
        world.frames(1, 0.02f);
        auto* ai = world.engine.find("AI")->child(0)->get_component<ESVehicleAI>();
        ASSERT_TRUE(ai);
        auto& start = world.component<ESNodeManager>("Node0");
        // Starts the car at the first node, facing the way the node faces and 0.4 m below it. Its
        // target is then the node after, since it already stands on this one.
        ai->object().set_position_and_rotation(start.object().position() - Vec3(0, 0.4f, 0), start.object().rotation());
        ai->TargetNode = start.NextNode;
        float travelled = 0, worst_off_road = 0;
        Vec3 last = ai->object().position();
        // Each pass is 5 frames of 0.02 s, a tenth of a second, so 400 passes make 40 s. The 200 m
        // asked for below mean an average above 5 m/s.
        for (int tenth = 0; tenth < 400; ++tenth) {
            world.frames(5, 0.02f);
            Vec3 p = ai->object().position();
            ASSERT_TRUE(platform::is_finite(p));
            travelled += glm::distance(p, last);
            last = p;
            // Keeps the worst sample, so a single excursion fails the style. The limit of 4.5 m
            // lies just inside the 5 m half width of a street.
            worst_off_road = std::max(worst_off_road, off_road(p));
        }
        EXPECT_TRUE(ai->object().active_self()) << "switched off";
        EXPECT_GT(travelled, 200) << "kept moving through the junctions";
        EXPECT_LT(worst_off_road, 4.5f) << "kept to the 10 m streets";
        EXPECT_GT(ai->object().up().y, 0.9f) << "on its wheels";
    }
}

// Copies of one template come out in different colours of the palette.
TEST(AiBodyStyles, CopiesOfOneTemplateArePaintedInTurnFromThePalette) {
    test::GameWorld world;
    std::string cars;
    for (int i = 0; i < 4; ++i)
        cars += std::string(i ? "," : "") + R"({"template": "Traffic/AICar", "position": [)" + std::to_string(i * 5) +
                R"(, 0.1, 0], "overrides": [{"components": [{"type": "ESVehicleAI", "enabled": false}]}]})";
    world.load(R"({"objects": [{"name": "AI", "children": [)" + cars + "]}]}");
    world.frames(2);
    auto& root = *world.engine.find("AI");
    // A set drops exact duplicates, so its size is the number of different colours.
    std::set<std::array<float, 4>> colours;
    for (std::size_t i = 0; i < root.child_count(); ++i) {
        auto c = root.child(i)->get_component<BodyPaint>()->colour();
        colours.insert({c.r, c.g, c.b, c.a});
    }
    EXPECT_EQ(colours.size(), 4u) << "four cars, four colours";
}

}  // namespace
