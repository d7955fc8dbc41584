/*
 * Checks how on-screen buttons, keys, tilt and touches become the motor, steering, brake and
 * indicator state of the player's car. Most tests build a small scene from JSON, call the
 * InputSystem handlers that buttons would call, and read the result from InputSystem or from the
 * car controller it has picked. That controller follows the player selected in
 * GameplayScript_Handler and is only there after the scene has run a little, which is why the
 * fixture steps frames before handing over. The DrivingScreen tests load the shipped scene instead
 * and send raw touches and keys, so they also cover the placing of the buttons.
 */
#include "tests/gameplay/fixture.hpp"
#include "tests/gameplay/gameplay_scene.hpp"

#include "gameplay/CarsSetting.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/TiltController.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/particle_effect.hpp"
#include "platform/ui/ui.hpp"
#include "kits/vehicles/CameraManager.hpp"
#include "kits/vehicles/FlashLight.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/VehicleHorn.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The first player car on a ground slab, facing +x, with the vehicle input, its horn and camera
// switcher, the two steering controls and the driving screen's engine buttons. `before_car`
// holds objects that come ahead of the player car in the scene.
std::string input_scene(const std::string& mode, const std::string& before_car = "") {
    // `before_car` is pasted between two array elements, so text passed in must end with a comma.
    // The HUD objects start in the opposite state to the one expected after start-up (wheel shown,
    // arrows hidden, engine button hidden, drive button shown), so the tests can tell that the
    // scripts set them. Components name objects by id, also ones that appear later in the text.
    return R"({"objects": [
      {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "fields": {"size": [200, 1, 200]}}]},)" +
           before_car + R"(
      {"template": "cars/car0", "id": "car", "active": true, "position": [0, 0.1, 0], "rotation": [0, 90, 0]},
      {"name": "Camera", "id": "camera"},
      {"name": "Input", "components": [
        {"type": "InputSystem", "fields": {"controllType": ")" + mode + R"(", "speedf": 3, "sWheel": "wheel",
          "arrowKeys": "arrows", "reverseImage": {"id": "reverse", "component": "Image"}}},
        {"type": "AudioSource", "fields": {"clip": "synth/horn", "loop": true, "play_on_awake": false}},
        {"type": "VehicleHorn"}, {"type": "CameraManager", "fields": {"camera": "camera"}}]},
      {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
        {"id": "wheel", "name": "Wheel"}, {"id": "arrows", "name": "Arrows", "active": false},
        {"id": "reverse", "name": "Reverse", "components": [{"type": "Image", "fields": {"sprite": "reverse_off"}}]},
        {"id": "start", "name": "EngineStart", "active": false}, {"id": "belt", "name": "SeatBelt", "active": false},
        {"id": "beltOn", "name": "BeltOn", "active": false}, {"id": "drive", "name": "Drive", "active": true},
        {"id": "controls", "name": "Controls", "active": false}]},
      {"name": "CarsSetting", "components": [{"type": "CarsSetting", "fields": {"engineStartbtn": "start",
        "seatBeltBtn": "belt", "carSeatBelt": "beltOn", "engineKillVexBtn": "drive", "vexControllerBtn": "controls"}}]},
      {"name": "GameController", "components": [{"type": "GameplayScript_Handler", "fields": {"players": ["car"]}}]}
    ]})";
}

struct InputTest : ::testing::Test {
    // Optional so that one test can call start() several times, each with a new engine and fresh
    // settings.
    std::optional<test::GameWorld> game;
    // Points into the current world: start() sets it again, and a copy kept from before that call
    // dangles.
    platform::SceneObject* car = nullptr;

    test::GameWorld& world() { return *game; }
    void start(const std::string& mode = "Mobile", int stored_control_type = 0, const std::string& before_car = "") {
        // The old world goes before the new one is built, so two never live side by side;
        // controller() reaches the game through a static pointer.
        game.reset();
        game.emplace();
        // The setting has to be stored before the scene is loaded, or the scripts would start
        // without seeing it.
        world().settings().set_int(Keys::ControlType, stored_control_type);
        world().load(input_scene(mode, before_car));
        world().frames(2);
        // The scene text gives the car only an id; its object name, Hatchback, comes from the
        // template.
        car = world().find_any("Hatchback");
        ASSERT_TRUE(car);
        ASSERT_TRUE(input().car_controller()) << "the car controller is found a frame after start";
    }
    InputSystem& input() { return world().component<InputSystem>("Input"); }
    platform::Input& device() { return *world().engine.module<platform::Input>(); }
    GameplayScript_Handler& controller() { return *GameplayScript_Handler::gsh; }
    bool active(const std::string& name) { return world().find_any(name)->active_in_hierarchy(); }
};

