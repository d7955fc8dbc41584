/*
 * Answers ray casts, sphere sweeps and overlap tests against the Bullet world, giving results in
 * terms of colliders. A public call checks its numbers, flushes the world, then hands Bullet a
 * collector that carries the caller's layer mask and trigger choice. The collectors filter twice,
 * coarsely per Bullet object before the exact test and finally per collider record. Rays and
 * overlaps gather into scratch vectors owned by the world and cleared at the start of each query,
 * so two such queries must not run at once on one world. Results are copied out before the call
 * returns.
 */
#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

using namespace physics_detail;

namespace {

struct QueryFilter {
    std::uint32_t mask;
    bool triggers;
    bool bodies_only = false;  // only colliders of a rigid body or following one

    // Coarse test on a whole Bullet object. A body passes if its filter layers share a bit with
    // the mask, even though the child finally hit may still be refused, so results must go through
    // accepts as well.
    bool object_may_match(const btCollisionObject* o) const {
        switch (static_cast<ObjectKind>(o->getUserIndex())) {
            case ObjectKind::Body: return (static_cast<const BodyRecord*>(o->getUserPointer())->filter.layers & mask) != 0;
            case ObjectKind::Own: return accepts(static_cast<const ColliderRecord*>(o->getUserPointer()));
            default: return false;
        }
    }
    // The final word on one collider. Null records and records whose component is gone are
    // refused, so callers can pass a lookup result straight in.
    bool accepts(const ColliderRecord* c) const {
        return c && c->component && (mask & layer_bit(c->layer)) != 0 && (triggers || !c->params.trigger) &&
               (!bodies_only || c->body) &&
               c->component->is_active_and_enabled() && !c->component->object().is_removed();
    }
};

// Expects a record that accepts has passed. A near-zero normal is kept as it is, because
// normalizing it would divide by almost nothing. The triangle index survives only for a mesh built
// from triangles alone; with boxes the shape is a compound and the hit reports -1.
RaycastHit make_hit(const ColliderRecord* rec, const btVector3& point, const btVector3& normal, float distance, int triangle) {
    RaycastHit h;
    h.point = gl(point);
    h.normal = gl(normal.fuzzyZero() ? normal : normal.normalized());
    h.distance = distance;
    h.collider = rec->component;
    h.rigidbody = rec->body ? rec->body->component : nullptr;
    h.triangle_index = rec->type == ShapeType::Mesh && !rec->shape->isCompound() ? triangle : -1;
    return h;
}

struct RayCollector : RayFilter {
    QueryFilter filter;
    bool all;
    btVector3 from, to;
    float length;
    std::vector<RayCandidate>& found;

    RayCollector(QueryFilter f, bool a, const btVector3& fr, const btVector3& t, float len, std::vector<RayCandidate>& out)
        : filter(f), all(a), from(fr), to(t), length(len), found(out) {
        // The vector is borrowed from the world and may still hold the candidates of an earlier
        // query.
        found.clear();
    }

    bool object(const btCollisionObject* o) const override { return filter.object_may_match(o); }
    bool record(const ColliderRecord& r) const override { return filter.accepts(&r); }
    bool static_triggers() const override { return filter.triggers; }
    // Returns 1 while collecting everything, so a hit does not shorten the ray, and otherwise the
    // nearest fraction so far. On equal fractions the first hit found stays.
    float hit(ColliderRecord& r, const btCollisionObject*, float fraction, const btVector3& n, int triangle) override {
        // The fraction runs along from..to, whose distance is length: with length 50, a fraction
        // of 0.2 gives a hit distance of 10.
        RayCandidate c{fraction, r.id, make_hit(&r, from.lerp(to, fraction), n, fraction * length, triangle)};
        if (all) {
            found.push_back(c);
            return 1;
        }
        if (found.empty() || fraction < found.front().fraction) found.assign(1, c);
        return found.front().fraction;
    }
};

// Keeps only the nearest accepted hit. Bullet starts m_closestHitFraction at 1, and each better
// hit lowers it.
struct SweepCollector : btCollisionWorld::ConvexResultCallback {
    QueryFilter filter;
    float length;
    std::optional<RayCandidate> best;

    SweepCollector(QueryFilter f, float len) : filter(f), length(len) {}

