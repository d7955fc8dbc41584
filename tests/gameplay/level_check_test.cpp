#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelCheck.hpp"
#include "gameplay/TriggerEvent.hpp"
#include "platform/core/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string level(const std::string& id, const std::string& name, const std::string& route, const std::string& children) {
    return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "active": false, "components": [{"type": "LevelModel_Handler"}],
              "children": [{"name": "Route", "components": [{"type": "LevelRoute", "fields": {"points": )" + route + R"(}}]})" +
           (children.empty() ? "" : ", " + children) + "]}";
}

std::string finish(const std::string& extra_call = "") {
    return R"({"name": "Finish", "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}},
              {"type": "TriggerEvent", "fields": {"TriggerEnter": [
                {"target": {"id": "controller"}, "op": "MyLevelComplete", "arg": 1.0, "component": "GameplayScript_Handler"})" +
           extra_call + "]}}]}";
}

const char* kStraight = "[[0, 0, -20], [0, 0, 20]]";

// One sound level and one of each fault: no finish, a finish whose list calls an object that is
// gone, a route through a wall, an empty entry in the list, and a parking level without a spot.
std::string broken_levels_scene() {
    std::string levels = level("level0", "Level0", kStraight, finish()) + "," + level("level1", "Level1", kStraight, "") + "," +
                         level("level2", "Level2", kStraight,
                               finish(R"(, {"target": {"id": "gate"}, "op": "set_active", "arg": false, "component": "SceneObject"})")) +
                         "," + level("level3", "Level3", "[[5, 0, 0], [15, 0, 0], [15, 0, 20]]", finish());
    return R"({"objects": [
      {"id": "controller", "name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
        "Levels": [{"id": "level0"}, {"id": "level1"}, {"id": "level2"}, {"id": "level3"}, null],
        "ParkingLevels": [{"id": "parking0"}]}}]},
      {"name": "Walls", "children": [{"name": "Wall", "position": [10, 1, 0], "components": [{"type": "BoxCollider", "fields": {"size": [1, 2, 10]}}]},
                                     {"id": "gate", "name": "Gate"}]},
      {"name": "Levels", "children": [)" + levels + R"(]},
      {"name": "Parking", "children": [)" + level("parking0", "Parking0", kStraight, "") + R"(]}]})";
}

TEST(LevelCheck, EachFaultOfALevelIsOneLineNamingTheLevelAndWhatIsMissing) {
    test::GameWorld world;
    world.load(broken_levels_scene());
    // The object level 2's finish switches off went away after loading.
    platform::SceneObject* finish = world.find("Levels").find_child("Level2/Finish");
    ASSERT_TRUE(finish);
    finish->get_component<TriggerEvent>()->TriggerEnter[1].target = {};
    auto log = platform::log_cursor_now();
    world.frames(1);
    std::vector<std::string> faults = check_levels(*GameplayScript_Handler::gsh);
    EXPECT_THAT(faults, ElementsAre(HasSubstr("city level 1 (Levels/Level1): no finish trigger"),
                                    HasSubstr("city level 2 (Levels/Level2): Levels/Level2/Finish TriggerEnter call 2 (set_active) names no object"),
                                    HasSubstr("city level 3 (Levels/Level3): its route runs into Walls/Wall between points 0 and 1 "
                                              "(at 9.5, 0.0)"),
                                    HasSubstr("city level 4: the level list names no object"),
                                    HasSubstr("parking level 0 (Parking/Parking0): no parking spot")));
    // The controller's start logged the same lines as errors, and play goes on.
    std::vector<std::string> errors;
    for (const auto& line : platform::log_lines_since(log))
        if (line.level == platform::LogLevel::error) errors.push_back(line.text);
    EXPECT_EQ(errors, faults);
    world.frames(10);
}

TEST(LevelCheck, TheShippedLevelsHaveNoFault) {
    test::GameWorld world;
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
    world.frames(1);
    ASSERT_GE(GameplayScript_Handler::gsh->Levels.size(), 10u);
    ASSERT_GE(GameplayScript_Handler::gsh->ParkingLevels.size(), 5u);
    EXPECT_EQ(check_levels(*GameplayScript_Handler::gsh), std::vector<std::string>{});
}

}  // namespace
