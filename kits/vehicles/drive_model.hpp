#pragma once
// The drive model every wheeled vehicle shares: a driver (the player's input, an AI, a rider)
// writes a DriveCommand, and the model turns it, with the vehicle's tuning and speed, into
// motor torque, brake torque and steering angle for each wheel. The model itself is plain data
// in, plain data out; drive_wheels applies it to wheel colliders and a body.
#include <span>

namespace platform {
class Rigidbody;
class WheelCollider;
}  // namespace platform

namespace kits {

inline constexpr float kKmhPerMetrePerSecond = 3.6f;
// Rolling against the requested direction faster than this, km/h, the request brakes first.
inline constexpr float kStoppedSpeedKmh = 2;
// With the throttle off below this speed, km/h, the brakes hold the vehicle so it does not creep.
inline constexpr float kHoldSpeedKmh = 1.5f;
inline constexpr float kHoldBrakeShare = 0.5f;   // share of the brake torque that holds it there
inline constexpr float kEngineBrakeTorque = 60;  // newton metres per wheel with the throttle off while rolling
// The forward limiter fades the torque out over the last 8% of top speed, the reverse one over
// the last 25% of reverse top speed, so the vehicle settles at its top speed instead of hunting.
inline constexpr float kForwardLimiterFade = 0.08f;
inline constexpr float kReverseLimiterFade = 0.25f;
inline constexpr float kReverseTorqueShare = 0.7f;  // reverse gets this share of the forward torque
// Traction control: past the slip threshold each unit of slip takes this share of the wheel's
// torque away, down to the floor, so a spinning wheel keeps some drive and finds grip again.
inline constexpr float kTractionCutPerSlip = 4;
inline constexpr float kTractionMinShare = 0.2f;
// Steering where none is configured uses a top speed of at least this, km/h.
inline constexpr float kMinSteerTopSpeedKmh = 1;

// What a driver asks of the vehicle; it holds until the next command.
struct DriveCommand {
    float throttle = 0;       // 0..1, share of the motor torque, in the direction `reverse` selects
    float brake = 0;          // 0..1, share of the brake torque on every wheel; any brake cuts the drive
    float steer = 0;          // -1..1, share of the steering lock, right positive
    bool hand_brake = false;  // locks the hand-brake wheels (a car's rear pair)
    bool reverse = false;     // the throttle drives backwards; rolling forwards it brakes first
};

// The vehicle's configuration, in the units of the car controller's fields.
struct DriveTuning {
    float steer_angle = 32;            // degrees of the steering wheels at full steer, standing still
    float high_speed_steer_angle = 8;  // degrees at full steer at top speed
    float steer_scale = 1;             // multiplies the steering (a tilt scheme writes it)
    float motor_torque = 1500;         // newton metres at full throttle, shared by the driven wheels
    float brake_torque = 900;          // newton metres per wheel at full brake
    float hand_brake_torque = 6000;    // newton metres on each hand-brake wheel
    float traction_slip = 0.25f;       // forward slip above which a driven wheel's torque is cut back
    float top_speed = 110;             // km/h
    float reverse_top_speed = 30;      // km/h
    float down_force = 50;             // newtons per m/s of speed pressing the body onto the road
};

// The body's motion as the model needs it.
struct BodyState {
    float speed_kmh = 0;  // along the vehicle's forward axis, negative rolling backwards
};

// What a wheel does for the vehicle.
struct WheelRole {
    bool steers = false;      // takes the steering angle
    bool driven = true;       // gets a share of the motor torque
    bool hand_brake = false;  // locked by the hand brake
};

// One wheel as the model sees it: its role and its grip in the last physics step.
struct DriveWheel {
    WheelRole role;
    bool grounded = false;
    float forward_slip = 0;  // (rim speed - ground speed) / rolling speed: > 0 spinning, -1 locked
};

// What the model asks of one wheel.
struct WheelDrive {
    float motor_torque = 0;  // newton metres, negative drives backwards
    float brake_torque = 0;  // newton metres, >= 0
    float steer_angle = 0;   // degrees about the wheel's up axis; meaningful for steering wheels only
};

// The whole vehicle's share before each wheel's grip is looked at.
struct DriveDemand {
    float drive_torque = 0;  // newton metres per driven wheel, signed, before traction control
    float brake_torque = 0;  // newton metres per wheel
    float steer_angle = 0;   // degrees for the steering wheels
    float down_force = 0;    // newtons pressing the body onto the road
};

// The command with every value finite and in its range (non-finite values read as 0).
DriveCommand sanitized(const DriveCommand& command);

// Degrees for the steering wheels: the lock narrows from steer_angle standing still to
// high_speed_steer_angle at top speed.
float steer_angle(const DriveTuning& tuning, float steer, float speed_kmh);

// Share (0..1) of the torque allowed at `speed_kmh` in the driving direction: 1 well below
// `top_speed_kmh`, fading to 0 over the last `fade` share of it, 0 at and above it.
float limit_speed(float speed_kmh, float top_speed_kmh, float fade);

// Share (kTractionMinShare..1) of its torque a driven wheel keeps at `slip` (forward slip in
// the driving direction) with the tuning's threshold `traction_slip`.
float traction_control(float slip, float traction_slip);

DriveDemand drive_demand(const DriveCommand& command, const DriveTuning& tuning, const BodyState& body,
                         int driven_wheels);
WheelDrive wheel_drive(const DriveDemand& demand, const DriveCommand& command, const DriveTuning& tuning,
                       const DriveWheel& wheel);

// Fills `out` (as long as `wheels`, extra entries untouched) and returns the down force in newtons.
// The command is sanitized first, so any driver's values are safe.
float drive(const DriveCommand& command, const DriveTuning& tuning, const BodyState& body,
            std::span<const DriveWheel> wheels, std::span<WheelDrive> out);

// A wheel collider with its role; a null collider is skipped.
struct DrivenWheel {
    platform::WheelCollider* collider = nullptr;
    WheelRole role;
};

inline constexpr int kMaxDrivenWheels = 8;  // wheels beyond this are left alone

// The body's speed along its object's forward axis, km/h.
float forward_speed_kmh(const platform::Rigidbody& body);

// Runs the model for one physics step: reads each wheel's last ground hit, writes its motor and
// brake torque (and steering angle where it steers) and pushes the body onto the road.
void drive_wheels(const DriveCommand& command, const DriveTuning& tuning, platform::Rigidbody* body,
                  std::span<const DrivenWheel> wheels);
// The same, for a caller that has just measured the body's forward_speed_kmh this step.
void drive_wheels(const DriveCommand& command, const DriveTuning& tuning, platform::Rigidbody* body,
                  std::span<const DrivenWheel> wheels, float speed_kmh);

}  // namespace kits
