#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

#include <algorithm>
#include <cmath>

namespace platform::physics_detail {

namespace {

const btVector3 kUpAxis(0, 1, 0);
constexpr int kSlideIterations = 4;

bool blocks_mover(const ColliderRecord* c, std::uint32_t collides) {
    return c && c->component && !c->params.trigger && c->type != ShapeType::Wheel && (collides & layer_bit(c->layer)) != 0 &&
           c->component->is_active_and_enabled() && !c->component->object().is_removed() &&
           (!c->body || c->body->filter.detect);
}

bool proxy_may_block(const btCollisionObject* self, const btCollisionObject* o, std::uint32_t collides) {
    if (o == self) return false;
    auto kind = static_cast<ObjectKind>(o->getUserIndex());
    if (kind == ObjectKind::Body) {
        auto* b = static_cast<const BodyRecord*>(o->getUserPointer());
        return b->filter.detect && (b->filter.layers & collides) != 0;
    }
    if (kind == ObjectKind::Own) return blocks_mover(static_cast<const ColliderRecord*>(o->getUserPointer()), collides);
    return false;
}

struct SweepHit {
    bool hit = false;
    float distance = 0;
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
    ColliderRecord* record = nullptr;
};

struct Sweep : btCollisionWorld::ConvexResultCallback {
    const btCollisionObject* self;
    std::uint32_t collides;
    btVector3 dir;
    SweepHit result;

    Sweep(const btCollisionObject* s, std::uint32_t c, const btVector3& d) : self(s), collides(c), dir(d) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return proxy_may_block(self, static_cast<const btCollisionObject*>(proxy->m_clientObject), collides);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        ColliderRecord* rec =
            record_of(r.m_hitCollisionObject, r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1);
        if (!blocks_mover(rec, collides)) return m_closestHitFraction;
        btVector3 n = normal_in_world ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface the move leaves or runs along does not stop it.
        if (n.dot(dir) > -1e-3f) return m_closestHitFraction;
        if (r.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = r.m_hitFraction;
            result = {true, 0, n.normalized(), r.m_hitPointLocal, rec};
        }
        return m_closestHitFraction;
    }
};

struct GroundRay : RayFilter {
    const btCollisionObject* self;
    std::uint32_t collides;
    ColliderRecord* ground = nullptr;
    btVector3 normal{0, 1, 0};
    float fraction = 1;

    GroundRay(const btCollisionObject* s, std::uint32_t c) : self(s), collides(c) {}

    bool object(const btCollisionObject* o) const override { return proxy_may_block(self, o, collides); }
    bool record(const ColliderRecord& r) const override { return blocks_mover(&r, collides); }
    float hit(ColliderRecord& r, const btCollisionObject*, float f, const btVector3& n, int) override {
        if (f < fraction) {
            fraction = f;
            ground = &r;
            normal = n;
        }
        return fraction;
    }
};

struct Penetration : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self;
    std::uint32_t collides;
    float deepest = 0;
    btVector3 push{0, 0, 0};

    Penetration(const btCollisionObject* s, std::uint32_t c) : self(s), collides(c) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return proxy_may_block(self, static_cast<const btCollisionObject*>(proxy->m_clientObject), collides);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                             int, int) override {
        bool self_first = w0->getCollisionObject() == self;
        const btCollisionObjectWrapper* other = self_first ? w1 : w0;
        if (!blocks_mover(record_of_wrapper(other), collides)) return 0;
        float d = cp.getDistance();
        if (d < -1e-4f && -d > deepest) {
            deepest = -d;
            push = (self_first ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB) * -d;
        }
        return 0;
    }
};

}  // namespace

