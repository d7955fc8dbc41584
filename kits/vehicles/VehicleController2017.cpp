/*
 * Holds the driver's last command and applies it at the physics rate. Move turns signed motor
 * input into throttle and direction, drive stores the cleaned result in command_, and
 * on_physics_step passes that with the tuning and the body to the shared drive model. A stored
 * command is applied again each step until it is replaced, so enabling and disabling both clear
 * it. The visible wheels are posed from the colliders in the late frame.
 */
#include "kits/vehicles/VehicleController2017.hpp"

#include "platform/physics/physics.hpp"

#include <algorithm>
#include <array>
#include <cmath>

using platform::WheelCollider;

void VehicleController2017::reflect(platform::TypeBuilder<VehicleController2017>& t) {
    using V = VehicleController2017;
    t.field("Wheel_Colliders", &V::Wheel_Colliders)
        .field("wheelMeshes", &V::wheelMeshes)
        .field("maxSteer", &V::maxSteer)
        .field("steerAngle", &V::steerAngle)
        .field("highSpeedSteerAngle", &V::highSpeedSteerAngle)
        .field("motorTorque", &V::motorTorque)
        .field("brakeTorque", &V::brakeTorque)
        .field("handBrakeTorque", &V::handBrakeTorque)
        .field("tractionSlip", &V::tractionSlip)
        .field("topSpeed", &V::topSpeed)
        .field("reverseTopSpeed", &V::reverseTopSpeed)
        .field("downForce", &V::downForce)
        .field("centerOfMass", &V::centerOfMass);
}

platform::Rigidbody* VehicleController2017::body() const {
    if (auto* b = body_.get()) return b;
    // Runs again on each call while no body is found, so one added later is still picked up.
    body_ = platform::Ref<platform::Rigidbody>(object().get_component<platform::Rigidbody>());
    return body_.get();
}

kits::DriveTuning VehicleController2017::tuning() const {
    kits::DriveTuning t;
    t.steer_angle = steerAngle;
    t.high_speed_steer_angle = highSpeedSteerAngle;
    t.steer_scale = maxSteer;
    t.motor_torque = motorTorque;
    t.brake_torque = brakeTorque;
    t.hand_brake_torque = handBrakeTorque;
    t.traction_slip = tractionSlip;
    t.top_speed = topSpeed;
    t.reverse_top_speed = reverseTopSpeed;
    t.down_force = downForce;
    return t;
}

void VehicleController2017::on_start() {
    // A low centre of mass keeps the car on its wheels in tight turns.
    if (auto* b = body()) b->set_center_of_mass(centerOfMass);
}

void VehicleController2017::Move(float motor, float steer, bool hand) {
    kits::DriveCommand c;
    // Clamping alone would let a NaN through, so non-finite input becomes 0 first. The sign then
    // turns into the reverse flag: -0.5 gives throttle 0.5 with reverse set.
    motor = std::isfinite(motor) ? std::clamp(motor, -1.0f, 1.0f) : 0.0f;
    c.throttle = std::abs(motor);
    c.reverse = motor < 0;
    c.steer = steer;
    c.hand_brake = hand;
    drive(c);
}

void VehicleController2017::drive(const kits::DriveCommand& command) {
    // A disabled car drops commands, which keeps command_ in the empty state on_disable left it
    // in.
    if (!enabled()) return;
    // The command is applied in the physics step, at the fixed rate.
    command_ = kits::sanitized(command);
}

float VehicleController2017::speed_kmh() const {
    auto* b = body();
    return b ? kits::forward_speed_kmh(*b) : 0.0f;
}

// With the default tuning, full steer at 55 km/h, half the top speed, gives 20 degrees, midway
// between 32 and 8.
float VehicleController2017::steer_angle_for(float steer) const { return kits::steer_angle(tuning(), steer, speed_kmh()); }

void VehicleController2017::on_enable() { command_ = {}; }

void VehicleController2017::on_disable() {
    // Engine off: the car holds still where it stands and does not respond.
    command_ = {};
    // The default torque here is above the braking threshold of VehicleLights, which is why that
    // class checks for a disabled controller.
    for (auto& w : Wheel_Colliders)
        if (WheelCollider* wc = w.get()) {
            wc->motor_torque = 0;
            wc->brake_torque = brakeTorque;
        }
}

void VehicleController2017::on_physics_step() {
    // All four wheels drive; the front pair steers and the rear pair takes the hand brake.
    std::array<kits::DrivenWheel, 4> wheels{};
    // Roles follow list position, so the order of Wheel_Colliders matters. Entries past the fourth
    // are not driven, and drive_wheels skips a null collider.
    std::size_t n = std::min(Wheel_Colliders.size(), wheels.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool front = i < 2;
        wheels[i] = {Wheel_Colliders[i].get(), {.steers = front, .driven = true, .hand_brake = !front}};
    }
    kits::drive_wheels(command_, tuning(), body(), std::span(wheels.data(), n));
}

void VehicleController2017::on_late_frame() {
    for (std::size_t i = 0; i < Wheel_Colliders.size() && i < wheelMeshes.size(); ++i) {
        WheelCollider* w = Wheel_Colliders[i].get();
        platform::SceneObject* m = wheelMeshes[i].get();
        if (!w || !m) continue;
        platform::WheelPose pose = w->world_pose();
        m->set_position_and_rotation(pose.position, pose.rotation);
    }
}
