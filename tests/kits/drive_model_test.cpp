/*
 * Checks the drive model first as a plain calculation, then on a simulated car. The first tests
 * pass a command, a speed and a wheel slip to the model and compare the torques, steering angles
 * and down force it returns. The last one runs two identical cars in separate worlds, one through
 * its controller and one through a small component that calls the model directly, and expects both
 * to move alike.
 */
#include "tests/gameplay/fixture.hpp"

#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/drive_model.hpp"
#include "platform/physics/physics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using kits::DriveCommand;
using kits::DriveWheel;
using kits::WheelDrive;

// A car's four wheels: the front pair steers, the rear pair takes the hand brake, all drive.
std::array<DriveWheel, 4> car_wheels(float slip) {
    // Wheels 0 and 1 are the front pair throughout these tests; the checks and the second car's
    // wheel list rely on that order. All four get the same slip.
    std::array<DriveWheel, 4> w{};
    for (int i = 0; i < 4; ++i) {
        w[static_cast<std::size_t>(i)] = {{.steers = i < 2, .driven = true, .hand_brake = i >= 2}, true, slip};
    }
    return w;
}

struct Outcome {
    std::array<WheelDrive, 4> wheels{};
    float down_force = 0;
};

// The model writes one result per wheel into the outcome and returns the down force. Tuning left
// out means the default values.
Outcome run(const DriveCommand& command, float kmh, float slip = 0, kits::DriveTuning tuning = {}) {
    Outcome r;
    auto in = car_wheels(slip);
    r.down_force = kits::drive(command, tuning, {kmh}, in, r.wheels);
    return r;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DriveModel, TorquesForEachCommandAndSpeed) {
    // Default tuning: 1500 N m shared by four wheels (375 each), 900 N m brakes, 6000 N m hand
    // brake, 110 km/h top speed, 30 km/h in reverse at 70% of the torque, traction slip 0.25.
    struct Case {
        const char* what;
        DriveCommand command;
        float kmh;
        float slip;
        float front_motor, front_brake, rear_motor, rear_brake;
        // Last and with a default, so a row states it only when it differs; the final row sets it
        // to 0.
        float top_speed = 110;
    };
    // Reverse torque is 375 * 0.7 = 262.5 with a minus sign. Slip of 0.35 leaves 60% of the
    // torque, 225 forward or 157.5 in reverse, and heavy slip still leaves 20%, 75. At 105.6 km/h,
    // 4.4 below the top speed, half is left, 187.5. A request against the motion becomes a brake
    // in proportion to the throttle: 0.5 gives 450 of 900.
    const Case cases[] = {
        {"full throttle at rest", {.throttle = 1}, 0, 0, 375, 0, 375, 0},
        {"reverse request while rolling forward brakes first", {.throttle = 1, .reverse = true}, 20, 0, 0, 900, 0, 900},
        {"forward request while rolling backward brakes first", {.throttle = 0.5f}, -10, 0, 0, 450, 0, 450},
        {"reverse from rest drives backward at reduced torque", {.throttle = 1, .reverse = true}, 0, 0, -262.5f, 0, -262.5f, 0},
        {"reverse request barely rolling forward already drives", {.throttle = 1, .reverse = true}, 1.9f, 0, -262.5f, 0, -262.5f, 0},
        {"hand brake locks the rear, the front keeps driving", {.throttle = 1, .hand_brake = true}, 30, 0, 375, 0, 0, 6000},
        {"over top speed cuts torque", {.throttle = 1}, 115, 0, 0, 0, 0, 0},
        {"torque fades over the last part of top speed", {.throttle = 1}, 105.6f, 0, 187.5f, 0, 187.5f, 0},
        {"at reverse top speed reverse torque is cut", {.throttle = 1, .reverse = true}, -30, 0, 0, 0, 0, 0},
        {"wheel slip above the threshold cuts torque", {.throttle = 1}, 0, 0.35f, 225, 0, 225, 0},
        {"a wheel spinning freely keeps a floor of torque", {.throttle = 1}, 0, 2, 75, 0, 75, 0},
        {"slip at the threshold keeps full torque", {.throttle = 1}, 0, 0.25f, 375, 0, 375, 0},
        {"reverse slip counts backwards", {.throttle = 1, .reverse = true}, 0, -0.35f, -157.5f, 0, -157.5f, 0},
        {"throttle off near standstill holds the car", {}, 1, 0, 0, 450, 0, 450},
        {"throttle off while rolling brakes with the engine", {}, 40, 0, 0, 60, 0, 60},
        {"the brake overrides the throttle", {.throttle = 1, .brake = 1}, 40, 0, 0, 900, 0, 900},
        {"a non-finite throttle reads as none", {.throttle = kNaN}, 0, 0, 0, 450, 0, 450},
        {"a vehicle without a top speed does not drive", {.throttle = 1}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        kits::DriveTuning tuning;
        tuning.top_speed = c.top_speed;
        Outcome r = run(c.command, c.kmh, c.slip, tuning);
        for (std::size_t i = 0; i < 4; ++i) {
            bool front = i < 2;
            EXPECT_NEAR(r.wheels[i].motor_torque, front ? c.front_motor : c.rear_motor, 1e-3f) << c.what << ", wheel " << i;
            EXPECT_NEAR(r.wheels[i].brake_torque, front ? c.front_brake : c.rear_brake, 1e-3f) << c.what << ", wheel " << i;
        }
    }
}

TEST(DriveModel, SteeringNarrowsWithSpeedAndReachesOnlyTheSteeringWheels) {
    struct Case {
        float steer, kmh, scale, angle;
    };
    // The angle falls from 32 degrees at rest to 8 at the top speed of 110 km/h: halfway, at 55,
    // it is 32 - 24 / 2 = 20. Speed counts by its size, so reversing narrows it too, and beyond
    // the top speed it stays at 8. Infinite steering input reads as none.
    for (auto [steer, kmh, scale, angle] : {Case{1, 0, 1, 32}, Case{1, 110, 1, 8}, Case{-1, 55, 1, -20},
                                            Case{1, -55, 1, 20}, Case{1, 200, 1, 8}, Case{1, 0, 0.5f, 16},
                                            Case{std::numeric_limits<float>::infinity(), 0, 1, 0}}) {
        kits::DriveTuning tuning;
        tuning.steer_scale = scale;
        Outcome r = run({.steer = steer}, kmh, 0, tuning);
        EXPECT_NEAR(r.wheels[0].steer_angle, angle, 1e-3f) << "steer " << steer << " at " << kmh << " km/h";
        EXPECT_NEAR(r.wheels[1].steer_angle, angle, 1e-3f) << "steer " << steer << " at " << kmh << " km/h";
        EXPECT_EQ(r.wheels[2].steer_angle, 0) << "rear wheels do not steer";
    }
    // 36 km/h are 10 m/s, and 50 N for each makes 500 N.
    EXPECT_NEAR(run({}, 36).down_force, 500, 1e-2f) << "50 N per m/s at 10 m/s";
    EXPECT_NEAR(run({}, -36).down_force, 500, 1e-2f) << "also rolling backwards";
}

// Drives a car's wheels through the model directly, as an AI driver or a rider would.
struct CommandDriver : platform::Component {
    DriveCommand command;
    kits::DriveTuning tuning;
    std::vector<kits::DrivenWheel> wheels;
    // Applies the stored command on every physics step, so a command stays in force until the test
    // replaces it.
    void on_physics_step() override {
        kits::drive_wheels(command, tuning, object().get_component<platform::Rigidbody>(), wheels);
    }
};

// One car on a long slab in a world of its own, so that two of them can run the same course
// without touching.
struct Car {
    test::GameWorld world;
    VehicleController2017* controller = nullptr;

    Car() {
        world.load(R"({"objects": [
          {"name": "Road", "position": [0, -0.5, 0], "scale": [4000, 1, 4000], "components": [{"type": "BoxCollider"}]},
          {"template": "cars/car2", "name": "Car", "active": true, "position": [0, 0.1, 0]}]})");
        controller = world.find_any("Car")->get_component<VehicleController2017>();
    }
    float speed() { return controller->speed_kmh(); }
    float yaw_rate() { return controller->object().get_component<platform::Rigidbody>()->angular_velocity().y; }
};

