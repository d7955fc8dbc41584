/*
 * Casts rays at colliders, solving boxes, spheres and capsules in closed form and leaving triangle
 * meshes to Bullet's triangle test. ray_test walks the broadphase trees, by the ray itself or,
 * when it is short, by its bounding box; ray_test_among picks from leaves that gather_ray_leaves
 * collected earlier. Either way each candidate goes through BroadphaseRay, which asks the filter
 * about the object and its colliders, moves the ray into the shape's space and reports hits to the
 * filter. The filter's answer becomes the new limit, so later candidates must be at least as near.
 */
#include "platform/physics/world.hpp"

#include <cmath>

namespace platform::physics_detail {

namespace {

// Entry of the segment p + t d, t in [0, 1], into a box of half extents h centred at the origin.
RayExact box_entry(const btVector3& p, const btVector3& d, const btVector3& h, float& t_hit, btVector3& n) {
    // t0 and t1 bound the part of the segment inside all the slabs seen so far. From (-3, 0, 0)
    // along (4, 0, 0) into half extents of 1, x gives 0.5 to 1, so the hit is at 0.5 with normal
    // (-1, 0, 0).
    float t0 = 0, t1 = 1;
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of faces: the division would blow up, and the start alone decides
        // whether the ray lies between them.
        if (std::fabs(d[i]) < 1e-12f) {
            if (p[i] < -h[i] || p[i] > h[i]) return RayExact::Miss;
            continue;
        }
        float a = (-h[i] - p[i]) / d[i];
        float b = (h[i] - p[i]) / d[i];
        // The ray enters by the negative face unless it runs backwards along this axis, in which
        // case the two crossings are swapped and the normal turns positive.
        float s = -1;
        if (a > b) {
            std::swap(a, b);
            s = 1;
        }
        // Strictly greater, so a start exactly on a face sets no axis and ends as a miss, like a
        // start inside.
        if (a > t0) {
            t0 = a;
            axis = i;
            sign = s;
        }
        t1 = std::min(t1, b);
        if (t0 > t1) return RayExact::Miss;
    }
    if (axis < 0) return RayExact::Miss;  // starts inside
    t_hit = t0;
    n = btVector3(0, 0, 0);
    n[axis] = sign;
    return RayExact::Hit;
}

// Solves |p + t d| = r for the nearer root, with b as half the usual middle term, so the factors 2
// and 4 drop out. For p (-3, 0, 0), d (4, 0, 0) and r 1: a is 16, b is -12, c is 8, disc is 16 and
// t is (12 - 4) / 16 = 0.5.
RayExact sphere_entry(const btVector3& p, const btVector3& d, float r, float& t_hit, btVector3& n) {
    float a = d.length2();
    float b = p.dot(d);
    float c = p.length2() - r * r;
    if (c <= 0) return RayExact::Miss;  // starts inside
    float disc = b * b - a * c;
    // A negative disc means the line passes beside the sphere; a zero a means a segment without
    // length, which would divide by zero.
    if (disc < 0 || a <= 0) return RayExact::Miss;
    float t = (-b - std::sqrt(disc)) / a;
    if (t < 0 || t > 1) return RayExact::Miss;
    t_hit = t;
    n = (p + d * t).normalized();
    return RayExact::Hit;
}

// Nearest entry into a capsule along axis up, found as the earliest of the side wall and the two
// end spheres. half is the distance from the centre to each sphere's centre, without the radius.
RayExact capsule_entry(const btVector3& p, const btVector3& d, int up, float r, float half, float& t_hit, btVector3& n) {
    // Anything above 1 lies past the segment's end, so 2 stands for no hit yet.
    float best = 2;
    btVector3 best_n;
    // The cylinder part: drop the axis component.
    btVector3 pc = p, dc = d;
    pc[up] = 0;
    dc[up] = 0;
    float a = dc.length2();
    // A ray along the axis cannot enter through the wall, so only the caps are tried.
    if (a > 1e-12f) {
        float b = pc.dot(dc), c = pc.length2() - r * r;
        float disc = b * b - a * c;
        if (disc >= 0 && c > 0) {
            float t = (-b - std::sqrt(disc)) / a;
            float along = p[up] + d[up] * t;
            // The wall is solved as an endless cylinder; crossings beyond half belong to the caps
            // or to nothing.
            if (t >= 0 && t <= 1 && std::fabs(along) <= half) {
                best = t;
                best_n = (pc + dc * t).normalized();
            }
        }
    }
    for (float end : {-half, half}) {
        btVector3 centre(0, 0, 0);
        centre[up] = end;
        float t;
        btVector3 sn;
        if (sphere_entry(p - centre, d, r, t, sn) == RayExact::Hit && t < best) {
            btVector3 at = p + d * t;
            // Only the outer half of each sphere is capsule surface. Without this, a ray starting
            // inside the straight part would hit the hidden inner half. With half 1 and r 0.5, a
            // ray from height 3 down to -1 meets the top cap at 1.5, so t is 0.375.
            if ((end > 0 && at[up] >= half) || (end < 0 && at[up] <= -half)) {
                best = t;
                best_n = sn;
            }
        }
    }
    if (best > 1) return RayExact::Miss;
    t_hit = best;
    n = best_n;
    return RayExact::Hit;
}

}  // namespace

