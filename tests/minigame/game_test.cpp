// The zigzag game in its real scene: the start tap, the heading swing, leaving the road, the
// score with its speed-ups, and what a run's end writes to the settings store.
#include "tests/frontend/fixture.hpp"

#include "minigame/SceneParts.hpp"
#include "minigame/Types.hpp"
#include "minigame/ZIRBlock.hpp"
#include "minigame/ZIRGameController.hpp"
#include "minigame/ZIRPlayer.hpp"
#include "platform/input/input.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using Zigzag::ZIRGameController;
using Zigzag::ZIRPlayer;

// Each fixture holds a scene with a run already under way. The tap sits in a void method because a
// fatal gtest assertion returns from the function it stands in and does not compile in a
// constructor. A failure there ends start() alone; the test body still runs.
struct MiniGame : test::FrontEnd {
    MiniGame() {
        load("minigame");
        start();
    }
    void start() {
        platform::SceneObject* area = find("MenuCanvas/StartArea");
        ASSERT_TRUE(area);
        area->get_component<platform::Button>()->press_down();
        frames(1);
    }
    // Looked up anew at each call, so no reference has to outlive a restart of the scene.
    ZIRGameController& controller() { return component<ZIRGameController>("Game/GameController"); }
    platform::SceneObject* car() { return controller().current_player_object(); }
};

TEST(ZigzagGame, EachTapSwingsTheCarBetweenItsTwoHeadings) {
    MiniGame g;
    ASSERT_TRUE(g.car());
    EXPECT_FALSE(g.active("MenuCanvas"));
    EXPECT_TRUE(g.active("GameCanvas"));
    // The car starts at heading 0, so the three taps give 90, 0 and 90. After one frame both the
    // stored heading and the object's own rotation must show it.
    for (float heading : {90.0f, 0.0f, 90.0f}) {
        g.controller().TurnPlayer();
        g.frames(1);
        EXPECT_FLOAT_EQ(g.car()->get_component<ZIRPlayer>()->turnDirection, heading);
        EXPECT_NEAR(Zigzag::delta_angle(g.car()->euler_angles().y, heading), 0, 0.01);
    }
}

TEST(ZigzagGame, TheTapIsReadInTheFrameItHappens) {
    // Space is read in the frame callback, so a press of one frame is never lost between steps.
    MiniGame g;
    auto* input = g.engine.module<platform::Input>();
    ASSERT_TRUE(input && g.car());
    // The key is down for exactly one frame and no other follows its release, so both checks below
    // see what that single frame did.
    input->script_key(platform::Key::Space, true);
    g.frames(1);
    input->script_key(platform::Key::Space, false);
    EXPECT_FLOAT_EQ(g.car()->get_component<ZIRPlayer>()->turnDirection, 90);
    EXPECT_NEAR(Zigzag::delta_angle(g.car()->euler_angles().y, 90), 0, 0.01);
}

TEST(ZigzagGame, LeavingTheRoadEndsTheRunAndPaysTheScoreIntoTheMoney) {
    MiniGame g;
    // Written after the run has begun, so the final 70 (40 + 30) shows that the score is added to
    // the balance then in the store, not to one remembered from the load.
    g.settings().set_int(Keys::Money, 40);
    g.controller().ChangeScore(30);
    // No tap: the car runs straight on past the first corner and off the road.
    g.seconds(2.5f);
    // These two checks bracket the fall: the car is gone, so it fell before 2.5 s, and the
    // two-second wait is still going, so it fell later than 0.5 s into the run.
    EXPECT_FALSE(g.car());
    EXPECT_FALSE(g.controller().isGameOver);  // the game-over screen waits two seconds
    g.seconds(2.2f);
    EXPECT_TRUE(g.controller().isGameOver);
    EXPECT_TRUE(g.active("GameOverCanvas"));
    EXPECT_EQ(g.settings().get_int(Keys::Money, 0), 70);
    EXPECT_EQ(g.component<platform::Text>("GameOverCanvas/Base/Panel_PopUpWindow/Panel_Content/TextScore").text, "SCORE 30");
    EXPECT_FALSE(g.find("GameCanvas"));  // removed with the pause panel
}

