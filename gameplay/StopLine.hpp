#pragma once
// What the two stop-line triggers share: which contacts are a crossing by the player car.
#include "platform/core/core.hpp"

namespace platform {
class Collider;
}

namespace gameplay {

// The car entered from the side the trigger faces: the direction from the trigger's centre to
// the car, normalised, points along the trigger's forward (dot product above 0).
bool is_on_front_side(const platform::SceneObject& trigger, const platform::Vec3& car_position);

// A collider of the player car (tagged "Car") entered the trigger from its front side.
bool is_counted_crossing(const platform::SceneObject& trigger, const platform::Collider& other);

// A collider of the player car already overlaps the trigger's box, as when the light changes
// with the car standing on the line: that car did not cross in the new phase.
bool is_car_inside(const platform::SceneObject& trigger);

}  // namespace gameplay
