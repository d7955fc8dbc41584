/*
 * Feeds a driver's request to the shared drive model. The driver sets command and tuning, directly
 * or through set_wheel_drive, and they persist until changed. on_physics_step gathers the live
 * wheels, applies the fuel cut to a copy of the command, refreshes the readouts and hands the
 * result to drive_wheels. Missing body and tank references are looked up in on_start.
 */
#include "kits/traffic/ESVehicleController.hpp"

#include "kits/traffic/ESFuelManager.hpp"
#include "kits/traffic/ESGearShift.hpp"

#include "platform/physics/physics.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace {
// Out of reach of any car, so the model's limiter and traction cut never act.
constexpr float kNoLimitKmh = 1e6f;
constexpr float kNoTractionCut = std::numeric_limits<float>::max();
}  // namespace

void ESVehicleController::reflect(platform::TypeBuilder<ESVehicleController>& t) {
    t.field("frontWheels", &ESVehicleController::frontWheels)
        .field("rearWheels", &ESVehicleController::rearWheels)
        .field("steerLock", &ESVehicleController::steerLock).range(1, 89)
        .field("CarRb", &ESVehicleController::CarRb)
        .field("usefuel", &ESVehicleController::usefuel)
        .field("fuelmanager", &ESVehicleController::fuelmanager)
        .field("Rpm", &ESVehicleController::Rpm)
        .field("Neutral", &ESVehicleController::Neutral)
        .field("Accel", &ESVehicleController::Accel)
        .field("CurrentSpeed", &ESVehicleController::CurrentSpeed)
        .field("indicator", &ESVehicleController::indicator).range(-1, 1)
        .field("braking", &ESVehicleController::braking);
}

void ESVehicleController::set_wheel_drive(float motor_torque, float brake_torque, float steer_degrees) {
    const int wheels = static_cast<int>(frontWheels.size() + rearWheels.size());
    tuning.steer_angle = tuning.high_speed_steer_angle = steerLock;
    tuning.top_speed = tuning.reverse_top_speed = kNoLimitKmh;
    tuning.traction_slip = kNoTractionCut;
    tuning.down_force = 0;
    command = {};
    // At a steerLock of 50, 25 degrees becomes a steer of 0.5; the division needs a non-zero
    // steerLock, whose declared range starts at 1.
    command.steer = steer_degrees / steerLock;
    if (brake_torque > 0) {
        tuning.brake_torque = brake_torque;
        command.brake = 1;
        return;
    }
    // The model shares motor_torque over the driven wheels and gives reverse a share of it.
    command.reverse = motor_torque < 0;
    // Throttle stays full here, and the strength of the drive lies in tuning.motor_torque instead.
    command.throttle = 1;
    float per_wheel = std::abs(motor_torque);
    // With four wheels, 200 per wheel becomes a total of 800; for reverse, dividing by the share
    // cancels the model's own reduction.
    tuning.motor_torque = per_wheel * static_cast<float>(wheels) / (command.reverse ? kits::kReverseTorqueShare : 1.0f);
    // Driving one way while still rolling the other, the model brakes the wheels first; without
    // a brake torque the car would roll on the wrong way unchecked (backing off, say).
    tuning.brake_torque = per_wheel;
}

void ESVehicleController::on_start() {
    if (!CarRb) CarRb = get_component<platform::Rigidbody>();
    if (!fuelmanager) fuelmanager = get_component<ESFuelManager>();
}

void ESVehicleController::on_physics_step() {
    std::array<kits::DrivenWheel, kits::kMaxDrivenWheels> wheels{};
    std::size_t n = 0;
    auto add = [&](const std::vector<platform::Ref<platform::WheelCollider>>& list, bool steers) {
        // Empty references are skipped, and wheels beyond kMaxDrivenWheels are not passed to the
        // model.
        for (const auto& w : list)
            if (n < wheels.size() && w) wheels[n++] = {w.get(), kits::WheelRole{steers, true, false}};
    };
    add(frontWheels, true);
    add(rearWheels, false);
    platform::Rigidbody* body = CarRb.get();
    // The fuel cut works on a copy, so the driver's command is intact once the tank is no longer
    // empty.
    kits::DriveCommand drive = command;
    if (usefuel && fuelmanager && fuelmanager->Empty) drive.throttle = 0;
    Accel = drive.brake > 0 ? 0.0f : (drive.reverse ? -drive.throttle : drive.throttle);
    Neutral = Accel == 0;
    CurrentSpeed = body ? kits::forward_speed_kmh(*body) : 0.0f;
    // ESGearShift is registered to run after this controller, so Rpm holds the engine speed of the
    // step before.
    if (const ESGearShift* gears = gears_.get(object())) Rpm = gears->EngineRpm;
    kits::drive_wheels(drive, tuning, body, std::span(wheels.data(), n), CurrentSpeed);
}
