/*
 * Checks levels at three depths: what check_levels reports, what a level's object tree contains,
 * and how a running level behaves. The first test feeds JSON text, glued together by small string
 * builders, into a test::GameWorld to provoke known faults, while the other level tests load the
 * "gameplay" scene itself. Worlds are not shared: a scene is loaded, frames are run, and only then
 * are results read, for levels through the static GameplayScript_Handler::gsh. The last test needs
 * no level and times a camera path in a one-object scene.
 */
#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelCheck.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/SignalTimer.hpp"
#include "gameplay/TrafficSignalsSystem.hpp"
#include "gameplay/TriggerEvent.hpp"
#include "platform/core/log.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Tags.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both `route` and `children` are pasted in as raw JSON, so they must already be valid. The
// separating comma is added only when `children` is non-empty, because a trailing comma would
// break the array.
std::string level(const std::string& id, const std::string& name, const std::string& route, const std::string& children) {
    return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "active": false, "components": [{"type": "LevelModel_Handler"}],
              "children": [{"name": "Route", "components": [{"type": "LevelRoute", "fields": {"points": )" + route + R"(}}]})" +
           (children.empty() ? "" : ", " + children) + "]}";
}

// `extra_call` lands directly behind the first call in the TriggerEnter list, so it must bring its
// own leading comma. It then becomes entry 1 of that list.
std::string finish(const std::string& extra_call = "") {
    return R"({"name": "Finish", "components": [{"type": "BoxCollider", "fields": {"is_trigger": true}},
              {"type": "TriggerEvent", "fields": {"TriggerEnter": [
                {"target": {"id": "controller"}, "op": "MyLevelComplete", "arg": 1.0, "component": "GameplayScript_Handler"})" +
           extra_call + "]}}]}";
}

const char* kStraight = "[[0, 0, -20], [0, 0, 20]]";

// One sound level (a cart, a body that can be pushed away, stands on its route) and one of each
// fault: no finish, a finish whose list calls an object that is
// gone, a route through a wall, an empty entry in the list, and a parking level without a spot.
std::string broken_levels_scene() {
    // Level 3's first leg runs along z = 0 from x = 5 to x = 15. The wall is centred on x = 10 and
    // 1 wide, so the leg meets its near face at 10 - 0.5 = 9.5, the spot the expected message
    // names.
    std::string levels = level("level0", "Level0", kStraight, finish()) + "," + level("level1", "Level1", kStraight, "") + "," +
                         level("level2", "Level2", kStraight,
                               finish(R"(, {"target": {"id": "gate"}, "op": "set_active", "arg": false, "component": "SceneObject"})")) +
                         "," + level("level3", "Level3", "[[5, 0, 0], [15, 0, 0], [15, 0, 20]]", finish());
    // The trailing null in Levels is the empty entry, at index 4. The cart sits at the origin, on
    // the straight route, and differs from the wall in having a Rigidbody.
    return R"({"objects": [
      {"id": "controller", "name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
        "Levels": [{"id": "level0"}, {"id": "level1"}, {"id": "level2"}, {"id": "level3"}, null],
        "ParkingLevels": [{"id": "parking0"}]}}]},
      {"name": "Walls", "children": [{"name": "Wall", "position": [10, 1, 0], "components": [{"type": "BoxCollider", "fields": {"size": [1, 2, 10]}}]},
                                     {"id": "gate", "name": "Gate"},
                                     {"name": "Cart", "position": [0, 1, 0], "components": [{"type": "BoxCollider", "fields": {"size": [2, 2, 2]}},
                                                                                         {"type": "Rigidbody"}]}]},
      {"name": "Levels", "children": [)" + levels + R"(]},
      {"name": "Parking", "children": [)" + level("parking0", "Parking0", kStraight, "") + R"(]}]})";
}

TEST(LevelCheck, EachFaultOfALevelIsOneLineNamingTheLevelAndWhatIsMissing) {
    test::GameWorld world;
    world.load(broken_levels_scene());
    // The object level 2's finish switches off went away after loading.
    platform::SceneObject* finish = world.find("Levels").find_child("Level2/Finish");
    ASSERT_TRUE(finish);
    // Index 1 is the set_active call passed to finish() as extra text; the report counts from one
    // and names it call 2.
    finish->get_component<TriggerEvent>()->TriggerEnter[1].target = {};
    // The cursor has to be taken before the first frame, since the controller logs its faults
    // while that frame runs.
    auto log = platform::log_cursor_now();
    world.frames(1);
    std::vector<std::string> faults = check_levels(*GameplayScript_Handler::gsh);
    // ElementsAre demands exactly these five entries in this order, so it also proves that level 0
    // and the cart on its route raise nothing.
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
    // Comparing whole vectors also fails if any other error was logged during that frame.
    EXPECT_EQ(errors, faults);
    world.frames(10);
}

