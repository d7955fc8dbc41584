/*
 * Each frame the agent steps towards the first corner left on its path and turns to face that way.
 * A new destination is either planned at once or, while tiles round the way are still being built,
 * held as pending and planned from the frame loop later. A pending request has no corners, and an
 * empty corner list leaves the agent standing.
 */
#include "platform/navigation/navigation.hpp"

#include "platform/core/log.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

void NavMeshAgent::reflect(TypeBuilder<NavMeshAgent>& t) {
    t.field("speed", &NavMeshAgent::speed)
        .range(0, 100)
        .field("angular_speed", &NavMeshAgent::angular_speed)
        .range(0, 10000)
        .field("acceleration", &NavMeshAgent::acceleration)
        .range(0, 1000)
        .field("stopping_distance", &NavMeshAgent::stopping_distance)
        .range(0, 1000)
        .field("auto_braking", &NavMeshAgent::auto_braking)
        .field("is_stopped", &NavMeshAgent::is_stopped);
}

NavigationSystem* NavMeshAgent::system() { return engine().module<NavigationSystem>(); }

bool NavMeshAgent::set_destination(const Vec3& destination) {
    if (pending_ && destination == destination_) return true;
    destination_ = destination;
    corners_.clear();
    pending_ = false;
    NavigationSystem* nav = system();
    if (!nav || !is_finite(destination) || !nav->mesh()) return false;
    if (!nav->area_ready(object().position(), destination)) {
        pending_ = true;
        return true;
    }
    plan();
    return !corners_.empty();
}

// Callers must have checked that the system and its mesh exist. An empty result from find_path
// leaves the agent without a path.
void NavMeshAgent::plan() {
    const NavMesh* mesh = system()->mesh();
    corners_ = mesh->find_path(object().position(), destination_);
    if (!corners_.empty()) corners_.erase(corners_.begin());  // where the agent stands
}

float NavMeshAgent::remaining_distance() const {
    if (pending_) return glm::distance(object().position(), destination_);
    if (corners_.empty()) return 0;
    float d = glm::distance(object().position(), corners_.front());
    for (std::size_t i = 1; i < corners_.size(); ++i) d += glm::distance(corners_[i - 1], corners_[i]);
    return d;
}

void NavMeshAgent::on_frame() {
    float dt = engine().time().delta;
    if (dt <= 0) return;
    SceneObject& o = object();
    if (pending_) {
        // The path is planned once the tiles round the way are in; until then the agent stands.
        NavigationSystem* nav = system();
        velocity_ = {0, 0, 0};
        if (nav && !nav->area_ready(o.position(), destination_)) return;
        pending_ = false;
        if (nav && nav->mesh()) plan();
    }
    Vec3 at = o.position();
    // Height is ignored here, so a corner above or below the object's origin still counts as
    // reached. The last corner is kept, because the stopping test below needs it.
    while (!corners_.empty() && glm::distance(Vec3(at.x, 0, at.z), Vec3(corners_.front().x, 0, corners_.front().z)) < 0.05f &&
           corners_.size() > 1)
        corners_.erase(corners_.begin());
    float left = remaining_distance();
    if (corners_.empty() || is_stopped || left <= stopping_distance + 1e-3f) {
        velocity_ = {0, 0, 0};
        // A path halted far from its end by is_stopped is kept, so the agent goes on when the flag
        // is cleared.
        if (!corners_.empty() && left <= std::max(stopping_distance, 0.01f)) corners_.clear();
        return;
    }
    // Speed up towards `speed`, and with braking slow down to arrive without overshooting.
    float wanted = speed;
    // From v * v = 2 * a * d: with acceleration 8 and 0.25 m left the limit is 2 m/s, and braking
    // from 3.5 m/s begins about 0.77 m out.
    if (auto_braking && acceleration > 0)
        wanted = std::min(wanted, std::sqrt(2 * acceleration * std::max(0.0f, left - stopping_distance)));
    float current = glm::length(velocity_);
    float next = current < wanted ? std::min(wanted, current + acceleration * dt) : wanted;
    Vec3 to = corners_.front() - at;
    // Capped at the corner, so a long frame cannot carry the agent past it.
    float step = std::min(next * dt, glm::length(to));
    Vec3 dir = glm::length(to) > 1e-6f ? glm::normalize(to) : Vec3(0);
    velocity_ = dir * next;
    o.set_position(at + dir * step);
    Vec3 flat(dir.x, 0, dir.z);
    if (glm::length(flat) > 1e-4f) {
        Quat target = quat_look_rotation(glm::normalize(flat), kUp);
        float angle = glm::degrees(glm::angle(o.rotation() * glm::inverse(target)));
        // Slerp takes a fraction of the turn: 120 degrees per second over 0.02 s is 2.4 degrees,
        // or 0.027 of a 90 degree turn.
        float t = angle > 1e-3f ? std::min(1.0f, angular_speed * dt / angle) : 1.0f;
        o.set_rotation(glm::slerp(o.rotation(), target, t));
    }
}

void register_navigation_types() { register_type<NavMeshAgent>("NavMeshAgent"); }

}  // namespace platform
