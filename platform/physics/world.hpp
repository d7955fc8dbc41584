#pragma once
// Private to platform/physics: the records that tie components to Bullet objects, and the world
// that owns them. Components hold a pointer to their record; the world owns records and frees
// them only between steps, so Bullet's user pointers never dangle during a step or a callback.
#include "platform/core/engine.hpp"
#include "platform/physics/broadphase.hpp"
#include "platform/physics/physics.hpp"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace platform::physics_detail {

// Stored in btCollisionObject::getUserIndex() to tell what its user pointer is.
enum class ObjectKind : int { None = 0, Body = 1, Own = 2 };

// How a collision object moves, for pair filtering.
enum class Motion : std::uint8_t { Static, Kinematic, Dynamic, Mover };

enum class ShapeType : std::uint8_t { Box, Sphere, Capsule, Mesh, Wheel, Mover };

// Where a collider lives in the world.
enum class Place : std::uint8_t { None, Child, Own, Wheel };

struct FilterInfo {
    std::uint32_t layers = 0;    // layer bits of the shapes in the object
    std::uint32_t collides = 0;  // layers those shapes collide with
    Motion motion = Motion::Static;
    bool trigger = false;
    bool detect = true;
    std::uint32_t body = 0;      // id of the body it belongs to, 0 for none
};

// What a shape was built from; a difference means it must be rebuilt.
struct ShapeParams {
    Vec3 center{0, 0, 0};
    Vec3 size{0, 0, 0};
    float radius = 0;
    float height = 0;
    int direction = 1;
    Vec3 scale{1, 1, 1};
    bool trigger = false;
    std::uint64_t revision = 0;
    bool operator==(const ShapeParams&) const = default;
};

struct ColliderRecord;

struct WheelState {
    bool grounded = false;
    WheelHit hit;
    ColliderRecord* ground = nullptr;  // under the wheel; cleared when that record is freed
    float length = 0;              // current suspension length (origin to wheel centre), metres
    float spin_rate = 0;           // radians per second, positive rolling forward
    float spin_angle = 0;          // of the visible wheel, radians
    // Field values of the last step, restored when a non-finite value is written.
    std::array<float, 14> applied{};
    bool applied_valid = false;
};

struct BodyRecord;

struct World;

// One wheel's contact in a step, from the suspension probe through the tyre solve. The world
// keeps a buffer of these and reuses it for every car.
struct WheelContact {
    ColliderRecord* record = nullptr;
    WheelCollider* wheel = nullptr;
    bool grounded = false;
    ColliderRecord* ground = nullptr;
    btVector3 up{0, 1, 0};             // suspension axis, world
    btVector3 origin{0, 0, 0};         // where the suspension ray starts (the wheel's centre point)
    btVector3 ray_end{0, 0, 0};        // where it ends, a suspension travel and a radius below
    btVector3 steered_forward{0, 0, 1};  // the wheel's forward, steered
    btVector3 point{0, 0, 0};          // contact point on the ground
    btVector3 normal{0, 1, 0};         // ground normal
    btVector3 forward{0, 0, 1};        // rolling direction along the ground
    btVector3 sideways{1, 0, 0};       // towards the wheel's right along the ground
    btVector3 axle{1, 0, 0};           // spin axis, steered
    btVector3 lever{0, 0, 0};          // from the body's centre of mass to where tyre forces act, metres
    btVector3 ground_velocity{0, 0, 0};  // of the ground at the contact, metres per second
    float load = 0;                    // suspension force along the normal, newtons
    float spin_inertia = 1;            // of the wheel about its axle, kilogram square metres
    float forward_slip = 0, sideways_slip = 0;  // as in WheelHit, from the state the last step left

    // Friction limits for this step, newton seconds (the brake's in newton metre seconds).
    float max_forward_impulse = 0, max_sideways_impulse = 0, max_brake_impulse = 0;
    // Impulses accumulated by the solve.
    float forward_impulse = 0, sideways_impulse = 0, brake_impulse = 0;

