#include "traffic/ESVehicleAI.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "kits/traffic/ESVehicleController.hpp"
#include "kits/vehicles/VehicleLights.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/car_tracking.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
// Cars a danger-zone scan has room for before its buffers grow.
constexpr std::size_t kScanRoom = 64;
constexpr float kFullBrake = std::numeric_limits<float>::max();
constexpr float kReverseTorque = -1000;
constexpr float kRollingDrag = 0.5f;
constexpr float kHardStopDrag = 50;
// Traction control: slip thresholds of front and rear wheels, the torque step and its floor.
constexpr float kFrontSlipLimit = 1.89f;
constexpr float kRearSlipLimit = 0.89f;
constexpr float kTractionStep = 5;
constexpr float kTractionFloor = 100;
// Below these the steering balance does not act: steering angle, and heading change per step.
constexpr float kBalanceMinSteer = 15;
constexpr float kBalanceMaxTurn = 10;
// An object ahead slower than this (game speed unit) is braked for rather than followed.
constexpr float kFollowMinSpeed = 10;
constexpr float kTooClose = 5;
constexpr float kRemoveDistance = 4;
constexpr float kMinWheelVisualSpeed = 0.09f;
// A target node behind the car and this close (or within three times DistanceApart) was gone
// by: the car takes the next one instead of turning round for it.
constexpr float kOvershootReach = 15;
// Cars slower than this (game speed unit) that wait for each other round a cycle are in a standoff.
constexpr float kStandoffSpeed = 2;
constexpr int kMaxStandoffCars = 8;
// After a standoff the car that drives on ignores the one it waited for this long at most.
constexpr double kPassingSeconds = 6;
// A light counts for a car heading within about 60 degrees of the way the light faces.
constexpr float kSameWay = 0.5f;
// Metres short of the stop line at which a car held by a red light aims to stand.
constexpr float kStopLineMargin = 0.5f;
// Steering on the road: the largest wheel angle, the nearest the arc's target counts as (at
// least, and in lengths of the body ahead of the car's middle), and the fastest turn asked for
// (degrees per second).
constexpr float kMaxSteer = 50;
constexpr float kMinPursuitReach = 6;
constexpr float kPursuitBodies = 2;
constexpr float kMaxYawRate = 70;
// The point steered for lies this many seconds of driving ahead on the lane, within the least
// pursuit distance and this many metres.
constexpr float kLookAheadSeconds = 0.8f;
constexpr float kMaxLookAhead = 10;
// The steering: the car's response (degrees of turn per metre per degree of wheel angle) is
// learnt at wheel angles and speeds (metres per second) above these, by this share each step,
// and taken between the least and the most (a car spun round by a knock turns faster than any
// wheel angle makes it); the trim moves the wheel this share per second of the angle the turn
// missed, above this speed and up to this angle; the steering target is taken from where the
// car will be this many seconds on.
constexpr float kLearnSteer = 5;
constexpr float kLearnSpeed = 1;
constexpr float kLearnRate = 0.05f;
constexpr float kLeastResponse = 0.02f;
constexpr float kMostResponse = 0.6f;
constexpr float kSteerTrimGain = 1;
constexpr float kTrimSpeed = 2;
constexpr float kMaxTrim = 20;
constexpr float kSteerLead = 0.25f;
// The least speed (game speed unit) a bend too tight for the car's steering slows it to.
constexpr float kMinTurnSpeed = 8;
// A car slower than this (game speed unit) with its motor driving for this many seconds is
// wedged, and backs off for this many seconds.
constexpr float kWedgedSpeed = 1;
constexpr float kWedgedSeconds = 3;
constexpr double kBackingSeconds = 2;
constexpr float kLeastBackingTurn = 35;  // degrees a car backing off turns at least
constexpr float kBackingSpeed = 8;
// A car slower than this (game speed unit) with the point it steers for more than this many
// degrees off its heading turns round by backing off.
constexpr float kTurnRoundSpeed = 3;
constexpr float kTurnRoundDegrees = 100;
// Farther than this (metres) from its lane's line a car knocked round has no room to turn round
// forwards: the loop across the oncoming lane reaches some 5 m to the left of where it starts,
// and the far kerb is 6.75 m from the line; across a junction the loop runs onto a corner.
constexpr float kOffLane = 1;
// A car that has turned this many degrees on its way to one node is circling it.
constexpr float kCirclingDegrees = 270;
// The turn ahead is signalled when the road turns off the car's heading by more than this many
// degrees within this many metres.
constexpr float kIndicateAngle = 30;
constexpr float kIndicateReach = 25;
const float kIndicateSlope = std::tan(glm::radians(kIndicateAngle));

// Another AI vehicle is recognised by its topmost parent's name.
bool is_ai_vehicle(const platform::SceneObject& o) {
    const platform::SceneObject* top = &o;
    while (top->parent()) top = top->parent();
    return top->name() == "AI";
}

// The yaw of the object's euler angles, without the pitch and roll a heading has no use for.
float heading_of(const platform::SceneObject& o) { return platform::yaw_from_quat(o.rotation()); }

platform::Vec3 flat(platform::Vec3 v) {
    v.y = 0;
    return v;
}

// The vehicle's scene object (its body's) for a collider that belongs to one.
platform::SceneObject* vehicle_of(platform::Collider& c) {
    platform::Rigidbody* body = c.attached_rigidbody();
    return body ? &body->object() : &c.object();
}

// A fixed order among cars, by where they stand, to pick one of several in a standoff.
bool stands_before(const platform::SceneObject& a, const platform::SceneObject& b) {
    const platform::Vec3 p = a.position(), q = b.position();
    return p.x != q.x ? p.x < q.x : p.z < q.z;
}
}  // namespace

