/*
 * Steps an input system by hand and checks what its queries report frame by frame. Tests put
 * changes in through scripted calls or hand-built SDL events, step the engine, then read keys,
 * buttons, axes, touches and tilt. The step turns the collected changes into edges and phases, so
 * the number of frames between two calls is part of what is tested, and an extra one changes the
 * expected values. The fixture gives each of its tests a fresh engine; the key name test at the
 * end needs none.
 */
#include "platform/core/core.hpp"
#include "platform/input/input_system.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

using platform::Key;
using platform::TouchPhase;
using platform::Vec2;
using platform::Vec3;

namespace {

struct InputTest : ::testing::Test {
    platform::Engine engine;
    // Declared after the engine because members are initialised in order and the installation
    // needs a finished engine. The reference is to the system the engine was given, so stepping
    // the engine also updates what is read here.
    platform::InputSystem& input = platform::install_input(engine, false);
    // The default of 0.1 s is built into the expected figures: a rate of 3 per second gives 0.3
    // per frame.
    void frame(float dt = 0.1f) { engine.step_frame(dt); }
};

TEST_F(InputTest, IsFoundThroughTheInterface) { EXPECT_EQ(engine.module<platform::Input>(), &input); }

TEST_F(InputTest, KeyEdgesLastExactlyOneFrame) {
    input.script_key(Key::W, true);
    frame();
    EXPECT_TRUE(input.key(Key::W));
    EXPECT_TRUE(input.key_down(Key::W));
    frame();
    EXPECT_TRUE(input.key(Key::W));
    EXPECT_FALSE(input.key_down(Key::W)) << "pressed-this-frame only in the first frame";
    input.script_key(Key::W, false);
    frame();
    EXPECT_FALSE(input.key(Key::W));
    EXPECT_TRUE(input.key_up(Key::W));
    frame();
    EXPECT_FALSE(input.key_up(Key::W));

    // A tap between two frames is still seen going down and up, in one frame.
    input.script_key(Key::R, true);
    // The level query follows the last state, so the key reads as not held although both of its
    // edges are reported.
    input.script_key(Key::R, false);
    frame();
    EXPECT_TRUE(input.key_down(Key::R));
    EXPECT_TRUE(input.key_up(Key::R));
    EXPECT_FALSE(input.key(Key::R));
    frame();
    EXPECT_FALSE(input.key_down(Key::R));
    EXPECT_FALSE(input.key_up(Key::R));
}

TEST_F(InputTest, KeyAxisRisesWithSensitivityFallsWithGravityAndSnaps) {
    // Gravity and sensitivity are 3 per second: 0.3 per frame of 0.1 s.
    struct Step { Key press; Key release; float smoothed; float raw; };
    // The state carries over from row to row. Rising goes 0.3, 0.6, 0.9 and then stops at 1
    // instead of 1.2; falling goes 0.7, 0.4, 0.1 and then stops at 0 instead of -0.2. In the last
    // row the axis stands at 0.3 when the direction flips: without the snap it would reach 0, with
    // it the axis restarts from 0 and reaches -0.3.
    const Step steps[] = {
        {Key::D, Key::None, 0.3f, 1}, {Key::None, Key::None, 0.6f, 1}, {Key::None, Key::None, 0.9f, 1},
        {Key::None, Key::None, 1.0f, 1}, {Key::None, Key::None, 1.0f, 1},       // reaches and holds 1
        {Key::None, Key::D, 0.7f, 0}, {Key::None, Key::None, 0.4f, 0},          // falls back
        {Key::None, Key::None, 0.1f, 0}, {Key::None, Key::None, 0.0f, 0},
        {Key::D, Key::None, 0.3f, 1}, {Key::LeftArrow, Key::D, -0.3f, -1},    // snap: through 0 at once
    };
    int n = 0;
    for (const auto& s : steps) {
        // Both changes go in before the step, so in the last row the frame sees the left arrow
        // held and D released, and the raw value is -1 rather than a sum of the two.
        if (s.press != Key::None) input.script_key(s.press, true);
        if (s.release != Key::None) input.script_key(s.release, false);
        frame();
        // The smoothed value is a sum of float steps and needs a tolerance; the raw value is
        // exactly -1, 0 or 1.
        EXPECT_NEAR(input.axis("Horizontal"), s.smoothed, 1e-4) << "step " << n;
        EXPECT_EQ(input.axis_raw("Horizontal"), s.raw) << "step " << n;
        ++n;
    }
    EXPECT_EQ(input.axis("Vertical"), 0);
    // An unknown axis name reads as 0 rather than failing.
    EXPECT_EQ(input.axis("No Such Axis"), 0);
}

TEST_F(InputTest, ScriptedAxisActsLikeAStickAndReleases) {
    input.script_axis("Vertical", 0.5f);
    frame();
    EXPECT_EQ(input.axis("Vertical"), 0.5f);
    EXPECT_EQ(input.axis_raw("Vertical"), 0.5f);
    // No frame is stepped before the next check: a changed script value on an axis is readable at
    // once, already limited to 1.
    input.script_axis("Vertical", 7.0f);
    EXPECT_EQ(input.axis("Vertical"), 1.0f) << "clamped to the stick's range";
    // An empty optional takes the script away. The axis is 0 one frame later, while the gravity of
    // a key axis would still leave 0.7 of the full deflection.
    input.script_axis("Vertical", std::nullopt);
    frame();
    EXPECT_EQ(input.axis("Vertical"), 0);
}

TEST_F(InputTest, NamedButtonsFollowTheirKeysAndScripts) {
    input.script_key(Key::Return, true);
    frame();
    EXPECT_TRUE(input.button_down("Submit"));
    EXPECT_TRUE(input.button("Submit"));
    EXPECT_FALSE(input.button("Jump"));
    input.script_button("Submit", true);  // a second source held: no new press
    frame();
    EXPECT_FALSE(input.button_down("Submit"));
    // The button is held while at least one of its sources is, so letting go of the key makes no
    // edge. The up edge comes when the script, the last source, lets go.
    input.script_key(Key::Return, false);
    frame();
    EXPECT_TRUE(input.button("Submit")) << "still held by the script";
    EXPECT_FALSE(input.button_up("Submit"));
    input.script_button("Submit", false);
    frame();
    EXPECT_TRUE(input.button_up("Submit"));

    input.script_key(Key::Space, true);
    input.script_key(Key::Escape, true);
    frame();
    EXPECT_TRUE(input.button_down("Jump"));
    EXPECT_TRUE(input.button_down("Cancel"));
}

TEST_F(InputTest, TouchPhasesAndQuickTaps) {
    input.script_touch(0, {10, 20}, true);
    // Finger numbers need not be contiguous: finger 3 sits at index 1, so an index into the list
    // is not a finger number.
    input.script_touch(3, {300, 40}, true);
    frame();
    ASSERT_EQ(input.touches().size(), 2u);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Began);
    EXPECT_EQ(input.touches()[1].finger, 3);
    EXPECT_EQ(input.mouse_position(), Vec2(10, 20)) << "finger 0 is the mouse";