TEST_F(InputTest, EveryStartUsesTheArrowButtonsWhateverWasStored) {
    // Start-up also writes its choice back, so 0, 1 and 3 are all read as 1 afterwards.
    for (int stored : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "stored ControlType " << stored);
        start("Mobile", stored);
        EXPECT_EQ(world().settings().get_int(Keys::ControlType), 1);
        EXPECT_TRUE(active("Arrows"));
        EXPECT_FALSE(active("Wheel"));
        EXPECT_FALSE(input().sWheelControl);
        EXPECT_FALSE(input().accelInput);
    }
}

TEST_F(InputTest, TiltSteersOutsideItsDeadZoneAndKeepsTheLastValueInside) {
    start();
    // Start-up leaves tilt off, so the test switches it on directly.
    input().accelInput = true;
    struct Case {
        float sideways, steer;
    };
    // The order of the rows matters, as a reading inside the dead zone keeps the value of an
    // earlier row: 0.2 still steers 0.5, 0.21 is just outside and takes over, and a flat 0.0 then
    // keeps 0.21. The edge, 0.2 either way, belongs to the dead zone.
    for (auto c : {Case{0.5f, 0.5f}, Case{0.2f, 0.5f}, Case{-0.2f, 0.5f}, Case{0.21f, 0.21f}, Case{0.0f, 0.21f},
                   Case{-0.9f, -0.9f}, Case{-0.19f, -0.9f}}) {
        device().script_acceleration(platform::Vec3{c.sideways, 0, -1});
        world().frames(1);
        EXPECT_FLOAT_EQ(input().steer_input(), c.steer) << "sideways " << c.sideways;
    }
    // The tilt controller scales the car's steering by the same reading.
    auto& tilt = *car->get_component<TiltController>();
    tilt.set_enabled(true);
    device().script_acceleration(platform::Vec3{0.3f, 0, -1});
    world().frames(1);
    // A reading of 0.3 gives a scale of 0.6, twice the lean.
    EXPECT_FLOAT_EQ(input().car_controller()->maxSteer, 0.6f);
}

TEST_F(InputTest, ReleasingTheThrottleDecaysAboveSpeedTwoAndDropsAtOrBelowIt) {
    struct Case {
        float speed;
        int frames_to_zero;
    };
    // Losing 0.02 a frame, full throttle takes 1 / 0.02 = 50 frames to reach zero. At exactly 2
    // the value drops inside ThrottleRelease(), before any frame runs, so the loop below counts 0.
    for (auto c : {Case{5, 50}, Case{2.01f, 50}, Case{2, 0}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed);
        start("Mobile");
        input().Throttle();
        world().frames(1);
        ASSERT_FLOAT_EQ(input().motor_input(), 1);
        // The speed is written into the controller, which spares the test from driving the car up
        // to it and hits the limit of 2 exactly.
        controller().forwardSpeed = c.speed;
        input().ThrottleRelease();
        int frames = 0;
        // Repeated float subtraction need not land on exactly 0, hence the small threshold; the
        // limit of 100 frames ends the loop if the value never falls.
        while (input().motor_input() > 1e-5f && frames < 100) {
            world().frames(1);
            ++frames;
            if (frames == 10) {
                EXPECT_NEAR(input().motor_input(), 0.8f, 1e-4) << "0.02 a frame";
            }
        }
        EXPECT_EQ(frames, c.frames_to_zero);
        // One more frame lets the release finish. The motor value is only required not to be above
        // zero, for the same rounding reason.
        world().frames(1);
        EXPECT_FALSE(input().is_releasing());
        EXPECT_LE(input().motor_input(), 0);
    }
}

