/*
 * Puts the player cars on a flat road and checks their handling in numbers: acceleration, top
 * speed, braking, reverse, steering and the hand brake. CarOnRoad builds the world and lets the
 * car settle, then drive() feeds it one input frame by frame; at sixty frames to the second, 5 *
 * 60 is five seconds. Successive calls carry on from the speed the car already has.
 */
#include "tests/gameplay/fixture.hpp"

#include "platform/physics/physics.hpp"
#include "kits/vehicles/VehicleController2017.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One of the player cars on a large flat road, engine on.
struct CarOnRoad {
    test::GameWorld world;
    VehicleController2017* car = nullptr;

    // The index is spliced into the template name, so 2 loads "cars/car2". The road is 1 high and
    // centred at -0.5, which puts its top at y = 0, just below the car.
    explicit CarOnRoad(int index) {
        world.load(R"({"objects": [
          {"name": "Road", "position": [0, -0.5, 0], "scale": [8000, 1, 8000], "components": [{"type": "BoxCollider"}]},
          {"template": "cars/car)" + std::to_string(index) + R"(", "name": "Car", "active": true, "position": [0, 0.1, 0],
           "overrides": [{"components": [{"type": "VehicleController2017", "enabled": true}]}]}]})");
        car = world.find_any("Car")->get_component<VehicleController2017>();
        drive(0, 0, false, 60);  // settle on the suspension
    }

    // Move() is called again before each frame, so the input lasts for the whole stretch.
    void drive(float motor, float steer, bool hand, int frames) {
        for (int i = 0; i < frames; ++i) {
            car->Move(motor, steer, hand);
            world.frames(1);
        }
    }
    platform::Rigidbody& body() { return *car->object().get_component<platform::Rigidbody>(); }
    float yaw_rate() { return body().angular_velocity().y; }
};

TEST(PlayerCar, EveryCarAcceleratesReachesTopSpeedAndStops) {
    for (int index = 0; index < 4; ++index) {
        CarOnRoad c(index);
        c.drive(1, 0, false, 5 * 60);
        float after5 = c.car->speed_kmh();
        EXPECT_GT(after5, 38) << "car " << index << ": 0-50 km/h in about 5 s";
        EXPECT_LT(after5, 70) << "car " << index;
        c.drive(1, 0, false, 40 * 60);
        EXPECT_NEAR(c.car->speed_kmh(), 110, 15) << "car " << index << ": top speed";
        // Full reverse input against the forward motion. The same input could drive the car
        // backwards once it has stopped, hence the absolute value below.
        c.drive(-1, 0, false, 8 * 60);
        EXPECT_LT(std::abs(c.car->speed_kmh()), 40) << "car " << index << ": braking against the motion";
    }
}

TEST(PlayerCar, ReversesHandBrakeLocksTheRearAndSteeringNarrowsWithSpeed) {
    CarOnRoad c(1);
    // The angle at rest is the measure for the angle at speed: from 30 degrees it would have to
    // fall below 24.
    float still = c.car->steer_angle_for(1);
    c.drive(-1, 0, false, 4 * 60);
    EXPECT_LT(c.car->speed_kmh(), -5) << "reverse from rest";
    EXPECT_GT(c.car->speed_kmh(), -35) << "reverse is slow";
    c.drive(0, 0, false, 3 * 60);
    c.drive(1, 0, false, 6 * 60);
    EXPECT_LT(c.car->steer_angle_for(1), still * 0.8f) << "less steering at speed";
    c.drive(0, 0, true, 10);
    platform::WheelHit rear = c.car->Wheel_Colliders[2]->ground_hit();
    // Slip near -1 means that the wheel stands still while the car moves on, and near 0 that it
    // rolls with the road. Wheel 2 is a rear wheel, wheel 0 a front one.
    EXPECT_LT(rear.forward_slip, -0.9f) << "rear wheels locked";
    platform::WheelHit front = c.car->Wheel_Colliders[0]->ground_hit();
    EXPECT_GT(front.forward_slip, -0.5f) << "front wheels still roll";
}

TEST(PlayerCar, StraightensOutAfterATurnWithoutSpinning) {
    for (int index = 0; index < 4; ++index) {
        CarOnRoad c(index);
        c.drive(1, 0, false, 4 * 60);
        c.drive(0.6f, 1, false, 60);  // a right turn at city speed
        EXPECT_GT(c.yaw_rate(), 0.2f) << "car " << index << ": positive steer turns right";
        c.drive(1, 0, false, 3 * 60);
        EXPECT_LT(std::abs(c.yaw_rate()), 0.15f) << "car " << index << ": straight again";
        EXPECT_GT(c.car->speed_kmh(), 20) << "car " << index << ": still driving forward";
    }
}

TEST(PlayerCar, SwitchedOffItHoldsStillAndIgnoresInput) {
    CarOnRoad c(0);
    c.drive(1, 0, false, 2 * 60);
    c.car->set_enabled(false);
    // The car is still rolling from two seconds of driving. Five seconds of full throttle and
    // steering must not keep it going.
    c.drive(1, 1, false, 5 * 60);
    EXPECT_LT(std::abs(c.car->speed_kmh()), 1.0f);
}

}  // namespace
