#pragma once
// The driver of one AI car: it steers from road node to road node, limits its speed in bends,
// follows or stops behind what its front sensor finds ahead, stops at red lights, backs away
// from and steers round the player, overtakes where the network allows, and switches its car
// off at a road end or far from the player. Speeds are in the game's unit (metres per second
// times 3.6128316), angles in degrees, distances in metres. Its wheels are driven through the
// car's ESVehicleController.
#include "platform/core/core.hpp"
#include "traffic/car_tracking.hpp"

#include <limits>
#include <vector>

namespace platform {
class Collider;
class Rigidbody;
class WheelCollider;
}  // namespace platform
class ESNodeManager;
class ESTrafficLghtCtrl;
class ESVehicleController;
class VehicleLights;

enum class TargetUpdateMethod { ByLateUpdate = 0, ByUpdateOnly = 1, ByFixedOnly = 2 };

template <>
struct platform::EnumNames<TargetUpdateMethod> {
    static std::vector<std::string> names() { return {"ByLateUpdate", "ByUpdateOnly", "ByFixedOnly"}; }
};

class ESVehicleAI : public platform::Component {
public:
    TargetUpdateMethod GetTargetUpdateMethod = TargetUpdateMethod::ByLateUpdate;
    platform::Ref<ESNodeManager> TargetNode;
    std::vector<platform::Ref<platform::WheelCollider>> frontwheel;
    std::vector<platform::Ref<platform::WheelCollider>> rearwheel;
    std::vector<platform::ObjectRef> frontwheelmeshes;
    std::vector<platform::ObjectRef> rearwheelmeshes;
    float EngineTorque = 0;          // newton metres on every wheel
    float BrakeDrag = 10;            // linear drag while braking
    platform::Vec3 CenterOfMass{0, 0, 0};
    float SteerBalanceFactor = 0.5f;
    float SharpAngleSpeed = 11;
    float topspeed = 50;
    float SharpBendSpeed = 30;
    float SpawnDistance = 400;
    platform::ObjectRef player;
    float DangerZone = 50;
    float sidesensor = 10;
    float fowardsensor = 5.5f;
    bool IgnoreOverTake = true;
    bool UseSmartAvoidMethod = true;
    float OvertakeMultiplier = 200;
    float Rspeed = 1.5f;
    bool DisableDetection = true;
    float Rdistance = 7;
    float Ai_VehicleWidth = 0.25f;
    float Ai_VehicleOverTakeWidth = 0.71f;
    float Ai_OvertakeSteerSensitivity = 15;
    float AvoidDistance = 15;
    float overtakedistance = 15;
    float RealseBrakeDistance = 15;
    float DistanceApart = 10;
    platform::Ref<platform::Rigidbody> CarRb;
    float currentspeed = 0;
    float Brakemul = 0;
    float backuptopspeed = 50;
    bool returnmotor = false;
    float RoadWidth = 4;
    bool Stop = false;
    bool DisableSmartAI = false;
    bool callsensor = false;
    platform::Ref<ESTrafficLghtCtrl> trafficlightctrl;
    platform::ObjectRef TriggerObject;
    platform::ObjectRef prevouisOvertakedObject;
    float TriggerDistance = 0;
    float backupdistapart = 10;
    bool AngleBraking = false;
    bool CopySpeed = false;
    bool Trafficlightbraking = false;
    bool returntriggerstay = false;
    bool triggerobjectbraking = false;
    bool optimizerandom = true;
    bool Reverse = false;
    bool Hasreversed = false;
    bool dontalterspeed = false;
    float checkfirstdist = 0;
    platform::Vec3 relativevec{0, 0, 0};
    float newsteer = 0;
    float fwddot = 0;
    float side = 0;
    float playerdist = 0;
    float steersign = 0;
    float steerang = 0;
    bool EnableAvoid = false;
    bool alignwithroad = false;
    bool manuever = false;
    bool isovertaking = false;
    bool IndividualTracker = false;
    platform::Vec3 Tar{0, 0, 0};
    platform::Vec3 RelativePoint{0, 0, 0};
    std::vector<platform::Ref<platform::Collider>> _collider;
    float Speedmodifier = 100;
    float backdrag = 0;
    float backengine = 0;
    float turnspeed = 0;

    // When a batched tracker measures this car each physics step it sets this; until then the
    // car measures itself at the start of its own physics step.
    bool tracked_by_batch = false;