TEST_F(InputTest, ThrottleGrowsTheWheelsOnPressAndShrinksThemOnRelease) {
    start();
    auto& vc = *input().car_controller();
    float before = vc.Wheel_Colliders[3]->radius;
    input().Throttle();
    // All four wheels are compared with the radius of wheel 3, so the car's wheels must start out
    // equal in size.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(vc.Wheel_Colliders[static_cast<std::size_t>(i)]->radius, before + 0.06f, 1e-5);
    // Lifting the pedal takes two handlers: this one undoes the wheel growth, while
    // ThrottleRelease() lets the motor value fall. Only the first is needed here.
    input().CarRacePressedUp();
    EXPECT_NEAR(vc.Wheel_Colliders[0]->radius, before, 1e-5);
}

TEST_F(InputTest, ThrottleInReversePushesTheCarAlongItsBack) {
    start();
    input().ToggleReversing();
    EXPECT_EQ(world().component<platform::UiImage>("Reverse").sprite, "reverse_on");
    platform::Vec3 before = car->position();
    platform::Vec3 back = -car->forward();
    world().frames(1);
    input().Throttle();
    // No frame runs between Throttle() and the checks, so the push and the motor value of -1 come
    // from the call itself. With a 1/60 s frame the push is 3 / 60 = 0.05 m.
    float dt = world().engine.delta_time();
    EXPECT_FLOAT_EQ(input().motor_input(), -1);
    platform::Vec3 moved = car->position() - before;
    EXPECT_NEAR(glm::dot(moved, back), 3 * dt, 0.01f) << "speedf metres a second along the car's back";
    EXPECT_NEAR(back.x, -1, 1e-4) << "the car faces +x";
    input().ToggleReversing();
    EXPECT_EQ(world().component<platform::UiImage>("Reverse").sprite, "reverse_off");
}

TEST_F(InputTest, GasHeldInReversePushesTheCarBackEveryFrameUntilReleased) {
    start();
    input().ToggleReversing();
    platform::Vec3 back = -car->forward();
    platform::Vec3 before = car->position();
    input().Throttle();
    // Sixty frames of 0.05 m make 3 m. The push made by Throttle() itself may add another 0.05 m,
    // which the tolerance of 0.1 covers.
    world().frames(60);  // held for 1 s
    EXPECT_NEAR(glm::dot(car->position() - before, back), 3.0f, 0.1f) << "speedf (3) metres in a second held, not one push";
    EXPECT_FLOAT_EQ(input().motor_input(), -1);
    input().CarRacePressedUp();
    input().ThrottleRelease();
    // Measured afresh from the moment of release, so the distance covered while the pedal was held
    // does not count.
    platform::Vec3 released = car->position();
    world().frames(30);
    EXPECT_NEAR(glm::dot(car->position() - released, back), 0, 0.01f) << "no push once GAS is up";
}

TEST_F(InputTest, EachSteeringSchemeGetsTheSteeringScaleItNeeds) {
    using G = GameplayScript_Handler;
    struct Scheme {
        const char* name;
        void (G::*op)();
    };
    // Tilt mode changes the car's steering scale, so both ways out of it have to put the old scale
    // back; each runs in a new world.
    for (auto [name, op] : {Scheme{"wheel", &G::SteerWheelControllers}, Scheme{"arrows", &G::LeftRightControllers}}) {
        SCOPED_TRACE(name);
        start();
        auto& vc = *input().car_controller();
        // A known scale, set before tilt mode is entered, lets the later check tell a restored
        // value from one left over by the tilt.
        vc.maxSteer = 0.8f;
        controller().OpenSettingPanel();
        controller().TiltModeController();
        EXPECT_TRUE(input().accelInput) << "in the tilt scheme the lean steers";
        struct Lean {
            float sideways;
            int way;  // the sign of the front wheels' angle
        };
        // Inside the dead zone the steering value stays at the last lean, so a flat device goes
        // straight only because the scale drops to 0: 0.5 times 0 gives no angle. Leaning left
        // must turn the wheels left, so the scale itself may not change sign with the lean.
        for (auto [sideways, way] : {Lean{0.5f, 1}, Lean{0.0f, 0}, Lean{-0.5f, -1}, Lean{0.0f, 0}}) {
            device().script_acceleration(platform::Vec3{sideways, 0, -1});
            world().frames(1);
            float angle = vc.steer_angle_for(input().steer_input());
            if (way == 0) {
                EXPECT_FLOAT_EQ(angle, 0) << "a flat device goes straight";
            } else {
                // Multiplying by the expected direction makes one check serve both: an angle of
                // -10 with a lean to the left becomes 10.
                EXPECT_GT(angle * static_cast<float>(way), 5) << "leaning " << sideways << " steers that way";
            }
        }
        (controller().*op)();
        world().frames(1);
        EXPECT_FLOAT_EQ(vc.maxSteer, 0.8f) << "the car's own steering scale is back";
        EXPECT_FALSE(input().accelInput);
        // False steers left and true steers right. Full left is -1, so the expected angle is -1
        // times the scale of 0.8 times steerAngle.
        input().Steer(false);
        world().frames(1);
        EXPECT_NEAR(vc.steer_angle_for(input().steer_input()), -0.8f * vc.steerAngle, 0.01f) << "full left again";
    }
}

