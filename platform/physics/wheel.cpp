#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

#include <algorithm>
#include <cmath>

namespace platform::physics_detail {

namespace {

// Slip is measured against at least this ground speed, so a car at rest has finite slip.
constexpr float kSlipSpeedFloor = 1.0f;
// Brake torques are capped here: FLT_MAX times a step must stay finite.
constexpr float kMaxBrakeTorque = 1e9f;
constexpr int kFrictionIterations = 8;
// Impulse changes below this (newton seconds) end the tyre iterations early.
constexpr float kSettledImpulse = 1e-4f;
constexpr float kDefaultFriction = 0.6f;

// The grip limit for a slip: the curve's value, but never below its peak at smaller slips, so
// a tyre that is not sliding grips like static friction.
float grip_limit(const Curve& curve, float slip) {
    float best = curve.keys.empty() ? 1.0f : curve.evaluate(slip);
    for (const auto& k : curve.keys)
        if (k.time >= slip) best = std::max(best, k.value);
    return std::max(best, 0.0f);
}

// The ground under a wheel: the closest solid collider that is not the car's own.
struct WheelRay : RayFilter {
    const BodyRecord* self;
    std::uint32_t collides;
    ColliderRecord* ground = nullptr;
    btVector3 normal{0, 1, 0};
    float fraction = 1;

    WheelRay(const BodyRecord* s, std::uint32_t c) : self(s), collides(c) {}

    bool object(const btCollisionObject* o) const override {
        switch (static_cast<ObjectKind>(o->getUserIndex())) {
            case ObjectKind::Body: {
                auto* b = static_cast<const BodyRecord*>(o->getUserPointer());
                return b != self && (b->filter.layers & collides) != 0;
            }
            case ObjectKind::Own: return static_cast<const ColliderRecord*>(o->getUserPointer())->body != self;
            default: return false;
        }
    }
    bool record(const ColliderRecord& r) const override {
        return r.component && !r.params.trigger && (collides & layer_bit(r.layer)) != 0 && r.component->is_active_and_enabled();
    }
    bool static_triggers() const override { return false; }
    float hit(ColliderRecord& r, const btCollisionObject*, float f, const btVector3& n, int) override {
        if (f < fraction) {
            fraction = f;
            ground = &r;
            normal = n;
        }
        return fraction;
    }
};

btVector3 ground_velocity(const ColliderRecord* ground, const btVector3& p) {
    const BodyRecord* g = ground ? ground->body : nullptr;
    if (!g || !g->in_world) return btVector3(0, 0, 0);
    return g->body->getLinearVelocity() + g->body->getAngularVelocity().cross(p - g->body->getCenterOfMassPosition());
}

// Checks the wheel's numbers; a non-finite one is refused and gets its last accepted value back.
void validate(ColliderRecord& w) {
    auto& wc = static_cast<WheelCollider&>(*w.component);
    std::array<float*, 14> f = {&wc.radius,          &wc.suspension_distance, &wc.spring,
                                &wc.damper,          &wc.target_position,     &wc.wheel_mass,
                                &wc.forward_stiffness, &wc.sideways_stiffness, &wc.wheel_damping_rate,
                                &wc.rolling_resistance, &wc.force_app_point_distance, &wc.motor_torque,
                                &wc.brake_torque,    &wc.steer_angle};
    static const std::array<float, 14> defaults = {0.35f, 0.3f, 35000, 4500, 0.5f, 20, 1, 1, 0.25f, 0.015f, 0, 0, 0, 0};
    auto& applied = w.wheel.applied;
    if (!w.wheel.applied_valid) {
        applied = defaults;
        w.wheel.applied_valid = true;
    }
    bool refused = false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!std::isfinite(*f[i])) {
            *f[i] = applied[i];
            refused = true;
        }
        applied[i] = *f[i];
    }
    if (!is_finite(wc.center)) {
        wc.center = Vec3(0);
        refused = true;
    }
    if (refused) World::log_refused(wc, "a non-finite wheel value");
    if (wc.radius < kMinColliderSize) wc.radius = kMinColliderSize;
    if (wc.wheel_mass < kMinColliderSize) wc.wheel_mass = kMinColliderSize;
    wc.suspension_distance = std::max(wc.suspension_distance, 0.0f);
    wc.brake_torque = std::max(wc.brake_torque, 0.0f);
}

