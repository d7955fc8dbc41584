/*
 * Moves a car through a zone whose tag decides the reaction, and checks the coins, panels,
 * sequences and health that follow. Each test builds a world with one zone through start, then
 * drives in and out by teleporting, with frames in between so that physics reports the entry and
 * the exit. Reactions with a delay are checked by stepping frames to just before or after the
 * moment they are due. Zones can also be given components of their own, which the last two tests
 * use.
 */
#include "tests/gameplay/fixture.hpp"

#include "gameplay/CarTrigger.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A car body (tag "Car", a box collider, the TriggerEvent) parked far from a zone, the gameplay
// controller with the panels the reactions switch, and the vehicle input with an indicator rig.
std::string trigger_scene(const std::string& zone_tag, const std::string& zone_components = "") {
    // The tag and the components are pasted into the JSON as they are, so zone_components must
    // begin with a comma when it isn't empty. The zone reaches from z -5 to 5, well clear of the
    // car at -30. Panels that a test expects to be hidden start active, such as Warning and S1,
    // and those it expects to appear start inactive.
    return R"({"objects": [
      {"id": "car", "name": "Car", "tag": "Car", "position": [0, 1, -30], "components": [
        {"type": "Rigidbody", "fields": {"mass": 1000, "use_gravity": false}},
        {"type": "BoxCollider", "fields": {"size": [2, 1.5, 4]}},
        {"type": "TriggerEvent"}, {"type": "FlashLight", "fields": {"flashLights": [{"id": "lampL", "component": "Light"},
                                                                                   {"id": "lampR", "component": "Light"}]}}],
       "children": [{"id": "lampL", "name": "LampL", "components": [{"type": "Light"}]},
                    {"id": "lampR", "name": "LampR", "components": [{"type": "Light"}]}]},
      {"id": "zone", "name": "Zone", "tag": ")" + zone_tag + R"(", "position": [0, 1, 0], "components": [
        {"type": "BoxCollider", "fields": {"is_trigger": true, "size": [6, 3, 10]}})" + zone_components + R"(]},
      {"name": "Traffic Red Light", "children": [{"name": "RedGlow", "active": false}]},
      {"name": "Input", "components": [{"type": "InputSystem", "fields": {"controllType": "Mobile"}}]},
      {"name": "Sounds", "children": [{"id": "s0", "name": "S0", "active": false, "children": [{"name": "S0Child"}]},
                                      {"id": "s1", "name": "S1"}]},
      {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
        {"id": "health", "name": "Health", "children": [{"name": "Fill", "components": [{"type": "Image", "fields": {"fill_amount": 1}}]}]},
        {"id": "followLine", "name": "FollowLine", "active": false},
        {"id": "warning", "name": "Warning", "active": true},
        {"id": "engineOff", "name": "EngineOff", "active": false},
        {"id": "coinsParticles", "name": "CoinsParticles", "active": false},
        {"id": "happy", "name": "Happy", "active": false},
        {"id": "sad", "name": "Sad", "active": false},
        {"id": "leftOn", "name": "LeftOn", "active": false},
        {"id": "rightOn", "name": "RightOn", "active": false},
        {"id": "leftBtn", "name": "LeftBtn", "active": false},
        {"id": "rightBtn", "name": "RightBtn", "active": false},
        {"id": "parkingLoad", "name": "ParkingLoad"},
        {"id": "failed", "name": "Failed", "active": false}]},
      {"name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
        "players": ["car"], "carHealth": "health", "followLineMessage": "followLine", "warningImage": "warning",
        "engineOffPanel": "engineOff", "coinsParticles": "coinsParticles", "happyReaction": "happy", "sadReaction": "sad",
        "leftIndicatorOnImage": "leftOn", "rightIndicatorOnImage": "rightOn", "leftIndicatorBtn": "leftBtn",
        "rightIndicatorBtn": "rightBtn", "SoundObjects": ["s0", "s1"], "parkingLading": "parkingLoad", "failedScreen": "failed"}}]}
    ]})";
}

