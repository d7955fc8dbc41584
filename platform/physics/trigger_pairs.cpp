#include "platform/physics/world.hpp"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace platform::physics_detail {

namespace {

bool primitive(int type) {
    return type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE || type == CAPSULE_SHAPE_PROXYTYPE;
}

// The pairs this file settles: everything among boxes, spheres and capsules but a box with a
// capsule, which Bullet meets with its iterative convex solver.
bool settled_here(int t0, int t1) {
    if (!primitive(t0) || !primitive(t1)) return false;
    return !((t0 == BOX_SHAPE_PROXYTYPE && t1 == CAPSULE_SHAPE_PROXYTYPE) ||
             (t0 == CAPSULE_SHAPE_PROXYTYPE && t1 == BOX_SHAPE_PROXYTYPE));
}

// A capsule's core segment in the world; its surface lies the radius away from it.
struct Segment {
    btVector3 from, to;
};

Segment core_of(const btCapsuleShape& c, const btTransform& t) {
    btVector3 axis = t.getBasis().getColumn(c.getUpAxis()) * c.getHalfHeight();
    return {t.getOrigin() - axis, t.getOrigin() + axis};
}

btScalar point_segment_distance2(const btVector3& p, const Segment& s) {
    btVector3 d = s.to - s.from;
    btScalar len2 = d.length2();
    btScalar f = len2 > SIMD_EPSILON ? std::clamp((p - s.from).dot(d) / len2, btScalar(0), btScalar(1)) : btScalar(0);
    return (p - (s.from + d * f)).length2();
}

btScalar segment_segment_distance2(const Segment& s1, const Segment& s2) {
    const btVector3 d1 = s1.to - s1.from, d2 = s2.to - s2.from, r = s1.from - s2.from;
    const btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
    btScalar s = 0, t = 0;
    if (a <= SIMD_EPSILON && e <= SIMD_EPSILON) {
        // Both are points.
    } else if (a <= SIMD_EPSILON) {
        t = std::clamp(f / e, btScalar(0), btScalar(1));
    } else {
        const btScalar c = d1.dot(r);
        if (e <= SIMD_EPSILON) {
            s = std::clamp(-c / a, btScalar(0), btScalar(1));
        } else {
            const btScalar b = d1.dot(d2), denom = a * e - b * b;
            s = denom > 0 ? std::clamp((b * f - c * e) / denom, btScalar(0), btScalar(1)) : btScalar(0);
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, btScalar(0), btScalar(1));
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, btScalar(0), btScalar(1));
            }
        }
    }
    return ((s1.from + d1 * s) - (s2.from + d2 * t)).length2();
}

// Bullet's sphere-box algorithm sees the box as its inner box grown by the margin, so its edges
// and corners are rounded by the margin.
bool sphere_box(const btSphereShape& sphere, const btTransform& ts, const btBoxShape& box, const btTransform& tb) {
    const btVector3 half = box.getHalfExtentsWithoutMargin();
    const btVector3 p = tb.invXform(ts.getOrigin());
    btVector3 nearest = p;
    nearest.setMax(-half);
    nearest.setMin(half);
    const btScalar d2 = (p - nearest).length2();
    if (d2 <= SIMD_EPSILON * SIMD_EPSILON) return true;  // the centre is inside the box
    return std::sqrt(d2) - (sphere.getRadius() + box.getMargin()) <= 0;
}

// Bullet's box-box algorithm meets the boxes' full extents, sharp-edged, by separating axes; the
// axes across two edges get a little slack for edges nearly parallel.
bool box_box(const btBoxShape& a, const btTransform& ta, const btBoxShape& b, const btTransform& tb) {
    const btVector3 ha = a.getHalfExtentsWithMargin(), hb = b.getHalfExtentsWithMargin();
    const btMatrix3x3& ba = ta.getBasis();
    const btMatrix3x3& bb = tb.getBasis();
    const btVector3 d = tb.getOrigin() - ta.getOrigin();
    btScalar r[3][3], q[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        const btVector3 ai = ba.getColumn(i);
        t[i] = ai.dot(d);
        for (int j = 0; j < 3; ++j) {
            r[i][j] = ai.dot(bb.getColumn(j));
            q[i][j] = std::fabs(r[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) - (ha[i] + hb[0] * q[i][0] + hb[1] * q[i][1] + hb[2] * q[i][2]) > 0) return false;
    for (int j = 0; j < 3; ++j) {
        const btScalar along = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(along) - (hb[j] + ha[0] * q[0][j] + ha[1] * q[1][j] + ha[2] * q[2][j]) > 0) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q[i][j] += btScalar(1e-5);
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const btScalar along = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            const btScalar reach = ha[i1] * q[i2][j] + ha[i2] * q[i1][j] + hb[j1] * q[i][j2] + hb[j2] * q[i][j1];
            if (std::fabs(along) - reach > SIMD_EPSILON) return false;
        }
    }
    return true;
}

}  // namespace