bool wheel_active(const ColliderRecord* w) { return w->component && w->component->is_active_and_enabled(); }

// The body's velocities, metres and radians per second.
struct BodyVelocity {
    btVector3 linear;
    btVector3 angular;
    btVector3 at(const btVector3& lever) const { return linear + angular.cross(lever); }
};

// Points the contact frame along the ground: rolling direction, sideways and normal.
void set_ground_frame(WheelContact& c, const btVector3& steered_forward) {
    btVector3 forward = steered_forward - c.normal * steered_forward.dot(c.normal);
    if (forward.fuzzyZero()) forward = c.normal.cross(c.axle);
    c.forward = forward.normalized();
    c.sideways = c.normal.cross(c.forward).normalized();
}

// Slip is the state the last step left: the tyre's grip for this step depends on it.
void measure_slip(WheelContact& c, const BodyVelocity& body, float spin_rate) {
    btVector3 contact_velocity = body.at(c.lever) - c.ground_velocity;
    float rolling = contact_velocity.dot(c.forward), sliding = contact_velocity.dot(c.sideways);
    float rolling_speed = std::max(std::fabs(rolling), kSlipSpeedFloor);
    c.forward_slip = (spin_rate * c.wheel->radius - rolling) / rolling_speed;
    c.sideways_slip = sliding / rolling_speed;
}

// The suspension pushes along the ground normal, so a tilted body gets no sideways push from its
// own springs; the ground body (if it moves) is pushed back.
void push_on_springs(btRigidBody& body, const WheelContact& c) {
    if (c.load <= 0) return;
    body.applyForce(c.normal * c.load, c.lever);
    BodyRecord* g = c.ground->body;
    if (g && g->in_world && !g->kinematic)
        g->body->applyForce(-c.normal * c.load, c.point - g->body->getCenterOfMassPosition());
}

// The motor turns the wheel and, in reaction, the body the other way about the axle; the
// wheel's own damping slows its spin.
void drive_wheel(WheelContact& c, btRigidBody& body, bool dynamic, float dt) {
    const WheelCollider& wc = *c.wheel;
    float& spin_rate = c.record->wheel.spin_rate;
    spin_rate += wc.motor_torque * dt / c.spin_inertia;
    if (dynamic && wc.motor_torque != 0) body.applyTorque(-c.axle * wc.motor_torque);
    spin_rate /= 1.0f + wc.wheel_damping_rate * dt / c.spin_inertia;
}

// A wheel in the air only feels its brake, which stops its spin without passing through zero.
void brake_in_air(WheelContact& c, float dt) {
    float brake = std::min(c.wheel->brake_torque, kMaxBrakeTorque);
    float& spin_rate = c.record->wheel.spin_rate;
    float stop = brake * dt / c.spin_inertia;
    spin_rate = std::fabs(spin_rate) <= stop ? 0.0f : spin_rate - std::copysign(stop, spin_rate);
}

// How much impulse the tyre and the brake can pass in this step: the friction curves at the
// measured slip, times the stiffness, the surface's grip and the load.
void set_friction_limits(WheelContact& c, float dt) {
    const WheelCollider& wc = *c.wheel;
    float brake = std::min(wc.brake_torque, kMaxBrakeTorque);
    float surface = c.ground && c.ground->component ? std::max(0.0f, c.ground->friction) / kDefaultFriction : 1.0f;
    float grip_forward = grip_limit(wc.forward_friction, std::fabs(c.forward_slip)) * std::max(0.0f, wc.forward_stiffness);
    float grip_sideways = grip_limit(wc.sideways_friction, std::fabs(c.sideways_slip)) * std::max(0.0f, wc.sideways_stiffness);
    c.max_forward_impulse = grip_forward * surface * c.load * dt;
    c.max_sideways_impulse = grip_sideways * surface * c.load * dt;
    c.max_brake_impulse = (brake + std::max(0.0f, wc.rolling_resistance) * c.load * wc.radius) * dt;
}

// The tyres are solved against the velocity the body will have after this step's forces,
// gravity included, so that a braked car on a slope is held exactly and does not creep.
BodyVelocity predicted_motion(const btRigidBody& body, const BodyVelocity& now, bool dynamic, float dt) {
    BodyVelocity m = now;
    if (dynamic) {
        m.linear += (body.getGravity() * body.getLinearFactor() + body.getTotalForce() * body.getInvMass()) * dt;
        m.angular += (body.getInvInertiaTensorWorld() * body.getTotalTorque()) * dt;
    }
    return m;
}