struct TriggerTest : ::testing::Test {
    // One engine at a time: table cases start over with a fresh one.
    std::optional<test::GameWorld> game;
    platform::SceneObject* car = nullptr;

    test::GameWorld& world() { return *game; }
    GameplayScript_Handler& controller() { return *GameplayScript_Handler::gsh; }
    // The previous world is destroyed before the next is created, which keeps the static
    // controller pointer on the current one. The two frames let the components start before a test
    // touches them.
    void start(const std::string& zone_tag, const std::string& zone_components = "") {
        game.reset();
        game.emplace();
        world().load(trigger_scene(zone_tag, zone_components));
        car = &world().find("Car");
        world().frames(2);
    }
    // Teleports the car into the zone or out of it and lets a physics step see it.
    void drive_in() {
        car->set_position({0, 1, 0});
        world().frames(2);
    }
    void drive_out() {
        // The exit is on the far side, at z 30, so a repeated drive_in enters from there and not
        // from the starting place.
        car->set_position({0, 1, 30});
        world().frames(2);
    }
    bool active(const std::string& name) { return world().find_any(name)->active_in_hierarchy(); }
    int coins() { return world().settings().get_int(Keys::TotalCoinsEarned); }
    void seconds(float s) { world().frames(static_cast<int>(s * 60 + 0.5f)); }
    InputSystem& input() { return world().component<InputSystem>("Input"); }
};

TEST_F(TriggerTest, AnIndicatorZoneHintsOnEntryAndIsJudgedWhenLeft) {
    struct Case {
        bool left, flag_on;
    };
    // The four rows pair each side with the flag on and off. Only the flag decides the outcome;
    // the blinker runs in all of them.
    for (auto c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << (c.left ? "left" : "right") << " zone, indicator flag " << c.flag_on);
        start(c.left ? "LeftIndicator" : "RightIndicator");
        world().settings().set_int(Keys::TotalCoinsEarned, 10);
        std::string image = c.left ? "LeftOn" : "RightOn", button = c.left ? "LeftBtn" : "RightBtn";
        std::string blinking = c.left ? "LeftFlashing" : "RightFlashing";
        // The controller's call sets the flag the zone judges by, while the input's call below
        // starts the blinking. They are separate, so a car can blink with the flag off and still
        // be judged wrong.
        if (c.flag_on) {
            if (c.left) controller().LeftIndicator();
            else controller().RightIndicator();
        }
        // The blinker runs until the zone is left.
        if (c.left) input().LeftIndicators();
        else input().RightIndicators();
        ASSERT_TRUE(input().is_sequence_running(blinking));

        drive_in();
        EXPECT_EQ(active(image), !c.flag_on) << "the hint shows only with the indicator off";
        EXPECT_EQ(active(button), !c.flag_on);
        // Just past the 4 s the hint image stays up, with the car still inside so that nothing has
        // been judged yet.
        seconds(4.1f);
        EXPECT_FALSE(active(image)) << "the hint's image goes after 4 s";
        EXPECT_EQ(active(button), !c.flag_on) << "its button stays";
        EXPECT_EQ(coins(), 10) << "entering pays nothing";

        if (c.flag_on) world().find_any(image)->set_active(true);  // as the indicator button shows it
        drive_out();
        // From 10 coins, a correct turn adds 50 to make 60 and a wrong one takes 1 to leave 9.
        EXPECT_EQ(coins(), c.flag_on ? 60 : 9);
        EXPECT_EQ(active("Happy"), c.flag_on);
        EXPECT_EQ(active("Sad"), !c.flag_on);
        EXPECT_FALSE(controller().isleftIndicatorOn);
        EXPECT_FALSE(controller().isRightIndicatorOn);
        EXPECT_FALSE(input().is_sequence_running(blinking)) << "the blinking stops";
        EXPECT_EQ(c.left ? input().leftIndicator : input().rightIndicator, 1) << "the press counter stays";
        // Both reaction panels last less than 1.6 s. With the flag on, the image shown by hand
        // outlives the happy panel.
        seconds(1.6f);
        EXPECT_FALSE(active("Happy"));
        EXPECT_FALSE(active("Sad"));
        EXPECT_EQ(active(image), c.flag_on) << "a sad reaction hides both indicator images";
    }
}