void ESVehicleAI::reflect(platform::TypeBuilder<ESVehicleAI>& t) {
    t.field("GetTargetUpdateMethod", &ESVehicleAI::GetTargetUpdateMethod)
        .field("TargetNode", &ESVehicleAI::TargetNode)
        .field("frontwheel", &ESVehicleAI::frontwheel)
        .field("rearwheel", &ESVehicleAI::rearwheel)
        .field("frontwheelmeshes", &ESVehicleAI::frontwheelmeshes)
        .field("rearwheelmeshes", &ESVehicleAI::rearwheelmeshes)
        .field("EngineTorque", &ESVehicleAI::EngineTorque)
        .field("BrakeDrag", &ESVehicleAI::BrakeDrag).range(0, 1e6f)
        .field("CenterOfMass", &ESVehicleAI::CenterOfMass)
        .field("SteerBalanceFactor", &ESVehicleAI::SteerBalanceFactor)
        .field("SharpAngleSpeed", &ESVehicleAI::SharpAngleSpeed)
        .field("topspeed", &ESVehicleAI::topspeed)
        .field("SharpBendSpeed", &ESVehicleAI::SharpBendSpeed)
        .field("SpawnDistance", &ESVehicleAI::SpawnDistance)
        .field("player", &ESVehicleAI::player)
        .field("DangerZone", &ESVehicleAI::DangerZone).range(0, 1e4f)
        .field("sidesensor", &ESVehicleAI::sidesensor)
        .field("fowardsensor", &ESVehicleAI::fowardsensor)
        .field("IgnoreOverTake", &ESVehicleAI::IgnoreOverTake)
        .field("UseSmartAvoidMethod", &ESVehicleAI::UseSmartAvoidMethod)
        .field("OvertakeMultiplier", &ESVehicleAI::OvertakeMultiplier)
        .field("Rspeed", &ESVehicleAI::Rspeed)
        .field("DisableDetection", &ESVehicleAI::DisableDetection)
        .field("Rdistance", &ESVehicleAI::Rdistance)
        .field("Ai_VehicleWidth", &ESVehicleAI::Ai_VehicleWidth)
        .field("Ai_VehicleOverTakeWidth", &ESVehicleAI::Ai_VehicleOverTakeWidth)
        .field("Ai_OvertakeSteerSensitivity", &ESVehicleAI::Ai_OvertakeSteerSensitivity)
        .field("AvoidDistance", &ESVehicleAI::AvoidDistance)
        .field("overtakedistance", &ESVehicleAI::overtakedistance)
        .field("RealseBrakeDistance", &ESVehicleAI::RealseBrakeDistance)
        .field("DistanceApart", &ESVehicleAI::DistanceApart)
        .field("CarRb", &ESVehicleAI::CarRb)
        .field("currentspeed", &ESVehicleAI::currentspeed)
        .field("Brakemul", &ESVehicleAI::Brakemul)
        .field("backuptopspeed", &ESVehicleAI::backuptopspeed)
        .field("returnmotor", &ESVehicleAI::returnmotor)
        .field("RoadWidth", &ESVehicleAI::RoadWidth)
        .field("Stop", &ESVehicleAI::Stop)
        .field("DisableSmartAI", &ESVehicleAI::DisableSmartAI)
        .field("callsensor", &ESVehicleAI::callsensor)
        .field("trafficlightctrl", &ESVehicleAI::trafficlightctrl)
        .field("TriggerObject", &ESVehicleAI::TriggerObject)
        .field("prevouisOvertakedObject", &ESVehicleAI::prevouisOvertakedObject)
        .field("TriggerDistance", &ESVehicleAI::TriggerDistance)
        .field("backupdistapart", &ESVehicleAI::backupdistapart)
        .field("AngleBraking", &ESVehicleAI::AngleBraking)
        .field("CopySpeed", &ESVehicleAI::CopySpeed)
        .field("Trafficlightbraking", &ESVehicleAI::Trafficlightbraking)
        .field("returntriggerstay", &ESVehicleAI::returntriggerstay)
        .field("triggerobjectbraking", &ESVehicleAI::triggerobjectbraking)
        .field("optimizerandom", &ESVehicleAI::optimizerandom)
        .field("Reverse", &ESVehicleAI::Reverse)
        .field("Hasreversed", &ESVehicleAI::Hasreversed)
        .field("dontalterspeed", &ESVehicleAI::dontalterspeed)
        .field("checkfirstdist", &ESVehicleAI::checkfirstdist)
        .field("relativevec", &ESVehicleAI::relativevec)
        .field("newsteer", &ESVehicleAI::newsteer)
        .field("fwddot", &ESVehicleAI::fwddot)
        .field("side", &ESVehicleAI::side)
        .field("playerdist", &ESVehicleAI::playerdist)
        .field("steersign", &ESVehicleAI::steersign)
        .field("steerang", &ESVehicleAI::steerang)
        .field("EnableAvoid", &ESVehicleAI::EnableAvoid)
        .field("alignwithroad", &ESVehicleAI::alignwithroad)
        .field("manuever", &ESVehicleAI::manuever)
        .field("isovertaking", &ESVehicleAI::isovertaking)
        .field("IndividualTracker", &ESVehicleAI::IndividualTracker)
        .field("Tar", &ESVehicleAI::Tar)
        .field("RelativePoint", &ESVehicleAI::RelativePoint)
        .field("_collider", &ESVehicleAI::_collider)
        .field("Speedmodifier", &ESVehicleAI::Speedmodifier)
        .field("backdrag", &ESVehicleAI::backdrag)
        .field("backengine", &ESVehicleAI::backengine)
        .field("turnspeed", &ESVehicleAI::turnspeed)
        .op("InvokeRemovePlayer", &ESVehicleAI::InvokeRemovePlayer);
}

void ESVehicleAI::on_create() {
    backuptopspeed = topspeed;
    EnableAvoid = false;
    Speedmodifier = 100;
    player = engine().find_with_tag(Tags::Player);
}

void ESVehicleAI::on_start() {
    steersign = 0;
    updatedistback = DistanceApart;
    _collider.clear();
    // Room for a busy street's cars, so that the scan of the danger zone does not allocate.
    _collider.reserve(kScanRoom);
    overlap_buffer_.reserve(kScanRoom);
    sensed_.reserve(kScanRoom);
    backuptopspeed = topspeed;
    CarRb = get_component<platform::Rigidbody>();
    if (platform::Rigidbody* rb = CarRb.get()) {
        backdrag = rb->angular_drag;
        if (CenterOfMass != platform::Vec3(0)) rb->set_center_of_mass(rb->center_of_mass() + CenterOfMass);
        rb->solver_iterations = 10;
    }
    backengine = EngineTorque;
    backupdistapart = DistanceApart;
    controller_ = get_component<ESVehicleController>();
    // The controller drives the same wheels unless the car template lists its own.
    if (ESVehicleController* controller = controller_.get();
        controller && controller->frontWheels.empty() && controller->rearWheels.empty()) {
        controller->frontWheels = frontwheel;
        controller->rearWheels = rearwheel;
    }
}

void ESVehicleAI::on_enable() {
    // Back from the pool: whatever the car was doing when it left play is over.
    if (backing_) Reverse = false;
    backing_ = false;
    wedged_ = 0;
    road_steer_ = steer_trim_ = 0;
}

void ESVehicleAI::on_disable() {
    // A car switched off gets no exit events, so it forgets the volumes it was in.
    light_volumes_.clear();
    light_volume_.reset();
    sensed_.clear();
}