    // Finger 3 gets no call in this frame and is still listed, as stationary.
    input.script_touch(0, {15, 20}, true);
    frame();
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(input.touches()[0].position, Vec2(15, 20));
    EXPECT_EQ(input.touches()[1].phase, TouchPhase::Stationary);

    // An ended touch stays in the list for one frame so that its end can be seen, and is gone in
    // the next. The size is therefore still 2 here, and finger 3 moves to index 0 a frame later.
    input.script_touch(0, {15, 20}, false);
    frame();
    ASSERT_EQ(input.touches().size(), 2u);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Ended);
    frame();
    ASSERT_EQ(input.touches().size(), 1u);
    EXPECT_EQ(input.touches()[0].finger, 3);

    // Down and up between two frames: the press is reported, then its end.
    input.script_touch(1, {5, 5}, true);
    // Unlike a key tap, which shows both edges in one frame, a touch has a single phase per frame,
    // so the end is held back to the following one. The new finger 1 is listed before finger 3,
    // which has been down all along.
    input.script_touch(1, {5, 5}, false);
    frame();
    ASSERT_EQ(input.touches().size(), 2u);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Began);
    frame();
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Ended);
}

TEST_F(InputTest, TiltKeysLeanTheEmulatedDeviceAndScriptsOverride) {
    frame();
    EXPECT_EQ(input.acceleration(), Vec3(0, 0, -1)) << "lying flat";
    input.script_key(Key::L, true);
    frame();
    EXPECT_NEAR(input.acceleration().x, 0.2f, 1e-5);
    // One frame leaned by 0.2; the further ten run into the limit of 0.8. The vector keeps length
    // 1, so gravity's share on the other axes shrinks to 0.6.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_NEAR(input.acceleration().x, 0.8f, 1e-5);
    EXPECT_NEAR(glm::length(input.acceleration()), 1.0f, 1e-5);
    input.script_key(Key::L, false);
    input.script_key(Key::J, true);
    // At 0.2 per frame the swing from 0.8 to -0.8 takes eight frames, so ten are enough to reach
    // the other limit.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_NEAR(input.acceleration().x, -0.8f, 1e-5);

    // The scripted vector is about 0.71 long and comes back as given, without being scaled to
    // length 1.
    input.script_acceleration(Vec3(0.5f, 0, -0.5f));
    frame();
    EXPECT_EQ(input.acceleration(), Vec3(0.5f, 0, -0.5f));
    // J is still held, so the emulated tilt shows again at its limit once the script is gone.
    input.script_acceleration(std::nullopt);
    frame();
    EXPECT_NEAR(input.acceleration().x, -0.8f, 1e-5);
}

