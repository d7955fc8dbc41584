#include "kits/vehicles/VehicleController2017.hpp"

#include "platform/physics/physics.hpp"

#include <algorithm>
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

platform::Rigidbody* VehicleController2017::body() const { return object().get_component<platform::Rigidbody>(); }

void VehicleController2017::on_start() {
    // A low centre of mass keeps the car on its wheels in tight turns.
    if (auto* b = body()) b->set_center_of_mass(centerOfMass);
}

void VehicleController2017::Move(float motor, float steer, bool hand) {
    if (!enabled()) return;
    // Inputs are applied in the physics step, at the fixed rate.
    motor_ = std::isfinite(motor) ? std::clamp(motor, -1.0f, 1.0f) : 0.0f;
    steer_ = std::isfinite(steer) ? std::clamp(steer, -1.0f, 1.0f) : 0.0f;
    hand_ = hand;
}

float VehicleController2017::speed_kmh() const {
    auto* b = body();
    if (!b) return 0;
    return glm::dot(b->velocity(), object().forward()) * 3.6f;
}

float VehicleController2017::steer_angle_for(float steer) const {
    float share = std::clamp(std::abs(speed_kmh()) / std::max(topSpeed, 1.0f), 0.0f, 1.0f);
    float limit = steerAngle + (highSpeedSteerAngle - steerAngle) * share;
    return steer * maxSteer * limit;
}

void VehicleController2017::on_enable() {
    motor_ = steer_ = 0;
    hand_ = false;
}

void VehicleController2017::on_disable() {
    // Engine off: the car holds still where it stands and does not respond.
    motor_ = steer_ = 0;
    for (auto& w : Wheel_Colliders)
        if (WheelCollider* wc = w.get()) {
            wc->motor_torque = 0;
            wc->brake_torque = brakeTorque;
        }
}

void VehicleController2017::on_physics_step() { apply(motor_, steer_, hand_); }

void VehicleController2017::apply(float motor, float steer, bool hand) {
    float kmh = speed_kmh();
    float angle = steer_angle_for(steer);
    float drive = 0;   // torque on each wheel
    float brake = 0;   // brake torque on every wheel
    if (motor > 0) {
        if (kmh < -2) brake = brakeTorque * motor;  // rolling backwards: brake first
        else drive = motor * motorTorque / 4 * std::clamp((topSpeed - kmh) / (topSpeed * 0.08f), 0.0f, 1.0f);
    } else if (motor < 0) {
        if (kmh > 2) brake = brakeTorque * -motor;  // rolling forwards: brake first
        else drive = motor * motorTorque / 4 * 0.7f * std::clamp((reverseTopSpeed + kmh) / (reverseTopSpeed * 0.25f), 0.0f, 1.0f);
    } else if (std::abs(kmh) < 1.5f) {
        // No throttle near standstill: hold the car so it does not creep down a slope.
        brake = brakeTorque * 0.5f;
    } else {
        brake = 60;  // engine braking
    }
    for (std::size_t i = 0; i < Wheel_Colliders.size() && i < 4; ++i) {
        WheelCollider* w = Wheel_Colliders[i].get();
        if (!w) continue;
        bool front = i < 2;
        if (front) w->steer_angle = angle;
        // Traction control: a wheel spinning past the tyre's grip gets less of the engine.
        float share = 1;
        platform::WheelHit hit;
        if (drive != 0 && w->ground_hit(hit)) {
            float slip = drive > 0 ? hit.forward_slip : -hit.forward_slip;
            if (slip > tractionSlip) share = std::clamp(1 - (slip - tractionSlip) * 4, 0.2f, 1.0f);
        }
        w->motor_torque = drive * share;
        w->brake_torque = brake;
        if (!front && hand) {
            w->motor_torque = 0;
            w->brake_torque = handBrakeTorque;  // locks the rear wheels
        }
    }
    if (auto* b = body(); b && downForce > 0) {
        float speed = std::abs(kmh) / 3.6f;
        b->add_force(-object().up() * (downForce * speed));
    }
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
