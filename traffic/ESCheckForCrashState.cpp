#include "traffic/ESCheckForCrashState.hpp"

#include "platform/render/mesh_renderer.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

bool is_turned_over(const platform::SceneObject& object) {
    const platform::Vec3 down(0, -1, 0);
    const float up_down = glm::dot(object.up(), down);
    const float right_down = glm::dot(object.right(), down);
    return up_down > 0 || std::abs(up_down) < 0.125f || std::abs(right_down) > 0.825f;
}

namespace {
// Metres from its lane's line beyond which a car is off the road (the kerb is 3.25 m from a
// lane's middle), seconds it may be there, seconds it may drive without coming nearer its
// target, and the metres that count as nearer.
constexpr float kOffLane = 4.5f;
constexpr float kOffLaneSeconds = 2;
constexpr float kNoProgressSeconds = 20;
constexpr float kProgress = 0.5f;

// Distance on the ground from p to the segment from a to b.
float distance_to_lane(platform::Vec3 a, platform::Vec3 b, platform::Vec3 p) {
    a.y = b.y = p.y = 0;
    const platform::Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::distance(a + ab * t, p);
}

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
    off_lane_ = no_progress_ = 0;
    lane_to_.reset();
    lane_from_ = lane_before_ = object().position();
    best_ = std::numeric_limits<float>::max();
}

bool ESCheckForCrashState::lost(const ESVehicleAI& ai) {
    // The lane the car drives is the line from the node it last passed (or where it came into
    // play) to its target, after the line to that node. Far off that line, or no nearer its target for a long time while
    // its motor drives, the car has left the road or is caught somewhere it cannot drive out of.
    const ESNodeManager* node = ai.TargetNode.get();
    if (!node) return false;
    const platform::Vec3 to = node->object().position();
    if (lane_to_.get() != node) {
        if (const ESNodeManager* last = lane_to_.get()) {
            lane_before_ = lane_from_;
            lane_from_ = last->object().position();
        }
        lane_to_ = ai.TargetNode;
        best_ = std::numeric_limits<float>::max();
        no_progress_ = 0;
    }
    const platform::Vec3 p = object().position();
    const float dt = engine().delta_time();
    // The car takes its next target a few metres before it reaches the last one, so it is on
    // the lane when near either of the last two lines.
    const float off = std::min(distance_to_lane(lane_before_, lane_from_, p), distance_to_lane(lane_from_, to, p));
    off_lane_ = off > kOffLane ? off_lane_ + dt : 0;
    const float d = glm::distance(p, to);
    if (d < best_ - kProgress || ai.returnmotor) {
        best_ = std::min(best_, d);
        no_progress_ = 0;
    } else {
        no_progress_ += dt;
    }
    return off_lane_ > kOffLaneSeconds || no_progress_ > kNoProgressSeconds;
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
    // A car off the road or caught where it cannot drive on goes back to the pool as soon as
    // the player cannot see it.
    if (ai && lost(*ai) && mesh && target && distance_sq(object(), *target) > reach * reach && !mesh_visible()) {
        ++recovered_;
        leave_play(*this);
        return;
    }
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
