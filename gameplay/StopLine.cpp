#include "gameplay/StopLine.hpp"

#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

namespace gameplay {

bool is_on_front_side(const platform::SceneObject& trigger, const platform::Vec3& car_position) {
    platform::Vec3 to_car = car_position - trigger.position();
    float len = glm::length(to_car);
    if (len < 1e-6f) return false;  // exactly at the centre there is no side to tell
    return glm::dot(to_car / len, trigger.forward()) > 0;
}

bool is_counted_crossing(const platform::SceneObject& trigger, const platform::Collider& other) {
    return other.object().compare_tag(Tags::Car) && is_on_front_side(trigger, other.object().position());
}

}  // namespace gameplay
