/*
 * Runs the gameplay controller and the coin service in small scenes written as JSON in the tests.
 * controller_scene() builds the objects that the controller refers to by id; start() stores the
 * selected level, loads that scene and runs one frame, after which the controller is reached
 * through GameplayScript_Handler::gsh. The tests then set its fields or call its methods, step the
 * world by counted frames and look at active flags and texts. Frames stand for time, sixty to the
 * second unless a step length is given.
 */
#include "tests/gameplay/fixture.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "platform/ui/ui.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

namespace {

// A gameplay controller with the handles these tests look at, `levels` city levels (level i
// with objective "Objective i") and a mode object set to city by day.
std::string controller_scene(int levels, const std::string& level_fields = "") {
    // Two lists grow side by side: the level objects, and the references by id that go into the
    // controller's Levels. level_fields is pasted in after primaryObjective, so a value that is
    // not empty has to begin with a comma.
    std::string level_objs, level_refs;
    for (int i = 0; i < levels; ++i) {
        level_objs += (i ? "," : "") + std::string(R"({"id": "level)") + std::to_string(i) + R"(", "name": "Level)" +
                      std::to_string(i) + R"(", "active": false, "components": [{"type": "LevelModel_Handler", "fields": {
                      "primaryObjective": "Objective )" + std::to_string(i) + "\"" + level_fields + "}}]}";
        // The comma goes in front of each entry but the first, so the list stays valid JSON for
        // one level as for many, and is empty for none.
        level_refs += (i ? "," : "") + std::string(R"({"id": "level)") + std::to_string(i) + "\"}";
    }
    // What the controller is to show, such as the dialog and the skip button, starts inactive, so
    // a test can see it being switched on. Loading is set to last one second, and the waits in the
    // tests count on that.
    return R"({"objects": [
      {"name": "Modes", "components": [{"type": "ModesSelection", "fields": {"isCityMode": true, "isCityDayMode": true}}]},
      {"name": "Levels", "id": "levels", "children": [)" + level_objs + R"(]},
      {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
        {"id": "loading", "name": "Loading", "active": false},
        {"id": "dialog", "name": "Dialog", "active": false, "children": [
          {"id": "objText", "name": "ObjText", "components": [{"type": "Text"}]},
          {"id": "ok", "name": "Ok", "active": false}]},
        {"id": "skip", "name": "Skip", "active": false},
        {"id": "countdown", "name": "Countdown", "active": false, "components": [{"type": "Text"}]},
        {"id": "speedo", "name": "Speedo", "active": false},
        {"id": "warning", "name": "Warning", "active": false},
        {"id": "pause", "name": "Pause", "active": false},
        {"id": "settings", "name": "Settings", "active": false},
        {"id": "fuel", "name": "Fuel", "active": false, "components": [{"type": "Slider"}]},
        {"id": "finger", "name": "Finger", "active": false}]},
      {"name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
        "Levels": [)" + level_refs + R"(], "loadingScreen": "loading", "loadingScreenDisplayTime": 1,
        "objDialoug": "dialog", "objText": "objText", "ObjectiveOkbtn": "ok", "btnSkipCutScene": "skip",
        "countdownText": "countdown", "carSpeedoMeter": "speedo", "warningImage": "warning",
        "pauseScreen": "pause", "settingPanel": "settings", "fuelRefillLoading": "fuel", "fingerImage": "finger"}}]}
    ]})";
}

struct ControllerTest : ::testing::Test {
    test::GameWorld world;
    // Dereferences gsh, which the loaded scene provides, so start() has to come first.
    GameplayScript_Handler& controller() { return *GameplayScript_Handler::gsh; }
    void start(int levels, int selected = 0, const std::string& level_fields = "") {
        // Stored before the load so that the controller finds it when it starts.
        world.settings().set_int(Keys::SelectedLevel, selected);
        world.load(controller_scene(levels, level_fields));
        world.frames(1);
    }
};

