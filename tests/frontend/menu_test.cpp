/*
 * Drives the start-up, main menu, level selection and store screens as a player would, by pressing
 * buttons and Escape and stepping frames, and checks what ends up in the settings, the mode flags
 * and the visible panels. Each test has its own engine with settings in memory; values that decide
 * how a screen starts are stored before it is loaded. Time is counted in frames of a sixtieth of a
 * second, so waits are exact, while some scene changes that load in the background are polled for.
 * ModesSelection carries the chosen mode from one screen to the next.
 */
#include "tests/frontend/fixture.hpp"

#include "frontend/LevelSelection.hpp"
#include "frontend/MainMenu.hpp"
#include "frontend/MainMenu_Manager.hpp"
#include "frontend/ModeButtons.hpp"
#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// True when a line written since the cursor has exactly this level and contains the piece; a match
// at another level does not count.
bool logged(platform::LogCursor& cursor, const std::string& piece, platform::LogLevel level) {
    for (const auto& line : platform::log_lines_since(cursor))
        if (line.level == level && line.text.find(piece) != std::string::npos) return true;
    return false;
}

TEST(Policy, ShowsUntilAcceptedThenGoesOnToTheMainMenu) {
    struct Case {
        bool accepted_before;
        bool panel_shown;
    };
    for (Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.accepted_before ? "accepted before" : "first start");
        test::FrontEnd fe;
        // Stored before the load: the scene picks between the policy panel and the loading bar as
        // it starts.
        if (c.accepted_before) fe.settings().set_int(Keys::PrivacyPolicy, 1);
        fe.load("startup");
        EXPECT_EQ(fe.active("Canvas/PolicyPanel"), c.panel_shown);
        EXPECT_EQ(fe.active("Canvas/LoadingBar"), !c.panel_shown);
        if (c.panel_shown) {
            // Six seconds is longer than the whole five second start-up, so still being here shows
            // that the countdown has not begun before Accept.
            fe.seconds(6);
            EXPECT_EQ(fe.scene(), "startup") << "waits for the player";
            fe.press("Canvas/PolicyPanel/Accept");
            EXPECT_EQ(fe.settings().get_int(Keys::PrivacyPolicy, 0), 1);
            EXPECT_FALSE(fe.active("Canvas/PolicyPanel"));
        }
        // seconds() runs int(4.9 * 60) + 1 = 295 frames, under the 300 that make 5 s; the 13 more
        // below bring it to 308 and the scene changes.
        fe.seconds(4.9f);
        EXPECT_EQ(fe.scene(), "startup") << "3 s, the banner, 2 s";
        fe.seconds(0.2f);
        EXPECT_EQ(fe.scene(), "mainmenu");
    }
}

TEST(Policy, PolicyPageAndStorePageAreSettings) {
    test::FrontEnd fe;
    fe.load("startup");
    fe.press("Canvas/PolicyPanel/Read");
    fe.settings().set_string("Kerbside.PrivacyPolicyUrl", "https://example.net/p");
    fe.press("Canvas/PolicyPanel/Read");
    fe.press("Canvas/PolicyPanel/Accept");
    fe.seconds(5.2f);
    ASSERT_EQ(fe.scene(), "mainmenu");
    fe.settings().set_string("Kerbside.StorePagePrefix", "https://example.net/app?id=");
    fe.press("Canvas/Rate");
    auto* app = fe.engine.module<platform::Application>();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->opened_urls(), (std::vector<std::string>{"https://kerbside.example.org/privacy-policy", "https://example.net/p",
                                                            "https://example.net/app?id=com.kerbside.game"}));
}

TEST(MainMenu, FirstStartGrantsTheCoinsOnceAndClearsTheModes) {
    test::FrontEnd fe;
    fe.services();
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCarUnlock = true;
    fe.load("mainmenu");
    EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, 0), 350);
    EXPECT_EQ(fe.component<platform::Text>("Canvas/Coins/Value").text, "350");
    EXPECT_FALSE(ModesSelection::instance->isCityMode);
    EXPECT_FALSE(ModesSelection::instance->isCarUnlock);

    fe.settings().set_int(Keys::TotalCoinsEarned, 0);
    fe.load("mainmenu");
    // The default of -1 tells a stored 0 from a missing value, and a balance of 0 alone does not
    // bring the grant back.
    EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, -1), 0) << "a second start grants nothing";
    EXPECT_EQ(fe.component<platform::Text>("Canvas/Coins/Value").text, "0");
}

