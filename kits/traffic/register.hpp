#pragma once
namespace kits {
// Registers ESTrafficLghtCtrl, ESTrafficControlPoint, ESVehicleController, ESGearShift and
// ESFuelManager.
void register_traffic_types();
}  // namespace kits
