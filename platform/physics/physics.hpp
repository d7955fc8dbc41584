#pragma once
// Physics: rigid bodies, colliders, trigger volumes, contact events, queries, ray-cast wheels, a
// capsule character mover and a hinge joint, on Bullet. One world per scene, gravity -9.81,
// a fixed step of the engine's physics time (0.02 s).
//
// How it fits together
// - Add the PhysicsWorld module to the engine once (app/modules.cpp does); the components below
//   find it. physics() returns it for queries.
// - A Rigidbody makes its object (and every collider below it that has no nearer body) one moving
//   body. Colliders without a body above them are static. A car is a Rigidbody with a BoxCollider
//   on the root and four WheelColliders on child objects.
// - Bodies write their pose to their scene object after each step; moving the object yourself
//   teleports the body (velocity kept). Kinematic bodies and static colliders follow their objects.
// - Configuration is plain fields, read before each step; state (velocity, forces) goes through
//   the methods. A non-finite value written into a field or passed to a method is refused with one
//   error line naming the object.
// - Changes to the world (adding, removing, reshaping, switching on or off) take effect before the
//   next step or query; inside a step or a contact callback they wait until the step is over.
// - Trigger and collision events are computed after each step and delivered, each pair once per
//   step, to every component (disabled ones too) on the collider's object and on its body's object.
//   Exits come first, then enters, then stays. A trigger event needs a body (or a character mover)
//   on at least one side. Switching an object off, removing it or disabling a collider delivers
//   no exit.
// - Queries see bodies where the last step left them and every collider added, removed or
//   reshaped since; an object moved by hand is seen at its new place from the next step on.
#include "platform/core/component.hpp"
#include "platform/core/curve.hpp"
#include "platform/core/math.hpp"
#include "platform/core/module.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace physics_detail {
struct World;
struct BodyRecord;
struct ColliderRecord;
struct JointRecord;
World* world_of(Engine& engine);
}  // namespace physics_detail

class Rigidbody;
class PhysicsWorld;

// Layers are the scene object's layer, 0..31. Layer 2 is the one that queries skip by default.
inline constexpr int kIgnoreQueryLayer = 2;
inline constexpr std::uint32_t kAllLayers = 0xffffffffu;
inline constexpr std::uint32_t kDefaultQueryMask = ~(1u << kIgnoreQueryLayer);
constexpr std::uint32_t layer_bit(int layer) { return 1u << (layer & 31); }

// The smallest accepted collider size in metres (box edge, radius, capsule height).
inline constexpr float kMinColliderSize = 0.001f;
// Queries longer than this are cut to it (metres).
inline constexpr float kMaxQueryDistance = 100000.0f;

enum class ForceMode {
    Force,           // newtons, spread over the step
    Impulse,         // newton seconds, at once
    VelocityChange,  // metres per second, at once, whatever the mass
    Acceleration,    // metres per second squared over the step, whatever the mass
};

// Whether queries report trigger volumes.
enum class QueryTriggers { Hit, Ignore };

// The long axis of a capsule in its object's frame.
enum class CapsuleDirection { X, Y, Z };
template <>
struct EnumNames<CapsuleDirection> {
    static std::vector<std::string> names() { return {"X", "Y", "Z"}; }
};

// Colliders

// What all colliders share: the type that trigger callbacks receive.
class Collider : public Component {
public:
    bool is_trigger = false;  // a volume that reports overlaps and does not collide
    Vec3 center{0, 0, 0};     // centre of the shape in the object's frame, metres
    float friction = 0.6f;    // Coulomb coefficient, averaged with the other side's; 0.6 asphalt, 0.05 ice.
                              // Tyres on it grip by friction / 0.6 times their curves.
    float bounciness = 0;     // restitution 0..1, averaged with the other side's

    // The nearest enabled Rigidbody on this object or above it; nullptr for a static collider.
    Rigidbody* attached_rigidbody() const;

    void on_enable() override;
    void on_disable() override;
    ~Collider() override;

protected:
    friend struct physics_detail::World;
    physics_detail::ColliderRecord* record_ = nullptr;
};