Overlap primitive_overlap(const btCollisionShape& s0, const btTransform& t0, const btCollisionShape& s1, const btTransform& t1) {
    const int k0 = s0.getShapeType(), k1 = s1.getShapeType();
    if (!settled_here(k0, k1)) return Overlap::NotHandled;
    bool touching = false;
    if (k0 == SPHERE_SHAPE_PROXYTYPE && k1 == SPHERE_SHAPE_PROXYTYPE) {
        const auto& a = static_cast<const btSphereShape&>(s0);
        const auto& b = static_cast<const btSphereShape&>(s1);
        touching = (t0.getOrigin() - t1.getOrigin()).length() - (a.getRadius() + b.getRadius()) <= 0;
    } else if (k0 == SPHERE_SHAPE_PROXYTYPE && k1 == BOX_SHAPE_PROXYTYPE) {
        touching = sphere_box(static_cast<const btSphereShape&>(s0), t0, static_cast<const btBoxShape&>(s1), t1);
    } else if (k0 == BOX_SHAPE_PROXYTYPE && k1 == SPHERE_SHAPE_PROXYTYPE) {
        touching = sphere_box(static_cast<const btSphereShape&>(s1), t1, static_cast<const btBoxShape&>(s0), t0);
    } else if (k0 == BOX_SHAPE_PROXYTYPE && k1 == BOX_SHAPE_PROXYTYPE) {
        touching = box_box(static_cast<const btBoxShape&>(s0), t0, static_cast<const btBoxShape&>(s1), t1);
    } else if (k0 == CAPSULE_SHAPE_PROXYTYPE && k1 == CAPSULE_SHAPE_PROXYTYPE) {
        const auto& a = static_cast<const btCapsuleShape&>(s0);
        const auto& b = static_cast<const btCapsuleShape&>(s1);
        const btScalar reach = a.getRadius() + b.getRadius();
        touching = segment_segment_distance2(core_of(a, t0), core_of(b, t1)) <= reach * reach;
    } else {
        const bool capsule_first = k0 == CAPSULE_SHAPE_PROXYTYPE;
        const auto& c = static_cast<const btCapsuleShape&>(capsule_first ? s0 : s1);
        const auto& s = static_cast<const btSphereShape&>(capsule_first ? s1 : s0);
        const btScalar reach = c.getRadius() + s.getRadius();
        touching = point_segment_distance2((capsule_first ? t1 : t0).getOrigin(), core_of(c, capsule_first ? t0 : t1)) <=
                   reach * reach;
    }
    return touching ? Overlap::Touching : Overlap::Apart;
}

// One side of a trigger pair: a collider's own object, or a body's compound of child colliders.
struct TriggerSide {
    const btCollisionObject* object = nullptr;
    const btCompoundShape* compound = nullptr;
    const BodyRecord* body = nullptr;
    ColliderRecord* own = nullptr;

    int count() const { return compound ? compound->getNumChildShapes() : 1; }
    const btCollisionShape& shape(int i) const { return compound ? *compound->getChildShape(i) : *object->getCollisionShape(); }
    ColliderRecord* record(int i) const { return compound ? body->children[static_cast<std::size_t>(i)] : own; }
    btTransform transform(int i) const {
        return compound ? object->getWorldTransform() * compound->getChildTransform(i) : object->getWorldTransform();
    }
};

