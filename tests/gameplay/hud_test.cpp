/*
 * Checks the clock, speed and coin texts and the pause and settings panels of the driving screen.
 * The formatter tests feed tables of values to static functions, and the clock-rate test steps a
 * single timer built from JSON. The HUD tests get the shipped gameplay scene afresh from the
 * fixture, whose helpers send keys and touches through the input module and then step frames so
 * that the scene can react. That scene opens with the objective dialog up, so a test has to close
 * it before it can use the pause button or the dashboard.
 */
#include "tests/gameplay/gameplay_scene.hpp"

#include "gameplay/CarsSetting.hpp"
#include "gameplay/DrivingReadout.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/TimerScript.hpp"
#include "platform/input/input.hpp"
#include "platform/ui/ui.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(LevelClock, NeverShowsSixtySecondsAndCountsWholeSecondsUp) {
    struct Case {
        float seconds;
        const char* shown;
    };
    // Part seconds round up before the split into minutes and seconds: 119.6 counts as 120 and
    // shows 02:00, where rounding after the split could give 01:60. Negative times and NaN read as
    // zero.
    for (auto [seconds, shown] : {Case{125, "02:05"}, Case{124.2f, "02:05"}, Case{119.6f, "02:00"}, Case{60.4f, "01:01"},
                                  Case{60.0f, "01:00"}, Case{59.5f, "01:00"}, Case{59.0f, "00:59"}, Case{9.99f, "00:10"},
                                  Case{0.2f, "00:01"}, Case{0, "00:00"}, Case{-3, "00:00"}, Case{1200, "20:00"},
                                  Case{std::numeric_limits<float>::quiet_NaN(), "00:00"}}) {
        EXPECT_EQ(TimerScript::format_time(seconds), std::string("Time Left: ") + shown) << seconds << " s";
    }
    // Every tenth of a second over three minutes: the seconds are always 00 to 59.
    for (int tenth = 0; tenth <= 1800; ++tenth) {
        // Dividing a whole counter keeps each sample close to its tenth; adding 0.1f again and
        // again would drift over 1800 steps.
        std::string shown = TimerScript::format_time(static_cast<float>(tenth) / 10);
        ASSERT_LT(std::stoi(shown.substr(shown.size() - 2)), 60) << shown;
    }
}

TEST(LevelClock, RunsAtGameSpeedWhateverTheFrameRate) {
    for (float fps : {30.0f, 60.0f, 144.0f, 240.0f}) {
        test::GameWorld world;
        world.load(R"({"objects": [{"name": "Timer", "components": [{"type": "TimerScript", "fields": {"time": 100}}]}]})");
        auto& timer = world.component<TimerScript>("Timer");
        world.frames(1, 1 / fps);
        // The start is read after one frame, so whatever the timer does while starting up stays
        // out of the measurement.
        float start = timer.time;
        // Ten seconds at any rate: 300 frames of 1/30 s or 2400 frames of 1/240 s. A timer that
        // took a fixed amount off per frame would fail at all but one rate.
        world.frames(static_cast<int>(fps * 10), 1 / fps);
        EXPECT_NEAR(start - timer.time, 10, 0.05) << fps << " frames a second";
    }
}

TEST(DrivingReadout, ShowsWholeKilometresAnHourEitherWay) {
    struct Case {
        float kmh;
        const char* shown;
    };
    // Halves round up (42.5 gives 43), the sign is dropped so reversing shows a plain speed, and
    // large finite values stop at 999. Infinity gives 0, not the cap.
    for (auto [kmh, shown] : {Case{0, "0 km/h"}, Case{42.4f, "42 km/h"}, Case{42.5f, "43 km/h"}, Case{-12.2f, "12 km/h"},
                              Case{1e9f, "999 km/h"}, Case{std::numeric_limits<float>::infinity(), "0 km/h"}}) {
        EXPECT_EQ(DrivingReadout::format_speed(kmh), shown) << kmh;
    }
}