void ESVehicleAI::on_frame() {
    if (GetTargetUpdateMethod != TargetUpdateMethod::ByLateUpdate) driving_step();
}

void ESVehicleAI::on_late_frame() {
    if (GetTargetUpdateMethod != TargetUpdateMethod::ByUpdateOnly) driving_step();
}

void ESVehicleAI::on_physics_step() {
    if (!tracked_by_batch) track_self();
    if (GetTargetUpdateMethod == TargetUpdateMethod::ByFixedOnly) driving_step();
}

CarTrack ESVehicleAI::tracking_inputs() const {
    CarTrack t;
    t.targetnodepos = TargetNode ? Tar : platform::Vec3(0);
    if (const platform::Rigidbody* rb = CarRb.get()) {
        t.velocity = rb->velocity();
        t.magnitude = glm::length(t.velocity);
    }
    t.relativevec = relativevec;
    if (platform::SceneObject* p = player.get()) t.playerpos = p->position();
    if (platform::SceneObject* o = TriggerObject.get()) t.triggerpos = o->position();
    t.checkfirstdist = checkfirstdist;
    t.topspeed = topspeed;
    t.turnspeed = turnspeed;
    return t;
}

void ESVehicleAI::apply_tracking(const CarTrack& t, bool with_target_distance) {
    if (with_target_distance) checkfirstdist = t.checkfirstdist;
    currentspeed = t.currentspeed;
    relativevec = t.relativevec;
    newsteer = t.newsteer;
    playerdist = t.playerdist;
    TriggerDistance = t.triggerdist;
    platform::Rigidbody* rb = CarRb.get();
    if (rb && !returntriggerstay && t.velocity != rb->velocity()) rb->set_velocity(t.velocity);
}

void ESVehicleAI::track_self() {
    CarTrack t = tracking_inputs();
    // Measured by itself, a car without its own distance check gets the distance to its target
    // from here, as a batched tracker measuring it would give it.
    track_car(t, object().position(), !IndividualTracker);
    apply_tracking(t, !IndividualTracker);
}

void ESVehicleAI::driving_step() {
    track_turning();
    if (!IndividualTracker && TargetNode && (checkfirstdist < DistanceApart || passed_target())) choose_next_node();
    if (!object().active_self()) return;
    if (IndividualTracker && TargetNode) {
        checkfirstdist = glm::distance(object().position(), TargetNode->object().position());
        if (checkfirstdist < DistanceApart || passed_target()) choose_next_node();
    }
    if (!object().active_self()) return;
    vehicle_update();
}

void ESVehicleAI::track_turning() {
    const float heading = heading_of(object());
    if (turning_for_.get() != TargetNode.get()) {
        turning_for_ = TargetNode;
        turned_ = 0;
    } else {
        turned_ += std::remainder(heading - last_heading_, 360.0f);
    }
    last_heading_ = heading;
}

bool ESVehicleAI::passed_target() const {
    // A car that went by its target without coming within DistanceApart, or circles it, would
    // otherwise go round it for good.
    const ESNodeManager* node = TargetNode.get();
    if (!node || Reverse || manuever) return false;
    if (std::abs(turned_) > kCirclingDegrees) return true;
    const platform::Vec3 to = flat(node->object().position() - object().position());
    const float reach = std::max(kOvershootReach, 3 * DistanceApart);
    return glm::dot(to, to) < reach * reach && glm::dot(flat(object().forward()), to) < 0;
}

ESNodeManager* ESVehicleAI::upcoming_node() {
    ESNodeManager* node = TargetNode.get();
    if (!node) return nullptr;
    if (upcoming_for_.get() == node) return upcoming_.get();
    upcoming_for_ = TargetNode;
    upcoming_.reset();
    // A node the network found broken at load is a road end; a link back to the node itself (or
    // an empty one) leads nowhere, so the choice is among the other successors.
    if (node->broken) return nullptr;
    auto usable = [node](const platform::Ref<ESNodeManager>& n) { return n && n.get() != node; };
    if (!node->ConnectedNode.empty()) {
        const int count = static_cast<int>(std::count_if(node->ConnectedNode.begin(), node->ConnectedNode.end(), usable));
        if (count == 0) return nullptr;
        int i = engine().random().range(0, count);
        for (const auto& n : node->ConnectedNode)
            if (usable(n) && i-- == 0) upcoming_ = n;
    } else if (usable(node->NextNode)) {
        upcoming_ = node->NextNode;
    }
    return upcoming_.get();
}

void ESVehicleAI::choose_next_node() {
    ESNodeManager* node = TargetNode.get();
    ESNodeManager* next = upcoming_node();
    optimizerandom = node->ConnectedNode.empty() || !next;
    if (!next) {
        switch_off();
        return;
    }
    lane_before_ = lane_from_;
    lane_from_ = node->object().position();
    lane_to_ = next;
    TargetNode = next;
}

void ESVehicleAI::switch_off() {
    cancel_invoke();
    object().set_active(false);
}

platform::Vec3 ESVehicleAI::lane_point_ahead() {
    // Cruising, the car steers for a point a little ahead of it along its lane (through the
    // nodes it passed last, its target and the node after), so it follows the lane round a
    // corner rather than cutting across towards a target still metres away.
    ESNodeManager* node = TargetNode.get();
    if (!node || manuever || isovertaking) return Tar;
    const platform::Vec3 p = object().position();
    if (lane_to_.get() != node) {
        // A target given from outside: the lane starts where the car is.
        lane_to_ = TargetNode;
        lane_from_ = lane_before_ = p;
    }
    std::array<platform::Vec3, 4> line{flat(lane_before_), flat(lane_from_), flat(node->object().position()), {}};
    std::size_t points = 3;
    if (const ESNodeManager* next = upcoming_node()) line[points++] = flat(next->object().position());
    // Where the car is along the line: on the stretch to its target, or still on the one before
    // it when it took the target early.
    const platform::Vec3 at = flat(p);
    std::size_t seg = glm::dot(at - line[1], line[2] - line[1]) < 0 ? 0 : 1;
    // Held by a red light, the car keeps straight to the node ahead at the stop line: turning
    // early would take it out of its lane's stop area sideways and make it forget the light.
    if (held_at_red_) points = std::min(points, seg + 2);
    auto project = [&](std::size_t i) {
        const platform::Vec3 d = line[i + 1] - line[i];
        const float len2 = glm::dot(d, d);
        return len2 > 1e-6f ? std::clamp(glm::dot(at - line[i], d) / len2, 0.0f, 1.0f) * std::sqrt(len2) : 0.0f;
    };
    const platform::Rigidbody* rb = CarRb.get();
    float left = std::clamp((rb ? glm::length(rb->velocity()) : 0.0f) * kLookAheadSeconds, pursuit_reach(), kMaxLookAhead);
    float from = project(seg);
    for (; seg + 1 < points; ++seg, from = 0) {
        const platform::Vec3 d = line[seg + 1] - line[seg];
        const float len = glm::length(d);
        if (len > 1e-3f && from + left <= len) {
            platform::Vec3 point = line[seg] + d * ((from + left) / len);
            point.y = p.y;
            return point;
        }
        left -= std::max(len - from, 0.0f);
    }
    platform::Vec3 point = line[points - 1];
    point.y = p.y;
    return point;
}