TEST(ZigzagGame, EveryFiveHundredPointsSpeedsTheGameUpOnce) {
    struct Case {
        std::vector<int> touches;
        float speed;
        int counted;
    };
    // The speed rises by 0.1 when the count reaches 500, and increaseCount keeps the rest. 400
    // falls short, 400 + 100 reaches it exactly and leaves 0, and 600 in one touch leaves 100.
    // Three touches of 500 give 1.3, so the count can fill again after going back to 0.
    for (const Case& c : {Case{{400}, 1.0f, 400}, Case{{400, 100}, 1.1f, 0}, Case{{600}, 1.1f, 100},
                          Case{{500, 500, 500}, 1.3f, 0}}) {
        MiniGame g;
        std::string before = g.component<platform::Text>("GameCanvas/Message/Base/Text").text;
        // Emptied first, so any text found afterwards was written by the scoring and not by the
        // scene.
        g.component<platform::Text>("GameCanvas/Message/Base/Text").set_text("");
        for (int points : c.touches) g.controller().ChangeScore(points);
        EXPECT_NEAR(g.controller().gameSpeed, c.speed, 1e-5);
        // A speed-up acts through the engine's time scale, which must match gameSpeed as soon as
        // ChangeScore() returns, since no frame runs in between.
        EXPECT_NEAR(g.engine.time_scale(), c.speed, 1e-5);
        EXPECT_EQ(g.controller().increaseCount, c.counted);
        EXPECT_EQ(g.component<platform::Text>("GameCanvas/Message/Base/Text").text.empty(), c.speed == 1.0f);
        (void)before;
    }
}

TEST(ZigzagGame, TheHighScoreIsWrittenOnlyWhenBeaten) {
    struct Case {
        int stored, score, kept;
    };
    for (Case c : {Case{100, 150, 150}, Case{100, 100, 100}, Case{100, 40, 100}, Case{0, 0, 0}}) {
        MiniGame g;
        std::string key = Keys::HighScore("minigame");
        g.settings().set_int(key, c.stored);
        // The controller has been running since the fixture was made, so its own copy is set along
        // with the store to keep the two in agreement.
        g.controller().highScore = c.stored;
        g.controller().ChangeScore(c.score);
        g.car()->send_message("Die", 0);
        g.seconds(2.2f);
        ASSERT_TRUE(g.controller().isGameOver);
        EXPECT_EQ(g.settings().get_int(key, -1), c.kept) << c.score;
        EXPECT_EQ(g.component<platform::Text>("GameOverCanvas/Base/Panel_PopUpWindow/Panel_Content/TextHighScore").text,
                  "HIGH SCORE " + std::to_string(c.kept));
    }
}

TEST(ZigzagGame, StoredValuesOutOfRangeReadAsTheNearestValidOne) {
    struct Case {
        int stored_car, car;
    };
    for (Case c : {Case{-3, 0}, Case{2, 2}, Case{99, 2}}) {
        // A bare FrontEnd, because MiniGame loads the scene in its constructor and leaves no
        // moment to fill the store before that.
        test::FrontEnd fe;
        fe.settings().set_int(Keys::CurrentPlayer, c.stored_car);
        fe.settings().set_int(Keys::Money, -500);
        fe.load("minigame");
        fe.find("MenuCanvas/StartArea")->get_component<platform::Button>()->press_down();
        fe.frames(1);
        auto& gc = fe.component<ZIRGameController>("Game/GameController");
        EXPECT_EQ(gc.currentPlayer, c.car);
        ASSERT_TRUE(gc.current_player_object());
        EXPECT_TRUE(gc.current_player_object()->active_in_hierarchy());
        gc.ChangeScore(20);
        gc.current_player_object()->send_message("Die", 0);
        fe.seconds(2.2f);
        EXPECT_EQ(fe.settings().get_int(Keys::Money, 0), 20) << "a negative balance counts as none";
    }
}

TEST(ZigzagGame, PauseStopsTimeAndRestartingFromThePauseRunsAgain) {
    MiniGame g;
    g.controller().Pause();
    EXPECT_EQ(g.engine.time_scale(), 0);
    EXPECT_TRUE(g.active("PauseCanvas"));
    platform::Vec3 before = g.car()->position();
    // Frames go on during a pause but carry no game time at a time scale of 0, so the position
    // must stay equal, not merely close.
    g.frames(10);
    EXPECT_EQ(g.car()->position(), before);
    g.controller().Restart();
    g.frames(1);
    g.start();
    EXPECT_EQ(g.engine.time_scale(), 1) << "a restart from the pause must not leave the new run frozen";
}