    // Constant through the solve: how the body's velocities answer a unit impulse of each kind
    // (metres per second, radians per second per newton second).
    btVector3 linear_per_forward{0, 0, 0}, angular_per_forward{0, 0, 0};
    btVector3 linear_per_sideways{0, 0, 0}, angular_per_sideways{0, 0, 0};
    btVector3 angular_per_brake{0, 0, 0};  // body spin per unit brake impulse (negated)
    // How the slip speeds answer unit impulses: the rim's speed over the ground per forward
    // impulse (m/s per N s), the rim's spin against the body per brake impulse (rad/s per N m s),
    // and the coupling between the two through the light wheel.
    float forward_response = 0, brake_response = 0, forward_brake_coupling = 0;
    float inv_forward_response = 0, inv_brake_response = 0, inv_coupled_determinant = 0;
    float inv_sideways_response = 0;
};

struct ColliderRecord {
    // First and side by side: what the step's check of every static collider reads.
    Collider* component = nullptr;  // nullptr once the component is gone
    BodyRecord* body = nullptr;      // the body it is part of, or follows (Child, Own, Wheel)
    ShapeType type = ShapeType::Box;
    Place place = Place::None;
    bool in_world = false;
    int layer = 0;
    std::uint64_t version = 0;       // the object's transform version last seen
    float friction = 0.6f;
    float bounciness = 0;
    ShapeParams params;

    World* world = nullptr;
    std::uint32_t id = 0;
    bool queued = false;
    int child_index = -1;            // in the body's compound

    std::unique_ptr<btCollisionShape> shape;
    std::vector<std::unique_ptr<btCollisionShape>> parts;  // children of a box-list shape
    std::unique_ptr<btTriangleIndexVertexArray> mesh_arrays;
    std::vector<float> mesh_vertices;
    std::vector<int> mesh_indices;
    std::unique_ptr<btCollisionObject> own;  // its own collision object (static, trigger, mesh, mover)
    bool has_shape = false;
    float volume = 0;

    btTransform local = btTransform::getIdentity();  // in the body object's frame (Child, attached Own)
    FilterInfo filter;
    bool error_logged = false;

    WheelState wheel;

    // Which kinds of contact event the components of its object (and of its body's object)
    // listen to, one bit per hook, as read from those component lists at these versions (none
    // read yet while `own` is null).
    struct Listeners {
        const SceneObject* own = nullptr;
        const SceneObject* body = nullptr;
        std::uint64_t own_version = 0, body_version = 0;
        std::uint8_t hooks = 0;
    } listeners;
};

struct BodyApplied {
    float mass = 1, drag = 0, angular_drag = 0;
    bool use_gravity = true, is_kinematic = false, detect = true, ccd = false, automatic_com = true;
    std::array<bool, 6> freeze{};
    Vec3 com{0, 0, 0};
};

struct BodyRecord {
    World* world = nullptr;
    std::uint32_t id = 0;
    Rigidbody* component = nullptr;
    bool queued = false;
    bool in_world = false;
    bool shape_dirty = true;
    bool kinematic = false;            // as it is in Bullet now
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    std::vector<ColliderRecord*> children;  // compound order
    std::vector<ColliderRecord*> attached;  // own objects that follow the body
    std::vector<ColliderRecord*> wheels;
    btTransform com = btTransform::getIdentity();  // centre-of-mass frame in the object's frame
    btVector3 inertia{1, 1, 1};        // principal moments for the current mass
    Vec3 computed_com{0, 0, 0};
    BodyApplied applied;
    bool applied_valid = false;
    std::uint64_t version = 0;         // the object's transform version after our last write
    int depth = 0;                     // in the hierarchy, parents write back first
    bool smooth_move = false;          // the next object move of a kinematic body carries velocity
    // The last finite, in-range state before a step, restored when a step leaves the body bad.
    btTransform last_transform = btTransform::getIdentity();
    btVector3 last_velocity{0, 0, 0};
    btVector3 last_angular{0, 0, 0};
    bool recovery_logged = false;      // the restore has been reported for this body
    FilterInfo filter;
};