// Fraction and normal are written only on a Hit. NotHandled means the shape type or child index is
// not covered here, which is different from a Miss.
RayExact exact_ray(const btCollisionObject* o, int child, const btVector3& from, const btVector3& to, float& fraction,
                   btVector3& normal) {
    const btCollisionShape* shape = o->getCollisionShape();
    btTransform t = o->getWorldTransform();
    if (shape->isCompound()) {
        auto* compound = static_cast<const btCompoundShape*>(shape);
        if (child < 0 || child >= compound->getNumChildShapes()) return RayExact::NotHandled;
        t = t * compound->getChildTransform(child);
        shape = compound->getChildShape(child);
    }
    btTransform inv = t.inverse();
    // The transform is rigid, so a fraction along the local segment is the same fraction along the
    // world one and needs no conversion back.
    btVector3 p = inv * from;
    btVector3 d = inv * to - p;
    float th = 0;
    btVector3 n;
    RayExact result;
    switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE:
            // Bullet keeps a box's inner extents reduced by its margin; the extents with margin
            // give the real surface.
            result = box_entry(p, d, static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin(), th, n);
            break;
        case SPHERE_SHAPE_PROXYTYPE:
            result = sphere_entry(p, d, static_cast<const btSphereShape*>(shape)->getRadius(), th, n);
            break;
        case CAPSULE_SHAPE_PROXYTYPE: {
            auto* c = static_cast<const btCapsuleShape*>(shape);
            result = capsule_entry(p, d, c->getUpAxis(), c->getRadius(), c->getHalfHeight(), th, n);
            break;
        }
        default: return RayExact::NotHandled;
    }
    if (result == RayExact::Hit) {
        fraction = th;
        // A normal is a direction, so only the rotation applies, not the translation.
        normal = t.getBasis() * n;
    }
    return result;
}

namespace {

// Narrows one ray down while candidates arrive in any order. limit is the largest fraction still
// of interest; it starts at the segment's end, and whatever filter.hit returns replaces it.
struct BroadphaseRay : btBroadphaseRayCallback {
    btVector3 from, to;
    RayFilter& filter;
    float limit = 1;

    // A ray for a walk by its box only needs its ends; Bullet's ray walk also needs its direction.
    BroadphaseRay(const btVector3& f, const btVector3& t, RayFilter& fl, bool box_walk) : from(f), to(t), filter(fl) {
        if (box_walk) return;
        btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i) {
            // A zero component has no inverse, so Bullet's large constant stands in for infinity.
            m_rayDirectionInverse[i] = dir[i] == 0 ? BT_LARGE_FLOAT : 1 / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        // With dir of unit length this is the ray's length: 5 for a ray from the origin to (0, 0,
        // -5). It does not shrink with limit, so boxes beyond the best hit still arrive and are
        // turned away by the limit test.
        m_lambda_max = dir.dot(to - from);
    }

    void exact(ColliderRecord& rec, const btCollisionObject* o, int child) {
        float t;
        btVector3 n;
        if (exact_ray(o, child, from, to, t, n) == RayExact::Hit && t <= limit) limit = filter.hit(rec, o, t, n, -1);
    }