TEST(ZigzagScenery, EachVisitShowsTheNextVariant) {
    test::FrontEnd fe;
    for (const char* expected : {"Ground/Day", "Ground/Dusk", "Ground/Night", "Ground/Day"}) {
        fe.load("minigame");
        EXPECT_TRUE(fe.active(expected)) << expected;
    }
    // A plain remainder would give 7 % 3 = 1, the second variant; an index out of range goes back
    // to the first instead.
    fe.settings().set_int(Keys::TimesOfDay, 7);
    fe.load("minigame");
    EXPECT_TRUE(fe.active("Ground/Day")) << "an index beyond the variants starts the round again";
}

TEST(ZigzagSound, TheToggleHalvesTheButtonAndIsRemembered) {
    test::FrontEnd fe;
    fe.load("minigame");
    auto& toggle = fe.component<ZigZag::ZIRToggleSound>("MenuCanvas/Buttons/Sound");
    EXPECT_EQ(toggle.currentState, 1);
    fe.press("MenuCanvas/Buttons/Sound");
    EXPECT_EQ(fe.settings().get_float(Keys::SoundVolume, -1), 0);
    EXPECT_FLOAT_EQ(fe.component<platform::UiImage>("MenuCanvas/Buttons/Sound").color.a, 0.5f);
    fe.load("minigame");
    EXPECT_EQ(fe.component<ZigZag::ZIRToggleSound>("MenuCanvas/Buttons/Sound").currentState, 0);
    fe.press("MenuCanvas/Buttons/Sound");
    EXPECT_EQ(fe.settings().get_float(Keys::SoundVolume, -1), 1);
    EXPECT_FLOAT_EQ(fe.component<platform::UiImage>("MenuCanvas/Buttons/Sound").color.a, 1);
}

TEST(ZigzagMusic, ARestartKeepsTheFirstMusicAndLeavingTheGameEndsIt) {
    test::FrontEnd fe;
    fe.load("minigame");
    platform::SceneObject* first = fe.engine.find_with_tag("Music");
    ASSERT_TRUE(first);
    fe.load("minigame");
    fe.frames(1);
    EXPECT_EQ(fe.engine.find_all_with_tag("Music").size(), 1u);
    // The count alone would also pass if a new object had replaced the old one; the same address
    // shows that the first survived the load.
    EXPECT_EQ(fe.engine.find_with_tag("Music"), first);
    fe.load("mainmenu");
    fe.frames(1);
    EXPECT_TRUE(fe.engine.find_all_with_tag("Music").empty());
}

TEST(ZigzagExits, TheExitsGoWhereTheSceneTableSays) {
    struct Case {
        const char* button;
        const char* scene;
    };
    for (Case c : {Case{"MenuCanvas/Buttons/Exit", "levelselection"}, Case{"GameOver", "MainMenu"}}) {
        test::FrontEnd fe;
        fe.load("minigame");
        // "GameOver" is no path but a mark for the longer way, where the run has to end before the
        // menu button is pressed. The std::string makes this a comparison of text instead of
        // pointers.
        if (std::string(c.button) == "GameOver") {
            fe.find("MenuCanvas/StartArea")->get_component<platform::Button>()->press_down();
            fe.frames(1);
            fe.component<ZIRGameController>("Game/GameController").current_player_object()->send_message("Die", 0);
            fe.seconds(2.2f);
            fe.press("GameOverCanvas/Base/Panel_PopUpWindow/Menu");
        } else {
            fe.press(c.button);
        }
        fe.frames(2);
        EXPECT_EQ(fe.scene(), c.scene);
    }
}

}  // namespace

namespace {

// Taps as a careful player would: when the car reaches the middle of the next corner.
struct Autopilot {
    // Index of the first corner not yet taken; it grows with each tap, so no corner is used twice.
    std::size_t next = 0;
    std::vector<std::int64_t> taps;  // frame of each tap