// How the body and the wheel answer unit impulses at this contact; constant through the solve.
void compute_response(WheelContact& c, const btRigidBody& body) {
    const btMatrix3x3& inv_inertia = body.getInvInertiaTensorWorld();
    const btVector3& linear_factor = body.getLinearFactor();
    const btVector3& angular_factor = body.getAngularFactor();
    const float inv_mass = body.getInvMass();
    const float radius = c.wheel->radius;
    c.linear_per_forward = c.forward * linear_factor * inv_mass;
    c.angular_per_forward = (inv_inertia * c.lever.cross(c.forward * linear_factor)) * angular_factor;
    c.linear_per_sideways = c.sideways * linear_factor * inv_mass;
    c.angular_per_sideways = (inv_inertia * c.lever.cross(c.sideways * linear_factor)) * angular_factor;
    c.angular_per_brake = (inv_inertia * c.axle) * angular_factor;
    c.forward_response = c.forward.dot(c.linear_per_forward + c.angular_per_forward.cross(c.lever)) + radius * radius / c.spin_inertia;
    c.brake_response = 1.0f / c.spin_inertia + c.axle.dot(c.angular_per_brake);
    c.forward_brake_coupling = -c.forward.dot(c.angular_per_brake.cross(c.lever)) - radius / c.spin_inertia;
    float det = c.forward_response * c.brake_response - c.forward_brake_coupling * c.forward_brake_coupling;
    c.inv_forward_response = 1.0f / c.forward_response;
    c.inv_brake_response = 1.0f / c.brake_response;
    c.inv_coupled_determinant = det > 1e-12f ? 1.0f / det : 0.0f;
    c.inv_sideways_response = 1.0f / std::max(c.sideways.dot(c.linear_per_sideways + c.angular_per_sideways.cross(c.lever)), 1e-9f);
}

// Along the wheel the contact patch moves with the rim, and the brake (with rolling resistance)
// holds the rim to the body. Both act on the light wheel, so they are solved together; one after
// the other they would fight and never settle. Returns the larger impulse change.
float solve_rolling(WheelContact& c, BodyVelocity& m) {
    float& spin_rate = c.record->wheel.spin_rate;
    const float radius = c.wheel->radius;
    const float max_x = c.max_forward_impulse, max_b = c.max_brake_impulse;
    float rim_slip = (m.at(c.lever) - c.ground_velocity).dot(c.forward) - spin_rate * radius;
    float spin_against_body = spin_rate - m.angular.dot(c.axle);
    float forward = 0, brake = c.brake_impulse;
    if (max_b > 0 && c.inv_coupled_determinant > 0) {
        forward = c.forward_impulse + (-rim_slip * c.brake_response + spin_against_body * c.forward_brake_coupling) * c.inv_coupled_determinant;
        brake = c.brake_impulse + (-spin_against_body * c.forward_response + rim_slip * c.forward_brake_coupling) * c.inv_coupled_determinant;
    } else {
        forward = c.forward_impulse - rim_slip * c.inv_forward_response;
    }
    if (std::fabs(brake) > max_b || std::fabs(forward) > max_x) {
        // Past a limit: clamp that one and solve the other against it.
        for (int pass = 0; pass < 2; ++pass) {
            brake = std::clamp(brake, -max_b, max_b);
            forward = std::clamp(c.forward_impulse + (-rim_slip - c.forward_brake_coupling * (brake - c.brake_impulse)) * c.inv_forward_response,
                                 -max_x, max_x);
            if (max_b > 0)
                brake = std::clamp(c.brake_impulse + (-spin_against_body - c.forward_brake_coupling * (forward - c.forward_impulse)) * c.inv_brake_response,
                                   -max_b, max_b);
        }
    }
    float d_forward = forward - c.forward_impulse, d_brake = brake - c.brake_impulse;
    c.forward_impulse = forward;
    c.brake_impulse = brake;
    m.linear += c.linear_per_forward * d_forward;
    m.angular += c.angular_per_forward * d_forward - c.angular_per_brake * d_brake;
    spin_rate += (d_brake - d_forward * radius) / c.spin_inertia;
    return std::max(std::fabs(d_forward), std::fabs(d_brake));
}