float ESVehicleAI::pursuit_reach() {
    // A long body steered for a point nearer than its own length swings from side to side.
    return std::max(kMinPursuitReach, kPursuitBodies * body_front());
}

float ESVehicleAI::road_steer() {
    // The car drives the arc through its steering target (curvature 2 sin(a) / distance), at the
    // turning rate that arc asks for at its speed. The wheel angle for that arc comes from how
    // sharply the car has been seen to turn per metre for a degree of wheel angle (its body, its
    // tyres and its angular drag decide that), so the wheels take it at once instead of winding
    // round to it; a slow feedback on the turning rate trims what that prediction misses. The
    // body answers the wheel late, so the target is taken from where the car will be a moment
    // from now at its present speed and turn: aiming from where it is, it swings past its lane.
    const platform::Rigidbody* rb = CarRb.get();
    if (!rb) return std::clamp(newsteer, -kMaxSteer, kMaxSteer);
    const float turning = glm::degrees(rb->angular_velocity().y);
    const platform::Vec3 moving = flat(object().inverse_transform_direction(rb->velocity()));
    const platform::Vec3 now = flat(object().inverse_transform_point(lane_point_ahead()));
    const float lead_turn = std::clamp(turning, -kMaxYawRate, kMaxYawRate) * kSteerLead;
    const platform::Vec3 local = platform::quat_angle_axis(-lead_turn, platform::kUp) * (now - moving * kSteerLead);
    const float reach = glm::length(local);
    float across = reach > 1e-3f ? local.x / reach : 0;
    // A target behind the car is steered for on the tightest arc; the arc through it, as wide as
    // the target is far, would take the car round in a circle away from its lane.
    const bool behind = local.z < 0;
    if (behind) across = local.x < 0 ? -1.0f : 1.0f;
    const float curvature = 2 * across / (behind ? pursuit_reach() : std::max(reach, pursuit_reach()));
    const float ahead = moving.z;
    const float wanted = std::clamp(glm::degrees(ahead * curvature), -kMaxYawRate, kMaxYawRate);
    // The arc driven, in degrees per metre; where the turning rate is capped, the arc that rate gives.
    const bool rolling = std::abs(ahead) > kLearnSpeed;
    const float arc = rolling ? wanted / ahead : glm::degrees(curvature);
    // Only the wheel angle this steering set, driving forwards, tells how the car answers it:
    // backing off the wheels are held elsewhere, and rolling backwards the car is braking.
    const bool steered = !backing_ && !Reverse && ahead > 0;
    if (steered && rolling && std::abs(road_steer_) > kLearnSteer && turning * road_steer_ > 0)
        steer_response_ += (std::min(std::abs(turning / ahead / road_steer_), kMostResponse) - steer_response_) * kLearnRate;
    const float response = std::max(steer_response_, kLeastResponse);
    const float predicted = arc / response;
    // The trim grows while the car turns less sharply than the arc asks and shrinks while it turns
    // more; per metre rather than per second, so it acts alike at every speed.
    if (steered && ahead > kTrimSpeed) {
        const float missing = (arc - turning / ahead) / response;
        const bool held = std::abs(predicted + steer_trim_) >= kMaxSteer && missing * (predicted + steer_trim_) > 0;
        if (!held) steer_trim_ = std::clamp(steer_trim_ + kSteerTrimGain * missing * engine().delta_time(), -kMaxTrim, kMaxTrim);
    }
    road_steer_ = std::clamp(predicted + steer_trim_, -kMaxSteer, kMaxSteer);
    // At full lock and still turning slower than the arc asks, the car is too fast for the
    // bend: it slows to the speed at which the turn it manages follows the arc.
    turn_limit_ = std::numeric_limits<float>::max();
    if (rolling && std::abs(road_steer_) >= kMaxSteer && std::abs(wanted) > std::abs(turning) && curvature != 0)
        turn_limit_ = std::max(kMinTurnSpeed, glm::radians(std::abs(turning)) / std::abs(curvature) * kSpeedFactor);
    return road_steer_;
}

bool ESVehicleAI::facing_kerb() {
    // Whether the car's nose points to the right of its lane, towards the kerb on its side: a
    // turn forwards would carry it that way, onto the pavement, while backing off carries it
    // towards the oncoming lane, where the street has room for the turn.
    const ESNodeManager* node = TargetNode.get();
    if (!node) return false;
    platform::Vec3 along = flat(node->object().position() - lane_from_);
    if (glm::dot(along, along) < 1) {
        const ESNodeManager* next = upcoming_node();
        if (!next) return false;
        along = flat(next->object().position() - node->object().position());
    }
    const platform::Vec3 kerb_side(along.z, 0, -along.x);  // the lane's right, as the car's right is
    return glm::dot(flat(object().forward()), kerb_side) > 0;
}

float ESVehicleAI::off_lane() const {
    // The car's distance from the line of its lane: through the two nodes it passed last to its target.
    const ESNodeManager* node = TargetNode.get();
    if (!node) return 0;
    const std::array<platform::Vec3, 3> line{flat(lane_before_), flat(lane_from_), flat(node->object().position())};
    const platform::Vec3 at = flat(object().position());
    float nearest = glm::distance(at, line[0]);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const platform::Vec3 d = line[i + 1] - line[i];
        const float len2 = glm::dot(d, d);
        const float t = len2 > 1e-6f ? std::clamp(glm::dot(at - line[i], d) / len2, 0.0f, 1.0f) : 0.0f;
        nearest = std::min(nearest, glm::distance(at, line[i] + d * t));
    }
    return nearest;
}

float ESVehicleAI::aim_angle() {
    // Degrees from the car's heading to the point it steers for on its lane (to the right > 0);
    // a point on the car itself lies in no direction.
    if (!TargetNode) return 0;
    const platform::Vec3 to = flat(object().inverse_transform_point(lane_point_ahead()));
    return glm::dot(to, to) > 1 ? glm::degrees(std::atan2(to.x, to.z)) : 0.0f;
}

