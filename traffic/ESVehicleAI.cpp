#include "traffic/ESVehicleAI.hpp"

#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "kits/traffic/ESVehicleController.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/car_tracking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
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

// Another AI vehicle is recognised by its topmost parent's name.
bool is_ai_vehicle(const platform::SceneObject& o) {
    const platform::SceneObject* top = &o;
    while (top->parent()) top = top->parent();
    return top->name() == "AI";
}

float heading_of(const platform::SceneObject& o) { return o.euler_angles().y; }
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

void ESVehicleAI::on_disable() {
    // A car switched off gets no exit events, so it forgets the volumes it was in.
    light_volumes_.clear();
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
    if (!IndividualTracker && TargetNode && checkfirstdist < DistanceApart) choose_next_node();
    if (!object().active_self()) return;
    if (IndividualTracker && TargetNode) {
        checkfirstdist = glm::distance(object().position(), TargetNode->object().position());
        if (checkfirstdist < DistanceApart) choose_next_node();
    }
    if (!object().active_self()) return;
    vehicle_update();
}

void ESVehicleAI::choose_next_node() {
    ESNodeManager* node = TargetNode.get();
    if (!node->ConnectedNode.empty()) {
        int i = engine().random().range(0, static_cast<int>(node->ConnectedNode.size()));
        TargetNode = node->ConnectedNode[static_cast<std::size_t>(i)];
        optimizerandom = false;
    } else if (node->NextNode) {
        TargetNode = node->NextNode;
        optimizerandom = true;
    } else {
        optimizerandom = true;
        switch_off();
        return;
    }
    // A link to a node that no longer exists ends the road here too (the network reports such
    // links when it starts).
    if (!TargetNode) switch_off();
}

void ESVehicleAI::switch_off() {
    cancel_invoke();
    object().set_active(false);
}

platform::Vec3 ESVehicleAI::target_node_position() const {
    const ESNodeManager* node = TargetNode.get();
    return node ? node->object().position() : Tar;
}

void ESVehicleAI::vehicle_update() {
    motor();
    steer_balance();
    steering();
    if (ESVehicleController* controller = controller_.get())
        controller->set_wheel_drive(wheel_motor_, wheel_brake_, steerang);
    speed_and_braking();
    wheel_visuals();
    if (player && playerdist > SpawnDistance) switch_off();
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
    if (!_collider.empty() || !UseSmartAvoidMethod) return;
    if (!manuever && !isovertaking) {
        Speedmodifier = 1;
        Tar = target_node_position();
        steerang = newsteer;
    }
    if (TriggerObject) TargetHolder = TriggerObject;
    if (platform::SceneObject* holder = TargetHolder.get()) {
        if (holder->compare_tag(Tags::Player)) manuever = true;
        if (is_ai_vehicle(*holder) && !IgnoreOverTake && TargetNode)
            isovertaking = TargetNode->OverTakeType != "None";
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
                steerang = newsteer;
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
        steerang = newsteer;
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
    set_detection(!DisableDetection);
    DistanceApart = 10;
    const float x = std::abs(relativevec.x);
    if (x < Ai_VehicleOverTakeWidth) {
        steerang = x < 0.12f ? Vsign * Ai_OvertakeSteerSensitivity : Vsign * 0.15f;
    } else {
        Tar = target_node_position();
        steerang = newsteer;
    }
}

void ESVehicleAI::speed_and_braking() {
    if (DisableSmartAI) return;
    if (ESTrafficLghtCtrl* light = trafficlightctrl.get()) {
        returnmotor = light->red || triggerobjectbraking;
    } else {
        returnmotor = triggerobjectbraking;
        if (!TriggerObject) {
            triggerobjectbraking = false;
            dontalterspeed = false;
        } else if (!TriggerObject->active_in_hierarchy()) {
            CopySpeed = EnableAvoid = triggerobjectbraking = false;
            TriggerObject.reset();
        }
    }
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
        for (platform::SceneObject* place : {&o, o.root(), o.parent()})
            if (ESTrafficLghtCtrl* light = place ? place->get_component<ESTrafficLghtCtrl>() : nullptr)
                trafficlightctrl = light;
        if (ESTrafficLghtCtrl* light = trafficlightctrl.get()) light->LastVeh = object().ref();
        light_volumes_.emplace_back(&other);
    }
    if (!TriggerObject && (is_ai_vehicle(o) || o.compare_tag(Tags::Player) || o.compare_tag(Tags::CommonTrigger))) {
        const platform::Vec3 offset = o.position() - object().position();
        fwddot = glm::dot(object().forward(), offset);
        side = glm::dot(object().right(), offset);
        if (!DisableSmartAI && fwddot > fowardsensor && std::abs(side) < sidesensor) {
            platform::Rigidbody* body = other.attached_rigidbody();
            TriggerObject = body ? body->object().ref() : o.ref();
            if (platform::Rigidbody* ahead = TriggerObject->get_component<platform::Rigidbody>()) {
                Tooclose = glm::distance(TriggerObject->position(), object().position()) < kTooClose;
                const float s = ahead->speed() * kSpeedFactor;
                if (s > kFollowMinSpeed) {
                    CopySpeed = true;
                    topspeed = s * 0.5f;
                    scan_ahead();
                    callsensor = true;
                    return;
                }
            }
            if (!CopySpeed) {
                triggerobjectbraking = true;
                returnmotor = true;
                if (own) own->drag = kHardStopDrag;
            }
        }
    }
    scan_ahead();
    callsensor = true;
}

void ESVehicleAI::scan_ahead() {
    _collider.clear();
    platform::physics().overlap_sphere(object().position(), DangerZone, overlap_buffer_, platform::kAllLayers);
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
    if (TriggerObject && !other.attached_rigidbody() && &other.object() == TriggerObject.get()) {
        cancel_invoke();
        invoke_repeating("InvokeRemovePlayer", 0.1f, 5);
    }
    // Leaving a light's volume forgets the light; leaving any other volume (a road node's
    // sphere, say) forgets it only when the car is no longer inside a light's volume, so a car
    // held at a red light is not let go by the node sphere it rolls out of while stopping.
    auto it = std::find_if(light_volumes_.begin(), light_volumes_.end(),
                           [&](const platform::Ref<platform::Collider>& c) { return c.get() == &other; });
    const bool left_light = it != light_volumes_.end();
    if (left_light) light_volumes_.erase(it);
    std::erase_if(light_volumes_, [](const platform::Ref<platform::Collider>& c) {
        return !c || !c->is_active_and_enabled();
    });
    if (left_light || light_volumes_.empty()) trafficlightctrl.reset();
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