    // Triangle meshes: Bullet's own triangle ray test is exact.
    void with_bullet(ColliderRecord& rec, btCollisionObject* o) {
        struct Forward : btCollisionWorld::RayResultCallback {
            BroadphaseRay& ray;
            ColliderRecord& rec;
            const btCollisionObject* o;
            Forward(BroadphaseRay& r, ColliderRecord& c, const btCollisionObject* obj) : ray(r), rec(c), o(obj) {
                // Starting from the current limit lets Bullet skip triangles farther than what
                // other objects have already given.
                m_closestHitFraction = r.limit;
            }
            btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
                if (r.m_hitFraction > ray.limit) return ray.limit;
                // Bullet may report the normal in the mesh's own space, and the filter expects it
                // in world space.
                btVector3 n = normal_in_world ? r.m_hitNormalLocal : o->getWorldTransform().getBasis() * r.m_hitNormalLocal;
                int triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
                ray.limit = ray.filter.hit(rec, o, r.m_hitFraction, n, triangle);
                // Bullet's fraction has to follow the limit, or the remaining triangles would be
                // tested against an outdated one.
                m_closestHitFraction = ray.limit;
                return ray.limit;
            }
        } forward(*this, rec, o);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to), o,
                                        o->getCollisionShape(), o->getWorldTransform(), forward);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!filter.object(o)) return true;
        // The user index tells what the user pointer refers to, so it must be read before the
        // cast: a body with several colliders, or a single collider owning the object.
        switch (static_cast<ObjectKind>(o->getUserIndex())) {
            case ObjectKind::Body: {
                auto& children = static_cast<BodyRecord*>(o->getUserPointer())->children;
                for (std::size_t i = 0; i < children.size(); ++i)
                    if (filter.record(*children[i])) exact(*children[i], o, static_cast<int>(i));
                break;
            }
            case ObjectKind::Own: {
                auto& rec = *static_cast<ColliderRecord*>(o->getUserPointer());
                if (!filter.record(rec)) break;
                if (rec.type == ShapeType::Mesh && rec.mesh_arrays) {
                    with_bullet(rec, o);
                } else if (o->getCollisionShape()->isCompound()) {
                    // One collider may be built from several shapes; each is tested and reported
                    // under the same record.
                    auto* compound = static_cast<const btCompoundShape*>(o->getCollisionShape());
                    for (int i = 0; i < compound->getNumChildShapes(); ++i) exact(rec, o, i);
                } else {
                    exact(rec, o, -1);
                }
                break;
            }
            default: break;
        }
        return true;
    }
};

// Keeps the leaves a box walk meets, in the order it meets them.
struct LeafList : btDbvt::ICollide {
    std::vector<const btDbvtNode*>& leaves;
    explicit LeafList(std::vector<const btDbvtNode*>& l) : leaves(l) {}
    void Process(const btDbvtNode* leaf) override { leaves.push_back(leaf); }
};

}  // namespace

// Collects the leaves meeting the box lo to hi, for ray_test_among to share between rays. They are
// pointers into the trees, so they serve only until the trees change.
void World::gather_ray_leaves(const btVector3& lo, const btVector3& hi, std::vector<const btDbvtNode*>& leaves) {
    leaves.clear();
    LeafList list(leaves);
    const ATTRIBUTE_ALIGNED16(btDbvtVolume) box = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvt& tree : broadphase->m_sets) tree.collideTV(tree.m_root, box, list);
}

// Same result as ray_test, provided the leaves were gathered with a box that encloses this ray; an
// object outside that box would be missed.
void World::ray_test_among(const btVector3& from, const btVector3& to, RayFilter& filter,
                           const std::vector<const btDbvtNode*>& leaves) {
    const float length2 = (to - from).length2();
    if (length2 < 1e-12f) return;
    // Long rays are not walked by box in ray_test, and static triggers are not among the gathered
    // leaves, so both take the ordinary way.
    if (length2 >= kShortRay * kShortRay || filter.static_triggers()) {
        ray_test(from, to, filter);
        return;
    }
    // A leaf meets the ray's box only if every node above it does (each holds its children), so
    // picking from a larger box's leaves those that meet this one gives the box walk's leaves.
    BroadphaseRay ray(from, to, filter, true);
    btVector3 lo = from, hi = from;
    lo.setMin(to);
    hi.setMax(to);
    const ATTRIBUTE_ALIGNED16(btDbvtVolume) box = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvtNode* leaf : leaves)
        if (Intersect(leaf->volume, box)) ray.process(static_cast<const btBroadphaseProxy*>(leaf->data));
}

void World::ray_test(const btVector3& from, const btVector3& to, RayFilter& filter) {
    const float length2 = (to - from).length2();
    // A ray shorter than about a millionth of a unit has no usable direction and reports nothing.
    if (length2 < 1e-12f) return;
    const bool box_walk = length2 < kShortRay * kShortRay;
    BroadphaseRay ray(from, to, filter, box_walk);
    if (box_walk) {
        // A short ray (a wheel's) walks the trees by its bounding box, a cheaper test per node.
        // The walk meets the leaves in the same order as the ray's own, and the few more it
        // meets lie beside the ray, where the exact test misses them.
        btVector3 lo = from, hi = from;
        lo.setMin(to);
        hi.setMax(to);
        if (filter.static_triggers()) broadphase->aabbTest(lo, hi, ray);
        else broadphase->btDbvtBroadphase::aabbTest(lo, hi, ray);
        return;
    }
    // rayTest has no parameter for this, so the choice goes through a flag on the broadphase, set
    // back to true afterwards for other walks.
    broadphase->walk_triggers = filter.static_triggers();
    broadphase->rayTest(from, to, ray);
    broadphase->walk_triggers = true;
}

}  // namespace platform::physics_detail