struct JointApplied {
    SceneObject* connected = nullptr;
    Vec3 anchor{0, 0, 0}, axis{1, 0, 0};
    bool use_limits = false, enable_collision = false;
    float min_limit = 0, max_limit = 0;
    bool operator==(const JointApplied&) const = default;
};

struct JointRecord {
    World* world = nullptr;
    std::uint32_t id = 0;
    Joint* component = nullptr;
    bool queued = false;
    std::unique_ptr<btTypedConstraint> constraint;
    BodyRecord* a = nullptr;
    BodyRecord* b = nullptr;
    JointApplied applied;
    bool error_logged = false;
};

// A collider pair touching in a step; `a` has the lower id.
struct Touch {
    std::uint64_t key = 0;
    ColliderRecord* a = nullptr;
    ColliderRecord* b = nullptr;
    bool trigger = false;
    std::uint32_t first = 0, count = 0;  // its contacts in World::contacts_
};

struct RayFilter;
struct TriggerSide;

// A shape replaced by a new one; Bullet may still point at it until its owner is re-added.
struct RetiredShape {
    std::unique_ptr<btCollisionShape> shape;
    std::vector<std::unique_ptr<btCollisionShape>> parts;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_arrays;
    std::vector<float> mesh_vertices;
    std::vector<int> mesh_indices;
};

// A ray hit waiting to be sorted: by fraction, then by collider id for a stable order.
struct RayCandidate {
    float fraction = 0;
    std::uint32_t id = 0;
    RaycastHit hit;
};

struct RawContact {
    btVector3 point_a, point_b, normal_on_b;  // normal_on_b points from b towards a
    float distance = 0;
    float impulse = 0;
};

struct World {
    explicit World(Engine& engine);
    ~World();

    Engine& engine;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    // Sphere-box pairs (node trigger spheres and sphere queries against car and ground boxes) get
    // the closed-form algorithm instead of the general convex one, whose penetration solver is
    // costly for a box deep inside a sphere.
    std::unique_ptr<btCollisionAlgorithmCreateFunc> sphere_box;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> box_sphere;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<SplitBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;
    std::unique_ptr<btOverlapFilterCallback> filter_callback;

    std::vector<std::unique_ptr<BodyRecord>> bodies;
    std::vector<std::unique_ptr<ColliderRecord>> colliders;
    std::vector<std::unique_ptr<JointRecord>> joints;
    std::vector<BodyRecord*> body_queue;
    std::vector<ColliderRecord*> collider_queue;
    std::vector<JointRecord*> joint_queue;
    std::vector<BodyRecord*> writeback_order;
    std::vector<RetiredShape> retired;  // freed at the end of the flush that replaced them
    bool order_dirty = true;
    std::uint32_t next_id = 1;
    int lock = 0;          // > 0 while stepping or delivering events: changes wait
    bool pending = false;  // something is queued or a body must be rebuilt
    std::array<std::uint32_t, 32> matrix{};
    Vec3 gravity{0, -9.81f, 0};
    std::uint64_t steps = 0;

    std::vector<Touch> touches;      // this step
    std::vector<Touch> previous;     // the step before, sorted by key
    std::vector<RawContact> contacts_;
    // Working lists of gathering and delivering the events, kept from step to step so that a
    // step in the steady state allocates nothing.
    struct TouchEntry {
        std::uint64_t key;
        std::uint32_t order;  // position in the manifolds, so equal keys keep their order
        ColliderRecord* a;
        ColliderRecord* b;
        bool trigger;
        bool has_contact;  // trigger pairs settled by our own overlap test carry none
        RawContact contact;
    };
    // Trigger pairs found touching by our own overlap test in this step's collision pass.
    struct TriggerHit {
        std::uint64_t key;
        ColliderRecord* a;
        ColliderRecord* b;
    };
    std::vector<TriggerHit> trigger_hits_;
    std::vector<TouchEntry> touch_entries_;
    struct EntryOrder {
        std::uint64_t key;
        std::uint32_t order;  // the entry's place in touch_entries_
    };
    std::vector<EntryOrder> entry_order_;
    std::vector<const Touch*> exits_, enters_, stays_;
    std::vector<std::shared_ptr<detail::Life>> receivers_;
    Collision collision_;