    // Replaces Bullet's own group and mask test, so the query's filter alone decides which objects
    // are swept against.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.object_may_match(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        // Bullet passes no shape info for simple shapes; -1 then stands for no index. The same
        // index helps record_of find the collider that was hit.
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRecord* rec = record_of(r.m_hitCollisionObject, index);
        // What the sphere starts inside is not a hit of the sweep.
        if (!filter.accepts(rec) || r.m_hitFraction <= 0) return m_closestHitFraction;
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        // Bullet says through the flag which space the normal is in; a local one is turned by the
        // object's rotation.
        btVector3 n = normal_in_world ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        best = RayCandidate{r.m_hitFraction, rec->id, make_hit(rec, r.m_hitPointLocal, n, r.m_hitFraction * length, index)};
        m_closestHitFraction = r.m_hitFraction;
        return r.m_hitFraction;
    }
};

// A sphere query's shape: most candidates lie wholly inside or wholly outside it.
struct ProbeSphere {
    btVector3 center;
    float radius;
};

// Gathers each touched collider once. For sphere queries the box test may settle a candidate
// during filtering, before Bullet makes any contact points; without a sphere, each candidate that
// passes the filter goes to the contact test.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    QueryFilter filter;
    const btCollisionObject* probe;
    std::vector<ColliderRecord*>& found;
    const ProbeSphere* sphere;

    OverlapCollector(QueryFilter f, const btCollisionObject* p, std::vector<ColliderRecord*>& out, const ProbeSphere* s)
        : filter(f), probe(p), found(out), sphere(s) {
        found.clear();
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!filter.object_may_match(o)) return false;
        // A settled candidate answers false here in both cases: it was either added already or
        // cannot touch, so no contact test is needed.
        return !sphere || !settled_by_box(o);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                             int, int) override {
        // Bullet also reports points that are close but still apart. Only a distance of zero or
        // less counts as touching.
        if (cp.getDistance() > 0) return 0;
        // The probe may arrive on either side of the pair, so the other side is found by comparing
        // pointers.
        const btCollisionObjectWrapper* other = w0->getCollisionObject() == probe ? w1 : w0;
        add(record_of_wrapper(other));
        return 0;
    }

private:
    void add(ColliderRecord* rec) const {
        // One collider can yield several contact points, so duplicates are dropped here. The
        // method can be const because found is a reference to a vector held elsewhere.
        if (filter.accepts(rec) && std::find(found.begin(), found.end(), rec) == found.end()) found.push_back(rec);
    }

    // Decides a candidate from the box round its shape where that box lies clearly outside the
    // sphere (nothing of it touches) or clearly inside (every part of it is touched), so that the
    // contact test runs only for shapes across the sphere's surface. A shape wholly inside
    // touches with each of its parts, which is what the contact test would have reported.
    bool settled_by_box(const btCollisionObject* o) const {
        btVector3 lo, hi;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
        const btVector3& c = sphere->center;
        // A little room either side of the surface leaves the close calls to the exact test.
        const float slack = 1e-3f * (1 + sphere->radius);
        // Clamping the centre into the box gives the box point nearest to it. With the centre at x
        // = 0 and a box from 3 to 5, nearest.x is 3. For radius 2 the slack is 0.003, so the box
        // is ruled out only beyond 2.003.
        btVector3 nearest = c;
        nearest.setMax(lo);
        nearest.setMin(hi);
        const float outside = sphere->radius + slack;
        if ((nearest - c).length2() > outside * outside) return true;
        // Takes the farther face on each axis, 5 in the same example. If even that corner lies
        // within the reduced radius, the whole shape does.
        const btVector3 farthest((c.x() - lo.x() > hi.x() - c.x()) ? lo.x() : hi.x(), (c.y() - lo.y() > hi.y() - c.y()) ? lo.y() : hi.y(),
                                 (c.z() - lo.z() > hi.z() - c.z()) ? lo.z() : hi.z());
        const float inside = sphere->radius - slack;
        // For radii up to about 0.001 the slack uses up the radius; squaring a negative value
        // would lose its sign, so such spheres go to the exact test.
        if (inside <= 0 || (farthest - c).length2() >= inside * inside) return false;
        switch (static_cast<ObjectKind>(o->getUserIndex())) {
            case ObjectKind::Own: add(static_cast<ColliderRecord*>(o->getUserPointer())); break;
            // The body passed only the coarse layer test, so add filters each child separately.
            case ObjectKind::Body:
                for (ColliderRecord* child : static_cast<const BodyRecord*>(o->getUserPointer())->children) add(child);
                break;
            default: break;
        }
        return true;
    }
};