namespace {

bool side_of(const btCollisionObject* o, TriggerSide& s) {
    s.object = o;
    switch (static_cast<ObjectKind>(o->getUserIndex())) {
        case ObjectKind::Own:
            s.own = static_cast<ColliderRecord*>(o->getUserPointer());
            return primitive(o->getCollisionShape()->getShapeType());
        case ObjectKind::Body: {
            s.body = static_cast<const BodyRecord*>(o->getUserPointer());
            const btCollisionShape* shape = o->getCollisionShape();
            if (!shape->isCompound()) return false;
            s.compound = static_cast<const btCompoundShape*>(shape);
            return static_cast<std::size_t>(s.compound->getNumChildShapes()) == s.body->children.size();
        }
        default: return false;
    }
}

// Takes the place of Bullet's algorithm in a trigger pair we settle. It tests nothing, yet holds
// the (empty) contact manifolds Bullet's algorithms would have made for the pair, made and
// dropped on the same steps: the solver takes an island's contacts in the order of the
// dispatcher's manifolds, and that order depends on every manifold that came and went, so the
// dynamics stay the same to the last bit. A pair of two shapes has one manifold from its first
// test; a compound has one per child while the child's box overlaps the other's.
struct TriggerAlgorithm : btCollisionAlgorithm {
    btPersistentManifold* single = nullptr;
    btAlignedObjectArray<btPersistentManifold*> children;

    TriggerAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, int child_count) : btCollisionAlgorithm(ci) {
        children.resize(child_count, nullptr);
    }
    ~TriggerAlgorithm() override {
        if (single) m_dispatcher->releaseManifold(single);
        for (int i = 0; i < children.size(); ++i)
            if (children[i]) m_dispatcher->releaseManifold(children[i]);
    }
    void processCollision(const btCollisionObjectWrapper*, const btCollisionObjectWrapper*, const btDispatcherInfo&,
                          btManifoldResult*) override {}
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& out) override {
        if (single) out.push_back(single);
        for (int i = 0; i < children.size(); ++i)
            if (children[i]) out.push_back(children[i]);
    }
};
// It lives in the dispatcher's pool of algorithms, sized for Bullet's largest.
static_assert(sizeof(TriggerAlgorithm) <= sizeof(btCompoundCollisionAlgorithm));

// The children of a compound whose boxes the other shape's box meets, in the order Bullet's
// compound algorithm walks its tree of child boxes.
struct ChildWalk : btDbvt::ICollide {
    btAlignedObjectArray<int>& found;
    explicit ChildWalk(btAlignedObjectArray<int>& f) : found(f) {}
    void Process(const btDbvtNode* leaf) override { found.push_back(leaf->dataAsInt); }
};

// A touch is recorded with the collider of the lower id first, as the touches of contacts are.
void add_hit(std::vector<World::TriggerHit>& hits, ColliderRecord* a, ColliderRecord* b) {
    if (a->id > b->id) std::swap(a, b);
    hits.push_back({pair_key(a, b), a, b});
}

}  // namespace

// Bullet's compound algorithm makes a child's manifold when the walk of its child boxes meets
// the other shape's box (and the layers let the two meet) and the child's box in the world meets
// it too (as child_meets_ holds), and drops the manifold once those boxes part. The walk, which
// costs most, is only needed while a child whose box meets the other's has no manifold yet.
void World::keep_child_manifolds(btAlignedObjectArray<btPersistentManifold*>& manifolds, btCollisionDispatcher& d,
                                 const TriggerSide& compound, const TriggerSide& other) {
    const btCollisionObject* co = compound.object;
    const btCollisionObject* oo = other.object;
    const btCollisionShape& other_shape = *oo->getCollisionShape();
    bool walk = false;
    for (int i = 0; i < manifolds.size(); ++i)
        if (!manifolds[i] && child_meets_[i]) walk = true;
    const btDbvt* tree = compound.compound->getDynamicAabbTree();
    if (walk && tree && tree->m_root) {
        btVector3 local_min, local_max;
        other_shape.getAabb(co->getWorldTransform().inverse() * oo->getWorldTransform(), local_min, local_max);
        child_walk_.resize(0);
        ChildWalk found(child_walk_);
        tree->collideTVNoStackAlloc(tree->m_root, btDbvtVolume::FromMM(local_min, local_max), tree_stack_, found);
        for (int n = 0; n < child_walk_.size(); ++n) {
            const int i = child_walk_[n];
            if (!child_pair_allowed(&other_shape, compound.compound->getChildShape(i))) continue;
            if (child_meets_[i] && !manifolds[i]) manifolds[i] = d.getNewManifold(co, oo);
        }
    }
    for (int i = 0; i < manifolds.size(); ++i)
        if (manifolds[i] && !child_meets_[i]) {
            d.releaseManifold(manifolds[i]);
            manifolds[i] = nullptr;
        }
}

