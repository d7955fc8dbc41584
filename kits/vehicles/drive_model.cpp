/*
 * Turns one driver command into torques and steering for a set of wheels. drive cleans the
 * command, drive_demand works out what the whole vehicle needs from its speed, and wheel_drive
 * adapts that to each wheel's role and grip. These steps touch no engine objects; drive_wheels
 * wraps them, gathering ground contact from the colliders beforehand and writing the results back
 * afterwards. Nothing is remembered between calls.
 */
#include "kits/vehicles/drive_model.hpp"

#include "platform/physics/physics.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kits {

namespace {
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace

DriveCommand sanitized(const DriveCommand& command) {
    DriveCommand c = command;
    // The finite check comes first because std::clamp returns a NaN unchanged; an infinite
    // throttle thus becomes 0, not 1.
    c.throttle = std::clamp(finite_or_zero(c.throttle), 0.0f, 1.0f);
    c.brake = std::clamp(finite_or_zero(c.brake), 0.0f, 1.0f);
    c.steer = std::clamp(finite_or_zero(c.steer), -1.0f, 1.0f);
    return c;
}

float steer_angle(const DriveTuning& tuning, float steer, float speed_kmh) {
    // The floor under the top speed keeps the division from zero. Speed counts by size alone, so
    // reversing narrows the lock too, and past top speed the lock stays at the high-speed angle.
    float share = std::clamp(std::abs(speed_kmh) / std::max(tuning.top_speed, kMinSteerTopSpeedKmh), 0.0f, 1.0f);
    float limit = tuning.steer_angle + (tuning.high_speed_steer_angle - tuning.steer_angle) * share;
    return steer * tuning.steer_scale * limit;
}

float limit_speed(float speed_kmh, float top_speed_kmh, float fade) {
    // A vehicle configured without a top speed does not drive at all rather than dividing by zero.
    if (!(top_speed_kmh > 0) || !(fade > 0)) return 0;
    // With a top speed of 110 and a fade of 0.08 the band is 8.8 km/h wide: full torque up to
    // 101.2, half at 105.6, none from 110.
    return std::clamp((top_speed_kmh - speed_kmh) / (top_speed_kmh * fade), 0.0f, 1.0f);
}

float traction_control(float slip, float traction_slip) {
    if (!(slip > traction_slip)) return 1;
    // With a threshold of 0.25, a slip of 0.35 leaves 0.6 of the torque, and from 0.45 on the 0.2
    // floor holds.
    return std::clamp(1 - (slip - traction_slip) * kTractionCutPerSlip, kTractionMinShare, 1.0f);
}

DriveDemand drive_demand(const DriveCommand& command, const DriveTuning& tuning, const BodyState& body,
                         int driven_wheels) {
    const float kmh = body.speed_kmh;
    const float wheels = static_cast<float>(std::max(driven_wheels, 1));
    DriveDemand d;
    d.steer_angle = steer_angle(tuning, command.steer, kmh);
    if (command.throttle > 0 && !command.reverse) {
        // While the vehicle rolls backwards faster than 2 km/h the throttle brakes; otherwise it
        // drives, by default with 1500 / 4 = 375 per wheel on four driven wheels.
        if (kmh < -kStoppedSpeedKmh) d.brake_torque = tuning.brake_torque * command.throttle;
        else d.drive_torque = command.throttle * tuning.motor_torque / wheels *
                              limit_speed(kmh, tuning.top_speed, kForwardLimiterFade);
    } else if (command.throttle > 0) {
        // Mirrors the forward case, with the speed negated for the limiter and a negative result:
        // full throttle from rest gives 375 * 0.7 = 262.5 per wheel, backwards.
        if (kmh > kStoppedSpeedKmh) d.brake_torque = tuning.brake_torque * command.throttle;
        else d.drive_torque = -(command.throttle * tuning.motor_torque / wheels * kReverseTorqueShare *
                                limit_speed(-kmh, tuning.reverse_top_speed, kReverseLimiterFade));
    } else if (std::abs(kmh) < kHoldSpeedKmh) {
        d.brake_torque = tuning.brake_torque * kHoldBrakeShare;
    } else {
        d.brake_torque = kEngineBrakeTorque;
    }
    if (command.brake > 0) {
        d.drive_torque = 0;
        // The larger torque wins, so a light brake of 0.05, worth 45, does not weaken the 60 of
        // engine braking.
        d.brake_torque = std::max(d.brake_torque, tuning.brake_torque * command.brake);
    }
    // At 36 km/h, which is 10 m/s, the default 50 gives 500 newtons.
    if (tuning.down_force > 0) d.down_force = tuning.down_force * (std::abs(kmh) / kKmhPerMetrePerSecond);
    return d;
}

WheelDrive wheel_drive(const DriveDemand& demand, const DriveCommand& command, const DriveTuning& tuning,
                       const DriveWheel& wheel) {
    WheelDrive out;
    if (wheel.role.steers) out.steer_angle = demand.steer_angle;
    if (wheel.role.driven && demand.drive_torque != 0) {
        float share = 1;
        if (wheel.grounded) {
            // Reversing flips the sign, so a wheel spinning backwards also reads as positive slip.
            // A wheel in the air skips this and keeps its full torque.
            float slip = demand.drive_torque > 0 ? wheel.forward_slip : -wheel.forward_slip;
            share = traction_control(slip, tuning.traction_slip);
        }
        out.motor_torque = demand.drive_torque * share;
    }
    out.brake_torque = demand.brake_torque;
    // Comes last because it replaces both the drive and the brake torque set above.
    if (wheel.role.hand_brake && command.hand_brake) {
        out.motor_torque = 0;
        out.brake_torque = tuning.hand_brake_torque;
    }
    return out;
}

float drive(const DriveCommand& raw, const DriveTuning& tuning, const BodyState& body,
            std::span<const DriveWheel> wheels, std::span<WheelDrive> out) {
    const DriveCommand command = sanitized(raw);
    int driven = static_cast<int>(std::count_if(wheels.begin(), wheels.end(), [](const DriveWheel& w) { return w.role.driven; }));
    DriveDemand demand = drive_demand(command, tuning, body, driven);
    for (std::size_t i = 0; i < wheels.size() && i < out.size(); ++i)
        out[i] = wheel_drive(demand, command, tuning, wheels[i]);
    return demand.down_force;
}

float forward_speed_kmh(const platform::Rigidbody& body) {
    return glm::dot(body.velocity(), body.object().forward()) * kKmhPerMetrePerSecond;
}

void drive_wheels(const DriveCommand& command, const DriveTuning& tuning, platform::Rigidbody* body,
                  std::span<const DrivenWheel> wheels) {
    drive_wheels(command, tuning, body, wheels, body ? forward_speed_kmh(*body) : 0.0f);
}

void drive_wheels(const DriveCommand& command, const DriveTuning& tuning, platform::Rigidbody* body,
                  std::span<const DrivenWheel> wheels, float speed_kmh) {
    std::array<DriveWheel, kMaxDrivenWheels> in{};
    std::array<platform::WheelCollider*, kMaxDrivenWheels> colliders{};
    std::size_t n = 0;
    for (const DrivenWheel& w : wheels) {
        if (n == in.size()) break;
        // Skipping nulls packs the wheels together, so in, colliders and out share the index n,
        // not the caller's positions.
        if (!w.collider) continue;
        platform::WheelHit hit;
        in[n].role = w.role;
        in[n].grounded = w.collider->ground_hit(hit);
        in[n].forward_slip = hit.forward_slip;
        colliders[n++] = w.collider;
    }
    std::array<WheelDrive, kMaxDrivenWheels> out{};
    BodyState state{speed_kmh};
    float down = drive(command, tuning, state, std::span(in.data(), n), std::span(out.data(), n));
    for (std::size_t i = 0; i < n; ++i) {
        platform::WheelCollider* c = colliders[i];
        // Wheels that do not steer keep whatever angle their collider already has.
        if (in[i].role.steers) c->steer_angle = out[i].steer_angle;
        c->motor_torque = out[i].motor_torque;
        c->brake_torque = out[i].brake_torque;
    }
    if (body && down > 0) body->add_force(-body->object().up() * down);
}

}  // namespace kits
