/*
 * Keeps CanSpawn up to date for a spawn point on a road node. Creation closes points near a
 * traffic light; later, entering colliders occupy the point, and the frame step or a repeated
 * distance check frees it. The late step applies the dead-end and visibility rules and withdraws
 * CanSpawn from a closed point. While returnGateUpdate is set, both frame steps leave that state
 * alone.
 */
#include "traffic/ESGateWaySpawnSetup.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeManager.hpp"

#include <glm/geometric.hpp>

namespace {
// Squared distances in metres: the on-screen rule holds within 200 m, an occupant is released 30 m away.
constexpr float kVisibleRuleDistanceSq = 40000;
constexpr float kReleaseDistanceSq = 900;

float distance_sq(const platform::Vec3& a, const platform::Vec3& b) {
    const platform::Vec3 d = a - b;
    return glm::dot(d, d);
}
}  // namespace

void ESGateWaySpawnSetup::reflect(platform::TypeBuilder<ESGateWaySpawnSetup>& t) {
    using S = ESGateWaySpawnSetup;
    // The repeated check is started by its name as a string, so the op name here and the one in
    // on_start must stay the same.
    t.field("CanSpawn", &S::CanSpawn)
        .field("findplayer", &S::findplayer)
        .field("playertransform", &S::playertransform)
        .field("obj", &S::obj)
        .field("add", &S::add)
        .field("remove", &S::remove)
        .field("done", &S::done)
        .field("temptrans", &S::temptrans)
        .field("ignorebikes", &S::ignorebikes)
        .field("TargetNode", &S::TargetNode)
        .field("parent", &S::parent)
        .field("size", &S::size)
        .field("center", &S::center)
        .field("IsTrigger", &S::IsTrigger)
        .field("showpoint", &S::showpoint)
        .field("groundoffset", &S::groundoffset)
        .field("UseQuickTool", &S::UseQuickTool)
        .field("Trafficlight", &S::Trafficlight)
        .field("neverspawn", &S::neverspawn)
        .field("returnGateUpdate", &S::returnGateUpdate)
        .field("ConsiderVisibleMeshes", &S::ConsiderVisibleMeshes)
        .field("ClosedTrafficLight", &S::ClosedTrafficLight)
        .field("Sensitivity", &S::Sensitivity)
        .op("Cool", &S::Cool)
        .op("CheckTriggerObjectDistance", &S::CheckTriggerObjectDistance);
}

void ESGateWaySpawnSetup::on_create() {
    Trafficlight.clear();
    for (ESTrafficLghtCtrl* light : engine().find_components<ESTrafficLghtCtrl>(true)) Trafficlight.emplace_back(light);
    node_ = get_component<ESNodeManager>();
    // The node's radius replaces this component's own value, which counts only where there is no
    // node.
    if (const ESNodeManager* node = node_.get()) Sensitivity = node->Sensitivity;
    const platform::Vec3 here = object().position();
    for (const auto& ref : Trafficlight) {
        const ESTrafficLghtCtrl* light = ref.get();
        // With a radius of 50 m the limit is 2500: a light 40 m away (1600) closes the point, one
        // 60 m away (3600) does not.
        if (light && distance_sq(light->object().position(), here) < Sensitivity * Sensitivity) {
            neverspawn = true;
            ClosedTrafficLight = true;
            CanSpawn = false;
        }
    }
    CanSpawn = !neverspawn;
    if (findplayer) playertransform = engine().find_with_tag(Tags::Player);
}

void ESGateWaySpawnSetup::on_start() { invoke_repeating("CheckTriggerObjectDistance", 0.1f, 3); }

// Sets only the end time; returnGateUpdate must be raised by the caller. Cool(4) at time 10 lets
// the first frame at or after 14 clear the flag, and a second call replaces the end time.
void ESGateWaySpawnSetup::Cool(float seconds) {
    // A timed wait without a sequence: the point is used several times a minute, and this costs
    // nothing per use.
    cool_until_ = engine().time().time + seconds;
}

void ESGateWaySpawnSetup::on_frame() {
    if (returnGateUpdate && engine().time().time >= cool_until_) returnGateUpdate = false;
    if (returnGateUpdate || neverspawn) return;
    const platform::SceneObject* occupant = obj.get();
    const ESNodeManager* node = node_.get();
    // An occupant that was switched off (a pooled car gone back) frees the point at once.
    if (occupant && node && node->OverTakeType == "None" && !occupant->active_in_hierarchy()) {
        CanSpawn = true;
        obj.reset();
    }
}

void ESGateWaySpawnSetup::on_late_frame() {
    if (returnGateUpdate) return;
    if (const ESNodeManager* node = node_.get()) {
        const ESNodeManager* next = node->NextNode.get();
        if (next && !next->NextNode) neverspawn = true;
    }
    // The visibility rule waits until there is no occupant, since its branches set CanSpawn and
    // would otherwise free an occupied point.
    if (!obj) {
        const platform::SceneObject* player = playertransform.get();
        // Without a player the distance equals the limit, so the strict comparison below fails and
        // the point is treated as far away.
        const float d = player ? distance_sq(player->position(), object().position()) : kVisibleRuleDistanceSq;
        if (d < kVisibleRuleDistanceSq) {
            // ClosedTrafficLight is tested apart from neverspawn so that this rule cannot reopen a
            // point closed by a light.
            if (!ClosedTrafficLight && ConsiderVisibleMeshes) {
                if (marker_visible()) {
                    neverspawn = true;
                } else {
                    CanSpawn = true;
                    neverspawn = false;
                }
            }
        } else if (!ClosedTrafficLight && ConsiderVisibleMeshes && neverspawn) {
            CanSpawn = true;
            neverspawn = false;
        }
    }
    if (neverspawn) CanSpawn = false;
}

void ESGateWaySpawnSetup::on_trigger_enter(platform::Collider& other) {
    CanSpawn = false;
    // Records the body's object rather than the collider's, so a vehicle with several colliders is
    // one occupant. Leaving the volume frees nothing by itself; a later entry replaces the
    // recorded occupant.
    if (platform::Rigidbody* body = other.attached_rigidbody()) obj = &body->object();
    else if (other.object().compare_tag(Tags::Player)) obj = &other.object();
}

void ESGateWaySpawnSetup::CheckTriggerObjectDistance() {
    const platform::SceneObject* occupant = obj.get();
    // Checked every 3 seconds, so an occupant may hold the point for a while after passing 30 m.
    // At exactly 30 m (900) it still holds it.
    if (occupant && distance_sq(occupant->position(), object().position()) > kReleaseDistanceSq) {
        CanSpawn = true;
        obj.reset();
    }
}

bool ESGateWaySpawnSetup::marker_visible() const {
    const platform::MeshRenderer* marker = get_component<platform::MeshRenderer>();
    return marker && marker->is_visible();
}
