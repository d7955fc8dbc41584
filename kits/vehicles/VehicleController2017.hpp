#pragma once
// The player car controller: four wheel colliders on a rigid body, driven through
// Move(motor, steer, hand). About 0-50 km/h in 5 s, a top speed near 110 km/h, steering that
// narrows with speed, a hand brake that locks the rear wheels, and reverse. It keeps the last
// command and hands it to the shared drive model each physics step.
#include "kits/vehicles/drive_model.hpp"
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class WheelCollider;
class Rigidbody;
}  // namespace platform

class VehicleController2017 : public platform::Component {
public:
    // 0 front left, 1 front right, 2 rear left, 3 rear right. The front pair steers, the
    // rear pair takes the hand brake; all four drive.
    std::vector<platform::Ref<platform::WheelCollider>> Wheel_Colliders;
    std::vector<platform::ObjectRef> wheelMeshes;  // the visible wheels, same order; posed each frame
    float maxSteer = 1;              // scale of the steering (the tilt scheme writes it each frame)
    float steerAngle = 32;           // degrees of the front wheels at full steer, standing still
    float highSpeedSteerAngle = 8;   // degrees at full steer at top speed
    float motorTorque = 1500;        // newton metres at full throttle, shared by the four wheels
    float brakeTorque = 900;         // newton metres per wheel when braking against the motion
    float tractionSlip = 0.25f;      // forward slip above which the engine is cut back (traction control)
    float handBrakeTorque = 6000;    // newton metres on the rear wheels with the hand brake
    float topSpeed = 110;            // km/h
    float reverseTopSpeed = 30;      // km/h
    float downForce = 50;            // newtons per (m/s) pressing the car onto the road
    platform::Vec3 centerOfMass{0, -0.35f, 0.1f};  // metres, in the car's frame

    // motor -1..1 (negative reverses once stopped), steer -1..1 (right positive), hand brake.
    void Move(float motor, float steer, bool hand);
    // The same through the drive model's terms, for drivers other than the player's input.
    void drive(const kits::DriveCommand& command);

    float speed_kmh() const;            // along the car's forward axis; negative backwards
    float last_motor() const { return command_.reverse ? -command_.throttle : command_.throttle; }
    float last_steer() const { return command_.steer; }
    bool last_hand() const { return command_.hand_brake; }
    const kits::DriveCommand& command() const { return command_; }
    // The fields above in the drive model's terms.
    kits::DriveTuning tuning() const;
    // The steering angle in degrees the front wheels get for `steer` at the current speed.
    float steer_angle_for(float steer) const;

    static void reflect(platform::TypeBuilder<VehicleController2017>& t);
    void on_start() override;
    void on_enable() override;
    void on_disable() override;
    void on_physics_step() override;
    void on_late_frame() override;

private:
    platform::Rigidbody* body() const;
    kits::DriveCommand command_;
    mutable platform::Ref<platform::Rigidbody> body_;  // this object's body, looked up once
};
