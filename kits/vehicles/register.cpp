#include "kits/vehicles/register.hpp"

#include "kits/vehicles/CameraManager.hpp"
#include "kits/vehicles/FlashLight.hpp"
#include "kits/vehicles/SteeringWheel.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/VehicleHorn.hpp"

namespace kits {

void register_vehicle_types() {
    platform::register_type<VehicleController2017>("VehicleController2017");
    platform::register_type<VehicleHorn>("VehicleHorn");
    platform::register_type<FlashLight>("FlashLight");
    platform::register_type<CameraManager>("CameraManager");
    platform::register_type<SteeringWheel>("SteeringWheel");
}

}  // namespace kits