// Non-finite input is logged, while a zero direction or a distance of zero or less is a quiet
// miss. Infinity is allowed as distance, since callers cap it. The length check also keeps callers
// from normalizing a zero vector.
bool valid_ray(const Vec3& origin, const Vec3& direction, float max_distance, const char* what) {
    if (!is_finite(origin) || !is_finite(direction) || std::isnan(max_distance)) {
        log_error("physics {}: refused a non-finite origin, direction or distance", what);
        return false;
    }
    return glm::length(direction) > 1e-12f && max_distance > 0;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, float max_distance,
                                                std::uint32_t layer_mask, QueryTriggers triggers) {
    if (!valid_ray(origin, direction, max_distance, "raycast")) return std::nullopt;
    World& w = *world_;
    w.flush();
    // The cap turns an infinite distance into a finite end point.
    float length = std::min(max_distance, kMaxQueryDistance);
    btVector3 from = bt(origin), to = bt(origin + glm::normalize(direction) * length);
    RayCollector cb({layer_mask, triggers == QueryTriggers::Hit}, false, from, to, length, w.ray_candidates);
    w.ray_test(from, to, cb);
    if (cb.found.empty()) return std::nullopt;
    // The hit is copied out, so it outlives the next query's use of the scratch vector.
    return cb.found.front().hit;
}

void PhysicsWorld::raycast_all(const Vec3& origin, const Vec3& direction, std::vector<RaycastHit>& out, float max_distance,
                               std::uint32_t layer_mask, QueryTriggers triggers) {
    // Cleared before validation, so a refused ray leaves an empty list and not the previous
    // result.
    out.clear();
    if (!valid_ray(origin, direction, max_distance, "raycast")) return;
    World& w = *world_;
    w.flush();
    float length = std::min(max_distance, kMaxQueryDistance);
    btVector3 from = bt(origin), to = bt(origin + glm::normalize(direction) * length);
    RayCollector cb({layer_mask, triggers == QueryTriggers::Hit}, true, from, to, length, w.ray_candidates);
    w.ray_test(from, to, cb);
    // Ids are unique, so the order is total and std::sort (which, unlike stable_sort, does not
    // allocate) gives the same result every time.
    auto& found = cb.found;
    // Nearest first, with the lower id breaking ties: two hits at 0.25 with ids 9 and 4 come out
    // as 4, then 9.
    std::sort(found.begin(), found.end(), [](const RayCandidate& a, const RayCandidate& b) {
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.id < b.id;
    });
    for (const auto& c : found) out.push_back(c.hit);
}

// Allocates a new vector per call; the overload above lets a caller reuse one.
std::vector<RaycastHit> PhysicsWorld::raycast_all(const Vec3& origin, const Vec3& direction, float max_distance,
                                                  std::uint32_t layer_mask, QueryTriggers triggers) {
    std::vector<RaycastHit> out;
    raycast_all(origin, direction, out, max_distance, layer_mask, triggers);
    return out;
}

std::optional<RaycastHit> PhysicsWorld::sphere_cast(const Vec3& origin, float radius, const Vec3& direction, float max_distance,
                                                    std::uint32_t layer_mask, QueryTriggers triggers) {
    if (!valid_ray(origin, direction, max_distance, "sphere cast")) return std::nullopt;
    // Unlike the sphere overlap, a radius of zero or less is logged here as an error.
    if (!std::isfinite(radius) || radius <= 0) {
        log_error("physics sphere cast: refused radius {}", radius);
        return std::nullopt;
    }
    World& w = *world_;
    w.flush();
    float length = std::min(max_distance, kMaxQueryDistance);
    btSphereShape sphere(radius);
    btTransform from(btQuaternion::getIdentity(), bt(origin));
    btTransform to(btQuaternion::getIdentity(), bt(origin + glm::normalize(direction) * length));
    // The hit distance is how far the sphere's centre travels, not the distance to the contact
    // point: length 20 and fraction 0.25 give 5.
    SweepCollector cb({layer_mask, triggers == QueryTriggers::Hit}, length);
    w.dynamics->convexSweepTest(&sphere, from, to, cb, 0);
    if (!cb.best) return std::nullopt;
    return cb.best->hit;
}

