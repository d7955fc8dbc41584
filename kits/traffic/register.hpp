#pragma once
namespace kits {
// Registers ESTrafficLghtCtrl, ESTrafficControlPoint and ESVehicleController.
void register_traffic_types();
}  // namespace kits