TEST(LevelCheck, TheShippedLevelsHaveNoFault) {
    test::GameWorld world;
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
    world.frames(1);
    // The minimum sizes keep the fault check below from passing merely because the lists are
    // empty.
    ASSERT_GE(GameplayScript_Handler::gsh->Levels.size(), 10u);
    ASSERT_GE(GameplayScript_Handler::gsh->ParkingLevels.size(), 5u);
    EXPECT_EQ(check_levels(*GameplayScript_Handler::gsh), std::vector<std::string>{});
}

}  // namespace

namespace {

void visit(platform::SceneObject& o, const std::function<void(platform::SceneObject&)>& f) {
    f(o);
    for (platform::SceneObject* child : o.children()) visit(*child, f);
}

// What a city level holds that its objective may promise.
struct Holds {
    int lights = 0, indicator_zones = 0, fuel_stops = 0, roadworks = 0, countdowns = 0, finishes = 0;
    bool timed = false;
};

// The level must carry a LevelModel_Handler, as the pointer is used unchecked. Each comparison
// adds 0 or 1, and the level's root object is counted along with its descendants.
Holds holds(platform::SceneObject& level) {
    Holds h;
    h.timed = level.get_component<LevelModel_Handler>()->isTimeOn;
    visit(level, [&](platform::SceneObject& o) {
        h.lights += o.get_component<TrafficSignalsSystem>() != nullptr;
        h.indicator_zones += o.compare_tag(Tags::LeftIndicator) || o.compare_tag(Tags::RightIndicator);
        h.fuel_stops += o.compare_tag(Tags::FuelRifill);
        // rfind with position 0 is a prefix test, so "Roadworks 2" would count as well, whereas a
        // finish must match its name exactly.
        h.roadworks += o.name().rfind("Roadworks", 0) == 0;
        h.countdowns += o.get_component<SignalTimer>() != nullptr;
        h.finishes += o.name() == "Finish";
    });
    return h;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: passing a negative char to std::tolower is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(LevelContent, EveryCityLevelHoldsALightAFinishAndWhatItsObjectivePromises) {
    test::GameWorld world;
    ASSERT_FALSE(world.engine.load_scene_table());
    ASSERT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
    world.frames(1);
    GameplayScript_Handler& g = *GameplayScript_Handler::gsh;
    struct Promise {
        const char* words;  // any of these, |-separated
        std::function<bool(const Holds&)> held;
    };
    // The words are matched as plain substrings of the lower-cased objective, so they must be
    // lower case themselves. "light" also matches "lights", but "indicate" does not match
    // "indicator".
    const Promise promises[] = {
        {"light", [](const Holds& h) { return h.lights > 0; }},
        {"indicate", [](const Holds& h) { return h.indicator_zones > 0; }},
        {"fuel|refuel|pump", [](const Holds& h) { return h.fuel_stops > 0; }},
        {"roadworks", [](const Holds& h) { return h.roadworks > 0; }},
        {"countdown", [](const Holds& h) { return h.countdowns > 0; }},
        {"clock|time runs out", [](const Holds& h) { return h.timed; }},
    };
    for (std::size_t i = 0; i < g.Levels.size(); ++i) {
        SCOPED_TRACE("city level " + std::to_string(i));
        platform::SceneObject& level = *g.Levels[i];
        Holds h = holds(level);
        std::string objective = lower(level.get_component<LevelModel_Handler>()->primaryObjective);
        EXPECT_GE(h.lights, 1) << "every city route has a traffic light";
        EXPECT_EQ(h.finishes, 1);
        for (const Promise& p : promises) {
            std::string words = p.words;
            bool promised = false;
            // Walks the |-separated words. For "clock|time runs out" (19 characters) the first
            // pass takes 0 to 5, the second starts at 6, finds no further bar and is capped at 19,
            // and then `at` becomes 20 and ends the loop.
            for (std::size_t at = 0, bar; at <= words.size(); at = bar + 1) {
                bar = std::min(words.find('|', at), words.size());
                promised |= objective.find(words.substr(at, bar - at)) != std::string::npos;
            }
            EXPECT_TRUE(!promised || p.held(h)) << "\"" << objective << "\" promises " << p.words;
        }
        // The reverse check for timed levels is stricter than the promise table: only "clock"
        // satisfies it, not "time runs out".
        EXPECT_TRUE(!h.timed || objective.find("clock") != std::string::npos) << "a timed level says so";
    }
    // Every city level's completion pays a reward of its own.
    StoreScriptHandler* store = nullptr;
    if (platform::SceneObject* services = world.engine.load_template("Services/Services"))
        store = world.engine.instantiate(*services).get_component<StoreScriptHandler>();
    ASSERT_TRUE(store);
    // Rewards are held per level, so a list shorter than Levels would leave the last levels
    // without an entry.
    EXPECT_GE(store->rewardPerLevels.size(), g.Levels.size());
}

// A city level started from the menus, run past its first frame.
struct CityLevel {
    test::GameWorld world;
    explicit CityLevel(int index) {
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow; after a failed load the remaining steps still run. The order counts: services are
        // instantiated before ModesSelection::instance is used, and the mode and selected level
        // are set before the scene loads.
        EXPECT_FALSE(world.engine.load_scene_table());
        world.engine.instantiate(*world.engine.load_template("Services/Services"));
        ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
        world.settings().set_int(Keys::SelectedLevel, index);
        EXPECT_FALSE(world.engine.load_scene_now(*world.engine.scene_entry("gameplay")));
        world.frames(2);
    }
    GameplayScript_Handler& g() { return *GameplayScript_Handler::gsh; }
    // `particles` is not range-checked, so the test asserts that there are two entries before
    // calling this.
    bool on(std::size_t particles) { return g().petrolPumpParticles[particles]->active_in_hierarchy(); }
};

TEST(LevelContent, ThePumpOfLevelsOneAndFourStandsStillAndLevelFourFinishesOnlyWithAFullTank) {
    struct Case {
        int level;
        bool pump0, pump1;  // their particles at the start
    };
    // Level 0 is the baseline with both pumps running. Each pass builds a fresh world, which is
    // destroyed before the next one starts.
    for (Case c : {Case{0, true, true}, Case{1, true, false}, Case{4, false, true}}) {
        SCOPED_TRACE("city level " + std::to_string(c.level));
        CityLevel run(c.level);
        ASSERT_EQ(run.g().petrolPumpParticles.size(), 2u);
        EXPECT_EQ(run.on(0), c.pump0);
        EXPECT_EQ(run.on(1), c.pump1);
    }
    CityLevel run(4);
    // The field's name counts from one: levelFiveFinish belongs to index 4, as the parent check
    // confirms.
    platform::SceneObject* gate = run.g().levelFiveFinish.get();
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->is_child_of(run.g().Levels[4].get())) << "the finish the full tank opens is the level's own";
    EXPECT_FALSE(gate->active_in_hierarchy()) << "no finish before refuelling";
    // Refuelling is triggered directly, without driving to the pump. At 60 frames a second, 340
    // frames give it about 5.7 seconds to end.
    run.g().EngineOff();
    run.world.frames(340);
    EXPECT_FALSE(run.g().isFuelRefillLoadingOn);
    EXPECT_TRUE(gate->active_in_hierarchy()) << "tank full: the finish is open";
}

}  // namespace

