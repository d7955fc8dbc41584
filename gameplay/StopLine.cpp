/*
 * Tells whether a contact counts as the player car crossing, using the car's tag, its side of the
 * trigger and a physics query of the trigger's box.
 */
#include "gameplay/StopLine.hpp"

#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

#include <vector>

namespace gameplay {

bool is_on_front_side(const platform::SceneObject& trigger, const platform::Vec3& car_position) {
    platform::Vec3 to_car = car_position - trigger.position();
    float len = glm::length(to_car);
    if (len < 1e-6f) return false;  // exactly at the centre there is no side to tell
    // For a trigger at the origin facing +z, a car at (1, 0, 2) gives about 0.89 and counts; one
    // exactly beside it gives 0 and does not.
    return glm::dot(to_car / len, trigger.forward()) > 0;
}

bool is_counted_crossing(const platform::SceneObject& trigger, const platform::Collider& other) {
    return other.object().compare_tag(Tags::Car) && is_on_front_side(trigger, other.object().position());
}

bool is_car_inside(const platform::SceneObject& trigger) {
    auto* box = trigger.get_component<platform::BoxCollider>();
    if (!box) return false;
    std::vector<platform::Collider*> found;
    // The query takes half extents: size 4 at scale 2 is 8 wide, so 4.
    platform::Vec3 half = box->size * trigger.lossy_scale() * 0.5f;
    platform::physics().overlap_box(trigger.transform_point(box->center), half, found, trigger.rotation());
    for (platform::Collider* c : found)
        if (c && c != box && c->object().compare_tag(Tags::Car)) return true;
    return false;
}

}  // namespace gameplay
