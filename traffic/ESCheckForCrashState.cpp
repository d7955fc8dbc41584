#include "traffic/ESCheckForCrashState.hpp"

#include "platform/render/mesh_renderer.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <glm/geometric.hpp>

#include <cmath>

bool is_turned_over(const platform::SceneObject& object) {
    const platform::Vec3 down(0, -1, 0);
    const float up_down = glm::dot(object.up(), down);
    const float right_down = glm::dot(object.right(), down);
    return up_down > 0 || std::abs(up_down) < 0.125f || std::abs(right_down) > 0.825f;
}

namespace {
float distance_sq(const platform::SceneObject& a, const platform::SceneObject& b) {
    const platform::Vec3 d = a.position() - b.position();
    return glm::dot(d, d);
}

// A pooled vehicle goes back to its pool by being switched off, as when it drives off the map.
void leave_play(platform::Component& check) {
    if (ESVehicleAI* ai = check.get_component<ESVehicleAI>()) ai->cancel_invoke();
    check.object().set_active(false);
}
}  // namespace

void ESCheckForCrashState::reflect(platform::TypeBuilder<ESCheckForCrashState>& t) {
    using S = ESCheckForCrashState;
    t.field("OptimizeForMobile", &S::OptimizeForMobile)
        .field("VeiwDistance", &S::VeiwDistance)
        .field("UpdateSpeed", &S::UpdateSpeed)
        .field("RidOfCrashedVehicleDelay", &S::RidOfCrashedVehicleDelay)
        .field("RidOfCrashedVehicleDistance", &S::RidOfCrashedVehicleDistance)
        .field("mesh", &S::mesh)
        .op("UpdateVehicleState", &S::UpdateVehicleState);
}

void ESCheckForCrashState::on_start() {
    player = engine().find_with_tag(Tags::Player);
    if (!mesh) mesh = object().get_component_in_children<platform::MeshRenderer>(true);
    if (OptimizeForMobile) invoke_repeating("UpdateVehicleState", 1, UpdateSpeed);
}

void ESCheckForCrashState::on_enable() {
    // A car back from the pool starts with a clean count.
    c = 0;
}

platform::SceneObject* ESCheckForCrashState::tracked_player() const {
    // The spawner tells each car what it is kept around (the car the player drives, or the
    // player on foot); the check measures against the same object.
    if (const ESVehicleAI* ai = get_component<ESVehicleAI>(); ai && ai->player) return ai->player.get();
    return player.get();
}

bool ESCheckForCrashState::mesh_visible() const {
    const platform::MeshRenderer* m = mesh.get();
    return m && m->is_visible();
}

void ESCheckForCrashState::on_frame() {
    if (is_turned_over(object())) {
        leave_play(*this);
        return;
    }
    const ESVehicleAI* ai = get_component<ESVehicleAI>();
    const platform::SceneObject* target = tracked_player();
    const float reach = RidOfCrashedVehicleDistance;
    if (mesh && target && ai && ai->currentspeed <= 0.17f && distance_sq(object(), *target) > reach * reach &&
        !mesh_visible()) {
        if (c < RidOfCrashedVehicleDelay) {
            c += engine().delta_time();
        } else {
            c = 0;
            leave_play(*this);
        }
        return;
    }
    c = 0;
}

void ESCheckForCrashState::UpdateVehicleState() {
    if (!object().active_in_hierarchy()) return;
    const platform::SceneObject* target = tracked_player();
    if (mesh && target && distance_sq(object(), *target) > VeiwDistance * VeiwDistance && !mesh_visible())
        leave_play(*this);
}

void ESCheckFlip::reflect(platform::TypeBuilder<ESCheckFlip>& t) {
    t.field("Reset", &ESCheckFlip::Reset).field("mytime", &ESCheckFlip::mytime).field("player", &ESCheckFlip::player);
}

void ESCheckFlip::on_start() { player = engine().find_with_tag(Tags::Player); }

void ESCheckFlip::on_frame() {
    const platform::SceneObject* target = player.get();
    if (const ESVehicleAI* ai = get_component<ESVehicleAI>(); ai && ai->player) target = ai->player.get();
    if (!target || !is_turned_over(object())) return;
    mytime += engine().delta_time();
    if (mytime > 5 && distance_sq(object(), *target) > 100 * 100) {
        // The count starts again for the vehicle's next time in play.
        mytime = 0;
        leave_play(*this);
    }
}
