/*
 * Drives GameplayScript_Handler through the ways a level can end, in a small scene generated as
 * JSON, and checks coins, unlocks, panels, analytics events and the scene that follows. A Layout
 * describes the level, outcome_scene() turns it into text, and the fixture's start() stores the
 * settings, writes the scene files and loads the level. Tests then call the controller as buttons
 * or triggers would and advance frames. Delays are pinned by looking just before and just after
 * the moment they should end. Progress lives in the settings, so it survives the scene changes
 * that replace the controller.
 */
#include "tests/gameplay/fixture.hpp"
#include "tests/settings/temp_dir.hpp"

#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/TimerScript.hpp"
#include "platform/services/analytics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

// Stands in for an ad network whose video is always watched to the end.
struct PayingRewardedAds : RewardedAdController {
    int shown = 0;
    // The reward is given inside the call, so listeners have already run when ShowAd returns and a
    // test can check coins without running a frame.
    void ShowAd() override {
        ++shown;
        give_reward();
    }
};

// Tests name only the values that matter to them and take the rest from here. The parking flag
// also decides which pair of settings start() fills in.
struct Layout {
    int levels = 4;
    bool parking = false;
    // Counted up at the scene's scoreSpeed of 40 a second, so 20 takes half a second.
    float target_score = 20;
    float time_allowed = 0;  // 0: untimed
};

