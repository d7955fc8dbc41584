/*
 * Loads the gameplay scene and checks how the steering choice and the keyboard focus behave in it.
 * The first test stores a scheme before loading, because the scene picks it up as it starts, then
 * changes it through the settings opened from the pause panel and reads both the stored value and
 * the input component back. The second test brings up the driving and walking controls and presses
 * the arrow keys to check that the focus stays off them, before a pause and again after one.
 */
#include "tests/gameplay/gameplay_scene.hpp"

#include "frontend/GameSettings.hpp"
#include "gameplay/CarsSetting.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/TiltController.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

InputSystem& input_system(test::GameWorld& world) {
    auto* in = world.engine.find_component<InputSystem>(true);
    EXPECT_TRUE(in);
    return *in;
}

// Switched on itself: the driving controls hold them, and show only once the level asks.
bool active(const platform::ObjectRef& o) { return o && o->active_self(); }

TEST(PlayerSettings, GameplayStartsWithTheStoredSchemeAndTheInGameChoiceIsStoredToo) {
    struct Case {
        int scheme;  // GameSettings::ControlScheme
        int control_type;
        bool wheel_shown, arrows_shown, wheel_steers, tilt_steers;
    };
    // Tilt shares control type 1 and the visible arrows with Buttons, so apart from the stored
    // scheme those two rows differ only in tilt_steers.
    for (Case c : {Case{GameSettings::Wheel, 0, true, false, true, false}, Case{GameSettings::Buttons, 1, false, true, false, false},
                   Case{GameSettings::Tilt, 1, false, true, false, true}}) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme));
        test::GameWorld world;
        world.settings().set_int(GameSettings::kControlSchemeKey, c.scheme);
        world.settings().set_float(GameSettings::kTiltSensitivityKey, 3.5f);
        test::load_gameplay_scene(world);
        InputSystem& in = input_system(world);
        GameplayScript_Handler& gsh = *GameplayScript_Handler::gsh;
        EXPECT_EQ(world.settings().get_int(Keys::ControlType, -1), c.control_type)
            << "the tilt scheme leaves the game's key as the start wrote it";
        EXPECT_EQ(active(in.sWheel), c.wheel_shown);
        EXPECT_EQ(active(in.arrowKeys), c.arrows_shown);
        EXPECT_EQ(in.sWheelControl, c.wheel_steers);
        EXPECT_EQ(in.accelInput, c.tilt_steers);
        // The same pointer is checked again after the panel clicks below, where tilt must be off
        // whichever scheme the run began with.
        auto* tilt = gsh.selected_car()->get_component<TiltController>();
        ASSERT_TRUE(tilt);
        EXPECT_EQ(tilt->enabled(), c.tilt_steers);
        if (c.tilt_steers) {
            EXPECT_FLOAT_EQ(tilt->tiltSensitivity, 3.5f) << "the player's sensitivity";
        }
        EXPECT_FLOAT_EQ(world.engine.time_scale(), 1) << "applying the scheme changes no time";

        // The other schemes from the pause panel's settings: stored as the player's and applied.
        gsh.pauseGameDialoug();
        gsh.OpenSettingPanel();
        world.frames(1);
        // Buttons comes last, so each run reaches TiltModeController with scheme 1 stored and the
        // final check sees a real change to Tilt. In the Wheel run the first click picks the
        // scheme already in force, which must hold.
        for (auto [button, scheme, wheel] : {std::tuple{"Wheel", 0, true}, std::tuple{"Buttons", 1, false}}) {
            auto* b = world.engine.find("HUD/SettingsPanel/Card/" + std::string(button))->get_component<platform::Button>();
            ASSERT_TRUE(b && b->click());
            EXPECT_EQ(world.settings().get_int(GameSettings::kControlSchemeKey, -1), scheme);
            EXPECT_EQ(in.sWheelControl, wheel);
            EXPECT_EQ(active(in.sWheel), wheel);
            EXPECT_FALSE(tilt->enabled());
        }
        gsh.TiltModeController();
        EXPECT_EQ(world.settings().get_int(GameSettings::kControlSchemeKey, -1), GameSettings::Tilt) << "whoever calls it";
    }
}

TEST(PlayerSettings, TheDrivingControlsAndThePauseButtonNeverTakeTheFocus) {
    test::GameWorld world;
    test::load_gameplay_scene(world);
    GameplayScript_Handler& gsh = *GameplayScript_Handler::gsh;
    gsh.showVEXControls();
    CarsSetting::instance->ShowwCarController();
    gsh.showWalkerControls();
    world.frames(1);
    auto* ui = world.engine.module<platform::UiSystem>();
    auto under_driving_controls = [](const platform::Component* c) {
        // The walk starts at the component's own object, so a component on Pause itself matches as
        // well as one nested deep inside either control group.
        for (const platform::SceneObject* o = &c->object(); o; o = o->parent())
            if (o->name() == "VexControls" || o->name() == "WalkerControls" || o->name() == "Pause") return true;
        return false;
    };
    for (platform::Component* c : ui->focus_order())
        EXPECT_FALSE(under_driving_controls(c)) << c->object().name() << " can take the focus";

    auto* input = world.engine.module<platform::Input>();
    auto drive_with_arrows = [&] {
        for (platform::Key key : {platform::Key::UpArrow, platform::Key::LeftArrow, platform::Key::RightArrow, platform::Key::DownArrow}) {
            // Held for three frames and released for one, so each arrow is a separate press and
            // the focus is checked after its release.
            input->script_key(key, true);
            world.frames(3);
            input->script_key(key, false);
            world.frames(1);
            // Focus on some other element passes here; the stricter claim that none shows at all
            // is made only after the first drive.
            if (ui->focus_shown()) {
                EXPECT_FALSE(under_driving_controls(ui->focused())) << ui->focused()->object().name();
            }
        }
    };
    drive_with_arrows();
    EXPECT_FALSE(ui->focus_shown()) << "driving with the arrows shows no focus";

    // The focus shown on the pause panel, then play resumed: the arrows still never reach the controls.
    gsh.pauseGameDialoug();
    world.frames(1);
    input->script_key(platform::Key::Tab, true);
    world.frames(1);
    input->script_key(platform::Key::Tab, false);
    world.frames(1);
    // Without a shown focus to start from, the second drive would only repeat the first one.
    ASSERT_TRUE(ui->focus_shown());
    gsh.resumeGameplay();
    world.frames(2);
    drive_with_arrows();
}

}  // namespace