TEST_F(ControllerTest, CountdownShowsTheNearestWholeSecondThenGo) {
    start(1);
    controller().timeRemaining = 21;
    controller().timerIsRunning = true;
    auto& text = world.component<platform::Text>("Countdown");
    std::vector<std::string> shown;
    // Quarter-second steps are short enough that no number is skipped. A number stays up for
    // several frames, so it is noted only when the text changes. The limit of 200 steps, 50 s,
    // ends the loop if the timer does not stop.
    for (int i = 0; i < 200 && controller().timerIsRunning; ++i) {
        world.frames(1, 0.25f);
        if (shown.empty() || shown.back() != text.text) shown.push_back(text.text);
    }
    std::vector<std::string> expected;
    for (int n = 21; n >= 1; --n) expected.push_back(std::to_string(n));
    expected.push_back("GO");
    EXPECT_EQ(shown, expected);
}

TEST_F(ControllerTest, ObjectiveIsTypedOnceAndOkAppearsWhenTheWholeTextIsShown) {
    start(1);
    auto& ok = world.find("Ok");
    auto& text = world.component<platform::Text>("ObjText");
    // With the frame run by start() the clock is at 63 frames, just past the second of loading, so
    // typing has only begun.
    world.frames(62);  // the loading screen's second
    EXPECT_TRUE(world.find_any("Dialog")->active_self());
    EXPECT_FALSE(ok.active_self());
    EXPECT_LT(text.text.size(), std::string("Objective 0").size()) << "typed a character at a time";
    // Sixty more frames are enough for the 11 characters of "Objective 0".
    world.frames(60);
    EXPECT_EQ(text.text, "Objective 0");
    EXPECT_TRUE(ok.active_self());
    // Another path to the objective (a cut scene's end, the skip button) changes nothing.
    controller().ObjectiveDialoug();
    world.frames(1);
    EXPECT_EQ(text.text, "Objective 0");
}

TEST_F(ControllerTest, CutSceneShowsSkipAfterHalfItsLengthAndTheObjectiveOnceAtItsEnd) {
    start(1, 0, R"(, "containsCutScene": true, "cutSceneDuration": 4)");
    auto& skip = world.find("Skip");
    auto& text = world.component<platform::Text>("ObjText");
    // Loading takes 1 s, then half of the 4 s cut scene passes before the skip button shows.
    world.frames(172, 1.0f / 60);  // 2.87 s
    EXPECT_FALSE(skip.active_self());
    world.frames(12, 1.0f / 60);   // 3.07 s
    EXPECT_TRUE(skip.active_self());
    EXPECT_FALSE(world.find_any("Dialog")->active_self()) << "no objective before the cut scene ends";
    // The player skips: the objective comes at once and the cut scene's end adds nothing.
    controller().returnLevelModelHandler()->skipCutSceneHandler();
    world.frames(60);
    std::string typed = text.text;
    EXPECT_EQ(typed, "Objective 0");
    // The clock reaches about 6 s here, past the 1 + 4 = 5 s at which the cut scene would have
    // ended by itself. That end must not type the objective a second time.
    world.frames(120);
    EXPECT_EQ(text.text, typed);
}

TEST_F(ControllerTest, SpeedWarningOfCityLevelSixSwitchesAtExactlyTwenty) {
    // Levels count from 0, so index 6 needs seven of them.
    start(7, 6);
    auto& warning = world.find("Warning");
    auto& speedo = world.find("Speedo");
    // The speeds rise past 20 and then fall to 5, so switching off is seen as well as switching
    // on. Each speed is set before the frame in which the controller acts on it.
    for (auto [speed, on] : {std::pair{19.99f, false}, std::pair{20.0f, true}, std::pair{35.0f, true}, std::pair{5.0f, false}}) {
        controller().forwardSpeed = speed;
        world.frames(1);
        EXPECT_EQ(warning.active_self(), on) << "speed " << speed;
        EXPECT_EQ(speedo.active_self(), on) << "speed " << speed;
    }
}

