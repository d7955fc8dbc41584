#pragma once
namespace kits {
// Registers VehicleController2017, VehicleHorn, FlashLight, CameraManager and SteeringWheel.
void register_vehicle_types();
}  // namespace kits
