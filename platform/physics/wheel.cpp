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

}  // namespace

// Each wheel is a disc spinning on an axle fixed to the body. The tyre force acts between the
// ground and the disc at the contact and reaches the body through the hub; motor and brake act
// between disc and body. Solving it that way (rather than pushing the body at the contact)
// keeps the wheel's spin and the body's pitch from trading energy, so a car at rest stays still.
void World::step_wheels(BodyRecord& b, float dt) {
    btRigidBody& body = *b.body;
    const bool dynamic = !b.kinematic;

    bool drive = false;
    for (auto* w : b.wheels) {
        if (!w->component || !w->component->is_active_and_enabled()) continue;
        validate(*w);
        auto& wc = static_cast<WheelCollider&>(*w->component);
        if (wc.motor_torque != 0) drive = true;
    }
    if (dynamic && !body.isActive()) {
        // Asleep, the body stands still and so do its wheels (Bullet zeroed the body's velocity).
        if (!drive) {
            for (auto* w : b.wheels) w->wheel.omega = 0;
            return;
        }
        body.activate(true);
    }

    struct Ctx {
        ColliderRecord* rec;
        WheelCollider* wc;
        bool grounded = false;
        btVector3 up, point, normal, fwd, side, axle, r;
        ColliderRecord* ground = nullptr;
        btVector3 ground_v{0, 0, 0};
        float load = 0, inertia = 1, jx = 0, jy = 0, jb = 0;
        float ax = 0, ay = 0, ab = 0;
        float slip_x = 0, slip_y = 0;
        // Constant through the solve: how the body's velocities answer a unit impulse of each kind.
        btVector3 lin_x, ang_x, lin_y, ang_y, ang_b;
        float a_xx = 0, a_bb = 0, a_xb = 0, inv_xx = 0, inv_bb = 0, inv_det = 0, inv_y = 0;
    };
    std::vector<Ctx> ctx;
    ctx.reserve(b.wheels.size());

    const btVector3 com = body.getCenterOfMassPosition();
    const btVector3 v = body.getLinearVelocity();
    const btVector3 w = body.getAngularVelocity();

    for (auto* rec : b.wheels) {
        if (!rec->component || !rec->component->is_active_and_enabled()) continue;
        auto& wc = static_cast<WheelCollider&>(*rec->component);
        SceneObject& o = wc.object();
        Ctx c;
        c.rec = rec;
        c.wc = &wc;
        c.up = bt(glm::normalize(o.up()));
        btVector3 origin = bt(o.transform_point(wc.center));
        float travel = wc.suspension_distance;
        float length = travel + wc.radius;
        btVector3 to = origin - c.up * length;
        WheelRay ray(&b, matrix[o.layer() & 31]);
        ray_test(origin, to, ray);
        c.inertia = 0.5f * wc.wheel_mass * wc.radius * wc.radius;
        WheelState& s = rec->wheel;
        btQuaternion steer(c.up, glm::radians(wc.steer_angle));
        btVector3 fwd0 = quatRotate(steer, bt(o.forward()));
        c.axle = quatRotate(steer, bt(o.right()));
        if (ray.ground) {
            c.grounded = true;
            c.ground = ray.ground;
            c.point = origin.lerp(to, ray.fraction);
            c.normal = ray.normal.fuzzyZero() ? c.up : ray.normal.normalized();
            float dist = ray.fraction * length;
            s.length = std::clamp(dist - wc.radius, 0.0f, travel);
            float compression = travel - s.length;
            btVector3 hub = origin - c.up * s.length;
            c.r = hub + c.up * wc.force_app_point_distance - com;
            c.ground_v = ground_velocity(c.ground, c.point);
            btVector3 rel = v + w.cross(c.r) - c.ground_v;
            float compression_speed = -rel.dot(c.up);
            float force = wc.spring * (compression - wc.target_position * travel) + wc.damper * compression_speed;
            c.load = std::max(0.0f, force);
            // Along the ground normal: a tilted body gets no sideways push from its own springs.
            if (dynamic && c.load > 0) {
                body.applyForce(c.normal * c.load, c.r);
                BodyRecord* g = c.ground->body;
                if (g && g->in_world && !g->kinematic)
                    g->body->applyForce(-c.normal * c.load, c.point - g->body->getCenterOfMassPosition());
            }
            btVector3 fwd = fwd0 - c.normal * fwd0.dot(c.normal);
            if (fwd.fuzzyZero()) fwd = c.normal.cross(c.axle);
            c.fwd = fwd.normalized();
            c.side = c.normal.cross(c.fwd).normalized();
            // Slip is the state the last step left: the tyre's grip for this step depends on it.
            btVector3 vc = v + w.cross(c.r) - c.ground_v;
            float vl = vc.dot(c.fwd), vs = vc.dot(c.side);
            float denom = std::max(std::fabs(vl), kSlipSpeedFloor);
            c.slip_x = (s.omega * wc.radius - vl) / denom;
            c.slip_y = vs / denom;
        } else {
            s.length = travel;
        }
        // The motor turns the wheel and, in reaction, the body the other way about the axle.
        s.omega += wc.motor_torque * dt / c.inertia;
        if (dynamic && wc.motor_torque != 0) body.applyTorque(-c.axle * wc.motor_torque);
        s.omega /= 1.0f + wc.wheel_damping_rate * dt / c.inertia;
        ctx.push_back(c);
    }

    // The tyres are solved against the velocity the body will have after this step's forces,
    // gravity included, so that a braked car on a slope is held exactly and does not creep.
    btVector3 vp = v, wp = w;
    if (dynamic) {
        vp += (body.getGravity() * body.getLinearFactor() + body.getTotalForce() * body.getInvMass()) * dt;
        wp += (body.getInvInertiaTensorWorld() * body.getTotalTorque()) * dt;
    }

    for (auto& c : ctx) {
        WheelCollider& wc = *c.wc;
        float brake = std::min(wc.brake_torque, kMaxBrakeTorque);
        if (!c.grounded) {
            WheelState& s = c.rec->wheel;
            float stop = brake * dt / c.inertia;
            s.omega = std::fabs(s.omega) <= stop ? 0.0f : s.omega - std::copysign(stop, s.omega);
            continue;
        }
        float surface = c.ground && c.ground->component ? std::max(0.0f, c.ground->friction) / kDefaultFriction : 1.0f;
        c.jx = grip_limit(wc.forward_friction, std::fabs(c.slip_x)) * std::max(0.0f, wc.forward_stiffness) * surface * c.load * dt;
        c.jy = grip_limit(wc.sideways_friction, std::fabs(c.slip_y)) * std::max(0.0f, wc.sideways_stiffness) * surface * c.load * dt;
        c.jb = (brake + std::max(0.0f, wc.rolling_resistance) * c.load * wc.radius) * dt;
    }

    if (dynamic) {
        const btMatrix3x3& inv_i = body.getInvInertiaTensorWorld();
        const btVector3& lf = body.getLinearFactor();
        const btVector3& af = body.getAngularFactor();
        const float inv_m = body.getInvMass();
        for (auto& c : ctx) {
            if (!c.grounded) continue;
            float radius = c.wc->radius;
            c.lin_x = c.fwd * lf * inv_m;
            c.ang_x = (inv_i * c.r.cross(c.fwd * lf)) * af;
            c.lin_y = c.side * lf * inv_m;
            c.ang_y = (inv_i * c.r.cross(c.side * lf)) * af;
            c.ang_b = (inv_i * c.axle) * af;  // body spin per unit brake impulse (negated)
            c.a_xx = c.fwd.dot(c.lin_x + c.ang_x.cross(c.r)) + radius * radius / c.inertia;
            c.a_bb = 1.0f / c.inertia + c.axle.dot(c.ang_b);
            c.a_xb = -c.fwd.dot(c.ang_b.cross(c.r)) - radius / c.inertia;
            float det = c.a_xx * c.a_bb - c.a_xb * c.a_xb;
            c.inv_xx = 1.0f / c.a_xx;
            c.inv_bb = 1.0f / c.a_bb;
            c.inv_det = det > 1e-12f ? 1.0f / det : 0.0f;
            c.inv_y = 1.0f / std::max(c.side.dot(c.lin_y + c.ang_y.cross(c.r)), 1e-9f);
        }
        for (int it = 0; it < kFrictionIterations; ++it) {
            float change = 0;
            for (auto& c : ctx) {
                if (!c.grounded) continue;
                WheelState& s = c.rec->wheel;
                float radius = c.wc->radius;
                // Along the wheel the contact patch moves with the rim, and the brake (with rolling
                // resistance) holds the rim to the body. Both act on the light wheel, so they are
                // solved together; one after the other they would fight and never settle.
                float u_x = (vp + wp.cross(c.r) - c.ground_v).dot(c.fwd) - s.omega * radius;
                float u_b = s.omega - wp.dot(c.axle);
                float tx, tb = c.ab;
                if (c.jb > 0 && c.inv_det > 0) {
                    tx = c.ax + (-u_x * c.a_bb + u_b * c.a_xb) * c.inv_det;
                    tb = c.ab + (-u_b * c.a_xx + u_x * c.a_xb) * c.inv_det;
                } else {
                    tx = c.ax - u_x * c.inv_xx;
                }
                if (std::fabs(tb) > c.jb || std::fabs(tx) > c.jx) {
                    // Past a limit: clamp that one and solve the other against it.
                    for (int pass = 0; pass < 2; ++pass) {
                        tb = std::clamp(tb, -c.jb, c.jb);
                        tx = std::clamp(c.ax + (-u_x - c.a_xb * (tb - c.ab)) * c.inv_xx, -c.jx, c.jx);
                        if (c.jb > 0) tb = std::clamp(c.ab + (-u_b - c.a_xb * (tx - c.ax)) * c.inv_bb, -c.jb, c.jb);
                    }
                }
                float dx = tx - c.ax, db = tb - c.ab;
                c.ax = tx;
                c.ab = tb;
                vp += c.lin_x * dx;
                wp += c.ang_x * dx - c.ang_b * db;
                s.omega += (db - dx * radius) / c.inertia;
                // Across the wheel: no sideways slide, within what the friction ellipse leaves.
                float us = (vp + wp.cross(c.r) - c.ground_v).dot(c.side);
                float share = c.jx > 0 ? c.ax / c.jx : 0.0f;
                float limit = c.jy * std::sqrt(std::max(0.0f, 1.0f - share * share));
                float total_s = std::clamp(c.ay - us * c.inv_y, -limit, limit);
                float dy = total_s - c.ay;
                c.ay = total_s;
                vp += c.lin_y * dy;
                wp += c.ang_y * dy;
                change = std::max({change, std::fabs(dx), std::fabs(db), std::fabs(dy)});
            }
            if (change < kSettledImpulse) break;
        }
        for (auto& c : ctx) {
            if (!c.grounded) continue;
            btVector3 impulse = c.fwd * c.ax + c.side * c.ay;
            body.applyImpulse(impulse, c.r);
            if (c.ab != 0) body.applyTorqueImpulse(-c.axle * c.ab);
            BodyRecord* g = c.ground->body;
            if (g && g->in_world && !g->kinematic)
                g->body->applyImpulse(-impulse, c.point - g->body->getCenterOfMassPosition());
        }
    }

    for (auto& c : ctx) {
        WheelState& s = c.rec->wheel;
        if (!dynamic && c.grounded) s.omega = (v + w.cross(c.r) - c.ground_v).dot(c.fwd) / c.wc->radius;
        s.grounded = c.grounded;
        s.ground = c.grounded ? c.ground : nullptr;
        WheelHit& h = s.hit;
        if (c.grounded) {
            h.point = gl(c.point);
            h.normal = gl(c.normal);
            h.forward_dir = gl(c.fwd);
            h.sideways_dir = gl(c.side);
            h.force = c.load;
            h.forward_slip = c.slip_x;
            h.sideways_slip = c.slip_y;
            h.collider = c.ground->component;
        } else {
            h = WheelHit{};
        }
        s.spin = std::fmod(s.spin + s.omega * dt, 6.2831853f);
    }
}

}  // namespace platform::physics_detail