    void step(test::FrontEnd& fe, ZIRGameController& gc) {
        platform::SceneObject* car = gc.current_player_object();
        const auto& corners = gc.corner_positions();
        if (!car || next >= corners.size()) return;
        platform::Vec3 p = car->position(), c = corners[next];
        // Heading 0 runs along +z and 90 along +x, which decides the coordinate to compare. With a
        // corner at (0, 0, 2) and heading 0, the tap falls in the first step that finds p.z at 2
        // or more.
        bool along_z = std::fabs(Zigzag::delta_angle(car->euler_angles().y, 0)) < 1;
        if (along_z ? p.z >= c.z : p.x >= c.x) {
            gc.TurnPlayer();
            taps.push_back(fe.engine.time().frame_count);
            ++next;
        }
    }
};

TEST(ZigzagGame, ACarefulPlayerKeepsGoingThroughTheSpeedUps) {
    MiniGame g;
    Autopilot pilot;
    int frames = 0;
    // A minute of real time at 60 frames a second.
    for (; frames < 3600 && g.car(); ++frames) {
        pilot.step(g, g.controller());
        g.frames(1);
    }
    EXPECT_TRUE(g.car()) << "off the road after " << frames << " frames, score " << g.controller().score;
    // A speed of 1.2 takes two speed-ups, so the pilot must have collected at least 1000 points.
    EXPECT_GE(g.controller().gameSpeed, 1.2f) << "score " << g.controller().score;
    EXPECT_GT(pilot.taps.size(), 20u);
    if (std::getenv("KERBSIDE_PRINT_TAPS"))
        for (auto f : pilot.taps) std::printf("tap %lld\n", static_cast<long long>(f));
    if (std::getenv("KERBSIDE_PRINT_TAPS")) std::printf("score %d speed %.2f\n", g.controller().score, g.controller().gameSpeed);
}

}  // namespace

namespace {

TEST(ZigzagGame, VictoryComesOnlyWithAScoreToWin) {
    struct Case {
        int to_win, points;
        bool won;
    };
    // A scoreToWin of 0 turns victory off, even at 5000 points; 90 of 100 is not enough and
    // exactly 100 is.
    for (Case c : {Case{0, 5000, false}, Case{100, 90, false}, Case{100, 100, true}}) {
        MiniGame g;
        g.settings().set_int(Keys::Money, 0);
        g.controller().scoreToWin = c.to_win;
        g.controller().ChangeScore(c.points);
        // No frame has run since ChangeScore(), so a win takes effect and pays out inside that
        // call, without the wait that follows a lost run.
        EXPECT_EQ(g.controller().isGameOver, c.won);
        EXPECT_EQ(g.active("VictoryCanvas"), c.won);
        EXPECT_EQ(g.settings().get_int(Keys::Money, 0), c.won ? c.points : 0);
        if (c.won) {
            EXPECT_TRUE(g.car()->get_component<ZIRPlayer>()->isVictorious);
            EXPECT_EQ(g.component<platform::Text>("VictoryCanvas/Base/TextScore").text, "SCORE " + std::to_string(c.points));
        }
    }
}

TEST(ZigzagBlock, ARemovableBlockGoesOnItsLastTouchAndOnlyThePlayerTouches) {
    struct Case {
        int remove_after;
        int touches;
        bool gone;
    };
    for (Case c : {Case{2, 1, false}, Case{2, 2, true}, Case{0, 5, false}, Case{1, 1, true}}) {
        MiniGame g;
        auto& o = g.engine.create_object("Block");
        auto& f = o.add_component<Zigzag::Types::TouchFunction>();
        f.functionParameter = 10;
        auto& block = o.add_component<Zigzag::ZIRBlock>();
        block.touchFunctions = {platform::Ref<Zigzag::Types::TouchFunction>(&f)};
        block.removeAfterTouches = c.remove_after;
        g.frames(1);
        // This touch must not count towards removal either: in the first case it would make the
        // next touch the second and remove the block.
        block.Touch("Untagged");
        EXPECT_EQ(g.controller().score, 0) << "only the player's touch counts";
        for (int k = 0; k < c.touches; ++k) block.Touch("Player");
        EXPECT_EQ(g.controller().score, 10 * c.touches);
        // Read without another frame, so the last Touch() itself must mark the block as removed.
        EXPECT_EQ(o.is_removed(), c.gone) << c.remove_after << " after " << c.touches;
    }
}

TEST(ZigzagLoadLevel, LoadingFromThePausedGameSetsTimeGoingBeforeTheDelayedLoad) {
    MiniGame g;
    g.controller().Pause();
    auto& loader = g.engine.create_object("Loader").add_component<ZigZag::ZIRLoadLevel>();
    loader.levelName = "mainmenu";
    loader.loadDelay = 0.5f;
    g.frames(1);
    loader.LoadLevel();
    // Time has to run again at once, since a delay counted in game time would never pass at a time
    // scale of 0.
    EXPECT_EQ(g.engine.time_scale(), 1);
    EXPECT_EQ(g.scene(), "minigame");
    g.seconds(0.6f);
    EXPECT_EQ(g.scene(), "mainmenu");
}

}  // namespace
