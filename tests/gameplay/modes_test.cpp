/*
 * Runs the gameplay scene in its different modes and checks what a player would find there: which
 * objects are switched on, where the car and the walker stand, and what keys, touches and buttons
 * change. Tests build their own GameplayScene, let simulated seconds pass so that loading ends and
 * physics settles, then read the world by object path. Input is set as a state that lasts until it
 * is released, so frames have to run between a press and its release for the game to notice both.
 */
#include "tests/gameplay/gameplay_scene.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "kits/vehicles/CameraManager.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/ui/ui.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test::GameplayScene;

// The car stands on its wheels on solid ground: low, level and still.
void expect_at_rest_on_the_ground(platform::SceneObject& car, const std::string& where) {
    // A failed ASSERT here leaves only this helper, and the calling test carries on. The up.y
    // bound of 0.99 allows a tilt of about 8 degrees, since acos(0.99) is roughly 8.1.
    auto* body = car.get_component<platform::Rigidbody>();
    ASSERT_TRUE(body);
    EXPECT_NEAR(car.position().y, 0, 0.3f) << where << ": on the ground, not fallen through it";
    EXPECT_LT(glm::length(body->velocity()), 0.2f) << where << ": at rest";
    EXPECT_GT(car.up().y, 0.99f) << where << ": on its wheels";
}

TEST(GameplayModes, ParkingLevelsStandTheCarOnTheirOwnGround) {
    for (const char* mode : {"parking-day", "parking-night"}) {
        // The scene lives inside the loop, so the night level starts from a new one and inherits
        // nothing from the day level.
        GameplayScene scene(mode);
        scene.seconds(5);
        EXPECT_FALSE(scene.active("Env")) << "the city stays off in parking mode";
        EXPECT_TRUE(scene.active("ParkingModeLevels/ParkingLevel0"));
        expect_at_rest_on_the_ground(scene.car(), mode);
    }
}

TEST(GameplayModes, AParkingLevelCompletesOnceTheCarStandsInTheYellowBay) {
    GameplayScene scene("parking-day");
    scene.seconds(4);
    platform::SceneObject* bay = scene.world.engine.find("ParkingModeLevels/ParkingLevel0/ParkingSpot");
    ASSERT_TRUE(bay);
    // Only x and z come from the bay. The height is set to 0.3, just above the ground at 0, so the
    // car settles onto its wheels instead of starting inside the ground.
    platform::Vec3 spot = bay->position();
    scene.car().set_position_and_rotation({spot.x, 0.3f, spot.z}, platform::quat_from_euler({0, 0, 0}));
    // One second in the bay must not be enough. The next wait brings the total to seven, which
    // leaves a second of slack over the six-second delay.
    scene.seconds(1);
    EXPECT_FALSE(scene.active("HUD/CompleteScreen"));
    scene.seconds(6);
    EXPECT_TRUE(scene.active("HUD/CompleteScreen")) << "parked: the level is complete six seconds later";
}

TEST(GameplayModes, FreeModeStartsOnFootBesideTheParkedCarInTheCity) {
    GameplayScene scene("free");
    scene.seconds(3.5f);  // past the loading screen
    EXPECT_TRUE(scene.active("Env")) << "the city is there";
    EXPECT_TRUE(scene.active("ThirdPersonController/WalkerCamera"));
    EXPECT_FALSE(scene.active("VexCamera")) << "the walker's camera replaces the car's";

    platform::SceneObject& walker = scene.walker();
    auto* mover = walker.get_component<platform::CharacterMover>();
    ASSERT_TRUE(mover);
    EXPECT_TRUE(mover->is_grounded());
    EXPECT_LT(glm::distance(walker.position(), scene.car().position()), 6.0f) << "beside the car";
    expect_at_rest_on_the_ground(scene.car(), "the parked car");
    EXPECT_FALSE(scene.car().get_component<VehicleController2017>()->enabled()) << "engine off";

    // Start and heading are taken before the key goes down. The dot product below then counts only
    // the distance along that heading, so sideways drift cannot pass for walking forward.
    platform::Vec3 start = walker.position(), facing = walker.forward();
    platform::Vec3 car_at = scene.car().position();
    scene.hold(platform::Key::W, true);
    scene.seconds(1.5f);
    // W has to be released before the stick is tried, or the key would go on moving the walker and
    // the last check would prove nothing about the stick.
    scene.hold(platform::Key::W, false);
    platform::Vec3 moved = walker.position() - start;
    EXPECT_GT(glm::dot(moved, facing), 2.0f) << "holding W walks forward";
    EXPECT_LT(std::abs(moved.y), 0.1f) << "along the pavement";
    EXPECT_TRUE(mover->is_grounded());
    EXPECT_LT(glm::distance(scene.car().position(), car_at), 0.05f) << "the car stays parked";

    // The on-screen stick (its centre is 160 units in from the bottom left) pushed up walks on.
    auto* input = scene.world.engine.module<platform::Input>();
    platform::Vec3 before = walker.position();
    // The touch lands on the stick's centre and gets a frame there before it moves. Touch y counts
    // down from the top of a 720-unit screen, so going from 560 to 460 is a push of 100 units
    // upwards.
    input->script_touch(0, {160, 720 - 160}, true);
    scene.world.frames(1);
    input->script_touch(0, {160, 720 - 260}, true);
    scene.seconds(1);
    input->script_touch(0, {160, 720 - 260}, false);
    EXPECT_GT(glm::dot(walker.position() - before, walker.forward()), 1.5f) << "the stick walks it too";
}