TEST_F(ControllerTest, FuelRefillKeepsTheCarOffForAbout334Frames) {
    start(1);
    controller().EngineOff();
    int frames = 0;
    // The limit of 1000 ends the loop if the flag is not cleared, and the count then fails the
    // check below.
    while (controller().isFuelRefillLoadingOn && frames < 1000) {
        world.frames(1);
        ++frames;
    }
    EXPECT_EQ(frames, 334);
    EXPECT_TRUE(world.find_any("Finger")->active_self());
    EXPECT_FALSE(world.find_any("Fuel")->active_self());
}

TEST_F(ControllerTest, PanelsSetTheTimeScale) {
    start(1);
    struct Step {
        void (GameplayScript_Handler::*op)();
        float scale;
    };
    // Slowed and normal scales alternate, so each return to 1 starts from a slowed clock and
    // cannot pass by doing nothing.
    for (auto [op, scale] : {Step{&GameplayScript_Handler::pauseGameDialoug, 0.01f},
                             Step{&GameplayScript_Handler::resumeGameplay, 1.0f},
                             Step{&GameplayScript_Handler::OpenSettingPanel, 0.2f},
                             Step{&GameplayScript_Handler::SoundOff, 1.0f}}) {
        (controller().*op)();
        EXPECT_FLOAT_EQ(world.engine.time_scale(), scale);
    }
    controller().pauseGameDialoug();
    EXPECT_TRUE(world.find_any("Pause")->active_self());
    float before = static_cast<float>(world.engine.time().time);
    // These are 100 * 0.02 = 2 s of unscaled time, of which a scale of 0.01 lets 0.02 s through to
    // the game clock.
    world.frames(100, 0.02f);
    EXPECT_NEAR(world.engine.time().time - before, 0.02, 1e-4) << "paused time still creeps";
}

TEST(CoinService, FirstRunGrantReplacesTheBalanceOnceAndPurchaseChecksCompareWithThePrice) {
    test::GameWorld world;
    world.load(R"({"objects": [{"name": "Store", "components": [{"type": "StoreScriptHandler",
                   "fields": {"costOfProduct": [0, 500, 1500], "rewardPerLevels": [100, 150]}}]}]})");
    StoreScriptHandler& store = *StoreScriptHandler::storeScript;
    // A balance that is not zero tells the two outcomes apart: replacing gives 350, adding would
    // give 470.
    world.settings().set_int(Keys::TotalCoinsEarned, 120);
    store.firstTimeComing(350);
    EXPECT_EQ(world.settings().get_int(Keys::TotalCoinsEarned), 350) << "the grant replaces, not adds";
    EXPECT_EQ(world.settings().get_int(Keys::FirstTimeComing_1), 1);
    // Cleared first, so that a second grant would show up as 350.
    store.setTotalEarnedCoins(0);
    store.firstTimeComing(350);
    EXPECT_EQ(store.getTotalEarnedCoins(), 0) << "only once per device";

    struct Case {
        int balance, item;
        bool can_buy;
    };
    // Items 0, 1 and 2 cost 0, 500 and 1500. A balance equal to the price is enough, one coin less
    // is not, and at -1 even the item that costs nothing is refused, because -1 is below 0.
    for (auto c : {Case{500, 1, true}, Case{499, 1, false}, Case{-1, 0, false}, Case{0, 0, true}, Case{1500, 2, true}}) {
        store.setTotalEarnedCoins(c.balance);
        EXPECT_EQ(store.buyCurrentProduct(c.item), c.can_buy) << "balance " << c.balance << " item " << c.item;
        EXPECT_EQ(store.getTotalEarnedCoins(), c.balance) << "the check deducts nothing";
    }
    // Rewards are indexed from 0, so level 1 gives the second entry of rewardPerLevels.
    EXPECT_EQ(store.getRewardOfLevel(1), 150);

    // A second coin service in a later scene removes itself.
    world.load(R"({"objects": [{"name": "Store2", "components": [{"type": "StoreScriptHandler"}]}]})");
    // Gives the newcomer a frame in which to remove itself before the search below.
    world.frames(1);
    // Compares addresses: the first service has to outlive the scene it came with, and store still
    // refers to it.
    EXPECT_EQ(StoreScriptHandler::storeScript.get(), &store);
    EXPECT_EQ(world.find_any("Store2"), nullptr);
}

}  // namespace