TEST_F(InputTest, SdlEventsFeedKeysMouseAndFingers) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_h;
    input.handle_event(&e);
    e.key.repeat = 1;  // auto-repeat is not a new press
    input.handle_event(&e);
    // SDL_Event is a union, so it is cleared before each new kind of event; otherwise bytes of the
    // previous one would be read as fields of the next.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 100;
    e.button.y = 50;
    input.handle_event(&e);
    e = {};
    e.type = SDL_FINGERDOWN;
    // SDL's finger id is an arbitrary number and comes out as finger 1, since the pressed mouse
    // already counts as finger 0. SDL gives finger positions as fractions of the window, so 0.5
    // and 0.5 become (640, 360), the middle of 1280 by 720.
    e.tfinger.fingerId = 77;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.5f;
    input.handle_event(&e);
    frame();
    EXPECT_TRUE(input.key_down(Key::H));
    EXPECT_TRUE(input.button_down("Fire1")) << "the left mouse button fires";
    ASSERT_EQ(input.touches().size(), 2u);
    EXPECT_EQ(input.touches()[0].finger, 0);
    EXPECT_EQ(input.touches()[0].position, Vec2(100, 50));
    EXPECT_EQ(input.touches()[1].finger, 1);
    EXPECT_EQ(input.touches()[1].position, Vec2(640, 360));

    e = {};
    e.type = SDL_MOUSEMOTION;
    // A movement of 20 pixels reads as 2.0, a factor of 0.1. SDL's y grows downwards, so -10 reads
    // as +1.0.
    e.motion.xrel = 20;
    e.motion.yrel = -10;
    e.motion.x = 120;
    e.motion.y = 40;
    input.handle_event(&e);
    frame();
    EXPECT_FLOAT_EQ(input.axis("Mouse X"), 2.0f);
    EXPECT_FLOAT_EQ(input.axis("Mouse Y"), 1.0f) << "moving up is positive";
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Moved);
    frame();
    EXPECT_EQ(input.axis("Mouse X"), 0) << "mouse axes are this frame's movement";
}

TEST_F(InputTest, TheGamepadAloneFeedsTheFocusNavigation) {
    // Each control and the named button or axis it moves; the arrow keys move none of them.
    struct Case {
        int pad_button;  // an SDL controller button, or -1 for the stick
        const char* name;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "Navigate Up"},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Navigate Down"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Navigate Left"},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Navigate Right"},
        {SDL_CONTROLLER_BUTTON_A, "Submit"},                  {SDL_CONTROLLER_BUTTON_B, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = static_cast<Uint8>(c.pad_button);
        input.handle_event(&e);
        frame();
        EXPECT_TRUE(input.button_down(c.name));
        // The event keeps its button and just changes its type. The release and the frame after it
        // leave nothing held for the next case.
        e.type = SDL_CONTROLLERBUTTONUP;
        input.handle_event(&e);
        frame();
    }
    // The left arrow does move the "Horizontal" axis, as the key axis test shows; these checks
    // keep the navigation names apart from it.
    for (Key k : {Key::UpArrow, Key::DownArrow, Key::LeftArrow, Key::RightArrow}) {
        input.script_key(k, true);
        frame();
        for (const char* name : {"Navigate Up", "Navigate Down", "Navigate Left", "Navigate Right"})
            EXPECT_FALSE(input.button(name)) << name;
        EXPECT_EQ(input.axis_raw("Navigate X"), 0);
        EXPECT_EQ(input.axis_raw("Navigate Y"), 0);
        input.script_key(k, false);
        frame();
    }

    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
    // SDL reports a stick pushed up as negative, so the sign is flipped and -32767 becomes exactly
    // 1.
    e.caxis.value = -32767;  // pushed up
    input.handle_event(&e);
    frame();
    EXPECT_FLOAT_EQ(input.axis_raw("Navigate Y"), 1.0f) << "up is positive";
    EXPECT_EQ(input.axis_raw("Navigate X"), 0);

    input.script_key(Key::Return, true);
    frame();
    // Consuming hides the named button's press, while the key behind it can still be read in the
    // same frame.
    input.consume_button("Submit");
    EXPECT_FALSE(input.button_down("Submit")) << "taken for the rest of the frame";
    EXPECT_TRUE(input.key_down(Key::Return));
}

TEST(KeyNames, RoundTripAndForgiveCase) {
    // Relies on the enumerators being contiguous up to Count. Two keys sharing a name would fail
    // here, as the lookup can return just one of them.
    for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
        auto key = static_cast<Key>(k);
        EXPECT_EQ(platform::key_from_name(platform::key_name(key)), key) << platform::key_name(key);
    }
    EXPECT_EQ(platform::key_from_name("space"), Key::Space);
    EXPECT_EQ(platform::key_from_name("pageup"), Key::PageUp);
    EXPECT_FALSE(platform::key_from_name("Hyper").has_value());
}

}  // namespace