    // world.cpp
    void create_bullet();
    void destroy_bullet();
    void reset();
    void flush();
    void step(float dt);
    ColliderRecord* record_for(Collider& c);
    BodyRecord* record_for(Rigidbody& rb);
    JointRecord* record_for(Joint& j);
    static JointApplied applied_of(const Joint& j);
    void queue(ColliderRecord* r);
    void queue(BodyRecord* r);
    void queue(JointRecord* r);
    void mark_dirty(BodyRecord& b);
    void component_gone(ColliderRecord* r);
    void component_gone(BodyRecord* r);
    void component_gone(JointRecord* r);
    BodyRecord* resolve_body(const Collider& c) const;
    void set_layers_collide(int a, int b, bool collide);
    void refilter_all();
    static void log_refused(const Component& c, const char* what);
    static BodyRecord* body_for_force(const Rigidbody& rb, const Vec3& v, const char* what);

    // bodies
    void reconcile_body(BodyRecord& b);
    void rebuild_body(BodyRecord& b);
    void add_body_to_bullet(BodyRecord& b);
    void remove_body_from_bullet(BodyRecord& b, bool leaving);
    void sync_body(BodyRecord& b, int& iterations);
    void teleport(BodyRecord& b, bool smooth);
    btTransform object_transform(const SceneObject& o) const;
    void write_back(BodyRecord& b);
    void apply_drag(BodyRecord& b, float dt);
    bool state_is_valid(const btRigidBody& rb) const;
    void restore(BodyRecord& b);
    void update_attached(BodyRecord& b);
    FilterInfo body_filter(const BodyRecord& b) const;

    // colliders (shapes.cpp)
    void reconcile_collider(ColliderRecord& c);
    void unplace(ColliderRecord& c);
    bool read_params(ColliderRecord& c, ShapeParams& p, bool& refused);
    bool build_shape(ColliderRecord& c);
    btTransform collider_world(const ColliderRecord& c) const;
    btTransform local_in_body(const ColliderRecord& c, const BodyRecord& b) const;
    void add_own_to_bullet(ColliderRecord& c);
    void remove_own_from_bullet(ColliderRecord& c);
    FilterInfo own_filter(const ColliderRecord& c) const;
    bool static_unchanged(const ColliderRecord& c) const;
    void sync_collider(ColliderRecord& c);
    void compute_mass(BodyRecord& b);

    // joints
    void remove_joint_from_bullet(JointRecord& j);
    void reconcile_joint(JointRecord& j);

    // Whether trigger pairs of primitive shapes are settled by our own overlap test (else Bullet's
    // algorithms make contact points for them, as for any pair). Set before the first step: a
    // pair keeps the algorithm it got first.
    bool own_trigger_test = true;

    // trigger_pairs.cpp: settles a broadphase pair with a trigger side when all its shapes are
    // primitives, recording the touches in trigger_hits_; false leaves the pair to Bullet.
    bool settle_trigger_pair(btBroadphasePair& pair, btCollisionDispatcher& d, const btCollisionObject* o0,
                             const btCollisionObject* o1);
    void keep_child_manifolds(btAlignedObjectArray<btPersistentManifold*>& manifolds, btCollisionDispatcher& d,
                              const TriggerSide& compound, const TriggerSide& other);
    // Scratch of settling a compound's pair: each child's place in the world and whether its box
    // meets the other shape's.
    btAlignedObjectArray<btTransform> child_transforms_;
    btAlignedObjectArray<bool> child_meets_;
    btAlignedObjectArray<int> child_walk_;
    btAlignedObjectArray<const btDbvtNode*> tree_stack_;

    // events.cpp
    void purge_pairs(const std::vector<std::uint32_t>& ids);
    void gather_touches();
    void deliver_events();

