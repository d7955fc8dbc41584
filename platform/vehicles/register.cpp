/*
 * Registers the vehicle component types with the engine.
 */
#include "platform/vehicles/register.hpp"

#include "platform/vehicles/CameraManager.hpp"
#include "platform/vehicles/FlashLight.hpp"
#include "platform/vehicles/SteeringWheel.hpp"
#include "platform/vehicles/VehicleController2017.hpp"
#include "platform/vehicles/VehicleHorn.hpp"

namespace platform {

void register_vehicle_types() {
    // The name is passed apart from the type, so renaming a class does not change the name it is
    // registered under.
    register_type<VehicleController2017>("VehicleController2017");
    register_type<VehicleHorn>("VehicleHorn");
    register_type<FlashLight>("FlashLight");
    register_type<CameraManager>("CameraManager");
    register_type<SteeringWheel>("SteeringWheel");
}

}  // namespace platform