TEST_F(TriggerTest, TheLineZoneChargesOnEntryAndKeepsItsMessageUpWhileTheCarStays) {
    start("FollowLine");
    world().settings().set_int(Keys::TotalCoinsEarned, 0);
    drive_in();
    EXPECT_EQ(coins(), -1) << "a sad reaction at 0 coins leaves -1";
    EXPECT_TRUE(active("Sad"));
    EXPECT_TRUE(active("FollowLine"));
    // Hiding the message by hand proves that staying in the zone brings it back, rather than entry
    // having shown it once.
    world().find_any("FollowLine")->set_active(false);
    world().frames(1);
    EXPECT_TRUE(active("FollowLine")) << "staying shows it again";
    seconds(2);
    EXPECT_EQ(coins(), -1) << "staying costs nothing more";
    EXPECT_TRUE(active("FollowLine"));
    drive_out();
    EXPECT_FALSE(active("FollowLine"));
    EXPECT_FALSE(active("Warning")) << "leaving any zone hides the warning";
    // Only a new entry charges: the balance goes from 0 to -1, holds through the stay, and drops
    // to -2 here.
    drive_in();
    EXPECT_EQ(coins(), -2) << "each entry charges again";
}

TEST_F(TriggerTest, TheThirtySecondBarrierHitFromFullHealthFailsTheLevel) {
    // The kinematic body keeps the barrier in place when it is hit, so the following hits find it
    // where it was.
    start("Barrier", R"(, {"type": "Rigidbody", "fields": {"is_kinematic": true}})");
    // A solid collider makes this a collision and not a trigger entry, unlike the other zones.
    world().find("Zone").get_component<platform::BoxCollider>()->is_trigger = false;
    auto& fill = world().component<platform::UiImage>("Fill");
    // Each hit takes 0.03 of the bar. After 31 hits 0.07 is left and the level goes on; the 32nd
    // leaves 0.04 and starts the failure sequence. The car must leave between hits so that each
    // contact is a new one.
    for (int hit = 1; hit <= 32; ++hit) {
        drive_in();
        drive_out();
        ASSERT_NEAR(fill.fill_amount, 1 - 0.03f * static_cast<float>(hit), 1e-4) << "hit " << hit;
        EXPECT_EQ(controller().is_sequence_running("MyLevelFailed"), hit == 32) << "hit " << hit;
    }
    EXPECT_NEAR(fill.fill_amount, 0.04f, 1e-4);
    // The failed screen comes after a delay within the sequence, so it is checked 1.1 s later.
    seconds(1.1f);
    EXPECT_TRUE(active("Failed"));
}

TEST_F(TriggerTest, TheParkingSpotFreezesTheCarAFifthOfASecondLater) {
    start("LevelComplete");
    auto& body = *car->get_component<platform::Rigidbody>();
    // Placed by hand and not with drive_in, which runs two frames; the count below depends on
    // exactly one having passed.
    car->set_position({0, 1, 0});
    world().frames(1);
    ASSERT_TRUE(controller().is_sequence_running("MyLevelComplete")) << "the parking completion has begun";
    EXPECT_FALSE(active("ParkingLoad"));
    // With the frame above this makes 11 frames, or 0.18 s, just short of the 12 frames in 0.2 s.
    // Two more make 13, or 0.22 s, and the body is frozen.
    world().frames(10);  // 0.18 s
    EXPECT_FALSE(body.is_kinematic);
    world().frames(2);
    EXPECT_TRUE(body.is_kinematic);
}