// A box of `size` (metres, in the object's frame, times the object's scale).
class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
    static void reflect(TypeBuilder<BoxCollider>& t);
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;  // metres, times the largest scale axis
    static void reflect(TypeBuilder<SphereCollider>& t);
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;  // metres
    float height = 2;     // end to end, caps included, metres; below 2 * radius it is a sphere
    CapsuleDirection direction = CapsuleDirection::Y;
    static void reflect(TypeBuilder<CapsuleCollider>& t);
};

// A static triangle mesh, a list of axis-aligned boxes, or both, in the object's frame. On a body
// it must be kinematic. The data is read when the collider enters the world; call rebuild() after
// changing it while playing.
class MeshCollider : public Collider {
public:
    std::vector<Vec3> vertices;
    std::vector<int> triangles;   // three vertex indices per triangle
    std::vector<Vec3> box_centers;
    std::vector<Vec3> box_sizes;  // one per entry of box_centers

    void rebuild();
    static void reflect(TypeBuilder<MeshCollider>& t);

private:
    friend struct physics_detail::World;
    std::uint64_t revision_ = 0;
};

// The ground under a wheel in the last step.
struct WheelHit {
    Vec3 point{0, 0, 0};          // contact point on the ground
    Vec3 normal{0, 0, 0};         // ground normal; zero when the wheel is in the air
    Vec3 forward_dir{0, 0, 0};    // rolling direction along the ground
    Vec3 sideways_dir{0, 0, 0};   // towards the wheel's right along the ground
    float force = 0;              // suspension force, newtons
    // Slips are speeds over the rolling speed, which counts as at least 1 m/s so they stay finite at rest.
    float forward_slip = 0;       // (rim speed - ground speed) / rolling speed: > 0 spinning, -1 locked
    float sideways_slip = 0;      // sideways speed / rolling speed (tangent of the slip angle)
    Collider* collider = nullptr; // what the wheel stands on
};

// The visible wheel: centre where the suspension puts it, rotation with steer and spin.
struct WheelPose {
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
};

// A ray-cast suspension wheel with a slip-based tyre. Put it on a child object of the car's body:
// the suspension is mounted at `center` and travels down the object's up axis, the wheel rolls
// along its forward axis. Positive steer turns towards +x. Friction curves map the slip (absolute
// value) to a force coefficient, times the load; below the curve's peak the tyre grips like
// static friction, past it it slides.
class WheelCollider : public Collider {
public:
    float radius = 0.35f;               // metres; 0.35 for a city car
    float suspension_distance = 0.3f;   // travel from full extension to full compression, metres
    float spring = 35000;               // newtons per metre of compression beyond the target
    float damper = 4500;                // newton seconds per metre
    float target_position = 0.5f;       // rest point along the travel: 0 extended, 1 compressed
    float wheel_mass = 20;              // kilograms; sets the wheel's spin inertia
    Curve forward_friction{{{0, 0}, {0.4f, 1}, {0.8f, 0.5f}}};
    Curve sideways_friction{{{0, 0}, {0.2f, 1}, {0.5f, 0.75f}}};
    float forward_stiffness = 1;        // multiplies the forward curve (surfaces tune grip with it)
    float sideways_stiffness = 1;
    float wheel_damping_rate = 0.25f;   // newton metres per radian per second of spin
    float rolling_resistance = 0.015f;  // share of the load that resists rolling, as a brake
    float force_app_point_distance = 0; // tyre forces reach the body this far above the hub, metres
    float motor_torque = 0;             // newton metres; negative drives backwards
    float brake_torque = 0;             // newton metres, >= 0; any size (FLT_MAX locks the wheel)
    float steer_angle = 0;              // degrees about the wheel's up axis

    bool is_grounded() const;
    // The ground hit of the last step; false (and `hit` with a zero normal) when in the air.
    bool ground_hit(WheelHit& hit) const;
    WheelHit ground_hit() const;
    float rpm() const;                  // spin, revolutions per minute, positive rolling forward
    WheelPose world_pose() const;
    void world_pose(Vec3& position, Quat& rotation) const;
    float suspension_compression() const;  // metres, 0 in the air

    static void reflect(TypeBuilder<WheelCollider>& t);
};