TEST(MainMenu, ModeLocksFollowTheUnlockedLevels) {
    struct Case {
        int city, parking;
        bool parking_open, mini_game_open;
    };
    // The pairs sit on either side of each limit: parking opens between 2 and 3 unlocked city
    // levels, the mini game between 1 and 2 parking levels. Negative counts act as none unlocked,
    // counts far above the limits as open.
    for (Case c : {Case{0, 0, false, false}, Case{2, 1, false, false}, Case{3, 1, true, false}, Case{3, 2, true, true},
                   Case{-4, -1, false, false}, Case{40, 9, true, true}}) {
        SCOPED_TRACE(testing::Message() << "city " << c.city << ", parking " << c.parking);
        test::FrontEnd fe;
        fe.settings().set_int(Keys::TotalLevelsUnlocked, c.city);
        fe.settings().set_int(Keys::TotalLevelsUnlockedParking, c.parking);
        fe.load("mainmenu");
        EXPECT_EQ(fe.active("Canvas/MainMenu/ParkingMode/Lock"), !c.parking_open);
        EXPECT_EQ(fe.active("Canvas/MainMenu/MiniGame/Lock"), !c.mini_game_open);

        fe.press("Canvas/MainMenu/ParkingMode");
        EXPECT_EQ(ModesSelection::instance->isParkingMode, c.parking_open);
        EXPECT_EQ(fe.active("Canvas/ParkingModes"), c.parking_open);
        EXPECT_EQ(fe.active("Canvas/UnlockLevelsMessage"), !c.parking_open);

        // Taken before the press, so that only what the press and the wait after it write to the
        // log is searched.
        platform::LogCursor cursor = platform::log_cursor_now();
        fe.press("Canvas/MainMenu/MiniGame");
        EXPECT_EQ(fe.active("Canvas/UnlockOneTouchMessage"), !c.mini_game_open);
        EXPECT_EQ(fe.active("Canvas/LoadingPanel"), c.mini_game_open);
        fe.seconds(4.1f);
        // An open mini game loads after the loading panel; a locked one leaves the player here.
        EXPECT_EQ(fe.scene(), c.mini_game_open ? "minigame" : "mainmenu");
        // Once the mini game has replaced the menu the checks below no longer apply, and active()
        // fails the test on a path it cannot find.
        if (c.mini_game_open) continue;
        EXPECT_FALSE(fe.active("Canvas/UnlockOneTouchMessage")) << "the message lifts after 4 s";
        EXPECT_FALSE(fe.active("Canvas/UnlockLevelsMessage"));
        EXPECT_FALSE(fe.active("Canvas/LoadingPanel"));
        EXPECT_FALSE(logged(cursor, "staying on mainmenu", platform::LogLevel::info));
    }
}

TEST(MainMenu, SoundButtonMutesThenRestores) {
    test::FrontEnd fe;
    fe.load("mainmenu");
    auto* audio = fe.engine.module<platform::AudioSystem>();
    ASSERT_TRUE(audio);
    auto& icon = fe.component<platform::UiImage>("Canvas/Sound/Icon");
    fe.press("Canvas/Sound");
    EXPECT_FLOAT_EQ(audio->listener_volume(), 0);
    EXPECT_EQ(icon.sprite, "ring");
    EXPECT_EQ(fe.component<platform::Text>("Canvas/Sound/Label").text, "SOUND OFF");
    fe.press("Canvas/Sound");
    EXPECT_FLOAT_EQ(audio->listener_volume(), 1);
    EXPECT_EQ(icon.sprite, "circle");
}

// Opens the level selection in a mode with the stored unlock count.
void open_levels(test::FrontEnd& fe, bool city, int unlocked) {
    // services() has to come first, since it brings the ModesSelection whose flag is set next, and
    // the load last, as the screen takes up the mode and the count when it opens.
    fe.services();
    ModesSelection* m = ModesSelection::instance.get();
    ASSERT_TRUE(m);
    (city ? m->isCityMode : m->isParkingMode) = true;
    fe.settings().set_int(city ? Keys::TotalLevelsUnlocked : Keys::TotalLevelsUnlockedParking, unlocked);
    fe.load("levelselection");
}

