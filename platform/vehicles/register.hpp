#pragma once
namespace platform {
// Registers VehicleController2017, VehicleHorn, FlashLight, CameraManager and SteeringWheel.
void register_vehicle_types();
}  // namespace platform
