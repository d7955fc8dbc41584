#pragma once
// Finding the player's car among the scene's vehicles: AI vehicles carry the same controller,
// so only the active object tagged "Car" counts.
namespace platform {
class Engine;
}
class VehicleController2017;

namespace kits {

// The controller on the first active object tagged "Car", or nullptr. Searches the whole scene:
// call it once and keep a handle, checking it with is_player_car.
VehicleController2017* find_player_car(const platform::Engine& engine);
// Whether `car` still counts as the player's car: active and tagged "Car".
bool is_player_car(const VehicleController2017& car);

}  // namespace kits
