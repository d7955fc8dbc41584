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
constexpr float kDefaultFriction = 0.6f;

// The grip limit for a slip: the curve's value, but never below its peak at smaller slips, so
// a tyre that is not sliding grips like static friction.
float grip_limit(const Curve& curve, float slip) {
    float best = curve.keys.empty() ? 1.0f : curve.evaluate(slip);
    for (const auto& k : curve.keys)
        if (k.time >= slip) best = std::max(best, k.value);
    return std::max(best, 0.0f);
}

struct WheelRay : btCollisionWorld::RayResultCallback {
    const BodyRecord* self;
    std::uint32_t collides;
    btVector3 from, to;
    ColliderRecord* hit = nullptr;
    btVector3 normal{0, 1, 0};

    WheelRay(const BodyRecord* s, std::uint32_t c, const btVector3& f, const btVector3& t)
        : self(s), collides(c), from(f), to(t) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        auto kind = static_cast<ObjectKind>(o->getUserIndex());
        if (kind == ObjectKind::Body) {
            auto* b = static_cast<const BodyRecord*>(o->getUserPointer());
            return b != self && (b->filter.layers & collides) != 0;
        }
        if (kind == ObjectKind::Own) {
            auto* c = static_cast<const ColliderRecord*>(o->getUserPointer());
            return c->body != self && !c->params.trigger && (collides & layer_bit(c->layer)) != 0;
        }
        return false;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRecord* rec = record_of(r.m_collisionObject, index);
        if (!rec || !rec->component || rec->params.trigger || (collides & layer_bit(rec->layer)) == 0 ||
            !rec->component->is_active_and_enabled())
            return m_closestHitFraction;
        float fraction = r.m_hitFraction;
        btVector3 n = normal_in_world ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (refine_ray_hit(*rec, r.m_collisionObject, index, from, to, fraction, n) == RayExact::Miss) return m_closestHitFraction;
        if (fraction < m_closestHitFraction) {
            m_closestHitFraction = fraction;
            m_collisionObject = r.m_collisionObject;
            hit = rec;
            normal = n;
        }
        return m_closestHitFraction;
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

// Velocity change at the contact along `d` for a unit impulse along `d` applied at `r`.
float response(const btRigidBody& body, const btVector3& d, const btVector3& r) {
    btVector3 dl = d * body.getLinearFactor();
    btVector3 dw = (body.getInvInertiaTensorWorld() * r.cross(dl)) * body.getAngularFactor();
    return body.getInvMass() * d.dot(dl) + d.dot(dw.cross(r));
}

void push(const btRigidBody& body, btVector3& v, btVector3& w, const btVector3& impulse, const btVector3& r) {
    btVector3 il = impulse * body.getLinearFactor();
    v += il * body.getInvMass();
    w += (body.getInvInertiaTensorWorld() * r.cross(il)) * body.getAngularFactor();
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
        WheelRay ray(&b, matrix[o.layer() & 31], origin, to);
        dynamics->rayTest(origin, to, ray);
        c.inertia = 0.5f * wc.wheel_mass * wc.radius * wc.radius;
        WheelState& s = rec->wheel;
        btQuaternion steer(c.up, glm::radians(wc.steer_angle));
        btVector3 fwd0 = quatRotate(steer, bt(o.forward()));
        c.axle = quatRotate(steer, bt(o.right()));
        if (ray.hit) {
            c.grounded = true;
            c.ground = ray.hit;
            c.point = origin.lerp(to, ray.m_closestHitFraction);
            c.normal = ray.normal.fuzzyZero() ? c.up : ray.normal.normalized();
            float dist = ray.m_closestHitFraction * length;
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
        const btVector3& af = body.getAngularFactor();
        for (int it = 0; it < kFrictionIterations; ++it) {
            for (auto& c : ctx) {
                if (!c.grounded) continue;
                WheelState& s = c.rec->wheel;
                float radius = c.wc->radius;
                // Along the wheel the contact patch moves with the rim, and the brake (with rolling
                // resistance) holds the rim to the body. Both act on the light wheel, so they are
                // solved together; one after the other they would fight and never settle.
                float u_x = (vp + wp.cross(c.r) - c.ground_v).dot(c.fwd) - s.omega * radius;
                float u_b = s.omega - wp.dot(c.axle);
                btVector3 brake_dw = (inv_i * c.axle) * af;  // body spin per unit brake impulse (negated)
                float a_xx = response(body, c.fwd, c.r) + radius * radius / c.inertia;
                float a_bb = 1.0f / c.inertia + c.axle.dot(brake_dw);
                float a_xb = -c.fwd.dot(brake_dw.cross(c.r)) - radius / c.inertia;
                float tx = c.ax, tb = c.ab;
                float det = a_xx * a_bb - a_xb * a_xb;
                if (c.jb > 0 && det > 1e-12f) {
                    tx = c.ax + (-u_x * a_bb + u_b * a_xb) / det;
                    tb = c.ab + (-u_b * a_xx + u_x * a_xb) / det;
                } else {
                    tx = c.ax - u_x / a_xx;
                }
                if (std::fabs(tb) > c.jb || std::fabs(tx) > c.jx) {
                    // Past a limit: clamp that one and solve the other against it.
                    for (int pass = 0; pass < 2; ++pass) {
                        tb = std::clamp(tb, -c.jb, c.jb);
                        tx = std::clamp(c.ax + (-u_x - a_xb * (tb - c.ab)) / a_xx, -c.jx, c.jx);
                        if (c.jb > 0) tb = std::clamp(c.ab + (-u_b - a_xb * (tx - c.ax)) / a_bb, -c.jb, c.jb);
                    }
                }
                float dx = tx - c.ax, db = tb - c.ab;
                c.ax = tx;
                c.ab = tb;
                push(body, vp, wp, c.fwd * dx, c.r);
                wp -= brake_dw * db;
                s.omega += (db - dx * radius) / c.inertia;
                // Across the wheel: no sideways slide, within what the friction ellipse leaves.
                float us = (vp + wp.cross(c.r) - c.ground_v).dot(c.side);
                float ks = response(body, c.side, c.r);
                float share = c.jx > 0 ? c.ax / c.jx : 0.0f;
                float limit = c.jy * std::sqrt(std::max(0.0f, 1.0f - share * share));
                float total_s = std::clamp(c.ay - us / std::max(ks, 1e-9f), -limit, limit);
                push(body, vp, wp, c.side * (total_s - c.ay), c.r);
                c.ay = total_s;
            }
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