TEST_F(InputTest, WithAutoSwitchTheDeviceUsedLastDrives) {
    start("Keyboard");
    input().autoSwitch = true;
    struct Step {
        const char* act;
        InputType mode;
        float motor;
    };
    // One running sequence: the mode stays with a device after its key or button is let go and
    // changes when the other is pressed. S gives no motor power here, only the hand brake, which
    // the last row has to clear by going back to the screen.
    for (auto [act, mode, motor] : {Step{"gas down", InputType::Mobile, 1}, Step{"W down", InputType::Keyboard, 1},
                                    Step{"W up", InputType::Keyboard, 0}, Step{"gas down", InputType::Mobile, 1},
                                    Step{"gas up", InputType::Mobile, 0}, Step{"S down", InputType::Keyboard, 0},
                                    Step{"S up", InputType::Keyboard, 0}, Step{"gas down", InputType::Mobile, 1}}) {
        std::string a = act;
        if (a == "gas down") input().Throttle();
        if (a == "gas up") input().CarRacePressedUp(), input().ThrottleRelease();
        // The first letter picks the key and the ending tells press from release, so \"W up\" lets
        // W go.
        if (a[0] == 'W' || a[0] == 'S') device().script_key(a[0] == 'W' ? platform::Key::W : platform::Key::S, a.ends_with("down"));
        world().frames(a.ends_with("up") ? 30 : 1);  // the keys' axis falls back gradually
        EXPECT_EQ(input().controllType, mode) << act;
        EXPECT_FLOAT_EQ(input().motor_input(), motor) << act;
    }
    EXPECT_FALSE(input().hand_brake()) << "the hand brake of S is dropped when the screen takes over";
    input().Steer(true);
    world().frames(1);
    EXPECT_FLOAT_EQ(input().steer_input(), 1);
    device().script_key(platform::Key::A, true);
    world().frames(1);
    EXPECT_EQ(input().controllType, InputType::Keyboard);
    EXPECT_LT(input().steer_input(), 0) << "the keys steer once used";
}

TEST_F(InputTest, DrivesThePlayersCarAndFollowsTheSelection) {
    // An AI car with the same controller comes first in the scene; a second player car waits.
    start("Mobile", 0, R"({"template": "cars/car1", "id": "ai", "tag": "AICar", "active": true, "position": [0, 0.1, 40]},
      {"template": "cars/car2", "id": "spare", "active": true, "position": [20, 0.1, 0]},)");
    // The scene lists only the first car as a player, so the Suv becomes index 1. The AI car is
    // never in the list, and the input must not pick it although it uses the same controller.
    controller().players.push_back(platform::ObjectRef(world().find_any("Suv")));
    EXPECT_EQ(&input().car_controller()->object(), car) << "the selected car, not the first in the scene";
    // Writing the index is enough: the input compares it with its current car as frames run, with
    // no call to tell it.
    controller().selectedPlayer = 1;
    world().frames(1);
    ASSERT_TRUE(input().car_controller());
    EXPECT_EQ(input().car_controller()->object().name(), "Suv") << "a new selection is followed";
    input().LeftIndicators();
    world().frames(1);
    EXPECT_TRUE(world().find_any("Suv")->get_component<FlashLight>()->fLeft) << "the indicators of the car driven";
    // The index still names the destroyed car, so the input has to end up with no controller at
    // all rather than keep a pointer to the removed one.
    world().engine.destroy(*world().find_any("Suv"));
    world().frames(2);
    EXPECT_FALSE(input().car_controller()) << "a removed car is let go";
    controller().selectedPlayer = 0;
    world().frames(1);
    EXPECT_EQ(&input().car_controller()->object(), car);
}