bool World::settle_trigger_pair(btBroadphasePair& pair, btCollisionDispatcher& d, const btCollisionObject* o0,
                                const btCollisionObject* o1) {
    TriggerSide a, b;
    if (!side_of(o0, a) || !side_of(o1, b) || (a.compound && b.compound)) return false;
    // A compound meets the other side child by child; every child pair must be one settled here.
    const TriggerSide& single = a.compound ? b : a;
    const TriggerSide& many = a.compound ? a : b;
    const int single_type = single.shape(0).getShapeType();
    for (int i = 0; i < many.count(); ++i)
        if (!settled_here(single_type, many.shape(i).getShapeType())) return false;

    ColliderRecord* r0 = single.record(0);
    // A pair whose objects are both asleep is not tested; it keeps the touches it had, as
    // Bullet's contact points for it would stay.
    if (!d.needsCollision(o0, o1)) {
        for (int i = 0; i < many.count(); ++i) {
            const std::uint64_t key = pair_key(r0, many.record(i));
            auto it = std::lower_bound(previous.begin(), previous.end(), key,
                                       [](const Touch& t, std::uint64_t k) { return t.key < k; });
            if (it != previous.end() && it->key == key) trigger_hits_.push_back({key, it->a, it->b});
        }
        return true;
    }
    if (!pair.m_algorithm) {
        btCollisionAlgorithmConstructionInfo ci(&d, 0);
        void* memory = d.allocateCollisionAlgorithm(sizeof(TriggerAlgorithm));
        pair.m_algorithm = new (memory) TriggerAlgorithm(ci, many.compound ? many.count() : 0);
    }
    auto& algorithm = static_cast<TriggerAlgorithm&>(*pair.m_algorithm);
    const btTransform t0 = single.transform(0);
    const btCollisionShape& s0 = single.shape(0);
    if (!many.compound) {
        if (!algorithm.single) algorithm.single = d.getNewManifold(o0, o1);
        ColliderRecord* r1 = many.own;
        if (r0 == r1 || primitive_overlap(s0, t0, many.shape(0), many.transform(0)) != Overlap::Touching) return true;
        add_hit(trigger_hits_, r0, r1);
        return true;
    }
    // A compound: each child's place and box in the world, then its manifold, then its test.
    btVector3 other_min, other_max;
    s0.getAabb(t0, other_min, other_max);
    const int n = many.count();
    child_transforms_.resize(n, btTransform::getIdentity());
    child_meets_.resize(n, false);
    for (int i = 0; i < n; ++i) {
        child_transforms_[i] = many.transform(i);
        btVector3 child_min, child_max;
        many.compound->getChildShape(i)->getAabb(child_transforms_[i], child_min, child_max);
        child_meets_[i] = TestAabbAgainstAabb2(child_min, child_max, other_min, other_max);
    }
    keep_child_manifolds(algorithm.children, d, many, single);
    for (int i = 0; i < n; ++i) {
        // A shape lies inside its box: boxes apart, shapes apart.
        if (!child_meets_[i]) continue;
        ColliderRecord* r1 = many.record(i);
        const btCollisionShape& s1 = *many.compound->getChildShape(i);
        // Children of one body may sit on layers that do not meet the other side's.
        if (!child_pair_allowed(&s0, &s1)) continue;
        if (primitive_overlap(s0, t0, s1, child_transforms_[i]) != Overlap::Touching) continue;
        add_hit(trigger_hits_, r0, r1);
    }
    return true;
}

}  // namespace platform::physics_detail