platform::Vec3 ESVehicleAI::target_node_position() const {
    const ESNodeManager* node = TargetNode.get();
    return node ? node->object().position() : Tar;
}

void ESVehicleAI::unstick() {
    // A car whose motor drives but which does not move (wedged against a kerb, a wall or a car
    // its sensor does not see) backs off with its wheels turned away from its target, which
    // swings its nose round towards it, and then drives on. It stops backing once its nose has
    // come round as far as its target lay off it (or a little, for a target straight ahead):
    // backing on at full lock turned it right across the road, facing the pavement.
    const double now = engine().time().time;
    if (backing_) {
        const float turned = std::abs(std::remainder(heading_of(object()) - backing_from_, 360.0f));
        if (now < backing_until_ && turned < backing_turn_) return;
        backing_ = false;
        Reverse = false;
        wedged_ = 0;
        steer_trim_ = 0;
        return;
    }
    if (returnmotor || manuever || Reverse || !TargetNode) {
        wedged_ = 0;
        return;
    }
    const platform::Vec3 to = object().inverse_transform_point(target_node_position());
    // A car setting off with the point it steers for on its lane behind it (spun round by a
    // knock, say) and its nose towards its kerb turns round by backing off and re-aiming: the
    // loop it would drive forwards is wider than its side of the street. So does one knocked out
    // of its lane whichever way it faces: across a junction the loop runs onto the corner's
    // pavement, and from the oncoming lane over the far kerb.
    const float aim = currentspeed < kTurnRoundSpeed ? aim_angle() : 0.0f;
    const bool facing_away = std::abs(aim) > kTurnRoundDegrees && (facing_kerb() || off_lane() > kOffLane);
    if (!facing_away && currentspeed >= kWedgedSpeed) {
        wedged_ = 0;
        return;
    }
    wedged_ += engine().delta_time();
    if (!facing_away && wedged_ < kWedgedSeconds) return;
    // Backing off with the wheels turned away from where it wants to go swings its nose round that way.
    const float want = facing_away ? aim : glm::degrees(std::atan2(to.x, to.z));
    backing_steer_ = want < 0 ? kMaxSteer : -kMaxSteer;
    backing_turn_ = std::max(kLeastBackingTurn, std::abs(want));
    backing_from_ = heading_of(object());
    backing_ = true;
    backing_until_ = now + kBackingSeconds;
    Reverse = true;
}

void ESVehicleAI::vehicle_update() {
    notice_ahead();
    unstick();
    motor();
    steer_balance();
    turn_limit_ = std::numeric_limits<float>::max();
    steering();
    if (backing_) steerang = backing_steer_;
    if (ESVehicleController* controller = controller_.get())
        controller->set_wheel_drive(wheel_motor_, wheel_brake_, steerang);
    speed_and_braking();
    if (!DisableSmartAI && !Reverse) topspeed = std::min(topspeed, turn_limit_);
    if (backing_) topspeed = std::min(topspeed, kBackingSpeed);
    wheel_visuals();
    show_intent();
    if (player && playerdist > SpawnDistance) switch_off();
}

void ESVehicleAI::show_intent() {
    ESVehicleController* controller = controller_.get();
    if (!controller) return;
    controller->braking = wheel_brake_ > 0;
    // The road ahead: to the target, on to the node after it, and on along that node's lane.
    std::array<const ESNodeManager*, 3> path{TargetNode.get(), upcoming_node(), nullptr};
    if (path[1] && path[1]->ConnectedNode.size() <= 1 && path[1]->NextNode.get() != path[1]) path[2] = path[1]->NextNode.get();
    const platform::Vec3 forward = flat(object().forward());
    const platform::Vec3 right = flat(object().right());
    platform::Vec3 from = object().position();
    float along = 0;
    int turn = 0;
    for (const ESNodeManager* node : path) {
        if (!node || along > kIndicateReach) break;
        const platform::Vec3 to = node->object().position();
        const platform::Vec3 d = flat(to - from);
        const float length = glm::length(d);
        if (length > 1e-3f) {
            // Off the heading by more than the angle: sideways more than the angle's tangent
            // times ahead (anything behind is). The sign of the sideways part is the side.
            const float sideways = glm::dot(d, right);
            if (std::abs(sideways) > glm::dot(d, forward) * kIndicateSlope) {
                turn = std::signbit(sideways) ? -1 : 1;
                break;
            }
        }
        along += length;
        from = to;
    }
    controller->indicator = turn;
    // The car's lamps blink for the turn the driver means to take.
    if (auto* lights = lights_.get(object())) lights->indicator = turn;
}

void ESVehicleAI::motor() {
    platform::Rigidbody* rb = CarRb.get();
    if (returnmotor) {
        wheel_motor_ = 0;
        wheel_brake_ = kFullBrake;
        if (rb) rb->drag = BrakeDrag;
        return;
    }
    // Every wheel gets the torque as it stands before traction control looks at that wheel; the
    // controller gives all wheels the value of the first.
    wheel_motor_ = Reverse ? kReverseTorque : EngineTorque;
    wheel_brake_ = 0;
    if (rb) rb->drag = kRollingDrag;
    auto traction = [this](const std::vector<platform::Ref<platform::WheelCollider>>& wheels, float limit) {
        for (const auto& ref : wheels) {
            platform::WheelHit hit;
            float slip = 0;
            if (const platform::WheelCollider* w = ref.get(); w && w->ground_hit(hit)) slip = hit.forward_slip;
            if (std::abs(slip) >= limit && EngineTorque > kTractionFloor) EngineTorque -= kTractionStep;
            else if (std::abs(slip) < limit && EngineTorque < backengine) EngineTorque += kTractionStep;
        }
    };
    traction(frontwheel, kFrontSlipLimit);
    traction(rearwheel, kRearSlipLimit);
}

void ESVehicleAI::steer_balance() {
    if (std::abs(newsteer) < kBalanceMinSteer) return;
    for (const auto* wheels : {&frontwheel, &rearwheel})
        for (const auto& ref : *wheels)
            if (const platform::WheelCollider* w = ref.get(); !w || !w->is_grounded()) return;
    const float heading = heading_of(object());
    if (std::abs(OldRot - heading) < kBalanceMaxTurn) {
        if (platform::Rigidbody* rb = CarRb.get()) {
            platform::Quat turn = platform::quat_angle_axis((heading - OldRot) * SteerBalanceFactor, platform::kUp);
            rb->set_velocity(turn * rb->velocity());
        }
    }
    OldRot = heading;
}