TEST(LevelSelection, HasOneButtonPerGameplayLevel) {
    test::FrontEnd fe;
    fe.services();
    fe.load("gameplay");
    auto* g = GameplayScript_Handler::gsh.get();
    ASSERT_TRUE(g);
    // Copied out now, so that nothing below reads the handler after the gameplay scene has been
    // replaced.
    std::size_t city = g->Levels.size(), parking = g->ParkingLevels.size();
    ASSERT_GT(city, 0u);
    fe.load("levelselection");
    EXPECT_EQ(fe.find("Canvas/Levels/CityLevels")->child_count(), city);
    EXPECT_EQ(fe.find("Canvas/Levels/ParkingLevels")->child_count(), parking);
}

// The stored number is the index of the highest open level, so 2 opens levels 0, 1 and 2, three in
// all. A negative number still leaves level 0 open, and one past the end, such as 17, opens the
// whole list.
TEST(LevelSelection, OpensExactlyLevelsZeroToTheUnlockedOne) {
    struct Case {
        bool city;
        int unlocked;
        int open;  // levels 0..open-1 open, the rest locked; -1: every level
    };
    for (Case c : {Case{true, 0, 1}, Case{true, 2, 3}, Case{true, 3, 4}, Case{true, 17, -1}, Case{true, -2, 1}, Case{false, 0, 1},
                   Case{false, 2, 3}, Case{false, 9, -1}}) {
        SCOPED_TRACE(testing::Message() << (c.city ? "city " : "parking ") << c.unlocked);
        test::FrontEnd fe;
        open_levels(fe, c.city, c.unlocked);
        auto& ls = fe.component<LevelSelection>("LevelSelection");
        ASSERT_FALSE(ls.Levels.empty());
        int open = c.open < 0 ? static_cast<int>(ls.Levels.size()) : c.open;
        for (int i = 0; i < static_cast<int>(ls.Levels.size()); ++i) EXPECT_EQ(ls.is_locked(i), i >= open) << "level " << i;
        EXPECT_EQ(fe.component<platform::Text>("Canvas/Title").text, c.city ? "CITY LEVELS" : "PARKING LEVELS");
    }
}

TEST(LevelSelection, WithoutACityOrParkingModeEveryLevelStaysLocked) {
    test::FrontEnd fe;
    fe.services();
    ModesSelection::instance->isFreeMode = true;
    // A count of 3 would open levels 0 to 3 in city mode; with only the free mode set it must have
    // no effect.
    fe.settings().set_int(Keys::TotalLevelsUnlocked, 3);
    fe.load("levelselection");
    auto& ls = fe.component<LevelSelection>("LevelSelection");
    for (int i = 0; i < static_cast<int>(ls.Levels.size()); ++i) EXPECT_TRUE(ls.is_locked(i));
}

TEST(LevelSelection, ALockedLevelDoesNothingAnOpenOneIsStoredAndTheStoreLoads) {
    test::FrontEnd fe;
    open_levels(fe, true, 1);
    fe.settings().set_int(Keys::SelectedLevel, 0);
    fe.press("Canvas/Levels/CityLevels/Level2");
    fe.seconds(4);
    EXPECT_EQ(fe.scene(), "levelselection");
    EXPECT_TRUE(fe.active("Canvas/Levels"));
    EXPECT_EQ(fe.settings().get_int(Keys::SelectedLevel, -1), 0);

    fe.press("Canvas/Levels/CityLevels/Level1");
    EXPECT_EQ(fe.settings().get_int(Keys::SelectedLevel, -1), 1);
    EXPECT_TRUE(fe.active("Canvas/LoadingPanel"));
    EXPECT_FALSE(fe.active("Canvas/Levels"));
    fe.seconds(1.75f);
    // Half the wait is three eighths of the bar; the store's files parsed meanwhile add up to a quarter.
    float half_way = fe.component<platform::UiImage>("Canvas/LoadingPanel/Bar/Fill").fill_amount;
    // Half of the 3.5 s wait gives 3/8 = 0.375, and the parsed files add at most 0.25, making
    // 0.625; the limits leave a little room on both sides.
    EXPECT_GE(half_way, 0.37f) << "the bar fills over the wait";
    EXPECT_LE(half_way, 0.63f) << "and is not full before the wait is over";
    // 100 frames on top of the 106 before make 206, just short of the 210 in 3.5 s, so the level
    // selection is still up.
    fe.seconds(1.65f);
    EXPECT_EQ(fe.scene(), "levelselection");
    // The store loads in the background, in real time: give it up to 10 s of frames.
    for (int i = 0; i < 600 && fe.scene() != "store"; ++i) fe.frames(1);
    EXPECT_EQ(fe.scene(), "store");
}