namespace {
// Appends to out, so callers clear it first. The probe is never added to the world and only points
// at the caller's shape, which must live until the call ends.
void overlap(World& w, btCollisionShape& shape, const btTransform& at, std::uint32_t mask, QueryTriggers t,
             std::vector<Collider*>& out, bool bodies_only = false, const ProbeSphere* sphere = nullptr) {
    w.flush();
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(at);
    OverlapCollector cb({mask, t == QueryTriggers::Hit, bodies_only}, &probe, w.overlap_found, sphere);
    // Static triggers belong to no body; without them the walk skips their whole tree.
    w.broadphase->walk_triggers = t == QueryTriggers::Hit && !bodies_only;
    w.dynamics->contactTest(&probe, cb);
    // The flag belongs to the shared broadphase. It must be set back on any path out of here, or
    // later walks would miss static triggers.
    w.broadphase->walk_triggers = true;
    // The order in which candidates turn up depends on the broadphase; sorting by id makes the
    // result repeatable.
    std::sort(cb.found.begin(), cb.found.end(), [](const ColliderRecord* a, const ColliderRecord* b) { return a->id < b->id; });
    for (auto* r : cb.found) out.push_back(r->component);
}
}  // namespace

namespace {
void overlap_sphere_in(World& world, const Vec3& center, float radius, std::vector<Collider*>& out, std::uint32_t layer_mask,
                       QueryTriggers triggers, bool bodies_only) {
    out.clear();
    if (!is_finite(center) || !std::isfinite(radius)) {
        log_error("physics overlap sphere: refused a non-finite centre or radius");
        return;
    }
    // An empty sphere touches nothing, which is a valid answer and is not logged.
    if (radius <= 0) return;
    btSphereShape sphere(radius);
    // Must match the shape's centre and radius exactly, since the box shortcut and the contact
    // test have to agree.
    const ProbeSphere probe{bt(center), radius};
    overlap(world, sphere, btTransform(btQuaternion::getIdentity(), bt(center)), layer_mask, triggers, out, bodies_only, &probe);
}
}  // namespace

void PhysicsWorld::overlap_sphere(const Vec3& center, float radius, std::vector<Collider*>& out, std::uint32_t layer_mask,
                                  QueryTriggers triggers) {
    overlap_sphere_in(*world_, center, radius, out, layer_mask, triggers, false);
}

// Returns only colliders tied to a body. Triggers attached to a body can still appear when
// triggers are asked for, but static ones cannot.
void PhysicsWorld::overlap_sphere_bodies(const Vec3& center, float radius, std::vector<Collider*>& out,
                                         std::uint32_t layer_mask, QueryTriggers triggers) {
    overlap_sphere_in(*world_, center, radius, out, layer_mask, triggers, true);
}

void PhysicsWorld::overlap_box(const Vec3& center, const Vec3& half_extents, std::vector<Collider*>& out, const Quat& rotation,
                               std::uint32_t layer_mask, QueryTriggers triggers) {
    out.clear();
    if (!is_finite(center) || !is_finite(half_extents) || !is_finite(rotation)) {
        log_error("physics overlap box: refused a non-finite centre, size or rotation");
        return;
    }
    // Negative extents count by their size and tiny ones are raised, so a zero extent still tests
    // a thin box.
    Vec3 half = glm::max(glm::abs(half_extents), Vec3(0.5f * kMinColliderSize));
    btBoxShape box(bt(half));
    // At most a quarter of the smallest half extent: 0.1 gives a margin of 0.025, while 1 gives
    // 0.04.
    box.setMargin(std::min(0.04f, 0.25f * std::min({half.x, half.y, half.z})));
    overlap(*world_, box, btTransform(bt(glm::normalize(rotation)), bt(center)), layer_mask, triggers, out);
}

std::vector<Collider*> PhysicsWorld::overlap_sphere(const Vec3& center, float radius, std::uint32_t layer_mask,
                                                    QueryTriggers triggers) {
    std::vector<Collider*> out;
    overlap_sphere(center, radius, out, layer_mask, triggers);
    return out;
}

std::vector<Collider*> PhysicsWorld::overlap_box(const Vec3& center, const Vec3& half_extents, const Quat& rotation,
                                                 std::uint32_t layer_mask, QueryTriggers triggers) {
    std::vector<Collider*> out;
    overlap_box(center, half_extents, out, rotation, layer_mask, triggers);
    return out;
}

}  // namespace platform