void ESVehicleAI::steering() {
    avoid_step();
    relativevec = object().inverse_transform_point(Tar);
}

void ESVehicleAI::avoid_step() {
    // The cars ahead are those found while something was detected ahead; once that is released
    // the list is out of date, and left standing it would freeze the steering for good.
    if (!TriggerObject) _collider.clear();
    if (!UseSmartAvoidMethod) return;
    // With more cars ahead than the one detected (a queue) the car neither pulls out nor swerves,
    // but keeps steering for its lane: with its target and wheel held where they were, a car
    // queueing into a bend, or one knocked askew by a neighbour, ran onto the pavement.
    if (!_collider.empty()) {
        if (manuever) return;
        Tar = target_node_position();
        steerang = road_steer();
        return;
    }
    if (!manuever && !isovertaking) {
        Speedmodifier = 1;
        Tar = target_node_position();
        steerang = road_steer();
    }
    if (TriggerObject) TargetHolder = TriggerObject;
    if (platform::SceneObject* holder = TargetHolder.get()) {
        if (holder->compare_tag(Tags::Player)) manuever = true;
        // No overtaking at a light: the car ahead is queueing for it, and switching the car's
        // collisions off to pull out would make it forget the light it is in.
        if (is_ai_vehicle(*holder) && !IgnoreOverTake && TargetNode)
            isovertaking = TargetNode->OverTakeType != "None" && !trafficlightctrl;
    }
    if (manuever) maneuver_step();
    if (isovertaking) overtaking_step();
}

void ESVehicleAI::maneuver_step() {
    platform::SceneObject* holder = TargetHolder.get();
    TriggerObject.reset();
    Speedmodifier = 1;
    Tar = target_node_position();
    if (!holder) {
        // The avoided object is gone: the maneuver is over.
        manuever = false;
        Hasreversed = false;
        steersign = 0;
        set_detection(true);
        return;
    }
    RelativePoint = object().inverse_transform_point(holder->position());
    const float d = glm::distance(holder->position(), object().position());
    if (!Hasreversed) {
        if (d < Rdistance) {
            Reverse = true;
        } else {
            Reverse = false;
            if (currentspeed < Rspeed) Hasreversed = true;
        }
        if (!Hasreversed) {
            if (d > AvoidDistance) {
                Speedmodifier = 1;
                CopySpeed = false;
                Tar = target_node_position();
                steerang = road_steer();
                manuever = false;
                set_detection(true);
                TargetHolder.reset();
            }
            return;
        }
    }
    side = glm::dot(object().right(), holder->position() - object().position());
    if (steersign == 0) steersign = side < 0 ? 1.0f : -1.0f;
    if (d >= AvoidDistance) {
        steersign = 0;
        manuever = false;
        CopySpeed = false;
        set_detection(true);
        TargetHolder.reset();
        Hasreversed = false;
        return;
    }
    CopySpeed = false;
    set_detection(!DisableDetection);
    const float x = std::abs(relativevec.x);
    if (x < Ai_VehicleWidth) {
        steerang = x < 0.1f ? steersign * 15 : steersign * 0.67f;
    } else {
        Speedmodifier = 1;
        Tar = target_node_position();
        steerang = road_steer();
    }
}

void ESVehicleAI::overtaking_step() {
    if (IgnoreOverTake) return;
    platform::SceneObject* holder = TargetHolder.get();
    Speedmodifier = OvertakeMultiplier;
    Tar = target_node_position();
    const float d = holder ? glm::distance(holder->position(), object().position()) : AvoidDistance;
    if (holder) RelativePoint = object().inverse_transform_point(holder->position());
    if (d >= AvoidDistance || Tooclose) {
        isovertaking = false;
        TargetHolder.reset();
        DistanceApart = updatedistback;
        set_detection(true);
        return;
    }
    DistanceApart = 10;
    const float x = std::abs(relativevec.x);
    // Without a side chosen (the car ahead was braked for, not followed) or while the road bends
    // the car keeps to the road: pulling out by nothing, or across a turn, would steer it
    // straight off the road. Its collisions go off only while it pulls out past the other car.
    if (EnableAvoid && Vsign != 0 && std::abs(newsteer) <= SharpAngleSpeed && x < Ai_VehicleOverTakeWidth) {
        set_detection(!DisableDetection);
        steerang = x < 0.12f ? Vsign * Ai_OvertakeSteerSensitivity : Vsign * 0.15f;
    } else {
        set_detection(true);
        Tar = target_node_position();
        steerang = road_steer();
    }
}

void ESVehicleAI::resolve_standoff() {
    // Cars that each wait for the next round a cycle (two at a junction without lights, each in
    // the other's sensor) would wait for ever: one of them drives on, past the car it waited for.
    // A car a red light holds is not the one: it would not move, and the one it waited for,
    // standing in its way across the junction, would be driven into once the light turned green.
    platform::SceneObject* me = &object();
    const platform::SceneObject* chosen = held_at_red_ ? nullptr : me;
    const platform::SceneObject* at = TriggerObject.get();
    for (int i = 0; at != me; ++i) {
        const ESVehicleAI* other = at ? at->get_component<ESVehicleAI>() : nullptr;
        if (i == kMaxStandoffCars || !other || other->currentspeed > kStandoffSpeed || !other->triggerobjectbraking) return;
        if (!other->held_at_red() && (!chosen || stands_before(*at, *chosen))) chosen = at;
        at = other->TriggerObject.get();
    }
    if (chosen != me) return;
    passing_ = TriggerObject;
    passing_until_ = engine().time().time + kPassingSeconds;
    release_trigger_object();
}