// A gameplay controller with every handle the outcome touches, `levels` city levels and one
// parking level, the coin service (rewards 100, 150, 200, ...) and the mode flags.
std::string outcome_scene(const Layout& l) {
    std::string level_objs, level_refs;
    // Builds one level, switched off, with its timer as a child. The timer's id is derived from
    // the level's, as in "level0_timer", and the timerScript field must use the same id to reach
    // it.
    auto level = [&](const std::string& id, const std::string& name) {
        // The text starts with a comma because it is appended after the last field. An untimed
        // level leaves both fields out, so the component keeps its own defaults.
        std::string timed = l.time_allowed > 0 ? R"(, "isTimeOn": true, "timeAloted": )" + std::to_string(l.time_allowed) : "";
        return R"({"id": ")" + id + R"(", "name": ")" + name + R"(", "active": false, "children": [
                  {"id": ")" + id + R"(_timer", "name": "Timer", "active": false, "components": [{"type": "TimerScript"}]}],
                  "components": [{"type": "LevelModel_Handler", "fields": {"primaryObjective": "Go", "scoreSpeed": 40,
                  "targetScore": )" + std::to_string(l.target_score) + R"(, "timerScript": {"id": ")" + id + R"(_timer", "component": "TimerScript"})" +
               timed + "}}]}";
    };
    std::string rewards;
    // Levels, references and rewards are built in step, so index i means the same level in all
    // three lists. Four levels give the rewards 100, 150, 200 and 250. The comma goes before every
    // item but the first, which keeps the JSON valid for any count.
    for (int i = 0; i < l.levels; ++i) {
        level_objs += (i ? "," : "") + level("level" + std::to_string(i), "Level" + std::to_string(i));
        level_refs += (i ? "," : "") + std::string(R"({"id": "level)") + std::to_string(i) + "\"}";
        rewards += (i ? "," : "") + std::to_string(100 + 50 * i);
    }
    // One mode or the other is set, along with its day flag, and must agree with the settings keys
    // start() chooses.
    std::string modes = l.parking ? R"("isParkingMode": true, "isParkingDayMode": true)" : R"("isCityMode": true, "isCityDayMode": true)";
    // Objects carry two labels: the controller's fields refer to ids such as "complete", while the
    // tests look objects up by names such as "Complete". Renaming either one means changing its
    // users too. The starting active states matter as well, because the tests check for changes
    // from them: ParkingLoad starts on so that its hiding can be seen, and the result panels start
    // off.
    return R"({"objects": [
      {"name": "Services", "components": [
        {"type": "ModesSelection", "fields": {)" + modes + R"(}},
        {"type": "StoreScriptHandler", "fields": {"rewardPerLevels": [)" + rewards + R"(]}}]},
      {"name": "Levels", "children": [)" + level_objs + R"(]},
      {"name": "Parking", "children": [)" + level("parking0", "Parking0") + R"(]},
      {"name": "Sounds", "children": [{"id": "s0", "name": "S0"}, {"id": "s1", "name": "S1"}, {"id": "s2", "name": "S2", "active": false}]},
      {"name": "CutScene", "children": [{"id": "c0", "name": "C0", "active": false}, {"id": "c1", "name": "C1", "active": false},
                                        {"id": "c2", "name": "C2", "active": false}, {"id": "c3", "name": "C3", "active": false}]},
      {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
        {"id": "vex", "name": "Vex"},
        {"id": "loading", "name": "Loading", "active": false},
        {"id": "pause", "name": "Pause", "active": false},
        {"id": "complete", "name": "Complete", "active": false, "children": [
          {"id": "coins", "name": "Coins", "components": [{"type": "Text"}]},
          {"id": "next", "name": "Next", "active": false}, {"id": "restart", "name": "Restart", "active": false},
          {"id": "temp", "name": "Temp"}, {"id": "video", "name": "Video", "active": false}]},
        {"id": "failed", "name": "Failed", "active": false},
        {"id": "charUnlock", "name": "CharUnlock", "active": false},
        {"id": "carUnlock", "name": "CarUnlock", "active": false},
        {"id": "coinsReward", "name": "CoinsReward", "active": false},
        {"id": "watchVideo", "name": "WatchVideo", "active": false},
        {"id": "offer", "name": "Offer", "active": false, "children": [
          {"id": "spinner", "name": "Spinner", "components": [{"type": "Image", "fields": {"fill_amount": 0}}]}]},
        {"id": "parkingLoad", "name": "ParkingLoad", "active": true},
        {"id": "timerText", "name": "TimerText", "components": [{"type": "Text"}]},
        {"id": "notice", "name": "Notice", "active": false, "components": [{"type": "Text"}]},
        {"id": "button", "name": "PauseButton"}]},
      {"name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {
        "Levels": [)" + level_refs + R"(], "ParkingLevels": [{"id": "parking0"}], "loadingScreen": "loading",
        "loadingScreenDisplayTime": 0.5, "vexCanvasControl": "vex", "pauseScreen": "pause", "gpButtons": ["button"],
        "completeScreen": "complete", "failedScreen": "failed", "coinsTextField": "coins", "nextLevel": "next",
        "restartBtn": "restart", "watchVideoTemp": "temp", "watcgVideoBtn": "video",
        "characterUnlockPanel": "charUnlock", "carUnlockPanel": "carUnlock", "coinsRewardPanel": "coinsReward",
        "watchVideoPanel": "watchVideo", "rewardedAd": "offer", "spinnerImage": "spinner", "timerText": "timerText",
        "timeToBeAlotedAfterRewardedVideo": 60, "SoundObjects": ["s0", "s1", "s2"],
        "cutSceneParking": ["c0", "c1", "c2", "c3"], "parkingLading": "parkingLoad", "comingSoonText": "notice"}}]}
    ]})";
}

// Holds the engine and the steps shared by the outcome tests. Apart from the engine itself, its
// helpers are usable only once start() has loaded a level.
struct OutcomeTest : ::testing::Test {
    // One engine at a time: table cases start over with a fresh one.
    std::optional<test::GameWorld> game{std::in_place};
    test::TempDir dir;

    test::GameWorld& world() { return *game; }
    // Everything taken from the old world, such as component references, is dead after this.
    // start() has to follow before the controller is used again.
    void fresh() {
        game.reset();
        game.emplace();
    }