// What the character mover's last move touched.
enum class MoverFlags : unsigned { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr MoverFlags operator|(MoverFlags a, MoverFlags b) {
    return MoverFlags(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr MoverFlags operator&(MoverFlags a, MoverFlags b) {
    return MoverFlags(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool any(MoverFlags f) { return f != MoverFlags::None; }

class CharacterMover;

// One thing a move touched, delivered to the mover's object as on_mover_hit.
struct MoverHit {
    CharacterMover* mover = nullptr;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  // the touched collider's body, if any
    SceneObject* object = nullptr;   // the touched collider's object
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};            // pointing away from the touched surface
    Vec3 move_direction{0, 0, 0};
    float move_length = 0;           // metres of the move asked for
};

// An upright capsule moved with collide-and-slide. It climbs steps up to step_offset, walks up
// slopes up to slope_limit and slides along walls. It pushes nothing: bodies meet it as a
// kinematic capsule. Trigger volumes see it as a body. `center` is the capsule's centre in the
// object's frame: with the feet at the object, (0, height / 2, 0). Height, centre and radius may
// change while playing (a crouch halves height and centre).
class CharacterMover : public Collider {
public:
    float height = 2;          // end to end, metres
    float radius = 0.5f;       // metres
    float step_offset = 0.3f;  // highest step climbed, metres
    float slope_limit = 45;    // steepest walkable slope, degrees
    float skin_width = 0.02f;  // gap kept from surfaces, metres

    // Moves by `delta` (world metres) with collision; returns what it touched.
    MoverFlags move(const Vec3& delta);
    bool is_grounded() const { return any(flags_ & MoverFlags::Below); }
    MoverFlags collision_flags() const { return flags_; }
    Vec3 velocity() const { return velocity_; }  // of the last move, metres per second

    static void reflect(TypeBuilder<CharacterMover>& t);

private:
    friend struct physics_detail::World;
    MoverFlags flags_ = MoverFlags::None;
    Vec3 velocity_{0, 0, 0};
};

// Rigid body

// The moving body of its object and of every collider below it that has no nearer body. While its
// object is switched off (or it is disabled) it is out of the world, keeping its velocity for
// when it comes back. Changing is_kinematic, detect_collisions, continuous_collision or the
// centre of mass rebuilds it before the next step; the other fields apply in place.
class Rigidbody : public Component {
public:
    float mass = 1;               // kilograms; 1200 for a city car, 80 for a person
    float drag = 0;               // 1/s: velocity shrinks by 1/(1 + drag * step) each step; 50 stops hard
    float angular_drag = 0.05f;   // the same for spin
    bool use_gravity = true;
    bool is_kinematic = false;    // follows its object (or move_position); forces are ignored
    bool detect_collisions = true;  // false: no contacts and no trigger events (queries and wheels work)
    int solver_iterations = 6;    // contact solver passes; the world uses the largest of all bodies
    bool freeze_position_x = false, freeze_position_y = false, freeze_position_z = false;  // world axes
    bool freeze_rotation_x = false, freeze_rotation_y = false, freeze_rotation_z = false;
    bool continuous_collision = false;  // sweeps fast bodies so they do not pass through thin walls
    bool automatic_center_of_mass = true;  // from the colliders' volumes; set_center_of_mass turns it off

    // State. Velocities are world-space, metres (radians) per second.
    Vec3 velocity() const;
    void set_velocity(const Vec3& v);
    Vec3 angular_velocity() const;
    void set_angular_velocity(const Vec3& w);
    float speed() const;                               // metres per second
    Vec3 point_velocity(const Vec3& world_point) const;

    // Forces act in the next step; impulses and velocity changes at once.
    void add_force(const Vec3& force, ForceMode mode = ForceMode::Force);
    void add_relative_force(const Vec3& local_force, ForceMode mode = ForceMode::Force);
    void add_torque(const Vec3& torque, ForceMode mode = ForceMode::Force);
    void add_relative_torque(const Vec3& local_torque, ForceMode mode = ForceMode::Force);
    void add_force_at_position(const Vec3& force, const Vec3& world_point, ForceMode mode = ForceMode::Force);

    // Centre of mass in the object's frame (metres, unscaled).
    Vec3 center_of_mass() const;
    void set_center_of_mass(const Vec3& local);
    void reset_center_of_mass();  // back to automatic
    Vec3 world_center_of_mass() const;
    Vec3 inertia_tensor() const;  // principal moments, kilogram square metres

    // Kinematic bodies move there by the next step, pushing what is in the way; others teleport.
    void move_position(const Vec3& position);
    void move_rotation(const Quat& rotation);

    bool is_sleeping() const;
    void sleep();
    void wake_up();

    static void reflect(TypeBuilder<Rigidbody>& t);
    void on_enable() override;
    void on_disable() override;
    ~Rigidbody() override;

private:
    friend struct physics_detail::World;
    physics_detail::BodyRecord* record() const;
    Vec3 center_of_mass_{0, 0, 0};  // reflected as "center_of_mass": used when not automatic
    mutable physics_detail::BodyRecord* record_ = nullptr;
};

// Joints

// A hinge between this object's Rigidbody and `connected_body` (or the world when empty).
// What the joints share: the body it couples this object's body to, and where.
class Joint : public Component {
public:
    Ref<Rigidbody> connected_body;  // empty: held at a fixed point in the world
    Vec3 anchor{0, 0, 0};           // pivot in this object's frame, metres
    Vec3 axis{1, 0, 0};             // hinge or twist axis in this object's frame
    bool enable_collision = false;  // whether the two bodies still collide with each other

    void on_enable() override;
    void on_disable() override;
    ~Joint() override;

private:
    friend struct physics_detail::World;
    friend class HingeJoint;
    physics_detail::JointRecord* record_ = nullptr;
};

class HingeJoint : public Joint {
public:
    bool use_limits = false;
    float min_limit = 0;            // degrees from the pose at coupling, about the axis (right hand)
    float max_limit = 0;

    float angle() const;            // degrees from the pose at coupling

    static void reflect(TypeBuilder<HingeJoint>& t);
};

// A ball joint with limits, as between the bones of a rag doll: the body may twist about `axis`
// by up to `twist_limit` degrees either way and swing it away by up to `swing_limit` degrees.
class CharacterJoint : public Joint {
public:
    float twist_limit = 20;
    float swing_limit = 40;

    static void reflect(TypeBuilder<CharacterJoint>& t);
};

// Scene-wide settings, applied when the component is enabled (put one in a scene).
class PhysicsSettings : public Component {
public:
    Vec3 gravity{0, -9.81f, 0};
    std::vector<int> ignored_layer_pairs;  // flattened pairs [a0, b0, a1, b1, ...] of layers that never collide

    void apply();
    static void reflect(TypeBuilder<PhysicsSettings>& t);
    void on_enable() override;
};

// Contacts

struct ContactPoint {
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};   // from the other collider towards this one
    float separation = 0;   // metres, negative when overlapping
    Collider* this_collider = nullptr;
    Collider* other_collider = nullptr;
};

// One collider pair's contact in a step, seen from the receiving side.
struct Collision {
    Collider* collider = nullptr;       // the other collider
    Rigidbody* rigidbody = nullptr;     // the other collider's body, nullptr when static
    SceneObject* object = nullptr;      // the other collider's object
    Collider* this_collider = nullptr;
    Vec3 normal{0, 0, 0};               // mean contact normal, from the other towards this side
    Vec3 relative_velocity{0, 0, 0};    // this side's velocity minus the other's before the step
    Vec3 impulse{0, 0, 0};              // total contact impulse on this side in the step
    std::vector<ContactPoint> contacts;
};

// Queries

struct RaycastHit {
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 0, 0};
    float distance = 0;           // along the ray or sweep, metres
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    int triangle_index = -1;      // for mesh colliders
    SceneObject* object() const { return collider ? &collider->object() : nullptr; }
};

// The physics module: owns the Bullet world of the running scene.
class PhysicsWorld : public EngineModule {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    // The first hit along the ray; `direction` need not be unit length.
    std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction,
                                      float max_distance = kMaxQueryDistance,
                                      std::uint32_t layer_mask = kDefaultQueryMask,
                                      QueryTriggers triggers = QueryTriggers::Hit);
    // Every hit along the ray, nearest first, into `out` (cleared first). A caller that keeps its
    // buffer between queries allocates nothing once the buffer has grown to fit.
    void raycast_all(const Vec3& origin, const Vec3& direction, std::vector<RaycastHit>& out,
                     float max_distance = kMaxQueryDistance, std::uint32_t layer_mask = kDefaultQueryMask,
                     QueryTriggers triggers = QueryTriggers::Hit);
    // The same, returned in a new vector: handy where a query runs once.
    std::vector<RaycastHit> raycast_all(const Vec3& origin, const Vec3& direction,
                                        float max_distance = kMaxQueryDistance,
                                        std::uint32_t layer_mask = kDefaultQueryMask,
                                        QueryTriggers triggers = QueryTriggers::Hit);
    // The first collider a sphere meets when moved along the ray. Colliders it starts inside are
    // not reported.
    std::optional<RaycastHit> sphere_cast(const Vec3& origin, float radius, const Vec3& direction,
                                          float max_distance = kMaxQueryDistance,
                                          std::uint32_t layer_mask = kDefaultQueryMask,
                                          QueryTriggers triggers = QueryTriggers::Hit);
    // Colliders overlapping the sphere or oriented box, each once, in a stable order, into `out`
    // (cleared first; reused like raycast_all's buffer).
    void overlap_sphere(const Vec3& center, float radius, std::vector<Collider*>& out,
                        std::uint32_t layer_mask = kDefaultQueryMask, QueryTriggers triggers = QueryTriggers::Hit);
    void overlap_box(const Vec3& center, const Vec3& half_extents, std::vector<Collider*>& out,
                     const Quat& rotation = Quat(1, 0, 0, 0), std::uint32_t layer_mask = kDefaultQueryMask,
                     QueryTriggers triggers = QueryTriggers::Hit);
    // Like overlap_sphere, but only the colliders that are part of a rigid body or follow one (a
    // car's body and its sensors): static colliders are not even visited, so a wide search for
    // vehicles in a city full of road node volumes stays cheap.
    void overlap_sphere_bodies(const Vec3& center, float radius, std::vector<Collider*>& out,
                               std::uint32_t layer_mask = kDefaultQueryMask, QueryTriggers triggers = QueryTriggers::Hit);
    // The same, returned in a new vector.
    std::vector<Collider*> overlap_sphere(const Vec3& center, float radius,
                                          std::uint32_t layer_mask = kDefaultQueryMask,
                                          QueryTriggers triggers = QueryTriggers::Hit);
    std::vector<Collider*> overlap_box(const Vec3& center, const Vec3& half_extents, const Quat& rotation = Quat(1, 0, 0, 0),
                                       std::uint32_t layer_mask = kDefaultQueryMask,
                                       QueryTriggers triggers = QueryTriggers::Hit);