// Across the wheel: no sideways slide, within what the friction ellipse leaves after the
// rolling impulse. Returns the impulse change.
float solve_sideways(WheelContact& c, BodyVelocity& m) {
    float slide = (m.at(c.lever) - c.ground_velocity).dot(c.sideways);
    float share = c.max_forward_impulse > 0 ? c.forward_impulse / c.max_forward_impulse : 0.0f;
    float limit = c.max_sideways_impulse * std::sqrt(std::max(0.0f, 1.0f - share * share));
    float sideways = std::clamp(c.sideways_impulse - slide * c.inv_sideways_response, -limit, limit);
    float d_sideways = sideways - c.sideways_impulse;
    c.sideways_impulse = sideways;
    m.linear += c.linear_per_sideways * d_sideways;
    m.angular += c.angular_per_sideways * d_sideways;
    return std::fabs(d_sideways);
}

// Gauss-Seidel over the grounded tyres until the impulses settle.
void solve_friction(std::vector<WheelContact>& contacts, BodyVelocity m) {
    for (int it = 0; it < kFrictionIterations; ++it) {
        float change = 0;
        for (auto& c : contacts) {
            if (!c.grounded) continue;
            float rolling = solve_rolling(c, m);
            change = std::max({change, rolling, solve_sideways(c, m)});
        }
        if (change < kSettledImpulse) break;
    }
}

// The solved impulses act on the body at the contact (and back on a moving ground).
void apply_tyre_impulses(btRigidBody& body, const WheelContact& c) {
    btVector3 impulse = c.forward * c.forward_impulse + c.sideways * c.sideways_impulse;
    body.applyImpulse(impulse, c.lever);
    if (c.brake_impulse != 0) body.applyTorqueImpulse(-c.axle * c.brake_impulse);
    BodyRecord* g = c.ground->body;
    if (g && g->in_world && !g->kinematic) g->body->applyImpulse(-impulse, c.point - g->body->getCenterOfMassPosition());
}

// Keeps what the wheel's getters report; a kinematic car's wheels roll with the ground.
void record_wheel(const WheelContact& c, const BodyVelocity& body, bool dynamic, float dt) {
    WheelState& s = c.record->wheel;
    if (!dynamic && c.grounded) s.spin_rate = (body.at(c.lever) - c.ground_velocity).dot(c.forward) / c.wheel->radius;
    s.grounded = c.grounded;
    s.ground = c.grounded ? c.ground : nullptr;
    WheelHit& h = s.hit;
    if (c.grounded) {
        h.point = gl(c.point);
        h.normal = gl(c.normal);
        h.forward_dir = gl(c.forward);
        h.sideways_dir = gl(c.sideways);
        h.force = c.load;
        h.forward_slip = c.forward_slip;
        h.sideways_slip = c.sideways_slip;
        h.collider = c.ground->component;
    } else {
        h = WheelHit{};
    }
    s.spin_angle = std::fmod(s.spin_angle + s.spin_rate * dt, 6.2831853f);
}

}  // namespace

// Checks the wheels' fields and lets a sleeping car sleep on: asleep, the body stands still and
// so do its wheels (Bullet zeroed its velocity) until a motor wakes it. True while it sleeps.
bool World::wheels_asleep(BodyRecord& b) {
    bool drive = false;
    for (auto* w : b.wheels) {
        if (!wheel_active(w)) continue;
        validate(*w);
        if (static_cast<WheelCollider&>(*w->component).motor_torque != 0) drive = true;
    }
    if (b.kinematic || b.body->isActive()) return false;
    if (!drive) {
        for (auto* w : b.wheels) w->wheel.spin_rate = 0;
        return true;
    }
    b.body->activate(true);
    return false;
}

