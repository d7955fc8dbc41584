/*
 * Connects the components a scene carries to the records the physics World keeps for Bullet.
 * Enabling or disabling a component queues its record, destroying it reports the record as gone,
 * and functions that need finished mass properties call flush() before they read them. Velocity
 * setters and forces refuse non-finite values, then write straight to the Bullet body; values read
 * without a record fall back to zero or to the component's own fields. The reflect functions list
 * fields with their ranges, and PhysicsWorld at the end passes the engine's calls on to World's
 * layer matrix, gravity and stepping.
 */
#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

#include <cassert>
#include <cfloat>
#include <cmath>

namespace platform {

using namespace physics_detail;

namespace {

constexpr float kBig = 1e6f;

// The shared fields are Collider's members; reflection wants them as members of the type.
template <class T, class M>
M T::*member(M Collider::*m) {
    // A pointer to a base's member converts implicitly to a pointer to the derived type's member.
    // Written as &T::friction it would still have the type of a Collider member, because that is
    // where the field is declared.
    return m;
}

// Each range() applies to the field named just before it, so the order of this chain matters.
// Wheels and movers do not use this list; of the shared fields they register only the centre.
template <class T>
void collider_fields(TypeBuilder<T>& t) {
    t.field("is_trigger", member<T>(&Collider::is_trigger))
        .field("center", member<T>(&Collider::center))
        .field("friction", member<T>(&Collider::friction))
        .range(0, 100)
        .field("bounciness", member<T>(&Collider::bounciness))
        .range(0, 1);
}

// Gives the torque that turns the body at angular acceleration `v`, given in world axes. The
// inertia holds one value per body axis, so `v` is turned into the body's frame, scaled there and
// turned back. With inertia (1, 2, 4) and the body's x axis lying along world z, v = (0, 0, 3) is
// scaled by 1 and stays (0, 0, 3); scaling it in world axes would wrongly give 12.
btVector3 times_inertia(const BodyRecord& r, const btVector3& v) {
    const btMatrix3x3& m = r.body->getWorldTransform().getBasis();
    return m * (r.inertia * (m.transpose() * v));
}

}  // namespace

// Collider

Rigidbody* Collider::attached_rigidbody() const {
    // The search starts at the collider's own object and climbs to the root, so the nearest
    // enabled body wins. A disabled one is passed over and the climb goes on to its parents.
    for (const SceneObject* o = &object(); o; o = o->parent())
        for (const auto& c : o->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->enabled()) return rb;
    return nullptr;
}

void Collider::on_enable() {
    // record_for() supplies the record here; without a World nothing happens and the component
    // stays without one.
    if (World* w = world_of(engine())) w->queue(w->record_for(*this));
}

void Collider::on_disable() {
    // Uses the record already held and does not ask for one: a collider that never got a record
    // has nothing to take out of the world.
    if (record_) record_->world->queue(record_);
}

Collider::~Collider() {
    // The world is reached through the record, not through the engine, and has to be told because
    // its record would otherwise go on naming a destroyed component.
    if (record_) record_->world->component_gone(record_);
}

void BoxCollider::reflect(TypeBuilder<BoxCollider>& t) {
    collider_fields(t);
    t.field("size", &BoxCollider::size).range(kMinColliderSize, kBig);
}

void SphereCollider::reflect(TypeBuilder<SphereCollider>& t) {
    collider_fields(t);
    t.field("radius", &SphereCollider::radius).range(kMinColliderSize, kBig);
}

void CapsuleCollider::reflect(TypeBuilder<CapsuleCollider>& t) {
    collider_fields(t);
    t.field("radius", &CapsuleCollider::radius)
        .range(kMinColliderSize, kBig)
        .field("height", &CapsuleCollider::height)
        .range(kMinColliderSize, kBig)
        .field("direction", &CapsuleCollider::direction);
}

// Only the counter moves; no shape is built in this call. The vertex and triangle arrays are plain
// fields, so code that edits them in place has to call this as well.
void MeshCollider::rebuild() { ++revision_; }

void MeshCollider::reflect(TypeBuilder<MeshCollider>& t) {
    collider_fields(t);
    t.field("vertices", &MeshCollider::vertices)
        .field("triangles", &MeshCollider::triangles)
        .range(0, static_cast<float>(INT32_MAX))
        .field("box_centers", &MeshCollider::box_centers)
        .field("box_sizes", &MeshCollider::box_sizes)
        .range(kMinColliderSize, kBig)
        .op("rebuild", &MeshCollider::rebuild);
}

// Wheel

bool WheelCollider::is_grounded() const { return record_ && record_->place == Place::Wheel && record_->wheel.grounded; }

// The result is true only for a wheel that is in place and touches the ground.
bool WheelCollider::ground_hit(WheelHit& hit) const {
    // The output is reset on a miss too, so a caller that ignores the result reads a default hit
    // and not the one from an earlier call.
    if (!is_grounded()) {
        hit = WheelHit{};
        return false;
    }
    hit = record_->wheel.hit;
    // The wheel's record remembers the ground as a record, so the component pointer is looked up
    // at each call; it is null when no ground record is set.
    hit.collider = record_->wheel.ground ? record_->wheel.ground->component : nullptr;
    return true;
}

WheelHit WheelCollider::ground_hit() const {
    WheelHit h;
    ground_hit(h);
    return h;
}

// The spin rate is in radians per second, and 6.2831853 radians make one turn: 10 rad/s gives 10 *
// 60 / 6.2831853, about 95.5 rpm.
float WheelCollider::rpm() const { return record_ ? record_->wheel.spin_rate * 60.0f / 6.2831853f : 0.0f; }

// The rotation is a product read from right to left: the wheel spins about its own right axis, is
// then steered about up, and last takes the object's rotation. Swapping spin and steering would
// make a steered wheel roll about the unsteered axle.
WheelPose WheelCollider::world_pose() const {
    const SceneObject& o = object();
    Vec3 up = glm::normalize(o.up());
    bool placed = record_ && record_->place == Place::Wheel;
    // A wheel that is not placed in the world is drawn hanging at full suspension travel and
    // without spin, so it has a sensible pose before the first step.
    float length = placed ? record_->wheel.length : suspension_distance;
    float spin = placed ? record_->wheel.spin_angle : 0.0f;
    WheelPose p;
    // The hub lies below the centre point by the current suspension length, measured along the
    // unit up vector: a length of 0.2 puts it 0.2 down.
    p.position = o.transform_point(center) - up * length;
    // The axes are unit already, so glm's turn about them is what quat_angle_axis would give.
    p.rotation = glm::normalize(o.rotation() * glm::angleAxis(glm::radians(steer_angle), kUp) *
                                glm::angleAxis(glm::radians(glm::degrees(spin)), kRight));
    return p;
}

void WheelCollider::world_pose(Vec3& position, Quat& rotation) const {
    WheelPose p = world_pose();
    position = p.position;
    rotation = p.rotation;
}

float WheelCollider::suspension_compression() const {
    // With a suspension distance of 0.3 and a current length of 0.2 the spring is pressed in by
    // 0.1. A wheel in the air reports 0.
    return is_grounded() ? suspension_distance - record_->wheel.length : 0.0f;
}

void WheelCollider::reflect(TypeBuilder<WheelCollider>& t) {
    t.field("center", member<WheelCollider>(&Collider::center))
        .field("radius", &WheelCollider::radius)
        .range(kMinColliderSize, kBig)
        .field("suspension_distance", &WheelCollider::suspension_distance)
        .range(0, kBig)
        .field("spring", &WheelCollider::spring)
        .range(0, FLT_MAX)
        .field("damper", &WheelCollider::damper)
        .range(0, FLT_MAX)
        .field("target_position", &WheelCollider::target_position)
        .range(0, 1)
        .field("wheel_mass", &WheelCollider::wheel_mass)
        .range(kMinColliderSize, kBig)
        .field("forward_friction", &WheelCollider::forward_friction)
        .field("sideways_friction", &WheelCollider::sideways_friction)
        .field("forward_stiffness", &WheelCollider::forward_stiffness)
        .range(0, kBig)
        .field("sideways_stiffness", &WheelCollider::sideways_stiffness)
        .range(0, kBig)
        .field("wheel_damping_rate", &WheelCollider::wheel_damping_rate)
        .range(0, kBig)
        .field("rolling_resistance", &WheelCollider::rolling_resistance)
        .range(0, 1)
        .field("force_app_point_distance", &WheelCollider::force_app_point_distance)
        .field("motor_torque", &WheelCollider::motor_torque)
        .field("brake_torque", &WheelCollider::brake_torque)
        .range(0, FLT_MAX)
        .field("steer_angle", &WheelCollider::steer_angle);
}

// Character mover

MoverFlags CharacterMover::move(const Vec3& delta) {
    World* w = world_of(engine());
    return w ? w->move_mover(*this, delta) : MoverFlags::None;
}

void CharacterMover::reflect(TypeBuilder<CharacterMover>& t) {
    t.field("center", member<CharacterMover>(&Collider::center))
        .field("height", &CharacterMover::height)
        .range(kMinColliderSize, kBig)
        .field("radius", &CharacterMover::radius)
        .range(kMinColliderSize, kBig)
        .field("step_offset", &CharacterMover::step_offset)
        .range(0, kBig)
        .field("slope_limit", &CharacterMover::slope_limit)
        .range(0, 90)
        .field("skin_width", &CharacterMover::skin_width)
        .range(0, 1);
}

// Rigidbody

BodyRecord* Rigidbody::record() const {
    // The record is fetched on first use, so a velocity can be set before the body has been
    // enabled. record_for() fills in record_, which is what is returned; the const_cast is needed
    // because getters come through here too. Without a World the result is null, and callers must
    // check for it.
    if (!record_)
        if (World* w = world_of(engine())) w->record_for(*const_cast<Rigidbody*>(this));
    return record_;
}

void Rigidbody::on_enable() {
    if (World* w = world_of(engine())) w->queue(w->record_for(*this));
}

void Rigidbody::on_disable() {
    if (record_) record_->world->queue(record_);
}

Rigidbody::~Rigidbody() {
    if (record_) record_->world->component_gone(record_);
}

Vec3 Rigidbody::velocity() const {
    auto* r = record();
    return r ? gl(r->body->getLinearVelocity()) : Vec3(0);
}

void Rigidbody::set_velocity(const Vec3& v) {
    // A NaN stored in the body would spread through the solver to whatever it touches, so the
    // value is refused before Bullet sees it.
    if (!is_finite(v)) return World::log_refused(*this, "a non-finite velocity");
    if (auto* r = record()) {
        r->body->setLinearVelocity(bt(v));
        // Bullet does not move a sleeping body, so the new velocity would have no effect until
        // something else woke it. Outside the world there is nothing to wake, and the velocity is
        // just kept on the body.
        if (r->in_world) r->body->activate(true);
    }
}

Vec3 Rigidbody::angular_velocity() const {
    auto* r = record();
    return r ? gl(r->body->getAngularVelocity()) : Vec3(0);
}

void Rigidbody::set_angular_velocity(const Vec3& w) {
    if (!is_finite(w)) return World::log_refused(*this, "a non-finite angular velocity");
    if (auto* r = record()) {
        r->body->setAngularVelocity(bt(w));
        if (r->in_world) r->body->activate(true);
    }
}

float Rigidbody::speed() const { return glm::length(velocity()); }

Vec3 Rigidbody::point_velocity(const Vec3& p) const {
    auto* r = record();
    if (!r) return Vec3(0);
    // Bullet expects the offset from the centre of mass in world axes and returns the linear
    // velocity plus spin cross offset. Moving at (5, 0, 0) and spinning at (0, 2, 0), a point
    // offset by (3, 0, 0) has velocity (5, 0, -6).
    return gl(r->body->getVelocityInLocalPoint(bt(p) - r->body->getCenterOfMassPosition()));
}

// Forces need the body's mass properties; before its first step they are built on demand.
BodyRecord* World::body_for_force(const Rigidbody& rb, const Vec3& v, const char* what) {
    if (!is_finite(v)) {
        log_refused(rb, what);
        return nullptr;
    }
    // Kinematic and inactive bodies ignore forces without a log entry. The test comes before
    // record(), so such a call creates no record.
    if (rb.is_kinematic || !rb.is_active_and_enabled()) return nullptr;
    BodyRecord* r = rb.record();
    if (!r) return nullptr;
    // Bullet divides by the mass and inertia set on the body, so a force applied before the queued
    // record is worked in would meet the wrong values.
    if (!r->in_world) r->world->flush();
    // Bullet's apply functions do not wake a body themselves; on a sleeping one the push would be
    // lost.
    r->body->activate(true);
    return r;
}

void Rigidbody::add_force(const Vec3& force, ForceMode mode) {
    BodyRecord* r = World::body_for_force(*this, force, "a non-finite force");
    if (!r) return;
    btRigidBody& b = *r->body;
    // Force and Acceleration add to an accumulator that acts over the next step, while Impulse and
    // VelocityChange alter the velocity at once. The two modes that ignore mass multiply by it
    // first, to cancel Bullet's division: for mass 4, a velocity change of 3 becomes an impulse of
    // 12, and 12 / 4 is 3 again.
    switch (mode) {
        case ForceMode::Force: b.applyCentralForce(bt(force)); break;
        case ForceMode::Acceleration: b.applyCentralForce(bt(force) * mass); break;
        case ForceMode::Impulse: b.applyCentralImpulse(bt(force)); break;
        case ForceMode::VelocityChange: b.applyCentralImpulse(bt(force) * mass); break;
    }
}

void Rigidbody::add_relative_force(const Vec3& local_force, ForceMode mode) {
    if (!is_finite(local_force)) return World::log_refused(*this, "a non-finite force");
    // The scene object's rotation is used, so a local (0, 0, 1) pushes along the object's own z
    // axis wherever it faces. add_force() then does the remaining checks.
    add_force(object().rotation() * local_force, mode);
}

void Rigidbody::add_torque(const Vec3& torque, ForceMode mode) {
    BodyRecord* r = World::body_for_force(*this, torque, "a non-finite torque");
    if (!r) return;
    btRigidBody& b = *r->body;
    switch (mode) {
        case ForceMode::Force: b.applyTorque(bt(torque)); break;
        // The inertia takes the part that mass plays in add_force(): it cancels Bullet's inverse
        // inertia, so the body gains the asked angular acceleration whatever its shape.
        case ForceMode::Acceleration: b.applyTorque(times_inertia(*r, bt(torque))); break;
        case ForceMode::Impulse: b.applyTorqueImpulse(bt(torque)); break;
        case ForceMode::VelocityChange: b.applyTorqueImpulse(times_inertia(*r, bt(torque))); break;
    }
}

void Rigidbody::add_relative_torque(const Vec3& local_torque, ForceMode mode) {
    if (!is_finite(local_torque)) return World::log_refused(*this, "a non-finite torque");
    add_torque(object().rotation() * local_torque, mode);
}

void Rigidbody::add_force_at_position(const Vec3& force, const Vec3& world_point, ForceMode mode) {
    if (!is_finite(world_point)) return World::log_refused(*this, "a non-finite force position");
    BodyRecord* r = World::body_for_force(*this, force, "a non-finite force");
    if (!r) return;
    btRigidBody& b = *r->body;
    // The offset is in world axes from the centre of mass, and Bullet adds offset cross force as
    // torque: force (0, 0, 1) at offset (1, 0, 0) also turns the body by (0, -1, 0). At the centre
    // of mass itself there is no turn.
    btVector3 rel = bt(world_point) - b.getCenterOfMassPosition();
    switch (mode) {
        case ForceMode::Force: b.applyForce(bt(force), rel); break;
        // Only the mass is cancelled here. The push is the same for light and heavy bodies, but
        // the turn it causes still depends on the inertia.
        case ForceMode::Acceleration: b.applyForce(bt(force) * mass, rel); break;
        case ForceMode::Impulse: b.applyImpulse(bt(force), rel); break;
        case ForceMode::VelocityChange: b.applyImpulse(bt(force) * mass, rel); break;
    }
}

Vec3 Rigidbody::center_of_mass() const {
    auto* r = record();
    if (!r) return center_of_mass_;
    // Changes still queued can move the computed centre, so they are worked in before it is read.
    r->world->flush();
    return automatic_center_of_mass ? r->computed_com : center_of_mass_;
}

void Rigidbody::set_center_of_mass(const Vec3& local) {
    if (!is_finite(local)) return World::log_refused(*this, "a non-finite centre of mass");
    // An explicit centre takes the place of the computed one. reset_center_of_mass() goes back to
    // the computed one and leaves the stored value as it is.
    automatic_center_of_mass = false;
    center_of_mass_ = local;
}

void Rigidbody::reset_center_of_mass() { automatic_center_of_mass = true; }

Vec3 Rigidbody::world_center_of_mass() const {
    auto* r = record();
    // In the world Bullet's own position is used; otherwise the local centre is carried through
    // the object's transform.
    if (r && r->in_world) return gl(r->body->getCenterOfMassPosition());
    return object().transform_point(center_of_mass());
}

Vec3 Rigidbody::inertia_tensor() const {
    auto* r = record();
    if (!r) return Vec3(0);
    r->world->flush();
    // The three values belong to the body's own axes, not the world's; times_inertia() relies on
    // the same meaning.
    return gl(r->inertia);
}

void Rigidbody::move_position(const Vec3& position) {
    if (!is_finite(position)) return World::log_refused(*this, "a non-finite position");
    // The flag is raised only for a kinematic body, but the object is moved at once in either
    // case.
    if (auto* r = record(); r && is_kinematic) r->smooth_move = true;
    object().set_position(position);
}

void Rigidbody::move_rotation(const Quat& rotation) {
    if (!is_finite(rotation)) return World::log_refused(*this, "a non-finite rotation");
    if (auto* r = record(); r && is_kinematic) r->smooth_move = true;
    object().set_rotation(rotation);
}

bool Rigidbody::is_sleeping() const {
    // Reads record_ directly, so asking does not create a record. A kinematic body, or one outside
    // the world, counts as awake.
    auto* r = record_;
    return r && r->in_world && !r->kinematic && !r->body->isActive();
}

void Rigidbody::sleep() {
    auto* r = record_;
    if (!r || !r->in_world || r->kinematic) return;
    // The velocities are cleared first, or the body would carry on with its old motion once woken.
    r->body->setLinearVelocity(btVector3(0, 0, 0));
    r->body->setAngularVelocity(btVector3(0, 0, 0));
    // The forced variant is needed because Bullet's plain setter does nothing on a body whose
    // deactivation is disabled.
    r->body->forceActivationState(ISLAND_SLEEPING);
}

void Rigidbody::wake_up() {
    if (auto* r = record_; r && r->in_world) r->body->activate(true);
}

void Rigidbody::reflect(TypeBuilder<Rigidbody>& t) {
    // The lower end stays above zero because Bullet takes a mass of 0 to mean a static body.
    t.field("mass", &Rigidbody::mass)
        .range(1e-7f, 1e9f)
        .field("drag", &Rigidbody::drag)
        .range(0, FLT_MAX)
        .field("angular_drag", &Rigidbody::angular_drag)
        .range(0, FLT_MAX)
        .field("use_gravity", &Rigidbody::use_gravity)
        .field("is_kinematic", &Rigidbody::is_kinematic)
        .field("detect_collisions", &Rigidbody::detect_collisions)
        .field("solver_iterations", &Rigidbody::solver_iterations)
        .range(1, 255)
        .field("freeze_position_x", &Rigidbody::freeze_position_x)
        .field("freeze_position_y", &Rigidbody::freeze_position_y)
        .field("freeze_position_z", &Rigidbody::freeze_position_z)
        .field("freeze_rotation_x", &Rigidbody::freeze_rotation_x)
        .field("freeze_rotation_y", &Rigidbody::freeze_rotation_y)
        .field("freeze_rotation_z", &Rigidbody::freeze_rotation_z)
        .field("continuous_collision", &Rigidbody::continuous_collision)
        .field("automatic_center_of_mass", &Rigidbody::automatic_center_of_mass)
        .field("center_of_mass", &Rigidbody::center_of_mass_)
        .op("sleep", &Rigidbody::sleep)
        .op("wake_up", &Rigidbody::wake_up);
}

// Hinge joint

float HingeJoint::angle() const {
    // The cast relies on a hinge's record holding no other kind of constraint. Until one exists
    // the pointer is null and the angle reads 0; otherwise Bullet's radians are turned into
    // degrees.
    auto* hinge = record_ ? static_cast<btHingeConstraint*>(record_->constraint.get()) : nullptr;
    return hinge ? glm::degrees(hinge->getHingeAngle()) : 0.0f;
}

void Joint::on_enable() {
    if (World* w = world_of(engine())) w->queue(w->record_for(*this));
}

void Joint::on_disable() {
    if (record_) record_->world->queue(record_);
}

Joint::~Joint() {
    if (record_) record_->world->component_gone(record_);
}

namespace {

// The shared joint fields, as members of the joint type being registered.
template <class T, class M>
M T::*joint_field(M Joint::*member) {
    return static_cast<M T::*>(member);
}

}  // namespace

void CharacterJoint::reflect(TypeBuilder<CharacterJoint>& t) {
    using C = CharacterJoint;
    t.field("connected_body", joint_field<C>(&Joint::connected_body))
        .field("anchor", joint_field<C>(&Joint::anchor))
        .field("axis", joint_field<C>(&Joint::axis))
        .field("twist_limit", &CharacterJoint::twist_limit)
        .range(0, 180)
        .field("swing_limit", &CharacterJoint::swing_limit)
        .range(0, 180)
        .field("enable_collision", joint_field<C>(&Joint::enable_collision));
}

void HingeJoint::reflect(TypeBuilder<HingeJoint>& t) {
    using H = HingeJoint;
    t.field("connected_body", joint_field<H>(&Joint::connected_body))
        .field("anchor", joint_field<H>(&Joint::anchor))
        .field("axis", joint_field<H>(&Joint::axis))
        .field("use_limits", &HingeJoint::use_limits)
        .field("min_limit", &HingeJoint::min_limit)
        .range(-180, 180)
        .field("max_limit", &HingeJoint::max_limit)
        .range(-180, 180)
        .field("enable_collision", joint_field<H>(&Joint::enable_collision));
}

// Settings

void PhysicsSettings::apply() {
    World* w = world_of(engine());
    if (!w) return;
    if (!is_finite(gravity)) {
        World::log_refused(*this, "a non-finite gravity");
        // The field takes back the gravity in force, so the component shows what the world really
        // uses.
        gravity = w->gravity;
    }
    w->gravity = gravity;
    w->dynamics->setGravity(bt(gravity));
    // The matrix is built afresh from all layers colliding, so a pair removed from the list
    // collides again after the next apply().
    std::array<std::uint32_t, 32> m;
    m.fill(kAllLayers);
    if (ignored_layer_pairs.size() % 2 != 0)
        log_error("PhysicsSettings on {}: ignored_layer_pairs has an odd number of entries; the last is left out",
                  object().path());
    // The bound leaves out an unpaired last entry: of 1, 2, 3 only the pair 1 2 is read.
    for (std::size_t i = 0; i + 1 < ignored_layer_pairs.size(); i += 2) {
        int a = ignored_layer_pairs[i], b = ignored_layer_pairs[i + 1];
        // A layer outside this span would index past the 32 rows. Only the bad pair is skipped;
        // the others still count.
        if (a < 0 || a > 31 || b < 0 || b > 31) {
            log_error("PhysicsSettings on {}: layer pair {} {} is outside 0..31", object().path(), a, b);
            continue;
        }
        // Both rows are cleared to keep the matrix symmetric, since layers_collide() looks at one
        // row only: the pair 3 5 takes layer 5 out of row 3 and layer 3 out of row 5.
        m[a] &= ~layer_bit(b);
        m[b] &= ~layer_bit(a);
    }
    // Existing pairs are filtered again only when the matrix really changed, so applying the same
    // settings twice skips that work.
    if (m != w->matrix) {
        w->matrix = m;
        w->refilter_all();
    }
}

// The settings take hold when the component is enabled; fields edited later need another apply().
void PhysicsSettings::on_enable() { apply(); }

void PhysicsSettings::reflect(TypeBuilder<PhysicsSettings>& t) {
    t.field("gravity", &PhysicsSettings::gravity)
        .field("ignored_layer_pairs", &PhysicsSettings::ignored_layer_pairs)
        .range(0, 31)
        .op("apply", &PhysicsSettings::apply);
}

// The module

PhysicsWorld::PhysicsWorld() : world_(std::make_unique<World>(Engine::current())) {}
// Defined here, where World is a complete type, because the unique_ptr has to delete it.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::set_layers_collide(int a, int b, bool collide) { world_->set_layers_collide(a, b, collide); }

// The layer number wraps into 0 to 31 to stay inside the matrix: 33 reads row 1.
bool PhysicsWorld::layers_collide(int a, int b) const { return (world_->matrix[a & 31] & layer_bit(b)) != 0; }

std::uint32_t PhysicsWorld::layer_collision_mask(int layer) const { return world_->matrix[layer & 31]; }

void PhysicsWorld::reset_layer_matrix() {
    std::array<std::uint32_t, 32> all;
    all.fill(kAllLayers);
    if (all != world_->matrix) {
        world_->matrix = all;
        world_->refilter_all();
    }
}

Vec3 PhysicsWorld::gravity() const { return world_->gravity; }

void PhysicsWorld::set_gravity(const Vec3& g) {
    if (!is_finite(g)) {
        log_error("physics: refused a non-finite gravity");
        return;
    }
    // World's copy, which gravity() returns, and Bullet's own must be set together or they drift
    // apart.
    world_->gravity = g;
    world_->dynamics->setGravity(bt(g));
}

void PhysicsWorld::reset() { world_->reset(); }

std::uint64_t PhysicsWorld::step_count() const { return world_->steps; }

std::size_t PhysicsWorld::body_count() const {
    std::size_t n = 0;
    // Records outlive a disable, so the list's length would be too high; only those now in the
    // world are counted.
    for (const auto& b : world_->bodies) n += b->in_world ? 1 : 0;
    return n;
}

std::size_t PhysicsWorld::collider_count() const {
    std::size_t n = 0;
    for (const auto& c : world_->colliders) n += c->in_world ? 1 : 0;
    return n;
}

void PhysicsWorld::physics_step(float dt) { world_->step(dt); }

void PhysicsWorld::scene_unloading() {
    // Back to the defaults, so a scene without PhysicsSettings does not inherit the layers and
    // gravity of the one before it.
    world_->matrix.fill(kAllLayers);
    world_->gravity = Vec3(0, -9.81f, 0);
    world_->dynamics->setGravity(bt(world_->gravity));
}

void PhysicsWorld::scene_loaded() { world_->reset(); }

PhysicsWorld& physics() {
    auto* m = Engine::current().module<PhysicsWorld>();
    // The module has to be added to the current engine before the first call, as the reference
    // returned cannot stand for a missing one.
    assert(m && "the PhysicsWorld module has not been added");
    return *m;
}

void register_physics_types() {
    // Collider and Joint are not registered themselves; each concrete type lists the shared fields
    // it wants in its own reflect().
    register_type<Rigidbody>("Rigidbody");
    register_type<BoxCollider>("BoxCollider");
    register_type<SphereCollider>("SphereCollider");
    register_type<CapsuleCollider>("CapsuleCollider");
    register_type<MeshCollider>("MeshCollider");
    register_type<WheelCollider>("WheelCollider");
    register_type<CharacterMover>("CharacterMover");
    register_type<HingeJoint>("HingeJoint");
    register_type<CharacterJoint>("CharacterJoint");
    register_type<PhysicsSettings>("PhysicsSettings");
}

}  // namespace platform