TEST_F(InputTest, EachIndicatorPressTogglesItsBlinkerAndIndicatorsOffOnlyStopsTheBlinking) {
    start();
    auto& lights = *car->get_component<FlashLight>();
    struct Step {
        const char* press;  // "L", "R" or "off"
        int left, right;    // press counters after it
        bool left_blinks, right_blinks;
    };
    // A counter goes between 0 and 1 with each press, and pressing one side resets the other.
    // \"off\" stops the blinking but leaves the counter at 1, so the next L only brings it back to
    // 0 and it takes another L to blink again.
    for (auto s : {Step{"L", 1, 0, true, false}, Step{"L", 0, 0, false, false}, Step{"L", 1, 0, true, false},
                   Step{"off", 1, 0, false, false}, Step{"L", 0, 0, false, false}, Step{"L", 1, 0, true, false},
                   Step{"R", 0, 1, false, true}, Step{"R", 0, 0, false, false}}) {
        std::string p = s.press;
        if (p == "L") input().LeftIndicators();
        else if (p == "R") input().RightIndicators();
        else input().IndicatorsOff();
        SCOPED_TRACE(testing::Message() << "after " << p << " counters " << input().leftIndicator << "/" << input().rightIndicator);
        EXPECT_EQ(input().leftIndicator, s.left);
        EXPECT_EQ(input().rightIndicator, s.right);
        EXPECT_EQ(input().is_sequence_running("LeftFlashing"), s.left_blinks);
        EXPECT_EQ(input().is_sequence_running("RightFlashing"), s.right_blinks);
        // The lamp flag is compared only while a side blinks: it must be true for the left and
        // false for the right.
        if (s.left_blinks || s.right_blinks) {
            EXPECT_EQ(lights.fLeft, s.left_blinks);
        }
    }
    // A blinker alternates off and on every flashTime seconds.
    input().LeftIndicators();
    // The table ended with both counters at 0, so this press starts the blinker. It begins with
    // the dark half, so the lamp is not lit at once.
    EXPECT_FLOAT_EQ(lights.light(0), 0);
    world().frames(30);  // 0.5 s
    EXPECT_FLOAT_EQ(lights.light(0), 1);
    world().frames(24);  // 0.9 s
    EXPECT_FLOAT_EQ(lights.light(0), 0);
    EXPECT_FLOAT_EQ(lights.light(1), 0);
    input().LeftIndicators();
    EXPECT_FLOAT_EQ(lights.light(0), 0) << "switching it off darkens the lamp";
}

