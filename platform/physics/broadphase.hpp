#pragma once
// Private to platform/physics: Bullet's two-tree broadphase with a third tree of its own for
// static trigger volumes. A city holds thousands of them (a sphere on every road node) and they
// never move, yet every wheel ray and every moving body's update would walk them with the solid
// statics. Kept apart, they are only met by what can enter them: moving bodies, and the queries
// that ask for triggers.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

namespace platform::physics_detail {

// The collision filter group that sends a collision object to the trigger tree. The world's
// own pair filter decides what meets what, so Bullet's group bits carry no other meaning here.
inline constexpr int kStaticTriggerGroup = 1 << 12;

struct SplitBroadphase : btDbvtBroadphase {
    btDbvt triggers;  // the static trigger proxies; their `stage` is kTriggerStage
    // Whether ray and box walks visit the trigger tree; the world clears it around a query that
    // cannot use a static trigger and sets it back afterwards.
    bool walk_triggers = true;
    // How many steps of its last motion a moving proxy's leaf reaches ahead when it is renewed;
    // 0 keeps Bullet's fixed margin.
    float lookahead_steps = 16;
    float max_lookahead = 2;  // metres along each axis

    SplitBroadphase() = default;
    ~SplitBroadphase() override;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;

    static constexpr int kTriggerStage = -1;

private:
    // Pairs `proxy` with every leaf of `tree` its leaf volume overlaps.
    void pair_with(const btDbvt& tree, btDbvtProxy* proxy);
    btAlignedObjectArray<const btDbvtNode*> ray_stack_;
    int inserted_ = 0;  // trigger leaves added since their tree was last rebalanced
};

}  // namespace platform::physics_detail
