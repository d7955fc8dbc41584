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

// One try at a move: where the capsule ends up, what it touched and whether it was stopped.
struct Attempt {
    btVector3 pos{0, 0, 0};
    MoverFlags flags = MoverFlags::None;
    bool landed_steep = false;  // came down on a slope too steep to stand on
    bool blocked = false;       // the horizontal slide met something
    std::vector<SweepHit> hits;
};

// One call of CharacterMover::move: the capsule, what it collides with and the move asked for,
// with the pieces of collide-and-slide as members.
class MoverMove {
public:
    MoverMove(World& w, const ColliderRecord& rec, const CharacterMover& m, const Vec3& delta)
        : world_(w),
          mover_(m),
          shape_(static_cast<const btCapsuleShape*>(rec.shape.get())),
          self_(rec.own.get()),
          collides_(w.matrix[m.object().layer() & 31]),
          skin_(std::clamp(m.skin_width, 0.001f, 0.2f)),
          min_dot_(std::cos(glm::radians(std::clamp(m.slope_limit, 0.0f, 90.0f)))),
          start_(bt(m.object().transform_point(m.center))),
          start_feet_(start_.dot(kUpAxis) - shape_->getHalfHeight() - shape_->getRadius()),
          delta_(bt(delta)),
          vertical_(delta_.dot(kUpAxis)),
          horizontal_(delta_ - kUpAxis * vertical_),
          was_grounded_(m.is_grounded()) {}

    const btVector3& start() const { return start_; }
    const btVector3& delta() const { return delta_; }

    // Tries the move with a step up first; if that was stopped or ended on a steep slope, tries
    // it flat as well and keeps whichever went further without climbing what it should not.
    Attempt run() {
        Attempt stepped = attempt(true);
        if (!stepped.blocked && !stepped.landed_steep) return stepped;
        // A step must not carry the capsule up onto a slope it could not walk, nor lift its head
        // into something it would pass under without stepping.
        Attempt flat = attempt(false);
        btVector3 along = horizontal_.length2() > 1e-12f ? horizontal_.normalized() : btVector3(0, 0, 0);
        bool climbed_steep = stepped.landed_steep && (stepped.pos - start_).dot(kUpAxis) > 1e-3f;
        if (climbed_steep || (flat.pos - start_).dot(along) > (stepped.pos - start_).dot(along) + 1e-4f) {
            return flat;
        }
        return stepped;
    }

private:
    // Rise (by the upward part of the move and, when stepping, the step height), slide
    // horizontally, then come down onto the ground.
    Attempt attempt(bool use_step) {
        Attempt a;
        a.pos = start_;
        depenetrate(a.pos);
        float step = (use_step && was_grounded_ && horizontal_.length2() > 1e-12f) ? std::max(0.0f, mover_.step_offset) : 0.0f;
        float risen = rise(a, std::max(vertical_, 0.0f) + step);
        a.blocked = slide(a, horizontal_);
        float stepped = std::max(0.0f, risen - std::max(vertical_, 0.0f));
        if (vertical_ <= 0 || stepped > 0) land(a, stepped + std::max(-vertical_, 0.0f));
        return a;
    }

    // A convex sweep of the capsule; the hit's distance is in metres along `delta`.
    SweepHit sweep(const btVector3& from, const btVector3& delta) const {
        float len = delta.length();
        if (len < 1e-7f) return SweepHit{};
        Sweep cb(self_, collides_, delta / len);
        world_.dynamics->convexSweepTest(shape_, btTransform(btQuaternion::getIdentity(), from),
                                         btTransform(btQuaternion::getIdentity(), from + delta), cb, 0);
        if (cb.result.hit) cb.result.distance = cb.m_closestHitFraction * len;
        return cb.result;
    }

    // Pushes the capsule out of whatever it starts inside, deepest first, a few times.
    void depenetrate(btVector3& pos) const {
        for (int i = 0; i < 4; ++i) {
            self_->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
            Penetration pen(self_, collides_);
            world_.dynamics->contactTest(self_, pen);
            if (pen.deepest <= 0) break;
            pos += pen.push + pen.push.normalized() * (0.5f * skin_);
        }
    }

    // Moves up by `height`, or until something is overhead; returns how far it rose.
    float rise(Attempt& a, float height) const {
        if (height <= 0) return 0;
        float risen = height;
        SweepHit h = sweep(a.pos, kUpAxis * height);
        if (h.hit) {
            risen = std::max(0.0f, h.distance - skin_);
            if (vertical_ > 0 && h.distance < vertical_ + skin_) a.flags = a.flags | MoverFlags::Above;
            a.hits.push_back(h);
        }
        a.pos += kUpAxis * risen;
        return risen;
    }

    // Collide-and-slide along `motion`: stop at what is hit, keep the part along its surface.
    // Walls and slopes too steep to walk count as vertical, so the slide never climbs them.
    // Returns whether anything was hit.
    bool slide(Attempt& a, const btVector3& motion) const {
        btVector3 remaining = motion;
        bool blocked = false;
        for (int i = 0; i < kSlideIterations && remaining.length2() > 1e-12f; ++i) {
            SweepHit h = sweep(a.pos, remaining);
            if (!h.hit) {
                a.pos += remaining;
                break;
            }
            blocked = true;
            float len = remaining.length();
            btVector3 dir = remaining / len;
            a.pos += dir * h.distance + h.normal * skin_;
            a.hits.push_back(h);
            btVector3 n = h.normal;
            if (n.dot(kUpAxis) < min_dot_) {
                a.flags = a.flags | (n.dot(kUpAxis) < -0.7f ? MoverFlags::Above : MoverFlags::Sides);
                btVector3 flat = n - kUpAxis * n.dot(kUpAxis);
                if (flat.length2() < 1e-6f) break;
                n = flat.normalized();
            }
            btVector3 left = remaining * (std::max(0.0f, len - h.distance) / len);
            remaining = left - n * left.dot(n);
            if (remaining.dot(motion) <= 0) break;
        }
        return blocked;
    }

