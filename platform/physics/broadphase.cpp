#include "platform/physics/broadphase.hpp"

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <algorithm>
#include <new>

namespace platform::physics_detail {

namespace {

// This many new triggers in one step are a scene being loaded.
constexpr int kRebuildInserts = 64;

bool in_trigger_tree(const btBroadphaseProxy* p) {
    return static_cast<const btDbvtProxy*>(p)->stage == SplitBroadphase::kTriggerStage;
}

// Adds the pair of `proxy` and each leaf met, lower id first as Bullet's own tree walk does.
struct PairAdder : btDbvt::ICollide {
    btOverlappingPairCache* cache;
    btDbvtProxy* proxy;
    int added = 0;
    PairAdder(btOverlappingPairCache* c, btDbvtProxy* p) : cache(c), proxy(p) {}
    void Process(const btDbvtNode* leaf) override {
        auto* other = static_cast<btDbvtProxy*>(leaf->data);
        if (other == proxy) return;
        btDbvtProxy* a = proxy;
        btDbvtProxy* b = other;
        if (a->m_uniqueId > b->m_uniqueId) std::swap(a, b);
        cache->addOverlappingPair(a, b);
        ++added;
    }
};

struct RayLeaves : btDbvt::ICollide {
    btBroadphaseRayCallback& callback;
    explicit RayLeaves(btBroadphaseRayCallback& c) : callback(c) {}
    void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btDbvtProxy*>(leaf->data)); }
};

struct BoxLeaves : btDbvt::ICollide {
    btBroadphaseAabbCallback& callback;
    explicit BoxLeaves(btBroadphaseAabbCallback& c) : callback(c) {}
    void Process(const btDbvtNode* leaf) override { callback.process(static_cast<btDbvtProxy*>(leaf->data)); }
};

}  // namespace

SplitBroadphase::~SplitBroadphase() {
    // Bullet's destructor frees only its own trees' nodes; the proxies themselves belong to the
    // collision objects, which have all been removed by now.
    triggers.clear();
}

void SplitBroadphase::pair_with(const btDbvt& tree, btDbvtProxy* proxy) {
    if (!tree.m_root) return;
    PairAdder adder(m_paircache, proxy);
    tree.collideTV(tree.m_root, proxy->leaf->volume, adder);
    m_newpairs += adder.added;
}

btBroadphaseProxy* SplitBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                                void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                                btDispatcher* dispatcher) {
    if ((collisionFilterGroup & kStaticTriggerGroup) == 0) {
        auto* proxy = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(
            aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup, collisionFilterMask, dispatcher));
        pair_with(triggers, proxy);
        return proxy;
    }
    auto* proxy = new (btAlignedAlloc(sizeof(btDbvtProxy), 16))
        btDbvtProxy(aabbMin, aabbMax, userPtr, collisionFilterGroup, collisionFilterMask);
    proxy->stage = kTriggerStage;
    proxy->m_uniqueId = ++m_gid;
    proxy->leaf = triggers.insert(btDbvtVolume::FromMM(aabbMin, aabbMax), proxy);
    ++inserted_;
    pair_with(m_sets[0], proxy);
    pair_with(m_sets[1], proxy);
    return proxy;
}

void SplitBroadphase::destroyProxy(btBroadphaseProxy* absproxy, btDispatcher* dispatcher) {
    if (!in_trigger_tree(absproxy)) {
        btDbvtBroadphase::destroyProxy(absproxy, dispatcher);
        return;
    }
    auto* proxy = static_cast<btDbvtProxy*>(absproxy);
    triggers.remove(proxy->leaf);
    m_paircache->removeOverlappingPairsContainingProxy(proxy, dispatcher);
    proxy->~btDbvtProxy();
    btAlignedFree(proxy);
    m_needcleanup = true;
}

void SplitBroadphase::setAabb(btBroadphaseProxy* absproxy, const btVector3& aabbMin, const btVector3& aabbMax,
                              btDispatcher* dispatcher) {
    auto* proxy = static_cast<btDbvtProxy*>(absproxy);
    if (!in_trigger_tree(proxy)) {
        if (proxy->stage != STAGECOUNT && lookahead_steps > 0) {
            btDbvtVolume box = btDbvtVolume::FromMM(aabbMin, aabbMax);
            btDbvtVolume& leaf = proxy->leaf->volume;
            if (!leaf.Contain(box) && Intersect(leaf, box)) {
                // Moving out of its leaf: the leaf grows ahead of the motion, so that it lasts
                // several steps instead of one. Bullet then finds the box inside and leaves the
                // leaf alone, and the pairs are made here with all three trees.
                // The reach is capped, as a box stays as it is for as long as its body stands
                // inside it, and a long one would be paired with everything near it meanwhile.
                const btVector3 moved = ((aabbMin + aabbMax) - (proxy->m_aabbMin + proxy->m_aabbMax)) * 0.5f;
                btVector3 reach = moved * lookahead_steps;
                for (int i = 0; i < 3; ++i) reach[i] = std::clamp(reach[i], -max_lookahead, max_lookahead);
                box.Expand(btVector3(gDbvtMargin, gDbvtMargin, gDbvtMargin));
                box.SignedExpand(reach);
                m_sets[0].update(proxy->leaf, box);
                ++m_updates_done;
                btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
                pair_with(m_sets[1], proxy);
                pair_with(m_sets[0], proxy);
                pair_with(triggers, proxy);
                m_needcleanup = true;
                return;
            }
        }
        // Bullet pairs a proxy anew only when it leaves the margin around its leaf (or comes
        // back from the fixed tree); then its pairs with the triggers are due too.
        const bool was_fixed = proxy->stage == STAGECOUNT;
        const unsigned updates = m_updates_done;
        btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
        if (was_fixed || m_updates_done != updates) pair_with(triggers, proxy);
        return;
    }
    // A static trigger moved by code: it keeps a tight box, as statics need no margin.
    btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
    triggers.update(proxy->leaf, volume);
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
    pair_with(m_sets[0], proxy);
    pair_with(m_sets[1], proxy);
    m_needcleanup = true;
}

void SplitBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                              const btVector3& aabbMin, const btVector3& aabbMax) {
    btDbvtBroadphase::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    if (!walk_triggers || !triggers.m_root) return;
    RayLeaves leaves(rayCallback);
    triggers.rayTestInternal(triggers.m_root, rayFrom, rayTo, rayCallback.m_rayDirectionInverse, rayCallback.m_signs,
                             rayCallback.m_lambda_max, aabbMin, aabbMax, ray_stack_, leaves);
}

void SplitBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) {
    btDbvtBroadphase::aabbTest(aabbMin, aabbMax, callback);
    if (!walk_triggers || !triggers.m_root) return;
    BoxLeaves leaves(callback);
    triggers.collideTV(triggers.m_root, btDbvtVolume::FromMM(aabbMin, aabbMax), leaves);
}

void SplitBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
    // Triggers arrive one by one as a scene loads, which leaves their tree lopsided: a scene's
    // worth of them is rebuilt into a balanced tree once, a few later ones are worked in.
    if (inserted_ >= kRebuildInserts) triggers.optimizeTopDown();
    else if (inserted_ > 0) triggers.optimizeIncremental(inserted_);
    inserted_ = 0;
}

}  // namespace platform::physics_detail
