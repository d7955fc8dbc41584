#include "kits/traffic/register.hpp"

#include "kits/traffic/ESFuelManager.hpp"
#include "kits/traffic/ESGearShift.hpp"
#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "kits/traffic/ESVehicleController.hpp"

namespace kits {

void register_traffic_types() {
    // Lights settle their phase before the vehicles of the same frame read `red`; the control
    // point runs before the light groups it commands.
    platform::register_type<ESTrafficControlPoint>("ESTrafficControlPoint", -30);
    platform::register_type<ESTrafficLghtCtrl>("ESTrafficLghtCtrl", -20);
    platform::register_type<ESVehicleController>("ESVehicleController");
    // The gear box reads the wheels after the controller has driven them.
    platform::register_type<ESGearShift>("ESGearShift", 10);
    platform::register_type<ESFuelManager>("ESFuelManager");
}

}  // namespace kits
