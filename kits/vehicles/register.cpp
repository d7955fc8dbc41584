/*
 * Hands the platform seven vehicle component types, each paired with a text name spelled like its
 * class. The string is separate from the class, so renaming a class in code leaves the registered
 * name as it was.
 */
#include "kits/vehicles/register.hpp"

#include "kits/vehicles/BodyPaint.hpp"
#include "kits/vehicles/CameraManager.hpp"
#include "kits/vehicles/FlashLight.hpp"
#include "kits/vehicles/SteeringWheel.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "kits/vehicles/VehicleHorn.hpp"
#include "kits/vehicles/VehicleLights.hpp"

namespace kits {

void register_vehicle_types() {
    platform::register_type<VehicleController2017>("VehicleController2017");
    platform::register_type<VehicleHorn>("VehicleHorn");
    platform::register_type<FlashLight>("FlashLight");
    platform::register_type<CameraManager>("CameraManager");
    platform::register_type<SteeringWheel>("SteeringWheel");
    platform::register_type<VehicleLights>("VehicleLights");
    platform::register_type<BodyPaint>("BodyPaint");
}

}  // namespace kits