    // The layer-collision matrix: all pairs collide until told otherwise. Reset on scene load.
    void set_layers_collide(int a, int b, bool collide);
    bool layers_collide(int a, int b) const;
    std::uint32_t layer_collision_mask(int layer) const;  // the layers that `layer` collides with
    void reset_layer_matrix();

    Vec3 gravity() const;
    void set_gravity(const Vec3& g);

    // Rebuilds the Bullet world from the live components, as a scene load does, so that runs
    // that start from the same scene state step identically.
    void reset();

    std::uint64_t step_count() const;      // steps taken since the module was made
    std::size_t body_count() const;        // bodies in the world now
    std::size_t collider_count() const;    // colliders, wheels and movers in the world now

    void physics_step(float dt) override;
    void scene_unloading() override;
    void scene_loaded() override;

private:
    friend class Collider;
    friend class Rigidbody;
    friend class Joint;
    friend class CharacterMover;
    friend class WheelCollider;
    friend class MeshCollider;
    friend class PhysicsSettings;
    friend physics_detail::World* physics_detail::world_of(Engine& engine);
    std::unique_ptr<physics_detail::World> world_;
};

// The running engine's physics module (which must have been added).
PhysicsWorld& physics();

// Registers the physics component types for scene files and templates.
void register_physics_types();

}  // namespace platform