void ESVehicleAI::speed_and_braking() {
    if (DisableSmartAI) return;
    if (passing_ && (engine().time().time > passing_until_ ||
                     glm::distance(passing_->position(), object().position()) > RealseBrakeDistance))
        passing_.reset();
    if (trafficlightctrl) {
        returnmotor = held_by_light() || triggerobjectbraking;
    } else {
        held_at_red_ = false;
        returnmotor = triggerobjectbraking;
        if (!TriggerObject) {
            triggerobjectbraking = false;
            dontalterspeed = false;
        } else if (!TriggerObject->active_in_hierarchy()) {
            CopySpeed = EnableAvoid = triggerobjectbraking = false;
            TriggerObject.reset();
        }
    }
    // After the light, so that whether a red light holds the car is known for this step.
    if (TriggerObject && triggerobjectbraking && currentspeed <= kStandoffSpeed) resolve_standoff();
    if (TriggerObject) {
        const float release = EnableAvoid ? overtakedistance + 5 : RealseBrakeDistance;
        if (TriggerDistance > release) release_trigger_object();
        else if (!TriggerObject->active_in_hierarchy()) release_trigger_object();
    }
    if (!CopySpeed) {
        if (!alignwithroad) {
            if (std::abs(newsteer) > SharpAngleSpeed) {
                if (!dontalterspeed) topspeed = SharpBendSpeed;
            } else {
                topspeed = backuptopspeed;
            }
        }
        return;
    }
    platform::SceneObject* ahead = TriggerObject.get();
    platform::Rigidbody* body = ahead ? ahead->get_component<platform::Rigidbody>() : nullptr;
    if (!body) return;
    const float v = body->speed();
    if (currentspeed <= kFollowMinSpeed) triggerobjectbraking = true;
    else topspeed = EnableAvoid ? Speedmodifier : v * kSpeedFactor * 0.5f;
    ESNodeManager* node = TargetNode.get();
    if (!node) return;
    if (node->OverTakeType == "Right" || node->OverTakeType == "Left") {
        const ESVehicleAI* other = ahead->get_component<ESVehicleAI>();
        if (checkfirstdist > 10 && !(other && other->IgnoreOverTake) && node->NextNode && _collider.empty()) {
            EnableAvoid = true;
            Vsign = node->OverTakeType == "Right" ? RoadWidth : -RoadWidth;
        }
    } else {
        EnableAvoid = false;
    }
}

void ESVehicleAI::release_trigger_object() {
    returntriggerstay = triggerobjectbraking = CopySpeed = EnableAvoid = false;
    TriggerObject.reset();
}

void ESVehicleAI::wheel_visuals() {
    if (currentspeed < kMinWheelVisualSpeed) return;
    auto copy = [](const std::vector<platform::Ref<platform::WheelCollider>>& wheels,
                   const std::vector<platform::ObjectRef>& visuals) {
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            platform::SceneObject* visual = i < visuals.size() ? visuals[i].get() : nullptr;
            if (!visual) return false;
            if (const platform::WheelCollider* w = wheels[i].get()) {
                platform::WheelPose pose = w->world_pose();
                visual->set_position_and_rotation(pose.position, pose.rotation);
            }
        }
        return true;
    };
    if (!frontwheelmeshes.empty() && !copy(frontwheel, frontwheelmeshes)) return;
    if (!rearwheelmeshes.empty()) copy(rearwheel, rearwheelmeshes);
}

void ESVehicleAI::set_detection(bool on) {
    // Switching collisions rebuilds the body, so only a change is written.
    if (platform::Rigidbody* rb = CarRb.get(); rb && rb->detect_collisions != on) rb->detect_collisions = on;
}

void ESVehicleAI::on_trigger_enter(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    platform::Rigidbody* own = CarRb.get();
    if (own && other.attached_rigidbody() == own) return;  // the car's own sensor and body
    if (o.compare_tag(Tags::TrafficLight)) {
        light_volumes_.emplace_back(&other);
        // A light's volume is the stop area of the lane it faces along; a car whose sensor
        // sweeps across another lane's stop area as it turns is not stopped by that lane's light.
        if (glm::dot(flat(o.forward()), flat(object().forward())) > kSameWay) engage_light(other);
    }
    if (can_detect(other)) {
        // Only what entered the car's own sensor is looked at again; another car's sensor the
        // car's body entered does not show where that car is.
        if (!other.is_trigger) sensed_.emplace_back(&other);
        if (!TriggerObject && !passing(other) && detect(other, fowardsensor)) return;
    }
    scan_ahead();
    callsensor = true;
}

bool ESVehicleAI::can_detect(platform::Collider& other) {
    platform::SceneObject& o = other.object();
    return is_ai_vehicle(o) || o.compare_tag(Tags::Player) || o.compare_tag(Tags::CommonTrigger) ||
           vehicle_of(other)->compare_tag(Tags::Car);
}

bool ESVehicleAI::passing(platform::Collider& other) { return passing_ && vehicle_of(other) == passing_.get(); }

bool ESVehicleAI::detect(platform::Collider& other, float least_ahead) {
    platform::SceneObject& o = other.object();
    const platform::Vec3 offset = o.position() - object().position();
    fwddot = glm::dot(object().forward(), offset);
    side = glm::dot(object().right(), offset);
    if (DisableSmartAI || fwddot <= least_ahead || std::abs(side) >= sidesensor) return false;
    platform::Rigidbody* body = other.attached_rigidbody();
    TriggerObject = body ? body->object().ref() : o.ref();
    // The tracking measures the distance to the detected object from the next physics step on;
    // until then the one it measured last belongs to what was detected before (or to nothing).
    TriggerDistance = glm::distance(TriggerObject->position(), object().position());
    if (platform::Rigidbody* ahead = TriggerObject->get_component<platform::Rigidbody>()) {
        Tooclose = TriggerDistance < kTooClose;
        const float s = ahead->speed() * kSpeedFactor;
        if (s > kFollowMinSpeed) {
            CopySpeed = true;
            topspeed = s * 0.5f;
            scan_ahead();
            callsensor = true;
            return true;
        }
    }
    if (!CopySpeed) {
        triggerobjectbraking = true;
        returnmotor = true;
        if (platform::Rigidbody* own = CarRb.get()) own->drag = kHardStopDrag;
    }
    return false;
}

void ESVehicleAI::notice_ahead() {
    // The sensor reports an object once, as it enters. One that entered while something else was
    // detected, or beside the car and then came round in front of it (a car crossing a junction),
    // would otherwise go unseen for as long as it stays in the sensor: a car released its stale
    // detection and drove into a car standing across its way, or waited for one 12 m off while
    // another stood nose to nose with it. So what is in the sensor is looked at again each step,
    // and the nearest object in front of the car is the detected one. In front counts from the
    // car's nose: a car crossing close in front, its middle nearer than fowardsensor, is in the
    // sensor all the same, and the car that did not take it pushed it round with its motor.
    std::erase_if(sensed_, [](const platform::Ref<platform::Collider>& c) { return !c || !c->is_active_and_enabled(); });
    if (DisableSmartAI || manuever || isovertaking || Reverse || sensed_.empty()) return;
    const platform::Vec3 at = object().position();
    const platform::Vec3 forward = object().forward();
    const platform::Vec3 right = object().right();
    platform::SceneObject* held = TriggerObject.get();
    float nearest = held ? glm::distance(held->position(), at) : std::numeric_limits<float>::max();
    // Driving on past the car of a standoff, the car takes only what is nearer than that one: the
    // cars behind it are in the same standoff, and taking each in turn kept the car braked for good.
    if (const platform::SceneObject* passed = passing_.get()) nearest = std::min(nearest, glm::distance(passed->position(), at));
    platform::Collider* closer = nullptr;
    const float least_ahead = std::min(fowardsensor, body_front());
    for (const auto& ref : sensed_) {
        platform::Collider& c = *ref.get();
        if (vehicle_of(c) == held || passing(c)) continue;
        const platform::Vec3 offset = c.object().position() - at;
        if (glm::dot(forward, offset) <= least_ahead || std::abs(glm::dot(right, offset)) >= sidesensor) continue;
        const float d = glm::distance(vehicle_of(c)->position(), at);
        if (d < nearest && d <= RealseBrakeDistance) {
            nearest = d;
            closer = &c;
        }
    }
    if (!closer) return;
    if (held) release_trigger_object();
    if (!detect(*closer, least_ahead)) scan_ahead();
}