    // The ground probe: comes down by `drop` (plus a little, to find ground just below) onto
    // what is there; walkable ground sets Below, a steep slope slides it down along the slope.
    void land(Attempt& a, float drop) const {
        SweepHit h = sweep(a.pos, -kUpAxis * (drop + 2 * skin_));
        if (!h.hit) {
            a.pos -= kUpAxis * drop;
            return;
        }
        float down = std::clamp(h.distance - skin_, 0.0f, drop);
        a.pos -= kUpAxis * down;
        a.hits.push_back(h);
        if (walkable(h, a.pos)) {
            a.flags = a.flags | MoverFlags::Below;
            return;
        }
        a.flags = a.flags | MoverFlags::Sides;
        a.landed_steep = true;
        btVector3 rest = -kUpAxis * (drop - down);
        slide(a, rest - h.normal * rest.dot(h.normal));
    }

    // A sweep that meets an edge reports a normal between the two faces; whether the capsule
    // can stand there depends on the face under the edge, which a short ray just past it finds.
    // It must also be no higher than a step above where the move began.
    bool walkable(const SweepHit& h, const btVector3& centre) const {
        if (h.normal.dot(kUpAxis) >= min_dot_) return true;
        btVector3 out = h.point - centre;
        out -= kUpAxis * out.dot(kUpAxis);
        if (out.length2() < 1e-12f) return false;
        btVector3 from = h.point + out.normalized() * 0.01f + kUpAxis * 0.05f;
        btVector3 to = from - kUpAxis * 0.1f;
        GroundRay ray(self_, collides_);
        world_.ray_test(from, to, ray);
        if (!ray.ground) return false;
        float height = from.lerp(to, ray.fraction).dot(kUpAxis);
        return ray.normal.normalized().dot(kUpAxis) >= min_dot_ &&
               height <= start_feet_ + std::max(0.0f, mover_.step_offset) + skin_;
    }

    World& world_;
    const CharacterMover& mover_;
    const btCapsuleShape* shape_;
    btCollisionObject* self_;
    const std::uint32_t collides_;
    const float skin_;
    const float min_dot_;  // cosine of the slope limit
    const btVector3 start_;
    const float start_feet_;
    const btVector3 delta_;
    const float vertical_;
    const btVector3 horizontal_;
    const bool was_grounded_;
};

// Delivers on_mover_hit to the mover's object once per collider touched, in the order met.
// The world is locked meanwhile, so changes made in the callbacks wait until it is over.
void report_mover_hits(World& world, CharacterMover& m, const std::vector<SweepHit>& hits, const btVector3& delta) {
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
    ++world.lock;
    std::vector<std::shared_ptr<detail::Life>> receivers;
    for (const auto& c : m.object().components()) receivers.push_back(c->life());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (!seen[i]->component) continue;
        for (const auto& life : receivers)
            if (life->ptr) static_cast<Component*>(life->ptr)->on_mover_hit(reports[i]);
    }
    --world.lock;
    world.flush();
}

}  // namespace

// Re-reads the mover's shape fields, so a crouch written just before the move applies to it.
void World::refresh_mover_shape(ColliderRecord& rec) {
    ShapeParams p;
    bool refused = false;
    read_params(rec, p, refused);
    if (p == rec.params) return;
    queue(&rec);
    flush();
}

MoverFlags World::move_mover(CharacterMover& m, const Vec3& delta) {
    if (!m.is_active_and_enabled()) return MoverFlags::None;
    if (!is_finite(delta)) {
        log_refused(m, "a non-finite move");
        return m.flags_;
    }
    flush();
    ColliderRecord* rec = m.record_;
    if (!rec || rec->place != Place::Own || !rec->own) return MoverFlags::None;
    refresh_mover_shape(*rec);

    MoverMove move(*this, *rec, m, delta);
    Attempt result = move.run();
    place_mover(m, *rec, move.start(), result.pos);
    m.flags_ = result.flags;
    if (!result.hits.empty()) report_mover_hits(*this, m, result.hits, move.delta());
    return result.flags;
}

// Puts the capsule and its object where the move ended and sets the mover's velocity from it.
void World::place_mover(CharacterMover& m, ColliderRecord& rec, const btVector3& from, const btVector3& to) {
    SceneObject& o = m.object();
    const btVector3 moved = to - from;
    rec.own->setWorldTransform(btTransform(btQuaternion::getIdentity(), to));
    dynamics->updateSingleAabb(rec.own.get());
    o.set_position(o.position() + gl(moved));
    rec.version = o.transform_version();
    float dt = engine.time().delta_time();
    m.velocity_ = dt > 0 ? gl(moved) / dt : Vec3(0);
}

}  // namespace platform::physics_detail