TEST_F(InputTest, KeyboardModeDrivesFromKeys) {
    start("Keyboard");
    auto& horn = world().component<VehicleHorn>("Input");
    auto& cams = world().component<CameraManager>("Input");
    auto hold = [&](platform::Key k, bool down) {
        device().script_key(k, down);
        world().frames(1);
    };
    // The car's controller is disabled until the engine is started, so it is switched on directly
    // here; the last check reads what reached it.
    input().car_controller()->set_enabled(true);
    input().Throttle();  // the on-screen throttle does not count in keyboard mode
    world().frames(1);
    EXPECT_FLOAT_EQ(input().motor_input(), 0);
    hold(platform::Key::W, true);
    EXPECT_FLOAT_EQ(input().motor_input(), 1);
    // R flips reverse once when pressed. W stays held throughout, so the sign of the motor value
    // changes without a new press of the throttle.
    hold(platform::Key::R, true);
    EXPECT_TRUE(input().is_reversing());
    world().frames(1);
    EXPECT_FLOAT_EQ(input().motor_input(), -1) << "forward keys drive backwards in reverse";
    hold(platform::Key::R, false);
    hold(platform::Key::W, false);
    world().frames(30);  // the vertical axis falls back gradually
    EXPECT_FLOAT_EQ(input().motor_input(), 0);
    // Unlike R, Space works only while it is down.
    hold(platform::Key::Space, true);
    EXPECT_TRUE(input().hand_brake());
    hold(platform::Key::Space, false);
    EXPECT_FALSE(input().hand_brake());
    hold(platform::Key::H, true);
    EXPECT_TRUE(horn.is_sounding());
    hold(platform::Key::H, false);
    EXPECT_FALSE(horn.is_sounding());
    int view = cams.currentCam;
    hold(platform::Key::C, true);
    hold(platform::Key::C, false);
    // The remainder takes the last view back to the first: with 4 views, 3 is followed by 0.
    EXPECT_EQ(cams.currentCam, (view + 1) % cams.view_count());
    // Setting the axis itself skips the gradual change that key presses go through, so full
    // steering is there after one frame.
    device().script_axis("Horizontal", 1.0f);
    world().frames(1);
    EXPECT_FLOAT_EQ(input().steer_input(), 1);
    EXPECT_FLOAT_EQ(input().car_controller()->last_steer(), 1);
}

TEST_F(InputTest, TheEngineAndSeatBeltButtonsEnableTheCarAndRevealTheControls) {
    start();
    auto& settings = world().component<CarsSetting>("CarsSetting");
    // The scene text has these two the other way round, so passing means that CarsSetting set them
    // at the start.
    EXPECT_TRUE(active("EngineStart"));
    EXPECT_FALSE(active("Drive"));
    EXPECT_EQ(world().find_any("Controls")->local_scale().x, 0) << "the driving controls start shrunk";
    EXPECT_FALSE(input().car_controller()->enabled());
    // The steps run in the order a player meets them: engine, seat belt, controls. No frames pass
    // in between, so each handler must have its effect before it returns.
    settings.CarStart();
    EXPECT_TRUE(input().car_controller()->enabled());
    EXPECT_FALSE(active("EngineStart"));
    EXPECT_TRUE(active("SeatBelt"));
    settings.SeatBelt();
    EXPECT_FALSE(active("SeatBelt"));
    EXPECT_TRUE(active("BeltOn"));
    EXPECT_TRUE(active("Drive"));
    settings.ShowwCarController();
    EXPECT_TRUE(active("Controls"));
    EXPECT_EQ(world().find_any("Controls")->local_scale().x, 1);
}

// The driving screen of the real gameplay scene: fingers on the pedals and arrows.
TEST(DrivingScreen, TouchesOnThePedalsAndArrowsDriveTheCar) {
    test::GameWorld world;
    test::load_gameplay_scene(world);
    auto& input = *world.engine.find_component<InputSystem>();
    // The controls are brought up by direct calls, without waiting for the objective. The frame
    // after them comes before the first touch, so that the buttons are in place when it arrives.
    GameplayScript_Handler::gsh->showVEXControls();
    CarsSetting::instance->CarStart();
    CarsSetting::instance->ShowwCarController();
    world.frames(1);
    auto& device = *world.engine.module<platform::Input>();
    auto touch = [&](int finger, platform::Vec2 at, bool down) {
        device.script_touch(finger, at, down);
        world.frames(1);
    };
    // Screen positions of the buttons in the shipped scene; moving a button there means changing
    // them here as well.
    const platform::Vec2 throttle{1165, 570}, left{115, 605}, reverse{1195, 405};
    touch(0, throttle, true);
    EXPECT_FLOAT_EQ(input.motor_input(), 1);
    touch(1, left, true);  // a second finger steers while the first holds the throttle
    EXPECT_FLOAT_EQ(input.steer_input(), -1);
    EXPECT_FLOAT_EQ(input.car_controller()->last_motor(), 1);
    EXPECT_FLOAT_EQ(input.car_controller()->last_steer(), -1);
    touch(1, left, false);
    EXPECT_FLOAT_EQ(input.steer_input(), 0);
    touch(0, throttle, false);
    EXPECT_FLOAT_EQ(input.motor_input(), 0) << "released standing still: at once";
    // Reverse is a switch: a tap turns it on and it stays on after the finger lifts, unlike the
    // pedal and the arrow.
    touch(0, reverse, true);
    touch(0, reverse, false);
    EXPECT_TRUE(input.is_reversing());
}