TEST(LevelLoader, ShowsTheStoredEntryOrTheNearestOne) {
    struct Case {
        int level_id;
        int shown;
    };
    // Ids outside the list are drawn to its nearest end: with five entries, 9 shows the last, 4,
    // and -3 the first, 0.
    for (Case c : {Case{0, 0}, Case{2, 2}, Case{4, 4}, Case{9, 4}, Case{-3, 0}}) {
        SCOPED_TRACE(c.level_id);
        test::FrontEnd fe;
        fe.settings().set_int(Keys::LevelID, c.level_id);
        std::string objects;
        // Doubled braces come out single in fmt, so i = 0 adds {"name": "L0", "id": "l0"} and a
        // comma. The comma after the last one is needed, as the Loader object follows it.
        for (int i = 0; i < 5; ++i) objects += fmt::format(R"({{"name": "L{}", "id": "l{}"}},)", i, i);
        ASSERT_FALSE(fe.engine.add_scene_text(
            R"({"objects": [)" + objects +
                R"({"name": "Loader", "components": [{"type": "LevelLoader", "fields": {"Levels": [{"id": "l0"}, {"id": "l1"}, {"id": "l2"}, {"id": "l3"}, {"id": "l4"}]}}]}]})",
            "levels.json"));
        fe.frames(1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(fe.active("L" + std::to_string(i)), i == c.shown) << i;
    }
}

TEST(MainMenu, RewardedVideoPaysFiftyCoinsOnceItIsWatched) {
    test::FrontEnd fe;
    fe.load("mainmenu");
    RewardedAdController* ads = RewardedAdController::instance.get();
    ASSERT_TRUE(ads);
    // This listener stands for one left by another screen; pressing FreeCoins must throw it out,
    // or the reward below would run it and fail the test.
    ads->OnRewardedGiven.push_back([] { ADD_FAILURE() << "a listener of an earlier screen ran"; });
    fe.press("Canvas/FreeCoins");
    ASSERT_EQ(ads->OnRewardedGiven.size(), 1u) << "the menu's own listener replaces the others";
    EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, 0), 350) << "nothing is paid before the video";
    // Plays the part of a video watched to its end: the menu's listener adds 50 to the 350 granted
    // at first start.
    ads->give_reward();
    EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, 0), 400);
    EXPECT_EQ(fe.component<platform::Text>("Canvas/Coins/Value").text, "350") << "the texts wait for their next refresh";
}

TEST(LevelSelection, BackReturnsToAMenuThatForgetsTheMode) {
    test::FrontEnd fe;
    open_levels(fe, true, 0);
    fe.press("Canvas/Back");
    // Going back loads in the background, so frames are run until the menu appears, 600 of them or
    // 10 s at most.
    for (int i = 0; i < 600 && fe.scene() != "mainmenu"; ++i) fe.frames(1);
    ASSERT_EQ(fe.scene(), "mainmenu");
    fe.frames(1);
    EXPECT_FALSE(ModesSelection::instance->isCityMode);
}

// Holds Escape for one frame and lets go for one, so that a second call counts as a new press. The
// store case below needs this to close the dialog first and leave the car panel next.
void press_escape(test::FrontEnd& fe) {
    auto* input = fe.engine.module<platform::Input>();
    ASSERT_TRUE(input);
    input->script_key(platform::Key::Escape, true);
    fe.frames(1);
    input->script_key(platform::Key::Escape, false);
    fe.frames(1);
}