TEST_F(TriggerTest, OtherZonesSwitchTheirPanels) {
    struct Case {
        const char* tag;
        const char* on_entry;    // shown on entering, or ""
        const char* off_on_exit; // hidden on leaving, or ""
    };
    // CheckPoints has two rows because entering it shows two things, the coin particles and the
    // first sound object. An untagged zone shows nothing, yet leaving it hides the warning as
    // leaving the others does.
    for (auto c : {Case{"FuelRifill", "EngineOff", "EngineOff"}, Case{"CheckPoints", "CoinsParticles", ""},
                   Case{"CheckPoints", "S0", ""}, Case{"TrafficLight", "RedGlow", "S1"}, Case{"Untagged", "", "Warning"}}) {
        SCOPED_TRACE(c.tag);
        start(c.tag);
        drive_in();
        // An empty name means there is nothing to check at this point.
        if (*c.on_entry) {
            EXPECT_TRUE(active(c.on_entry));
        }
        drive_out();
        if (*c.off_on_exit) {
            EXPECT_FALSE(active(c.off_on_exit));
        }
        EXPECT_FALSE(active("Warning"));
        EXPECT_EQ(coins(), 0);
    }
}

// A zone's own TriggerEvent runs its lists when the car passes; TriggerAction removes the zone.
struct Counter : platform::Component {
    int entered = 0, left = 0;
    // Gives the two methods the names by which the scene's TriggerEvent lists call them.
    static void reflect(platform::TypeBuilder<Counter>& t) {
        t.op("Entered", &Counter::Entered).op("Left", &Counter::Left);
    }
    void Entered() { ++entered; }
    void Left() { ++left; }
};

TEST_F(TriggerTest, AZoneRunsItsListsForTheCarOnlyAndAPassedZoneSwitchesItselfOff) {
    // The type must be known by this name before start loads a scene that uses it.
    platform::register_type<Counter>("TriggerTestCounter");
    for (const char* car_tag : {"Car", "AICar"}) {
        SCOPED_TRACE(car_tag);
        // TriggerAction comes last: once it switches the zone off, the zone hears nothing more.
        start("Untagged", R"(, {"type": "TriggerTestCounter"}, {"type": "TriggerEvent", "fields": {
            "TriggerEnter": [{"target": "zone", "component": "TriggerTestCounter", "op": "Entered"}],
            "TriggerExit": [{"target": "zone", "component": "TriggerTestCounter", "op": "Left"}]}}, {"type": "TriggerAction"})");
        // Changed while the car is still parked outside, so the zone meets it under the new tag.
        car->set_tag(car_tag);
        auto& counter = world().component<Counter>("Zone");
        bool is_car = std::string(car_tag) == "Car";
        drive_in();
        EXPECT_EQ(counter.entered, is_car ? 1 : 0);
        EXPECT_EQ(counter.left, 0);
        // The exit is counted before the zone goes off, because the event list precedes
        // TriggerAction among the components. For the AICar tag nothing is counted and the zone
        // stays on.
        drive_out();
        EXPECT_EQ(counter.left, is_car ? 1 : 0);
        EXPECT_EQ(world().find_any("Zone")->active_self(), !is_car);
    }
}

TEST_F(TriggerTest, TheEnterCarButtonShowsWhileTheCharacterStandsByTheCar) {
    start("Untagged", R"(, {"type": "CarTrigger"})");
    // This adds to the scene already loaded, so the zone with its CarTrigger is still there. The
    // walker waits at z -15, outside the zone.
    world().load(R"({"objects": [{"name": "EnterButton", "id": "enter", "active": false},
      {"name": "Walker", "tag": "Player", "position": [0, 1, -15], "components": [
        {"type": "Rigidbody", "fields": {"is_kinematic": true}}, {"type": "CapsuleCollider"}]}]})");
    // Set by hand because the button arrives with the second load, after the controller's own
    // fields were filled.
    controller().carEnterbtn = world().find_any("EnterButton")->ref();
    world().frames(1);
    EXPECT_EQ(CarTrigger::instance.get(), world().find("Zone").get_component<CarTrigger>());
    auto& walker = world().find("Walker");
    walker.set_position({0, 1, 0});
    world().frames(2);
    EXPECT_TRUE(active("EnterButton"));
    walker.set_position({0, 1, 15});
    world().frames(2);
    EXPECT_FALSE(active("EnterButton"));
}

}  // namespace
