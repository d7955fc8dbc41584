/*
 * Plays the way into and out of a parked car in a loaded gameplay scene: walk up to it, press the
 * enter button, sit out the fade, start the engine, put on the belt, choose drive, get out. Each
 * test runs once per mode through the fixture parameter. The fixture turns distances and held keys
 * into short calls, and the tests read button visibility, control scales and the car's speed to
 * see whether walker or car has control. Order matters, as the exit button waits for the fade and
 * W does not move the car before the engine is started.
 */
#include "tests/gameplay/gameplay_scene.hpp"

#include "gameplay/CarTrigger.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "platform/physics/physics.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

namespace {

using test::GameplayScene;

// Free mode and parking mode: the character on foot beside the parked car, with the enter
// volume round it.
struct CarEntry : ::testing::TestWithParam<const char*> {
    // GetParam() names the mode, so the scene is built for it before SetUp() runs.
    GameplayScene scene{GetParam()};

    void SetUp() override { scene.seconds(3.5f); }  // past the loading screen
    platform::SceneObject& walker() { return scene.walker(); }
    platform::SceneObject& car() { return scene.car(); }
    bool shown(const std::string& path) { return scene.active(path); }
    // Some control groups are put away by scaling them to 0 and brought back at 1, which the
    // active flag alone would not tell. The path must exist, as the result is dereferenced.
    float scale_of(const std::string& path) { return scene.world.engine.find(path)->local_scale().x; }
    // Clicks only what a player could see: a button that is hidden itself, or by a parent, fails
    // the test. The ASSERTs leave this helper and not the calling test, which goes on with its
    // next line.
    void press(const std::string& path) {
        platform::SceneObject* o = scene.world.engine.find(path);
        ASSERT_TRUE(o && o->active_in_hierarchy()) << path << " is not there to press";
        ASSERT_TRUE(o->get_component<platform::Button>()) << path;
        o->get_component<platform::Button>()->click();
    }
    // Stands the character `metres` to the left of the car's middle, on the ground.
    void stand_beside_car(float metres) {
        // Left is taken from the car's own right vector, so the spot stays beside the car however
        // it has turned.
        platform::Vec3 p = car().position() - car().right() * metres;
        walker().set_position({p.x, 0.2f, p.z});
        // The position is set directly, so a few frames have to pass before the enter volume can
        // register the change.
        scene.world.frames(3);
    }
    // Holds W (walk forward, or drive) for `s` seconds; returns how far the car moved.
    float car_moved_holding_w(float s) {
        // The result is the straight distance from start to end, not the length of the path. W is
        // let go before returning, so the next step begins with the key up.
        platform::Vec3 before = car().position();
        scene.hold(platform::Key::W, true);
        scene.seconds(s);
        scene.hold(platform::Key::W, false);
        return glm::distance(car().position(), before);
    }
};

TEST_P(CarEntry, TheEnterButtonShowsOnlyWhileTheCharacterStandsInTheCarsVolume) {
    const std::string button = "HUD/WalkerControls/EnterCar";
    struct Case {
        float metres;  // from the car's middle to its left
        bool inside;
    };
    // The distances alternate, so both entering and leaving the volume are seen: 8 m out, 2 m in,
    // 12 m out again, 1.8 m in again.
    for (auto c : {Case{8, false}, Case{2, true}, Case{12, false}, Case{1.8f, true}}) {
        stand_beside_car(c.metres);
        EXPECT_EQ(shown(button), c.inside) << c.metres << " m from the car";
    }
}

TEST_P(CarEntry, WalkingFromTheStartTowardsTheCarOffersTheEnterButton) {
    EXPECT_FALSE(shown("HUD/WalkerControls/EnterCar")) << "the character starts on the pavement, clear of the car";
    platform::Vec3 to_car = car().position() - walker().position();
    // A walks to the camera's left, which at the start is towards the car at the kerb; the walk
    // must go that way, not round in a circle as the character turns.
    ASSERT_GT(glm::dot(to_car, -walker().right()), 0) << "the car is to the character's left";
    bool offered = false;
    scene.hold(platform::Key::A, true);
    // Stops as soon as the button appears, so the character does not walk on through the volume
    // and out of it. Without the button the loop ends after 120 frames.
    for (int frame = 0; frame < 120 && !offered; ++frame) {
        scene.world.frames(1);
        offered = shown("HUD/WalkerControls/EnterCar");
    }
    scene.hold(platform::Key::A, false);
    EXPECT_TRUE(offered) << "walked up to the car";
}

TEST_P(CarEntry, EnteringFadesToTheCarAndExitingPutsTheCharacterBackBesideIt) {
    stand_beside_car(2);
    press("HUD/WalkerControls/EnterCar");
    EXPECT_TRUE(shown("HUD/Status/Fade"));
    EXPECT_TRUE(shown("VexCamera"));
    EXPECT_FALSE(shown("ThirdPersonController/WalkerCamera"));
    EXPECT_FALSE(scene.world.engine.find_with_tag("Player")) << "every character is put away";
    EXPECT_EQ(scale_of("HUD/WalkerControls"), 0);
    EXPECT_TRUE(shown("HUD/VexControls/CarSetup/EngineStart"));
    EXPECT_FALSE(shown("HUD/WalkerControls/EnterCar"));
    // 2.9 s and then 3.1 s lie on either side of the fade's end, so an exit button that comes too
    // early or too late fails.
    scene.seconds(2.9f);
    EXPECT_FALSE(shown("HUD/VexControls/ExitCar")) << "the exit button waits for the fade";
    scene.seconds(0.2f);
    EXPECT_FALSE(shown("HUD/Status/Fade"));
    EXPECT_TRUE(shown("HUD/VexControls/ExitCar"));
    EXPECT_LT(car_moved_holding_w(1), 0.05f) << "no driving before the engine is started";

    press("HUD/VexControls/CarSetup/EngineStart");
    scene.seconds(3.5f);  // the start lifts the car a little; let it land
    // press() fails on a hidden button, so these two lines also check that the belt and drive
    // buttons are there once the engine runs.
    press("HUD/VexControls/CarSetup/SeatBelt");
    press("HUD/VexControls/CarSetup/Drive");
    EXPECT_GT(car_moved_holding_w(2), 3.0f) << "started, the car drives";

    // W stays down across the exit, which is the hard case: the last input the car received was
    // full throttle, and that must be dropped although the key is still held.
    scene.hold(platform::Key::W, true);
    scene.world.frames(5);
    press("HUD/VexControls/ExitCar");
    scene.world.frames(1);
    auto speed = [&] { return glm::length(car().get_component<platform::Rigidbody>()->velocity()); };
    float at_exit = speed();
    ASSERT_GT(at_exit, 2.0f) << "got out while the car was moving";
    const VehicleController2017& drive = *car().get_component<VehicleController2017>();
    EXPECT_EQ(drive.last_motor(), 0) << "getting out lets go of the throttle at once";
    EXPECT_EQ(drive.last_steer(), 0);
    EXPECT_TRUE(drive.last_hand());
    platform::SceneObject* spawn = CarTrigger::instance->carExitSpawn.get();
    ASSERT_TRUE(spawn);
    // The controller holds a list of characters, and the one that gets out has to be the one
    // chosen in the settings.
    int chosen = scene.world.settings().get_int(Keys::currentSelectedCharacter);
    platform::SceneObject& character = *scene.controller().characters[static_cast<std::size_t>(chosen)];
    platform::Vec3 d = character.position() - spawn->position();
    // Height is left out, so 0.5 m is a limit on the ground plane.
    EXPECT_LT(glm::length(platform::Vec3(d.x, 0, d.z)), 0.5f) << "the character gets out at the exit spot";
    EXPECT_LT(glm::distance(spawn->position(), car().position()), 3.5f) << "beside the car where it was left";
    EXPECT_TRUE(shown("HUD/WalkerControls/EnterCar")) << "at once after getting out";
    scene.seconds(0.8f);  // W still held: now it walks, and the car, engine still on, must not pull away
    scene.hold(platform::Key::W, false);
    // The limit is a share of the exit speed, since that speed varies: a car left at 5 m/s must be
    // below 3.5 m/s after 0.8 s.
    EXPECT_LT(speed(), at_exit * 0.7f) << "the car slows, it does not keep the throttle";
    // With the 0.8 s above this makes 1.5 s since getting out, past the one second after which the
    // engine goes off.
    scene.seconds(0.7f);
    EXPECT_TRUE(character.active_in_hierarchy());
    EXPECT_EQ(scene.world.engine.find_with_tag("Player"), &character);
    EXPECT_TRUE(shown("ThirdPersonController/WalkerCamera"));
    EXPECT_TRUE(shown("ThirdPersonController"));
    EXPECT_FALSE(shown("VexCamera"));
    EXPECT_EQ(scale_of("HUD/WalkerControls"), 1);
    EXPECT_FALSE(shown("HUD/VexControls"));
    EXPECT_FALSE(car().get_component<VehicleController2017>()->enabled()) << "a second later the engine is off";
    EXPECT_LT(glm::length(car().get_component<platform::Rigidbody>()->velocity()), 0.5f)
        << "the car did not roll on under the throttle held when getting out";
}

TEST_P(CarEntry, TheCarCannotBeDrivenOnFootAndCanBeEnteredAgainWhereItWasLeft) {
    EXPECT_LT(car_moved_holding_w(1.5f), 0.05f) << "before getting in";
    // Holding W has just walked the character away from its place, so it is put back into the
    // volume before the button is pressed.
    stand_beside_car(2);
    press("HUD/WalkerControls/EnterCar");
    scene.seconds(3.1f);
    press("HUD/VexControls/CarSetup/EngineStart");
    scene.seconds(3.5f);
    press("HUD/VexControls/CarSetup/SeatBelt");
    press("HUD/VexControls/CarSetup/Drive");
    // Called for the drive alone; the distance is not needed here.
    car_moved_holding_w(3);
    scene.seconds(3);  // coast to a stop somewhere down the street
    press("HUD/VexControls/ExitCar");
    scene.seconds(1.5f);
    // The street has traffic: a car that met it on the way may still be rolling; wait for rest.
    for (int i = 0; i < 50 && glm::length(car().get_component<platform::Rigidbody>()->velocity()) > 0.02f; ++i)
        scene.seconds(0.1f);
    // Taken after the wait above, which lasts at most 50 steps of 0.1 s, so that leftover rolling
    // is not mistaken for driving on foot.
    platform::Vec3 left_at = car().position();
    EXPECT_LT(car_moved_holding_w(1.5f), 0.05f) << "after getting out";
    EXPECT_LT(glm::distance(left_at, car().position()), 0.05f);

    // The character goes out of range first, so that the next placement is a new entry into the
    // volume.
    stand_beside_car(8);
    EXPECT_FALSE(shown("HUD/WalkerControls/EnterCar"));
    stand_beside_car(2);
    EXPECT_TRUE(shown("HUD/WalkerControls/EnterCar")) << "the volume waits where the car was left";
    press("HUD/WalkerControls/EnterCar");
    scene.seconds(3.1f);
    EXPECT_TRUE(shown("HUD/VexControls/CarSetup/EngineStart")) << "the engine start comes first again";
    EXPECT_FALSE(shown("HUD/VexControls/CarSetup/SeatBelt"));
    EXPECT_EQ(scale_of("HUD/VexControls/VexControllerBtn"), 0) << "the driving controls wait for DRIVE again";
    EXPECT_TRUE(shown("HUD/VexControls/ExitCar"));
}

// Getting out switches the engine off about a second later. Here the player is back in and has
// started it again within a few frames, and the 1.5 s at the end run past the moment at which that
// delayed switch-off would fall.
TEST_P(CarEntry, GettingBackInAtOnceKeepsTheEngineThatWasStartedAgain) {
    stand_beside_car(2);
    press("HUD/WalkerControls/EnterCar");
    scene.seconds(3.1f);
    press("HUD/VexControls/ExitCar");
    scene.world.frames(2);
    press("HUD/WalkerControls/EnterCar");
    // The engine can be started during the fade, so no wait is needed here, unlike before the exit
    // button above.
    press("HUD/VexControls/CarSetup/EngineStart");
    scene.seconds(1.5f);
    EXPECT_TRUE(car().get_component<VehicleController2017>()->enabled()) << "the earlier exit must not switch it off";
}

// A player with only a keyboard (or a gamepad: the same named buttons) reaches every button on
// the way from the pavement to driving and back, which the UI focus skips.
TEST_P(CarEntry, TheKeysAloneGetInSetTheCarUpAndGetOut) {
    // One frame down and one frame up, so that the next tap counts as a new press and not as the
    // same key still held.
    auto tap = [&](platform::Key k) {
        scene.hold(k, true);
        scene.world.frames(1);
        scene.hold(k, false);
        scene.world.frames(1);
    };
    stand_beside_car(2);
    tap(platform::Key::F);
    EXPECT_TRUE(shown("VexCamera")) << "F gets in";
    tap(platform::Key::F);
    EXPECT_TRUE(shown("VexCamera")) << "GET OUT is not shown during the fade, so F does nothing yet";
    scene.seconds(3.1f);

    tap(platform::Key::G);
    EXPECT_TRUE(car().get_component<VehicleController2017>()->enabled()) << "G starts the engine";
    EXPECT_FALSE(shown("HUD/VexControls/CarSetup/EngineStart"));
    EXPECT_TRUE(shown("HUD/VexControls/CarSetup/SeatBelt")) << "one press is one step, the belt waits for the next";
    scene.seconds(3.5f);
    // The same key now acts on the next button of the setup, because the engine start is gone and
    // the belt is showing.
    tap(platform::Key::G);
    EXPECT_TRUE(shown("HUD/VexControls/CarSetup/BeltOn"));
    tap(platform::Key::G);
    EXPECT_EQ(scale_of("HUD/VexControls/VexControllerBtn"), 1) << "the third press shows the driving controls";

    EXPECT_GT(car_moved_holding_w(2), 3.0f);

    tap(platform::Key::F);
    EXPECT_EQ(scene.world.engine.find_with_tag("Player") != nullptr, true) << "F gets out again";
    EXPECT_FALSE(shown("VexCamera"));
}

// GoogleTest takes no hyphen in a test name, so "parking-day" cannot be used as it stands.
// Whatever is not "free" is named Parking, so a third mode would need its own name here, as
// duplicate names are refused.
INSTANTIATE_TEST_SUITE_P(OnFootModes, CarEntry, ::testing::Values("free", "parking-day"),
                         [](const auto& info) { return std::string(info.param) == "free" ? "Free" : "Parking"; });

}  // namespace