// Casts the suspension ray down `c.up` and, on the ground, sets the contact, the suspension length and the
// spring and damper load from the body's motion relative to the ground.
void World::probe_suspension(BodyRecord& b, WheelContact& c, const btVector3& steered_forward) {
    const btRigidBody& body = *b.body;
    const WheelCollider& wc = *c.wheel;
    const SceneObject& o = wc.object();
    WheelState& s = c.record->wheel;
    const btVector3& origin = c.origin;
    const btVector3& to = c.ray_end;
    const float travel = wc.suspension_distance;
    const float reach = travel + wc.radius;
    WheelRay ray(&b, matrix[o.layer() & 31]);
    ray_test_among(origin, to, ray, wheel_ground_leaves);
    if (!ray.ground) {
        s.length = travel;
        return;
    }
    c.grounded = true;
    c.ground = ray.ground;
    c.point = origin.lerp(to, ray.fraction);
    c.normal = ray.normal.fuzzyZero() ? c.up : ray.normal.normalized();
    s.length = std::clamp(ray.fraction * reach - wc.radius, 0.0f, travel);
    const float compression = travel - s.length;
    const btVector3 hub = origin - c.up * s.length;
    c.lever = hub + c.up * wc.force_app_point_distance - body.getCenterOfMassPosition();
    c.ground_velocity = ground_velocity(c.ground, c.point);
    const btVector3 relative = body.getLinearVelocity() + body.getAngularVelocity().cross(c.lever) - c.ground_velocity;
    const float compression_speed = -relative.dot(c.up);
    const float force = wc.spring * (compression - wc.target_position * travel) + wc.damper * compression_speed;
    c.load = std::max(0.0f, force);
    set_ground_frame(c, steered_forward);
}

// Each wheel is a disc spinning on an axle fixed to the body. The tyre force acts between the
// ground and the disc at the contact and reaches the body through the hub; motor and brake act
// between disc and body. Solving it that way (rather than pushing the body at the contact)
// keeps the wheel's spin and the body's pitch from trading energy, so a car at rest stays still.
void World::step_wheels(BodyRecord& b, float dt) {
    if (wheels_asleep(b)) return;
    btRigidBody& body = *b.body;
    const bool dynamic = !b.kinematic;
    const BodyVelocity now{body.getLinearVelocity(), body.getAngularVelocity()};

    // The wheels' frames and suspension rays first: one walk of the trees under the box of all
    // the short rays then finds the ground candidates of every wheel.
    wheel_contacts.clear();
    btVector3 lo(0, 0, 0), hi(0, 0, 0);
    bool any_short = false;
    for (auto* rec : b.wheels) {
        if (!wheel_active(rec)) continue;
        WheelContact& c = wheel_contacts.emplace_back();
        c.record = rec;
        c.wheel = static_cast<WheelCollider*>(rec->component);
        const SceneObject& o = c.wheel->object();
        c.spin_inertia = 0.5f * c.wheel->wheel_mass * c.wheel->radius * c.wheel->radius;
        // One read of the wheel's world rotation serves all three of its axes.
        const Quat turn = o.rotation();
        c.up = bt(glm::normalize(turn * kUp));
        const btQuaternion steer(c.up, glm::radians(c.wheel->steer_angle));
        c.axle = quatRotate(steer, bt(turn * kRight));
        c.steered_forward = quatRotate(steer, bt(turn * kForward));
        c.origin = bt(o.transform_point(c.wheel->center));
        c.ray_end = c.origin - c.up * (c.wheel->suspension_distance + c.wheel->radius);
        if ((c.ray_end - c.origin).length2() < kShortRay * kShortRay) {
            if (!any_short) {
                lo = hi = c.origin;
                any_short = true;
            }
            lo.setMin(c.origin);
            lo.setMin(c.ray_end);
            hi.setMax(c.origin);
            hi.setMax(c.ray_end);
        }
    }
    wheel_ground_leaves.clear();
    if (any_short) gather_ray_leaves(lo, hi, wheel_ground_leaves);

    for (auto& c : wheel_contacts) {
        ColliderRecord* rec = c.record;
        probe_suspension(b, c, c.steered_forward);
        if (c.grounded) {
            if (dynamic) push_on_springs(body, c);
            measure_slip(c, now, rec->wheel.spin_rate);
        }
        drive_wheel(c, body, dynamic, dt);
    }

    for (auto& c : wheel_contacts) {
        if (c.grounded) set_friction_limits(c, dt);
        else brake_in_air(c, dt);
    }
    if (dynamic) {
        for (auto& c : wheel_contacts)
            if (c.grounded) compute_response(c, body);
        solve_friction(wheel_contacts, predicted_motion(body, now, dynamic, dt));
        for (auto& c : wheel_contacts)
            if (c.grounded) apply_tyre_impulses(body, c);
    }
    for (const auto& c : wheel_contacts) record_wheel(c, now, dynamic, dt);
}

}  // namespace platform::physics_detail