MoverFlags World::move_mover(CharacterMover& m, const Vec3& delta_in) {
    if (!m.is_active_and_enabled()) return MoverFlags::None;
    if (!is_finite(delta_in)) {
        log_refused(m, "a non-finite move");
        return m.flags_;
    }
    flush();
    ColliderRecord* rec = m.record_;
    if (!rec || rec->place != Place::Own || !rec->own) return MoverFlags::None;
    {
        ShapeParams p;
        bool refused = false;
        read_params(*rec, p, refused);
        if (!(p == rec->params)) {
            queue(rec);
            flush();
        }
    }
    auto* shape = static_cast<const btConvexShape*>(rec->shape.get());
    btCollisionObject* self = rec->own.get();
    SceneObject& o = m.object();
    const float skin = std::clamp(m.skin_width, 0.001f, 0.2f);
    const std::uint32_t collides = matrix[o.layer() & 31];
    const float min_dot = std::cos(glm::radians(std::clamp(m.slope_limit, 0.0f, 90.0f)));
    const btVector3 start = bt(o.transform_point(m.center));
    std::vector<SweepHit> hits;

    auto sweep = [&](const btVector3& from, const btVector3& delta) {
        float len = delta.length();
        if (len < 1e-7f) return SweepHit{};
        Sweep cb(self, collides, delta / len);
        dynamics->convexSweepTest(shape, btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), from + delta), cb, 0);
        if (cb.result.hit) cb.result.distance = cb.m_closestHitFraction * len;
        return cb.result;
    };

    auto recover = [&](btVector3& pos) {
        for (int i = 0; i < 4; ++i) {
            self->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
            Penetration pen(self, collides);
            dynamics->contactTest(self, pen);
            if (pen.deepest <= 0) break;
            pos += pen.push + pen.push.normalized() * (0.5f * skin);
        }
    };

    // A sweep that meets an edge reports a normal between the two faces; whether the capsule
    // can stand there depends on the face under the edge, which a short ray just past it finds.
    // It must also be no higher than a step above where the move began.
    const auto* capsule = static_cast<const btCapsuleShape*>(shape);
    const float start_feet = start.dot(kUpAxis) - capsule->getHalfHeight() - capsule->getRadius();
    auto walkable = [&](const SweepHit& h, const btVector3& centre) {
        if (h.normal.dot(kUpAxis) >= min_dot) return true;
        btVector3 out = h.point - centre;
        out -= kUpAxis * out.dot(kUpAxis);
        if (out.length2() < 1e-12f) return false;
        btVector3 from = h.point + out.normalized() * 0.01f + kUpAxis * 0.05f;
        btVector3 to = from - kUpAxis * 0.1f;
        GroundRay ray(self, collides);
        ray_test(from, to, ray);
        if (!ray.ground) return false;
        float height = from.lerp(to, ray.fraction).dot(kUpAxis);
        return ray.normal.normalized().dot(kUpAxis) >= min_dot && height <= start_feet + std::max(0.0f, m.step_offset) + skin;
    };

    // Collide-and-slide along `motion`: stop at what is hit, keep the part along its surface.
    // Walls and slopes too steep to walk count as vertical, so the slide never climbs them.
    auto slide = [&](btVector3& pos, const btVector3& motion, MoverFlags& flags) {
        btVector3 remaining = motion;
        const btVector3 original = motion;
        bool blocked = false;
        for (int i = 0; i < kSlideIterations && remaining.length2() > 1e-12f; ++i) {
            SweepHit h = sweep(pos, remaining);
            if (!h.hit) {
                pos += remaining;
                break;
            }
            blocked = true;
            float len = remaining.length();
            btVector3 dir = remaining / len;
            pos += dir * h.distance + h.normal * skin;
            hits.push_back(h);
            btVector3 n = h.normal;
            if (n.dot(kUpAxis) < min_dot) {
                flags = flags | (n.dot(kUpAxis) < -0.7f ? MoverFlags::Above : MoverFlags::Sides);
                btVector3 flat = n - kUpAxis * n.dot(kUpAxis);
                if (flat.length2() < 1e-6f) break;
                n = flat.normalized();
            }
            btVector3 left = remaining * (std::max(0.0f, len - h.distance) / len);
            remaining = left - n * left.dot(n);
            if (remaining.dot(original) <= 0) break;
        }
        return blocked;
    };

    const btVector3 delta = bt(delta_in);
    const float vertical = delta.dot(kUpAxis);
    const btVector3 horizontal = delta - kUpAxis * vertical;
    const bool was_grounded = m.is_grounded();

    auto attempt = [&](bool use_step, MoverFlags& flags, bool& landed_steep, bool& blocked) {
        btVector3 pos = start;
        recover(pos);
        flags = MoverFlags::None;
        landed_steep = false;
        float step = (use_step && was_grounded && horizontal.length2() > 1e-12f) ? std::max(0.0f, m.step_offset) : 0.0f;
        float rise = std::max(vertical, 0.0f) + step;
        float risen = 0;
        if (rise > 0) {
            SweepHit h = sweep(pos, kUpAxis * rise);
            if (h.hit) {
                risen = std::max(0.0f, h.distance - skin);
                if (vertical > 0 && h.distance < vertical + skin) flags = flags | MoverFlags::Above;
                hits.push_back(h);
            } else {
                risen = rise;
            }
            pos += kUpAxis * risen;
        }
        blocked = slide(pos, horizontal, flags);
        float stepped = std::max(0.0f, risen - std::max(vertical, 0.0f));
        if (vertical <= 0 || stepped > 0) {
            float drop = stepped + std::max(-vertical, 0.0f);
            SweepHit h = sweep(pos, -kUpAxis * (drop + 2 * skin));
            if (h.hit) {
                float down = std::clamp(h.distance - skin, 0.0f, drop);
                pos -= kUpAxis * down;
                hits.push_back(h);
                if (walkable(h, pos)) {
                    flags = flags | MoverFlags::Below;
                } else {
                    // Too steep to stand on: slide down along it.
                    flags = flags | MoverFlags::Sides;
                    landed_steep = true;
                    btVector3 rest = -kUpAxis * (drop - down);
                    slide(pos, rest - h.normal * rest.dot(h.normal), flags);
                }
            } else {
                pos -= kUpAxis * drop;
            }
        }
        return pos;
    };

    MoverFlags flags;
    bool landed_steep = false, blocked = false;
    btVector3 pos = attempt(true, flags, landed_steep, blocked);
    if (blocked || landed_steep) {
        // A step must not carry the capsule up onto a slope it could not walk, nor lift its head
        // into something it would pass under without stepping.
        std::vector<SweepHit> stepped_hits = std::move(hits);
        hits.clear();
        MoverFlags flat_flags;
        bool flat_steep = false, flat_blocked = false;
        btVector3 flat = attempt(false, flat_flags, flat_steep, flat_blocked);
        btVector3 along = horizontal.length2() > 1e-12f ? horizontal.normalized() : btVector3(0, 0, 0);
        bool climbed_steep = landed_steep && (pos - start).dot(kUpAxis) > 1e-3f;
        if (climbed_steep || (flat - start).dot(along) > (pos - start).dot(along) + 1e-4f) {
            pos = flat;
            flags = flat_flags;
        } else {
            hits = std::move(stepped_hits);
        }
    }

    btVector3 moved = pos - start;
    self->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
    dynamics->updateSingleAabb(self);
    o.set_position(o.position() + gl(moved));
    rec->version = o.transform_version();
    float dt = engine.time().delta_time();
    m.velocity_ = dt > 0 ? gl(moved) / dt : Vec3(0);
    m.flags_ = flags;

    if (!hits.empty()) {
        std::vector<MoverHit> reports;
        std::vector<ColliderRecord*> seen;
        float length = delta.length();
        Vec3 direction = length > 0 ? gl(delta / length) : Vec3(0);
        for (const auto& h : hits) {
            if (!h.record || !h.record->component || std::find(seen.begin(), seen.end(), h.record) != seen.end()) continue;
            seen.push_back(h.record);
            reports.push_back({&m, h.record->component, h.record->body ? h.record->body->component : nullptr,
                               &h.record->component->object(), gl(h.point), gl(h.normal), direction, length});
        }
        ++lock;
        std::vector<std::shared_ptr<detail::Life>> receivers;
        for (const auto& c : o.components()) receivers.push_back(c->life());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (!seen[i]->component) continue;
            for (const auto& life : receivers)
                if (life->ptr) static_cast<Component*>(life->ptr)->on_mover_hit(reports[i]);
        }
        --lock;
        flush();
    }
    return flags;
}

}  // namespace platform::physics_detail