TEST(DriveModel, ADriverWithoutTheCarControllerDrivesTheSameWheelsTheSameWay) {
    // The registry is shared by the whole process, so the type is registered just once even if the
    // test runs again.
    if (!platform::Registry::instance().find("CommandDriver")) platform::register_type<CommandDriver>("CommandDriver");
    Car player, other;
    player.controller->set_enabled(true);
    // The other car's controller stays off; its wheels and body are driven by the command alone.
    auto& driver = other.controller->object().add_component<CommandDriver>();
    // Same tuning and, below, the same centre of mass, so that the way the wheels are commanded is
    // the one difference between the cars.
    driver.tuning = other.controller->tuning();
    for (std::size_t i = 0; i < 4; ++i)
        driver.wheels.push_back({other.controller->Wheel_Colliders[i].get(), {.steers = i < 2, .driven = true, .hand_brake = i >= 2}});
    other.controller->object().get_component<platform::Rigidbody>()->set_center_of_mass(other.controller->centerOfMass);

    struct Leg {
        float motor, steer;
        bool hand;
        int frames;
    };
    for (auto [motor, steer, hand, frames] : {Leg{1, 0, false, 240}, Leg{0.6f, 1, false, 60}, Leg{0, 0, true, 60},
                                              Leg{-1, -0.5f, false, 240}}) {
        // The controller takes one signed motor value; the model wants its size and direction
        // apart, so -1 becomes full throttle with reverse set.
        driver.command = {.throttle = std::abs(motor), .steer = steer, .hand_brake = hand, .reverse = motor < 0};
        for (int f = 0; f < frames; ++f) {
            // Both worlds advance one frame per pass, so the speeds compared after a leg belong to
            // the same moment. Each leg starts from the motion the previous one left.
            player.controller->Move(motor, steer, hand);
            player.world.frames(1);
            other.world.frames(1);
        }
        EXPECT_NEAR(other.speed(), player.speed(), 0.05f) << "after motor " << motor << " steer " << steer;
        EXPECT_NEAR(other.yaw_rate(), player.yaw_rate(), 0.01f) << "after motor " << motor << " steer " << steer;
    }
    // Two cars standing still would also agree; this makes sure the comparison was made on cars
    // that moved.
    EXPECT_LT(player.speed(), -5) << "the legs end reversing";
}

}  // namespace
