#pragma once
// The wheels of an AI vehicle behind the shared drive model: the driver writes `command` (or
// asks for wheel torques with `set_wheel_drive`) and each physics step the model turns it into
// motor torque, brake torque and steering angle on the wheels.
#include "kits/vehicles/drive_model.hpp"
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Rigidbody;
class WheelCollider;
}  // namespace platform
class ESFuelManager;
class ESGearShift;

class ESVehicleController : public platform::Component {
public:
    std::vector<platform::Ref<platform::WheelCollider>> frontWheels;  // steered and driven
    std::vector<platform::Ref<platform::WheelCollider>> rearWheels;   // driven
    float steerLock = 50;  // degrees of the front wheels at full steer, at any speed
    platform::Ref<platform::Rigidbody> CarRb;     // the vehicle's body (its own when empty)
    bool usefuel = false;                          // an empty tank cuts the drive
    platform::Ref<ESFuelManager> fuelmanager;      // the tank (its own when empty)
    float Rpm = 0;           // engine speed, revolutions per minute (from ESGearShift when present)
    bool Neutral = true;     // no drive asked for
    float Accel = 0;         // drive asked for, -1 (full reverse) to 1
    float CurrentSpeed = 0;  // km/h along the vehicle's forward axis, negative backwards
    // What the lamps show, written by the vehicle's driver: the turn being signalled (-1 left,
    // 0 none, 1 right) and whether the brakes are on.
    int indicator = 0;
    bool braking = false;

    kits::DriveCommand command;
    kits::DriveTuning tuning;

    static void reflect(platform::TypeBuilder<ESVehicleController>& t);

    // Asks for `motor_torque` newton metres on every wheel (negative backwards), `brake_torque`
    // on every wheel (any brake cuts the drive) and `steer_degrees` on the front wheels. The
    // drive model's own limiter and traction help stand aside: the driver does its own.
    void set_wheel_drive(float motor_torque, float brake_torque, float steer_degrees);

    void on_start() override;
    void on_physics_step() override;

private:
    platform::SiblingLookup<ESGearShift> gears_;
};