TEST(GameplayModes, TheInCarViewSeesPastTheCarsOwnBody) {
    GameplayScene scene("city-day");
    scene.seconds(1);
    auto& body = *scene.world.engine.find("Players/Hatchback/Body/Lower")->get_component<platform::MeshRenderer>();
    auto& dash = *scene.world.engine.find("Players/Hatchback/Cockpit/Dashboard")->get_component<platform::MeshRenderer>();
    EXPECT_TRUE(body.is_visible()) << "the chase camera sees the car";
    // Views are stepped until the in-car one comes up, so the test does not depend on how many
    // views come before it. It does need InCar to be among those NextCam reaches.
    auto& cameras = *scene.world.engine.find("VehicleInput")->get_component<CameraManager>();
    while (cameras.currentCam != static_cast<int>(CarView::InCar)) cameras.NextCam();
    scene.world.frames(2);
    EXPECT_FALSE(body.is_visible()) << "no slab of bodywork across the in-car view";
    EXPECT_TRUE(dash.is_visible()) << "the dashboard stays in view";
    cameras.NextCam();
    scene.world.frames(2);
    EXPECT_TRUE(body.is_visible()) << "the other views see the whole car again";
}

// Without a touch screen or a mouse: Return (gamepad A) takes the objective's OK although the
// UI focus is not shown, and the driving keys reach the indicators, which the focus skips.
TEST(GameplayModes, InACityLevelTheKeysCloseTheObjectiveAndWorkTheIndicators) {
    GameplayScene scene("city-day");
    scene.seconds(8);  // the loading screen, then the objective typed out
    // Press and release each get a frame of their own. Without the frame after the release, two
    // taps of the same key in a row could be read as one long hold.
    auto tap = [&](platform::Key k) {
        scene.hold(k, true);
        scene.world.frames(1);
        scene.hold(k, false);
        scene.world.frames(1);
    };
    ASSERT_TRUE(scene.active("HUD/ObjectiveDialog/Ok"));
    tap(platform::Key::Return);
    EXPECT_FALSE(scene.active("HUD/ObjectiveDialog")) << "Return is the OK, not the tutorial's offer beside it";
    EXPECT_TRUE(scene.active("CityModeLevels/Level0/CarTutorial/TutorialCanvas/UpperRightPanel"));
    tap(platform::Key::G);
    scene.seconds(3.5f);
    tap(platform::Key::G);
    tap(platform::Key::G);
    // A reference, not a copy, so the checks after each tap read the current state. E gives right
    // 1, the first Q gives left 1 and right 0, and the second Q gives left 0: the two sides are
    // never expected on together.
    const InputSystem& in = scene.world.component<InputSystem>("VehicleInput");
    tap(platform::Key::E);
    EXPECT_EQ(in.rightIndicator, 1) << "E indicates right";
    tap(platform::Key::Q);
    EXPECT_EQ(in.leftIndicator, 1) << "Q indicates left";
    EXPECT_EQ(in.rightIndicator, 0);
    tap(platform::Key::Q);
    EXPECT_EQ(in.leftIndicator, 0) << "a second press puts it off";
}

TEST(GameplayModes, TheSceneStartedWithoutAModePlaysCityByDay) {
    GameplayScene scene("");
    scene.seconds(5);
    // An ASSERT, because the next lines dereference the instance. The day flag is checked as well
    // as the city flag, since the two are stored separately.
    ASSERT_TRUE(ModesSelection::instance);
    EXPECT_TRUE(ModesSelection::instance->isCityMode);
    EXPECT_TRUE(ModesSelection::instance->isCityDayMode);
    EXPECT_TRUE(scene.active("Env"));
    EXPECT_TRUE(scene.active("CityModeLevels/Level0"));
    expect_at_rest_on_the_ground(scene.car(), "city level 0");
}

TEST(GameplayModes, TheCoinsVideoRewardShowsTheServicesRewardPanelInTheScene) {
    GameplayScene scene("city-day");
    scene.seconds(1);
    EXPECT_FALSE(scene.active("RewardedPanel")) << "the template waits switched off";
    scene.controller().onCompleted();
    scene.world.frames(1);
    platform::SceneObject* shown = nullptr;
    // The template and its copy share a name, so the search goes by name and by being active.
    // Looking only at the roots of the active scene also proves the copy was placed there.
    for (platform::SceneObject* root : scene.world.engine.active_scene().roots())
        if (root->name() == "RewardedPanel" && root->active_in_hierarchy()) shown = root;
    ASSERT_TRUE(shown) << "a copy shows in the gameplay scene";
    platform::SceneObject* ok = scene.world.engine.find("RewardedPanel/Panel/Ok");
    ASSERT_TRUE(ok);
    ok->get_component<platform::Button>()->click();
    scene.world.frames(1);
    EXPECT_FALSE(shown->active_in_hierarchy()) << "OK closes it";
}

}  // namespace
