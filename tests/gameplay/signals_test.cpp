/*
 * Runs a traffic signal through its timed phases and drives a car over its stop line to check
 * coins, reaction panels and the countdown. The fixture builds a fresh world for each start,
 * advances it in frames at 60 per second and teleports the car. Each line trigger is a child of
 * its lamp, so it is live only while that lamp is lit; the phase at the moment of arrival
 * therefore decides which trigger, if any, judges the car.
 */
#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/GreenLightTrigger.hpp"
#include "gameplay/RedLightTrigger.hpp"
#include "gameplay/TrafficSignalsSystem.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A signal whose stop-line triggers sit under the red and green lamps (facing +z, so a car
// coming from +z meets their front side), the controller with its reaction panels and
// countdown, a car body parked away, and a countdown starter switched off.
const char* kSignalScene = R"({"objects": [
  {"id": "car", "name": "Car", "tag": "Car", "position": [0, 1, 40], "components": [
    {"type": "Rigidbody", "fields": {"mass": 1000, "use_gravity": false}},
    {"type": "BoxCollider", "fields": {"size": [2, 1.5, 4]}}]},
  {"name": "Signal", "components": [{"type": "TrafficSignalsSystem", "fields": {
      "redLight": "red", "yellowLight": "yellow", "greenLight": "green"}}], "children": [
    {"id": "red", "name": "Red", "active": false, "children": [
      {"name": "RedLine", "components": [{"type": "BoxCollider", "fields": {"is_trigger": true, "size": [8, 3, 3]}},
                                          {"type": "RedLightTrigger"}]}]},
    {"id": "yellow", "name": "Yellow", "active": false},
    {"id": "green", "name": "Green", "active": false, "children": [
      {"name": "GreenLine", "components": [{"type": "BoxCollider", "fields": {"is_trigger": true, "size": [8, 3, 3]}},
                                            {"type": "GreenLightTrigger"}]}]}]},
  {"name": "Countdown", "active": false, "components": [{"type": "SignalTimer"}]},
  {"name": "HUD", "children": [
    {"id": "happy", "name": "Happy", "active": false}, {"id": "sad", "name": "Sad", "active": false},
    {"id": "warning", "name": "Warning", "active": true}]},
  {"name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
    "players": ["car"], "happyReaction": "happy", "sadReaction": "sad", "warningImage": "warning"}}]}
]})";

struct SignalTest : ::testing::Test {
    std::optional<test::GameWorld> game;
    platform::SceneObject* car = nullptr;

    test::GameWorld& world() { return *game; }
    void start() {
        game.reset();
        // The old world is gone before the new one is built, so the static instance pointers never
        // have two engines to choose from. The car pointer dies with the old world and is fetched
        // again below.
        game.emplace();
        world().load(kSignalScene);
        car = &world().find("Car");
    }
    // Adding 0.5 rounds to the nearest frame: 12.2 s becomes 732 frames.
    void seconds(float s) { world().frames(static_cast<int>(s * 60 + 0.5f)); }
    bool active(const std::string& name) { return world().find_any(name)->active_in_hierarchy(); }
    int coins() { return world().settings().get_int(Keys::TotalCoinsEarned); }
    // The lit lamp, as a letter: "R", "Y", "G", or "" when none or more than one is lit.
    std::string lit() {
        int n = active("Red") + active("Yellow") + active("Green");
        if (n != 1) return "";
        return active("Red") ? "R" : active("Yellow") ? "Y" : "G";
    }
    // At z 1 the 4-long car spans -1 to 3 and overlaps the 3-deep line; at 40 it is clear of it.
    // The move is a jump, so nothing between the two places is touched, and the two frames let
    // physics notice it.
    void put_car(float z) {
        car->set_position({0, 1, z});
        world().frames(2);
    }
};

TEST_F(SignalTest, TheLightStartsRedAndCyclesRedYellowGreen) {
    start();
    world().frames(1);
    auto& signal = world().component<TrafficSignalsSystem>("Signal");
    EXPECT_EQ(TrafficSignalsSystem::instance.get(), &signal);
    struct Case {
        float at;  // seconds since the first frame
        const char* lamp;
        bool red_on;
    };
    float now = 0;
    // Red lasts 12 s, yellow 2 s and green 15 s, so the changes fall at 12, 14 and 29 s, then at
    // 41 and 43 s in the second cycle. The times are absolute, and the loop advances only by the
    // difference from the previous row.
    for (auto c : {Case{0.1f, "R", true}, Case{11.9f, "R", true}, Case{12.1f, "Y", false}, Case{13.9f, "Y", false},
                   Case{14.1f, "G", false}, Case{28.9f, "G", false}, Case{29.2f, "R", true}, Case{41.0f, "R", true},
                   Case{41.3f, "Y", false}, Case{43.3f, "G", false}}) {
        seconds(c.at - now);
        now = c.at;
        EXPECT_EQ(lit(), c.lamp) << "at " << c.at << " s";
        EXPECT_EQ(signal.redLightOn, c.red_on) << "at " << c.at << " s";
    }
}

TEST_F(SignalTest, ASignalSwitchedOffAndOnAgainCyclesFromRed) {
    start();
    seconds(13);
    ASSERT_EQ(lit(), "Y");
    world().find_any("Signal")->set_active(false);
    world().frames(2);
    world().find_any("Signal")->set_active(true);
    world().frames(2);
    EXPECT_EQ(lit(), "R");
    // Counted from the restart, 12.2 s is just past a full red phase. Had the old cycle gone on
    // from 13 s, the lamp would not be yellow here.
    seconds(12.2f);
    EXPECT_EQ(lit(), "Y") << "and keeps cycling";
}