namespace {

TEST(CutScene, TheCameraHoldsItsFirstPointThroughTheDelayThenGlidesAndSwitchesOff) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "Cam", "components": [{"type": "CutScenePath", "fields": {
        "delay": 3, "duration": 2, "points": [[0, 5, 0], [10, 5, 0]], "target": [20, 0, 0]}}]}]})");
    platform::SceneObject& cam = world.find("Cam");
    struct Case {
        float seconds;  // since the level started
        float x;        // where the camera is then; < 0: switched off
    };
    float t = 0;
    // The glide lasts from second 3 to second 5 and covers x = 0 to 10. At 4 s it is half done, so
    // x = 5; at 4.9 s it is 95% done, so x = 9.5; by 5.2 s it is over.
    for (Case c : {Case{2.5f, 0}, Case{4, 5}, Case{4.9f, 9.5f}, Case{5.2f, -1}}) {
        // Only the time since the previous case is run, so cases must be in ascending order.
        // Adding 0.5 rounds to the nearest frame, as float error could otherwise turn 54 frames
        // into 53.
        world.frames(static_cast<int>((c.seconds - t) * 60 + 0.5f));
        t = c.seconds;
        if (c.x < 0) {
            EXPECT_FALSE(cam.active_self()) << "at " << c.seconds << " s";
        } else {
            EXPECT_NEAR(cam.position().x, c.x, 0.6f) << "at " << c.seconds << " s";
        }
    }
}

}  // namespace