float ESVehicleAI::body_front() {
    // How far the car's body reaches ahead of its origin: the solid boxes on its own body.
    if (body_front_ >= 0) return body_front_;
    body_front_ = 0;
    const platform::Rigidbody* own = CarRb.get();
    if (!own) return body_front_;
    std::vector<platform::SceneObject*> stack{&object()};
    while (!stack.empty()) {
        platform::SceneObject* o = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < o->child_count(); ++i) stack.push_back(o->child(i));
        const auto* box = o->get_component<platform::BoxCollider>();
        if (!box || box->is_trigger || box->attached_rigidbody() != own) continue;
        const platform::Vec3 front = o->transform_point(box->center + platform::Vec3(0, 0, box->size.z * 0.5f));
        body_front_ = std::max(body_front_, object().inverse_transform_point(front).z);
    }
    return body_front_;
}

bool ESVehicleAI::at_stop_line() {
    // The light's volume covers the lane's stop area, whose far side (towards the junction) is
    // the stop line. The sensor finds the light metres ahead; the car holds on until braking
    // now would stop its front at the line, so it waits there and not short of it.
    const platform::Collider* volume = light_volume_.get();
    const auto* box = dynamic_cast<const platform::BoxCollider*>(volume);
    if (!box) return true;
    const platform::SceneObject& o = volume->object();
    const platform::Vec3 forward = flat(object().forward());
    const platform::Vec3 half = glm::abs(box->size * o.lossy_scale()) * 0.5f;
    const float depth = half.x * std::abs(glm::dot(forward, o.right())) + half.y * std::abs(glm::dot(forward, o.up())) +
                        half.z * std::abs(glm::dot(forward, o.forward()));
    const float centre = glm::dot(forward, o.transform_point(box->center) - object().position());
    const float gap = centre + depth - body_front();
    // A car whose front crossed the line before the light turned red is in the junction: it
    // clears it rather than stopping across the other traffic's way.
    if (gap < 0 && !trafficlightctrl->red) past_stop_line_ = true;
    if (past_stop_line_) return false;
    // With the brakes on, the body's drag takes the speed off within speed / BrakeDrag metres.
    const float stopping = currentspeed / kSpeedFactor / std::max(BrakeDrag, 1.0f) + kStopLineMargin;
    return gap <= stopping;
}

bool ESVehicleAI::held_by_light() {
    const ESTrafficLghtCtrl* light = trafficlightctrl.get();
    const bool at_line = light && at_stop_line();
    held_at_red_ = light && light->red && !past_stop_line_;
    return held_at_red_ && at_line;
}

void ESVehicleAI::engage_light(platform::Collider& volume) {
    platform::SceneObject& o = volume.object();
    for (platform::SceneObject* place : {&o, o.root(), o.parent()})
        if (ESTrafficLghtCtrl* light = place ? place->get_component<ESTrafficLghtCtrl>() : nullptr)
            trafficlightctrl = light;
    if (ESTrafficLghtCtrl* light = trafficlightctrl.get()) light->LastVeh = object().ref();
    if (light_volume_.get() != &volume) past_stop_line_ = false;
    light_volume_ = &volume;
}

void ESVehicleAI::scan_ahead() {
    _collider.clear();
    // Only other cars count, so the search visits vehicle bodies alone and not the road nodes
    // and other static volumes in the zone.
    platform::physics().overlap_sphere_bodies(object().position(), DangerZone, overlap_buffer_, platform::kAllLayers);
    if (!TriggerObject) return;
    const platform::Rigidbody* own = CarRb.get();
    for (platform::Collider* c : overlap_buffer_) {
        const platform::Rigidbody* body = c->attached_rigidbody();
        if (!body || body == own || !is_ai_vehicle(c->object())) continue;
        if (&body->object() == TriggerObject.get()) continue;
        if (glm::dot(object().forward(), c->object().position() - object().position()) > 0) _collider.emplace_back(c);
    }
}

void ESVehicleAI::on_trigger_exit(platform::Collider& other) {
    if (CarRb && other.attached_rigidbody() == CarRb.get()) return;
    if (auto it = std::find_if(sensed_.begin(), sensed_.end(), [&](const auto& c) { return c.get() == &other; }); it != sensed_.end())
        sensed_.erase(it);
    if (TriggerObject && !other.attached_rigidbody() && &other.object() == TriggerObject.get()) {
        cancel_invoke();
        invoke_repeating("InvokeRemovePlayer", 0.1f, 5);
    }
    // Leaving a light's volume forgets the light; leaving any other volume (a road node's
    // sphere, say) forgets it only when the car is no longer inside a light's volume, so a car
    // held at a red light is not let go by the node sphere it rolls out of while stopping.
    auto same = [&](const platform::Ref<platform::Collider>& c) { return c.get() == &other; };
    auto it = std::find_if(light_volumes_.begin(), light_volumes_.end(), same);
    const bool left_pair = it != light_volumes_.end();
    if (left_pair) light_volumes_.erase(it);
    std::erase_if(light_volumes_, [](const platform::Ref<platform::Collider>& c) {
        return !c || !c->is_active_and_enabled();
    });
    // Only when neither the body nor the sensor is in the light's volume any more has the car left it.
    const bool left_light = left_pair && std::none_of(light_volumes_.begin(), light_volumes_.end(), same);
    if (left_light || light_volumes_.empty()) {
        trafficlightctrl.reset();
        light_volume_.reset();
    }
    callsensor = false;
    Stop = false;
}

void ESVehicleAI::InvokeRemovePlayer() {
    if (!TriggerObject) {
        cancel_invoke("InvokeRemovePlayer");
        return;
    }
    if (glm::distance(TriggerObject->position(), object().position()) > kRemoveDistance) {
        triggerobjectbraking = CopySpeed = EnableAvoid = false;
        TriggerObject.reset();
    }
}
