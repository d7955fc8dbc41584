/*
 * Walks the objects tagged Car and returns the first that carries the controller, or nullptr. A
 * controller already held is checked by its object's tag and active state.
 */
#include "kits/vehicles/player_car.hpp"

#include "kits/vehicles/VehicleController2017.hpp"
#include "shared/Tags.hpp"

namespace kits {

VehicleController2017* find_player_car(const platform::Engine& engine) {
    for (platform::SceneObject* o : engine.find_all_with_tag(Tags::Car))
        if (auto* vc = o->get_component<VehicleController2017>()) return vc;
    return nullptr;
}

bool is_player_car(const VehicleController2017& car) {
    const platform::SceneObject& o = car.object();
    return o.active_in_hierarchy() && o.tag() == Tags::Car;
}

}  // namespace kits