// One build for phones and desktops: the shipped scene follows the device used last.
TEST(DrivingScreen, TheCarDrivesByTouchAndByKeysInTurn) {
    test::GameWorld world;
    test::load_gameplay_scene(world);
    auto& input = *world.engine.find_component<InputSystem>();
    EXPECT_EQ(input.controllType, InputType::Mobile) << "the on-screen controls work from the start";
    GameplayScript_Handler::gsh->showVEXControls();
    CarsSetting::instance->CarStart();
    CarsSetting::instance->ShowwCarController();
    world.frames(1);
    platform::SceneObject& car = input.car_controller()->object();
    auto& device = *world.engine.module<platform::Input>();
    const platform::Vec2 throttle{1165, 570};
    struct Turn {
        const char* device;
        InputType mode;
    };
    // The car is not put back between turns, so each one measures from where the last left it.
    // Touch comes first and again, as the mouse, after the keys, so both directions of the switch
    // are covered.
    for (auto [name, mode] : {Turn{"touch", InputType::Mobile}, Turn{"keys", InputType::Keyboard},
                              Turn{"mouse", InputType::Mobile}}) {
        SCOPED_TRACE(name);
        platform::Vec3 from = car.position();
        bool keys = std::string(name) == "keys";
        if (keys) device.script_key(platform::Key::W, true);
        else device.script_touch(std::string(name) == "mouse" ? 0 : 1, throttle, true);
        world.frames(90);
        EXPECT_EQ(input.controllType, mode);
        EXPECT_FLOAT_EQ(input.car_controller()->last_motor(), 1);
        // Only movement along the car's own nose counts, so sliding sideways or settling on the
        // springs cannot pass for driving.
        EXPECT_GT(glm::dot(car.position() - from, car.forward()), 2) << "1.5 s of throttle moves the car forward";
        if (keys) device.script_key(platform::Key::W, false);
        else device.script_touch(std::string(name) == "mouse" ? 0 : 1, throttle, false);
        world.frames(1);
        device.script_key(platform::Key::Space, true);  // stop before the next turn
        world.frames(120);
        // The brake key must be up again before the next turn, or the car would be held while its
        // throttle is tested.
        device.script_key(platform::Key::Space, false);
        world.frames(1);
    }
}

TEST(CarDownForce, PressesTheBodyDownAndBurstsItsParticlesOnImpact) {
    test::GameWorld world;
    // The two boxes have the same mass and height and differ only in the Cardown component, so a
    // gap between them comes from it. The particles do not play on their own, so emission later
    // shows that the landing started them.
    world.load(R"({"objects": [
      {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "fields": {"size": [50, 1, 50]}}]},
      {"name": "Plain", "position": [-5, 3, 0], "components": [{"type": "Rigidbody", "fields": {"mass": 100}},
                                                                {"type": "BoxCollider"}]},
      {"name": "Pressed", "position": [5, 3, 0], "components": [{"type": "Rigidbody", "fields": {"mass": 100}},
        {"type": "BoxCollider"}, {"type": "Cardown", "fields": {"carspeed": 2000, "Particles": {"id": "sparks", "component": "ParticleEffect"}}}],
       "children": [{"id": "sparks", "name": "Sparks", "components": [{"type": "ParticleEffect", "fields": {"play_on_enable": false}}]}]}
    ]})");
    // A third of a second in, both boxes are meant to be still in the air, which is why the sparks
    // must be off here and on only after the next second.
    world.frames(20);
    float plain = world.find("Plain").position().y, pressed = world.find("Pressed").position().y;
    EXPECT_LT(pressed, plain - 0.5f) << "extra weight makes it fall faster";
    EXPECT_FALSE(world.component<platform::ParticleEffect>("Sparks").is_emitting());
    world.frames(60);
    EXPECT_TRUE(world.component<platform::ParticleEffect>("Sparks").is_emitting()) << "landing is a collision";
}

}  // namespace