struct HudTest : ::testing::Test {
    test::GameWorld world;
    // A fatal failure in the loader also counts against SetUp, so gtest skips the test body when
    // the scene did not load.
    void SetUp() override { test::load_gameplay_scene(world); }
    // By path under the HUD canvas, inactive objects too.
    platform::SceneObject& hud(const std::string& path) {
        platform::SceneObject* o = world.find("HUD").find_child(path);
        EXPECT_TRUE(o) << "no object HUD/" << path;
        return *o;
    }
    bool active(const std::string& path) { return hud(path).active_in_hierarchy(); }
    platform::Button& button(const std::string& path) { return *hud(path).get_component<platform::Button>(); }
    platform::Input& device() { return *world.engine.module<platform::Input>(); }
    // Press and release each get their own frame; without the release, a second call would find
    // the key still down and make no new press.
    void escape() {
        device().script_key(platform::Key::Escape, true);
        world.frames(1);
        device().script_key(platform::Key::Escape, false);
        world.frames(1);
    }
    void touch(platform::Vec2 at) {
        device().script_touch(1, at, true);
        world.frames(1);
        device().script_touch(1, at, false);
        world.frames(1);
    }
    // Waits for the objective to be typed out and closes it, as a player would.
    void close_objective() {
        world.frames(240);
        ASSERT_TRUE(button("ObjectiveDialog/Ok").click());
        world.frames(1);
    }
};

TEST_F(HudTest, PanelsStackAndEscapePausesAndClosesTheTopmost) {
    escape();
    EXPECT_FALSE(active("PauseScreen")) << "no pausing while the objective is up and the pause button hidden";
    close_objective();
    ASSERT_TRUE(active("Pause"));
    auto panels = [&] { return std::pair{active("PauseScreen"), active("SettingsPanel")}; };
    using Panels = std::pair<bool, bool>;
    struct Step {
        const char* act;  // "escape" or the path of a button to press
        Panels shown;     // pause screen, settings panel
        float time_scale;
    };
    // The rows are one continuous session, each starting from the state the row before left.
    // Settings takes the place of the pause screen, and closing it returns to the pause screen
    // (0.01), not to the game (1). The last touch lands on the pause button while settings is open
    // and must change nothing.
    for (auto [act, shown, scale] : {Step{"escape", {true, false}, 0.01f},
                                     Step{"PauseScreen/Settings", {false, true}, 0.2f},
                                     Step{"escape", {true, false}, 0.01f},
                                     Step{"PauseScreen/Settings", {false, true}, 0.2f},
                                     Step{"SettingsPanel/Card/Close", {true, false}, 0.01f},
                                     Step{"escape", {false, false}, 1.0f},
                                     Step{"Pause", {true, false}, 0.01f},
                                     Step{"PauseScreen/Resume", {false, false}, 1.0f},
                                     Step{"touch II", {true, false}, 0.01f},
                                     Step{"PauseScreen/Settings", {false, true}, 0.2f},
                                     Step{"touch II", {false, true}, 0.2f}}) {
        std::string a = act;
        if (a == "escape") escape();
        else if (a == "touch II") touch({1230, 50});  // the pause button, also under the settings panel
        else EXPECT_TRUE(button(a).click()) << a;
        world.frames(1);
        EXPECT_EQ(panels(), shown) << "after " << a;
        EXPECT_FLOAT_EQ(world.engine.time_scale(), scale) << "after " << a;
    }
}

TEST_F(HudTest, TheDashboardShowsTheCarsSpeedAndTheCoinBalance) {
    close_objective();
    ASSERT_TRUE(active("Status/Dashboard"));
    // References to the live text fields, so the checks below read what the latest frame wrote.
    auto& speed = hud("Status/Dashboard/Speed").get_component<platform::Text>()->text;
    auto& coins = hud("Status/Dashboard/Coins").get_component<platform::Text>()->text;
    EXPECT_EQ(speed, "0 km/h");
    CarsSetting::instance->CarStart();
    device().script_key(platform::Key::W, true);
    world.frames(180);
    auto* car = GameplayScript_Handler::gsh->selected_car()->get_component<VehicleController2017>();
    EXPECT_GT(car->speed_kmh(), 15);
    // The expected text comes from the car's present speed, so the test does not depend on the
    // exact speed reached in three seconds.
    EXPECT_EQ(speed, DrivingReadout::format_speed(car->speed_kmh()));
    device().script_key(platform::Key::W, false);
    for (int balance : {0, 1234, 1183}) {
        // The balance is written straight to the settings; the readout has to pick it up within a
        // frame, when it falls (1234 to 1183) as well as when it rises.
        world.settings().set_int(Keys::TotalCoinsEarned, balance);
        world.frames(1);
        EXPECT_EQ(coins, std::to_string(balance));
    }
}

}  // namespace