    // Looked up on each call, because a scene change replaces the controller and a stored
    // reference would go stale.
    GameplayScript_Handler& controller() { return *GameplayScript_Handler::gsh; }
    // A name that is not found counts as inactive, so an expectation that something is hidden also
    // passes for an object that does not exist.
    bool active(const std::string& name) {
        platform::SceneObject* o = world().find_any(name);
        return o && o->active_in_hierarchy();
    }
    // Reads the stored total, not the controller's own figure, which has to be checked separately
    // through total_coins().
    int coins() { return world().settings().get_int(Keys::TotalCoinsEarned); }
    // Refers to the live list, which also holds events sent while the level started. A test that
    // wants only later events must note the size first.
    const std::vector<platform::AnalyticsEvent>& events() { return world().engine.module<platform::Analytics>()->sent(); }

    // Writes the level scene and the two menu scenes it leaves for (unless `menus` is false: a
    // build without them), and starts the level.
    void start(const Layout& layout, int selected, int unlocked, bool menus = true) {
        world().settings().set_int(Keys::PrivacyPolicy, 1);  // events are collected only after it
        // The selected and unlocked levels are stored before the scene loads, so the controller
        // finds them when it starts. Parking and city progress have separate keys.
        world().settings().set_int(layout.parking ? Keys::SelectedLevelParking : Keys::SelectedLevel, selected);
        world().settings().set_int(layout.parking ? Keys::TotalLevelsUnlockedParking : Keys::TotalLevelsUnlocked, unlocked);
        write(dir / "gameplay.json", outcome_scene(layout));
        write(dir / "levels.json", R"({"objects": [{"name": "LevelButtons"}]})");
        write(dir / "store.json", R"({"objects": [{"name": "StoreShelves"}]})");
        if (menus)
            world().engine.set_scene_table({{2, "levelselection", (dir / "levels.json").string()},
                                          {3, "store", (dir / "store.json").string()},
                                          {7, "gameplay", (dir / "gameplay.json").string()}});
        else
            world().engine.set_scene_table({{7, "gameplay", (dir / "gameplay.json").string()}});
        // Name and build index match the gameplay entry in the scene table, so a restart or a move
        // to the next level comes back to the same file.
        auto err = world().engine.load_scene_file_now(dir / "gameplay.json", "gameplay", 7);
        ASSERT_FALSE(err) << err->message();
        // Gives the new scene a first frame before the test calls into it.
        world().frames(1);
    }
    static void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

    // Seconds of frames at 1/60 s.
    void seconds(float s) { world().frames(static_cast<int>(s * 60 + 0.5f)); }
};

