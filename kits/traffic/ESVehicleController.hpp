#pragma once
// The wheels of an AI vehicle behind the shared drive model: the driver writes `command` (or
// asks for wheel torques with `set_wheel_drive`) and each physics step the model turns it into
// motor torque, brake torque and steering angle on the wheels.
#include "kits/vehicles/drive_model.hpp"
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class WheelCollider;
}

class ESVehicleController : public platform::Component {
public:
    std::vector<platform::Ref<platform::WheelCollider>> frontWheels;  // steered and driven
    std::vector<platform::Ref<platform::WheelCollider>> rearWheels;   // driven
    float steerLock = 50;  // degrees of the front wheels at full steer, at any speed

    kits::DriveCommand command;
    kits::DriveTuning tuning;

    static void reflect(platform::TypeBuilder<ESVehicleController>& t);

    // Asks for `motor_torque` newton metres on every wheel (negative backwards), `brake_torque`
    // on every wheel (any brake cuts the drive) and `steer_degrees` on the front wheels. The
    // drive model's own limiter and traction help stand aside: the driver does its own.
    void set_wheel_drive(float motor_torque, float brake_torque, float steer_degrees);

    void on_physics_step() override;
};