    // wheel.cpp
    std::vector<WheelContact> wheel_contacts;  // scratch for step_wheels, reused for every car
    void step_wheels(BodyRecord& b, float dt);
    bool wheels_asleep(BodyRecord& b);
    void probe_suspension(BodyRecord& b, WheelContact& c, const btVector3& steered_forward);

    // mover.cpp
    MoverFlags move_mover(CharacterMover& m, const Vec3& delta);
    void refresh_mover_shape(ColliderRecord& rec);
    void place_mover(CharacterMover& m, ColliderRecord& rec, const btVector3& from, const btVector3& to);

    // queries.cpp: scratch reused by every query, so a query allocates nothing in the steady state
    std::vector<RayCandidate> ray_candidates;
    std::vector<ColliderRecord*> overlap_found;

    // exact_ray.cpp
    void ray_test(const btVector3& from, const btVector3& to, RayFilter& filter);
    // The leaves of the solid trees (static triggers left out) whose boxes meet lo..hi, in the
    // order ray_test's box walk meets them. One walk serves all of a car's suspension rays.
    void gather_ray_leaves(const btVector3& lo, const btVector3& hi, std::vector<const btDbvtNode*>& leaves);
    // ray_test for a ray whose bounding box lies within the box `leaves` were gathered for: the
    // same leaves in the same order, so the same hits, without walking the trees again.
    void ray_test_among(const btVector3& from, const btVector3& to, RayFilter& filter,
                        const std::vector<const btDbvtNode*>& leaves);
    std::vector<const btDbvtNode*> wheel_ground_leaves;  // scratch for step_wheels
};

// Conversions between glm and Bullet.
inline btVector3 bt(const Vec3& v) { return {v.x, v.y, v.z}; }
inline Vec3 gl(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Quat gl(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }

// The collider record behind a collision object and a compound child index, if any.
ColliderRecord* record_of(const btCollisionObject* o, int child_index);
// The same for a shape met inside Bullet's algorithms (compound children carry their record).
ColliderRecord* record_of_wrapper(const btCollisionObjectWrapper* w);

// The key of a pair of colliders, the same whichever is named first.
inline std::uint64_t pair_key(const ColliderRecord* a, const ColliderRecord* b) {
    if (a->id > b->id) std::swap(a, b);
    return (static_cast<std::uint64_t>(a->id) << 32) | b->id;
}

// Whether two shapes overlap as Bullet's contact algorithms would find them: a contact at a
// distance of zero or less. Settled for boxes, spheres and capsules but for a box with a capsule;
// the other pairs are NotHandled.
enum class Overlap { NotHandled, Apart, Touching };
Overlap primitive_overlap(const btCollisionShape& s0, const btTransform& t0, const btCollisionShape& s1, const btTransform& t1);

// Whether two compound children may meet, by the layers of their colliders.
bool child_pair_allowed(const btCollisionShape* s0, const btCollisionShape* s1);

// Bullet ray-casts convex shapes with an iterative cast that stops within about a centimetre,
// which a suspension feels as noise; for boxes, spheres and capsules the entry is exact instead.
enum class RayExact { NotHandled, Miss, Hit };
RayExact exact_ray(const btCollisionObject* o, int child, const btVector3& from, const btVector3& to, float& fraction,
                   btVector3& normal);
// Rays shorter than this (metres) walk the broadphase by their bounding box, and a car's
// suspension rays that are share one walk.
inline constexpr float kShortRay = 2.0f;
// What a ray through the world looks for. World::ray_test walks Bullet's broadphase and tests
// primitives exactly, leaving only triangle meshes to Bullet.
struct RayFilter {
    virtual ~RayFilter() = default;
    virtual bool object(const btCollisionObject* o) const = 0;  // may anything in it count?
    virtual bool record(const ColliderRecord& r) const = 0;
    // A hit at `fraction` of the ray; returns the fraction beyond which hits no longer matter.
    virtual float hit(ColliderRecord& r, const btCollisionObject* o, float fraction, const btVector3& normal, int triangle) = 0;
    // Whether a static trigger volume may count; a ray that wants none skips their tree.
    virtual bool static_triggers() const { return true; }
};

}  // namespace platform::physics_detail