TEST_F(SignalTest, GreenHidesTheWarning) {
    start();
    seconds(13.9f);
    EXPECT_TRUE(active("Warning"));
    seconds(0.3f);
    EXPECT_FALSE(active("Warning"));
}

TEST_F(SignalTest, TheStopLineJudgesACrossingByPhaseAndSide) {
    struct Case {
        float wait;      // seconds into the cycle when the car arrives
        float entry_z;   // where it enters: +1 is the front side, -1 the back
        int coins;       // the change in coins
        bool sad;        // the sad reaction shows
    };
    // From the front, red costs 1 coin, yellow nothing, and green pays 50. From the back neither
    // red nor green changes anything.
    for (auto c : {Case{3, 1, -1, true}, Case{3, -1, 0, false}, Case{12.5f, 1, 0, false}, Case{20, 1, 50, false},
                   Case{20, -1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.wait << " s, entering at z " << c.entry_z);
        start();
        world().settings().set_int(Keys::TotalCoinsEarned, 10);
        // Parks the car on the side it will enter from, at z 40 or -40.
        put_car(c.entry_z * 40);
        seconds(c.wait);
        put_car(c.entry_z);
        EXPECT_EQ(coins(), 10 + c.coins);
        EXPECT_EQ(active("Sad"), c.sad);
        EXPECT_FALSE(active("Happy")) << "the green crossing pays without a panel";
        if (c.sad) {
            seconds(1.6f);
            EXPECT_FALSE(active("Sad")) << "the sad reaction lasts 1.5 s";
        }
    }
}

TEST_F(SignalTest, ACrossingIsJudgedOncePerPhaseAndAgainInTheNext) {
    struct Case {
        float arrive;  // seconds into the first cycle
        int first, rocked, next_cycle;  // coins after crossing, rocking back and over again, and the next cycle's crossing
    };
    // Waiting 29 s is one whole cycle, so a crossing at 2 s is repeated at about 31 s, again in
    // red, and one at 16 s at about 45 s, again in green.
    for (auto c : {Case{2, -1, -1, -2}, Case{16, 50, 50, 100}}) {
        SCOPED_TRACE(testing::Message() << "crossing at " << c.arrive << " s");
        start();
        world().settings().set_int(Keys::TotalCoinsEarned, 0);
        put_car(40);
        seconds(c.arrive);
        put_car(1);
        EXPECT_EQ(coins(), c.first);
        put_car(40);
        put_car(1);
        EXPECT_EQ(coins(), c.rocked) << "rocking over the line in the same phase counts once";
        // The car must be off the line while the phases change, or the next one would find it
        // already standing there and not judge it.
        put_car(40);
        seconds(29);
        put_car(1);
        EXPECT_EQ(coins(), c.next_cycle) << "the same phase of the next cycle judges again";
    }
}

// Only entering a live trigger counts. Here the car arrives in yellow, and both green and red
// switch their trigger on around it.
TEST_F(SignalTest, ACarStandingOnTheLineWhenThePhaseChangesIsNotJudged) {
    start();
    world().settings().set_int(Keys::TotalCoinsEarned, 0);
    put_car(40);
    seconds(12.5f);
    put_car(1);  // on the line during yellow, when neither trigger is live
    seconds(2);
    ASSERT_EQ(lit(), "G");
    EXPECT_EQ(coins(), 0) << "green came on with the car already over the line";
    seconds(15);
    ASSERT_EQ(lit(), "R");
    EXPECT_EQ(coins(), 0) << "red came on with the car already over the line";
    EXPECT_FALSE(active("Sad"));
}

TEST_F(SignalTest, LeavingTheLineHidesBothPanelsASecondLater) {
    start();
    world().settings().set_int(Keys::TotalCoinsEarned, 0);
    put_car(40);
    put_car(1);
    ASSERT_TRUE(active("Sad"));
    // Shown by hand, since a red crossing raises only the sad panel and the test needs both up.
    world().find_any("Happy")->set_active(true);
    put_car(-40);
    seconds(0.9f);
    EXPECT_TRUE(active("Happy"));
    // About 1.17 s have passed since the crossing, less than the 1.5 s the sad reaction lasts by
    // itself, so it is leaving the line that hides the panels.
    seconds(0.2f);
    EXPECT_FALSE(active("Happy"));
    EXPECT_FALSE(active("Sad"));
}

TEST_F(SignalTest, TheReactionEndsEvenWhenTheRedPhaseEndsUnderIt) {
    start();
    world().settings().set_int(Keys::TotalCoinsEarned, 0);
    put_car(40);
    // The crossing at 11.5 s leaves half a second of red, so the lamp and its trigger go off while
    // the 1.5 s reaction is still running.
    seconds(11.5f);
    put_car(1);
    ASSERT_TRUE(active("Sad"));
    seconds(1.0f);
    ASSERT_EQ(lit(), "Y") << "the red lamp and its trigger are off now";
    seconds(0.6f);
    EXPECT_FALSE(active("Sad")) << "the sad panel must not stay up for good";
}

TEST_F(SignalTest, EnablingTheSignalTimerStartsTheTwentyOneSecondCountdown) {
    start();
    world().frames(1);
    auto& g = *GameplayScript_Handler::gsh;
    // A leftover value other than 21 shows that the countdown is reset, not resumed. No frame runs
    // between switching the object on and the checks, so the start must take effect at once.
    g.timeRemaining = 3;
    EXPECT_FALSE(g.timerIsRunning);
    world().find_any("Countdown")->set_active(true);
    EXPECT_TRUE(g.timerIsRunning);
    EXPECT_FLOAT_EQ(g.timeRemaining, 21);
}

}  // namespace