    // The tracking step's inputs as this car holds them now, and the writing back of its outputs
    // (`checkfirstdist` only when the tracking measured it); used by the car measuring itself and
    // by the batched tracker alike.
    CarTrack tracking_inputs() const;
    void apply_tracking(const CarTrack& t, bool with_target_distance);

    static void reflect(platform::TypeBuilder<ESVehicleAI>& t);

    // Whether the red light of the lane the car is in holds it: false once the car's front had
    // crossed the stop line before the light turned red (it then clears the junction).
    bool held_at_red() const { return held_at_red_; }

    void InvokeRemovePlayer();

    void on_create() override;
    void on_start() override;
    void on_enable() override;
    void on_disable() override;
    void on_frame() override;
    void on_late_frame() override;
    void on_physics_step() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    void driving_step();
    void choose_next_node();
    void switch_off();
    void vehicle_update();
    void unstick();
    void motor();
    void steer_balance();
    void steering();
    void avoid_step();
    void maneuver_step();
    void overtaking_step();
    void speed_and_braking();
    void release_trigger_object();
    void wheel_visuals();
    void scan_ahead();
    bool can_detect(platform::Collider& other);
    bool passing(platform::Collider& other);
    bool detect(platform::Collider& other, float least_ahead);
    void notice_ahead();
    void track_self();
    void set_detection(bool on);
    platform::Vec3 target_node_position() const;
    float road_steer();
    platform::Vec3 lane_point_ahead();
    float pursuit_reach();
    float aim_angle();
    bool facing_kerb();
    float off_lane() const;
    ESNodeManager* upcoming_node();
    bool passed_target() const;
    void resolve_standoff();
    float body_front();
    bool at_stop_line();
    bool held_by_light();
    void engage_light(platform::Collider& volume);
    void track_turning();
    void show_intent();

    float OldRot = 0;
    float Vsign = 0;
    float updatedistback = 10;
    platform::ObjectRef TargetHolder;
    float road_steer_ = 0;  // the wheel angle the road steering has settled on
    // The lane being driven: the two nodes passed last (or where the car was given its target)
    // and the target they lead to.
    platform::Vec3 lane_from_{0};
    platform::Vec3 lane_before_{0};
    platform::Ref<ESNodeManager> lane_to_;
    float steer_trim_ = 0;  // what the feedback adds to the wheel angle predicted for the arc
    float steer_response_ = 0.2f;  // degrees the car turns per metre driven per degree of wheel angle
    // The speed limit (game speed unit) of a bend the car cannot steer round any faster.
    float turn_limit_ = std::numeric_limits<float>::max();
    float wedged_ = 0;      // seconds driving without moving
    bool backing_ = false;  // backing off after being wedged, until backing_until_ (scene time)
    double backing_until_ = 0;
    float backing_steer_ = 0;
    float backing_from_ = 0;  // the heading it started backing off at
    float backing_turn_ = 0;  // degrees it turns backing off at most
    bool Tooclose = false;

    platform::Ref<ESVehicleController> controller_;  // the car's wheels, found at start
    platform::SiblingLookup<VehicleLights> lights_;
    // What the motor and steering ask of the wheels this step, handed to the controller together.
    float wheel_motor_ = 0;
    float wheel_brake_ = 0;
    // Light volumes the car is inside, once per overlapping pair (the sensor and the body each
    // make one), so that leaving some other volume, or the sensor leaving the light's while the
    // body is still in it, does not make the car forget a red light it is standing at.
    std::vector<platform::Ref<platform::Collider>> light_volumes_;
    // The volume of the light the car obeys (the stop area of its lane), and how far the car's
    // body reaches ahead of its origin (negative until measured).
    platform::Ref<platform::Collider> light_volume_;
    float body_front_ = -1;
    bool past_stop_line_ = false;  // its front crossed the light's stop line while not red
    bool held_at_red_ = false;
    // Degrees the car has turned since it took its target node.
    platform::Ref<ESNodeManager> turning_for_;
    float turned_ = 0;
    float last_heading_ = 0;
    std::vector<platform::Collider*> overlap_buffer_;
    // What the car's trigger volumes hold that could be detected ahead (cars, the player,
    // obstacles), once per overlapping pair, from entering to leaving.
    std::vector<platform::Ref<platform::Collider>> sensed_;
    // The node taken after TargetNode, chosen as soon as TargetNode is, so the turn can be
    // signalled before the car gets there.
    platform::Ref<ESNodeManager> upcoming_;
    platform::Ref<ESNodeManager> upcoming_for_;
    // The car this one drove on past after a standoff: not braked for again until it is clear.
    platform::ObjectRef passing_;
    double passing_until_ = 0;  // scene time
};