TEST_F(OutcomeTest, CompletionUnlocksOnlyTheHighestUnlockedLevelAndNextFollowsTheSelection) {
    struct Case {
        int selected, unlocked;
        int unlocked_after;  // "TotalLevelsUnlocked" after completing
        bool finish_event;
        const char* next_scene;  // where next leads
    };
    // With four levels the last index is 3. Completing 2 with 2 unlocked opens 3; completing 1
    // with 3 unlocked is a replay and opens nothing; completing 3 has nothing left to open, so
    // next leads to the level selection. The finish event is expected only where a level was
    // unlocked.
    for (auto c : {Case{0, 0, 1, true, "gameplay"}, Case{2, 2, 3, true, "gameplay"}, Case{1, 3, 3, false, "gameplay"},
                   Case{3, 3, 3, false, "levelselection"}, Case{0, 2, 2, false, "gameplay"}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.selected << ", unlocked " << c.unlocked);
        fresh();
        start(Layout{.levels = 4, .target_score = 20}, c.selected, c.unlocked);
        world().settings().set_int(Keys::TotalCoinsEarned, 10);
        // Marks where the events of the completion begin, so that those sent during the start are
        // left out of the comparison.
        std::size_t events_before = events().size();

        controller().MyLevelComplete(1);
        EXPECT_FALSE(active("Vex")) << "the driving controls go at once";
        EXPECT_FALSE(active("PauseButton"));
        // The completion was asked for with a delay of one second, so 0.9 s must show no change
        // and 1.1 s must show it.
        seconds(0.9f);
        EXPECT_EQ(world().settings().get_int(Keys::TotalLevelsUnlocked), c.unlocked) << "nothing before the delay";
        seconds(0.2f);
        EXPECT_EQ(world().settings().get_int(Keys::TotalLevelsUnlocked), c.unlocked_after);
        EXPECT_EQ(controller().unlockedLevel, c.finish_event ? c.unlocked_after : c.unlocked);
        // The same formula as the scene's reward list. Level 2 pays 200, so the 10 coins become
        // 210 and then 230 once the score of 20 is added.
        int reward = 100 + 50 * c.selected;
        EXPECT_EQ(coins(), 10 + reward) << "the level reward is paid on every completion";
        EXPECT_EQ(controller().total_coins(), 10 + reward);

        std::vector<platform::AnalyticsEvent> finish(events().begin() + static_cast<long>(events_before), events().end());
        std::vector<platform::AnalyticsEvent> expected;
        if (c.finish_event) expected.push_back({"gameplay", "city_mode_gameplay_levelfinish", static_cast<double>(c.selected)});
        EXPECT_EQ(finish, expected);

        seconds(1.5f);  // the coin counter: 20 at 40 a second, then 0.2 s
        EXPECT_EQ(coins(), 10 + reward + 20);
        controller().next();
        EXPECT_TRUE(active("Loading"));
        seconds(3.7f);
        EXPECT_EQ(world().engine.active_scene().name(), c.next_scene);
        // The stored selection moves on only when another level follows. After the last level it
        // stays at 3 while the level selection opens.
        int next_level = std::string(c.next_scene) == "gameplay" ? c.selected + 1 : c.selected;
        EXPECT_EQ(world().settings().get_int(Keys::SelectedLevel), next_level);
        if (std::string(c.next_scene) == "gameplay") {
            EXPECT_TRUE(active("Level" + std::to_string(next_level)));
        }
    }
}