TEST(Menus, EscapeClosesTheDialogOnTopOrGoesBack) {
    struct Case {
        const char* name;
        std::function<void(test::FrontEnd&)> open;
        std::function<void(test::FrontEnd&)> check;
    };
    std::vector<Case> cases = {
        {"settings dialog", [](test::FrontEnd& fe) { fe.load("mainmenu"); fe.press("Canvas/Settings"); },
         [](test::FrontEnd& fe) { EXPECT_FALSE(fe.active("Canvas/SettingsDialog")); }},
        {"city day or night", [](test::FrontEnd& fe) { fe.load("mainmenu"); fe.press("Canvas/MainMenu/CityMode"); },
         [](test::FrontEnd& fe) {
             EXPECT_FALSE(fe.active("Canvas/CityModes"));
             EXPECT_FALSE(ModesSelection::instance->isCityMode);
         }},
        {"level selection", [](test::FrontEnd& fe) { open_levels(fe, true, 0); },
         [](test::FrontEnd& fe) {
             for (int i = 0; i < 600 && fe.scene() != "mainmenu"; ++i) fe.frames(1);
             EXPECT_EQ(fe.scene(), "mainmenu");
         }},
        {"not enough coins", [](test::FrontEnd& fe) { fe.services(); fe.load("store"); fe.press("Canvas/CarPanel/Right"); fe.press("Canvas/CarPanel/Buy"); },
         [](test::FrontEnd& fe) {
             EXPECT_FALSE(fe.active("Canvas/CarPanel/NotEnoughCoins"));
             EXPECT_FALSE(fe.active("Canvas/LoadingPanel")) << "only the dialog closes";
             press_escape(fe);
             EXPECT_TRUE(fe.active("Canvas/LoadingPanel")) << "then the car panel goes back";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrontEnd fe;
        c.open(fe);
        press_escape(fe);
        c.check(fe);
    }
}

TEST(SettingsLoader, PlaysTheAmbientSoundOnlyForThree) {
    // 2 and 4 are the neighbours of 3, so neither a lower nor an upper limit would pass in place
    // of the exact match.
    for (int stored : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(stored);
        test::FrontEnd fe;
        fe.settings().set_int(Keys::AmbientSound, stored);
        fe.load("mainmenu");
        EXPECT_EQ(fe.component<platform::AudioSource>("Ambient").is_playing(), stored == 3);
    }
}

TEST(MainMenu, LoadLevelLoadsByNameAndStaysWhenTheSceneIsMissing) {
    struct Case {
        const char* name;
        const char* scene_after;
    };
    for (Case c : {Case{"levelselection", "levelselection"}, Case{"Garage", "startup"}}) {
        SCOPED_TRACE(c.name);
        test::FrontEnd fe;
        fe.load("startup");
        // Adds the menu's objects to the running startup scene. That scene stays put by itself,
        // since the policy has not been accepted, so a change of scene can only come from
        // LoadLevel. The Loading field finds its panel by id.
        ASSERT_FALSE(fe.engine.add_scene_text(
            R"({"objects": [{"name": "Loading", "id": "loading", "active": false},
                            {"name": "Menu", "components": [{"type": "MainMenu", "fields": {"Loading": {"id": "loading"}}}]}]})",
            "menu.json"));
        fe.component<MainMenu>("Menu").LoadLevel(c.name);
        fe.frames(1);
        EXPECT_EQ(fe.scene(), c.scene_after);
        if (fe.scene() == "startup") {
            EXPECT_FALSE(fe.active("Loading")) << "no loading panel over a screen that stays";
        }
    }
}

TEST(MainMenu, ModeButtonsChangeNothingWhileASceneLoads) {
    test::FrontEnd fe;
    fe.load("mainmenu");
    fe.press("Canvas/MainMenu/CityMode");
    fe.press("Canvas/CityModes/Box/Day");
    // press() still demands that the button accepts the click; it is the handler that must leave
    // the modes alone, because Day has already started a load.
    fe.press("Canvas/MainMenu/FreeMode");
    fe.seconds(3.6f);
    EXPECT_EQ(fe.scene(), "levelselection");
    EXPECT_TRUE(ModesSelection::instance->isCityDayMode);
    EXPECT_FALSE(ModesSelection::instance->isFreeMode) << "the second tap came while the first one loaded";
}

}  // namespace