TEST_F(OutcomeTest, TheResultPanelDependsOnTheCityLevel) {
    struct Case {
        int level;
        const char* panel;
        bool else_call;
    };
    // Ten levels are built so that 9 is the last one. It shows the same panel as 3 and 8, while 4
    // goes straight to the complete screen.
    for (auto c : {Case{0, "CharUnlock", false}, Case{1, "CarUnlock", false}, Case{2, "CoinsReward", false},
                   Case{3, "WatchVideo", true}, Case{4, "Complete", false}, Case{8, "WatchVideo", true},
                   Case{9, "WatchVideo", true}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        fresh();
        start(Layout{.levels = 10}, c.level, 0);
        // Taken after the start, so that only lines logged by the dialog itself are searched.
        auto log = platform::log_cursor_now();
        controller().levelCompleteDialoug();
        // Going through the whole set of panels proves that the expected one is up and that the
        // other four stay hidden.
        for (const char* panel : {"CharUnlock", "CarUnlock", "CoinsReward", "WatchVideo", "Complete"})
            EXPECT_EQ(active(panel), std::string(panel) == c.panel) << panel;
        bool logged = false;
        for (const auto& line : platform::log_lines_since(log)) logged = logged || line.text == "Else call";
        EXPECT_EQ(logged, c.else_call);
    }
}

TEST_F(OutcomeTest, TheCoinCounterShowsTheTargetScoreAndPaysItsWholePart) {
    // Level 4 shows the complete screen directly, with no other panel in between. Counting to 37.8
    // at 40 a second takes 0.945 s, and the 0.2 s pause after it ends at about 1.15 s, inside the
    // 1.2 s waited below.
    start(Layout{.levels = 5, .target_score = 37.8f}, 4, 0);
    world().settings().set_int(Keys::TotalCoinsEarned, 0);
    controller().levelCompleteDialoug();
    EXPECT_EQ(coins(), 300) << "the level reward comes first";
    EXPECT_TRUE(active("Temp"));
    EXPECT_FALSE(active("Next"));
    seconds(1.2f);
    EXPECT_EQ(world().component<platform::Text>("Coins").text, "37.8");
    // The level reward of 300 plus 37: the fraction is shown on the counter but not paid.
    EXPECT_EQ(coins(), 337);
    for (const char* shown : {"Next", "Restart", "Video"}) EXPECT_TRUE(active(shown)) << shown;
    EXPECT_FALSE(active("Temp"));
}

TEST_F(OutcomeTest, FailureShowsTheFailedScreenAfterItsDelay) {
    start(Layout{}, 1, 1);
    controller().MyLevelFailed(1);
    EXPECT_FALSE(active("PauseButton"));
    // 0.95 s and then 1.05 s lie on either side of the one-second delay passed to MyLevelFailed.
    seconds(0.95f);
    EXPECT_FALSE(active("Failed"));
    seconds(0.1f);
    EXPECT_TRUE(active("Failed"));
    EXPECT_EQ(world().settings().get_int(Keys::TotalLevelsUnlocked), 1);
    controller().restartGame();
    EXPECT_FALSE(active("Failed"));
    // Nothing changed the stored selection, so the reloaded scene opens level 1 again.
    seconds(3.1f);
    EXPECT_FALSE(active("Failed")) << "the level starts over in a fresh scene";
    EXPECT_TRUE(active("Level1"));
}

TEST_F(OutcomeTest, RunningOutOfTimeOffersExtraTimeThenFailsAbout248FramesLater) {
    start(Layout{.time_allowed = 2}, 0, 0);
    auto& timer = world().component<TimerScript>("Timer");
    int frames = 0;
    // The cap of 600 frames makes a missing offer fail the test instead of hanging it. With 2 s
    // allowed and the offer due at 0.5 s left, it should take about 90 frames.
    while (!active("Offer") && frames < 600) {
        world().frames(1);
        ++frames;
    }
    ASSERT_TRUE(active("Offer"));
    EXPECT_NEAR(timer.time, 0.5f, 0.05f);
    EXPECT_EQ(world().component<platform::Text>("TimerText").color, (platform::Color{1, 0, 0, 1})) << "red below 10 s";
    int offer_frames = 0;
    // The level's timer object is switched off when the offer runs out, which makes it the marker
    // for the end of the offer. 248 frames are about 4.1 s.
    while (timer.object().active_self() && offer_frames < 600) {
        world().frames(1);
        ++offer_frames;
    }
    EXPECT_NEAR(offer_frames, 248, 1);
    // The failed screen follows two seconds after the offer ends, so it is looked for at 1.9 s and
    // again at 2.1 s.
    seconds(1.9f);
    EXPECT_FALSE(active("Failed"));
    seconds(0.2f);
    EXPECT_TRUE(active("Failed"));
}

TEST_F(OutcomeTest, TheExtraTimeVideoResumesTheCountdownOnlyWhenItPays) {
    for (bool pays : {false, true}) {
        SCOPED_TRACE(pays ? "a video that pays" : "no video to show");
        fresh();
        start(Layout{.time_allowed = 1.5f}, 0, 0);
        // Both branches are held as the base class, and the virtual ShowAd decides whether a
        // reward comes.
        auto& ads = pays ? world().find("Services").add_component<PayingRewardedAds>()
                         : world().find("Services").add_component<RewardedAdController>();
        if (!pays) world().settings().set_int(platform::Ads::kNoFillKey, 1);
        auto& timer = world().component<TimerScript>("Timer");
        // Of the 1.5 s allowed, the offer comes at 0.5 s left, about one second in.
        seconds(1.2f);
        ASSERT_TRUE(active("Offer"));
        seconds(1);  // the ring has filled a quarter
        // The countdown stands still while the offer is up, so this value can be compared exactly
        // in the case without a video.
        float left = timer.time;
        controller().VideoRewarded();
        // One listener is registered whether or not a video can be shown.
        EXPECT_EQ(ads.OnRewardedGiven.size(), 1u);
        world().frames(1);
        if (pays) {
            EXPECT_FALSE(active("Offer"));
            EXPECT_FLOAT_EQ(world().component<platform::UiImage>("Spinner").fill_amount, 0);
            EXPECT_NEAR(timer.time, left + 60, 0.1f);
            seconds(10);
            EXPECT_NEAR(timer.time, left + 50, 0.2f) << "the countdown runs again";
            EXPECT_EQ(world().component<platform::Text>("TimerText").text, "Time Left: 00:51") << "just over 50 s, counted up";
            EXPECT_TRUE(timer.object().active_self());
        } else {
            EXPECT_TRUE(active("Offer"));
            EXPECT_FLOAT_EQ(timer.time, left);
            // About 3.1 s of the offer remain, followed by the two seconds before the failed
            // screen, so some 5.1 s pass and six are enough.
            seconds(6);
            EXPECT_TRUE(active("Failed")) << "the offer runs out as if nothing was pressed";
        }
    }
}

TEST_F(OutcomeTest, TheCoinsVideoPaysFiftyAndOnlyTheLatestCallerIsPaid) {
    // Level 3 is one of those whose result panel offers a video.
    start(Layout{}, 3, 0);
    auto& ads = world().find("Services").add_component<PayingRewardedAds>();
    world().settings().set_int(Keys::TotalCoinsEarned, 5);
    controller().levelCompleteDialoug();
    ASSERT_TRUE(active("WatchVideo"));
    // Read after the level reward is paid: 5 + 250 = 255. No frame runs before the next reading,
    // so the coin counter cannot mix its own payment into the 50.
    int after_reward = coins();
    // An earlier request's listener is cleared by the next caller before the video shows.
    ads.OnRewardedGiven.push_back([] { Prefs::SetInt(Keys::TotalCoinsEarned, -1000); });
    // Had the earlier listener still run, it would have overwritten the total with -1000 and the
    // sum below could not match.
    controller().RewardedVideoCoins();
    EXPECT_EQ(coins(), after_reward + 50);
    EXPECT_FALSE(active("WatchVideo"));
    EXPECT_EQ(ads.shown, 1);
}

TEST_F(OutcomeTest, ParkingCompletesSixSecondsAfterTheSpotIsReached) {
    start(Layout{.parking = true}, 0, 0);
    // Called directly in place of driving the car into the spot. The six seconds count from here.
    controller().CarParkingLoadingFill();
    world().frames(1);
    EXPECT_FALSE(controller().isCarPark);
    EXPECT_TRUE(active("S2")) << "the parking-complete sound";
    for (const char* c : {"C0", "C1", "C2", "C3"}) EXPECT_TRUE(active(c)) << c;
    EXPECT_FALSE(active("ParkingLoad"));
    EXPECT_FALSE(active("Vex"));
    seconds(5.9f);
    EXPECT_FALSE(active("Complete"));
    seconds(0.2f);
    EXPECT_TRUE(active("Complete"));
    // One parking level: it is the last, so nothing unlocks and next goes home.
    EXPECT_EQ(world().settings().get_int(Keys::TotalLevelsUnlockedParking), 0);
    controller().next();
    // Leaving takes about 3.5 s behind the loading screen, so this wait ends just after the
    // change.
    seconds(3.6f);
    EXPECT_EQ(world().engine.active_scene().name(), "levelselection");
}

TEST_F(OutcomeTest, UnlockButtonsOpenTheStoreWithTheirGift) {
    struct Case {
        void (GameplayScript_Handler::*op)();
        bool character, car;
    };
    // Each gift must set its own flag and leave the other one clear, so both flags are checked in
    // both cases.
    for (auto c : {Case{&GameplayScript_Handler::UnlockCharacter, true, false},
                   Case{&GameplayScript_Handler::UnlockCar, false, true}}) {
        fresh();
        start(Layout{}, 0, 0);
        (controller().*c.op)();
        // A single frame is enough, because the store opens without the loading delay that home
        // and next go through. The flags are read after the change, so ModesSelection has to
        // outlive the gameplay scene to carry the gift over.
        world().frames(1);
        EXPECT_EQ(world().engine.active_scene().name(), "store");
        EXPECT_EQ(ModesSelection::instance->isCharacterUnlock, c.character);
        EXPECT_EQ(ModesSelection::instance->isCarUnlock, c.car);
    }
}

TEST_F(OutcomeTest, HomeLeavesForTheLevelSelectionAtNormalSpeed) {
    start(Layout{}, 1, 1);
    // Pausing first gives home() an open pause screen to close and a time scale to bring back to
    // 1.
    controller().pauseGameDialoug();
    controller().home();
    EXPECT_FLOAT_EQ(world().engine.time_scale(), 1);
    EXPECT_FALSE(active("Pause"));
    // 3.4 s and then 3.6 s lie on either side of the delay before the scene changes.
    seconds(3.4f);
    EXPECT_EQ(world().engine.active_scene().name(), "gameplay");
    seconds(0.2f);
    EXPECT_EQ(world().engine.active_scene().name(), "levelselection");
}

TEST_F(OutcomeTest, ButtonsForASceneTheBuildLacksKeepTheScreenAndSayWhy) {
    struct Case {
        const char* button;
        bool parking;
        int level;
        const char* screen;  // shown when the button is pressed, and still shown after
        void (GameplayScript_Handler::*op)();
    };
    // The cases cover three ways of leaving: home from each screen that has it, next with no level
    // after it, and the two gifts that lead to the store. With four city levels and one parking
    // level, indexes 3 and 0 are the last.
    for (auto c : {Case{"home on the result screen", false, 1, "Complete", &GameplayScript_Handler::home},
                   Case{"home on the failed screen", false, 1, "Failed", &GameplayScript_Handler::home},
                   Case{"home on the pause screen", false, 1, "Pause", &GameplayScript_Handler::home},
                   Case{"next on the last city level", false, 3, "Complete", &GameplayScript_Handler::next},
                   Case{"next on the last parking level", true, 0, "Complete", &GameplayScript_Handler::next},
                   Case{"unlock character", false, 0, "CharUnlock", &GameplayScript_Handler::UnlockCharacter},
                   Case{"unlock car", false, 1, "CarUnlock", &GameplayScript_Handler::UnlockCar}}) {
        SCOPED_TRACE(c.button);
        fresh();
        start(Layout{.parking = c.parking}, c.level, c.level, /*menus=*/false);
        seconds(1);  // past the level's own loading screen
        // The pause screen is opened through the controller so that the effects of pausing come
        // with it. The other screens only need to be visible when the button is pressed.
        if (std::string(c.screen) == "Pause") controller().pauseGameDialoug();
        else world().find(c.screen).set_active(true);
        // Recorded once the screen is open, so a game that was paused is expected to stay paused
        // after the refused press.
        float scale = world().engine.time_scale();
        auto log = platform::log_cursor_now();
        (controller().*c.op)();
        // Longer than the usual delay of about 3.5 s, so a scene change that was merely postponed
        // would still be caught.
        seconds(4);
        EXPECT_EQ(world().engine.active_scene().name(), "gameplay");
        EXPECT_TRUE(active(c.screen)) << "the player stays where the button was";
        EXPECT_FALSE(active("Loading")) << "no loading screen that never ends";
        EXPECT_FLOAT_EQ(world().engine.time_scale(), scale);
        EXPECT_TRUE(active("Notice"));
        EXPECT_NE(world().component<platform::Text>("Notice").text, "");
        // A flag left set here would hand out its gift on a later visit to the store, although
        // this press led nowhere.
        EXPECT_FALSE(ModesSelection::instance->isCharacterUnlock || ModesSelection::instance->isCarUnlock);
        std::vector<std::string> said;
        for (const auto& line : platform::log_lines_since(log)) {
            // Anything logged above information level fails the case, whatever its text. The
            // phrase searched for next picks out the explanation, which must appear exactly once.
            EXPECT_EQ(line.level, platform::LogLevel::info) << line.text;
            if (line.text.find("scene (build index") != std::string::npos) said.push_back(line.text);
        }
        EXPECT_EQ(said.size(), 1u) << "one information line says why";
    }
}

}  // namespace
