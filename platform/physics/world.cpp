/*
 * Keeps a Bullet dynamics world in step with the scene's components. Component changes are not
 * applied at once: records are queued or marked dirty, and flush applies them in a fixed order,
 * with constraints out first, then bodies, colliders, compound rebuilds and joints, and the
 * freeing of dead records last. A step flushes, compares live component fields with the values
 * last applied, flushes again, runs Bullet, and writes the poses of moving bodies back to their
 * objects, parents before children. While the lock count is above zero flush does nothing, so
 * changes made during the simulation or by event handlers wait for the flush that ends the step.
 * Bullet's global callbacks are plain functions and reach the current world through one shared
 * pointer.
 */
#include "platform/physics/world.hpp"

#include "platform/core/log.hpp"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>

namespace platform::physics_detail {

namespace {

// Bullet's shape-pair and contact callbacks are process-wide; there is one world at a time.
World* g_world = nullptr;

// Beyond these a body is taken to have blown up, like a non-finite value.
constexpr float kMaxCoordinate = 1e7f;
// Limits linear and angular velocity alike. The comparison is made on squares, and 1e10 is well
// within the range of a float.
constexpr float kMaxSpeed = 1e5f;

// The user index says which record type the user pointer holds, so the two must be set together or
// the cast reads the wrong type. Any other kind of object yields null, which PairFilter takes as
// allowed.
const FilterInfo* filter_of(const btCollisionObject* o) {
    switch (static_cast<ObjectKind>(o->getUserIndex())) {
        case ObjectKind::Body: return &static_cast<const BodyRecord*>(o->getUserPointer())->filter;
        case ObjectKind::Own: return &static_cast<const ColliderRecord*>(o->getUserPointer())->filter;
        default: return nullptr;
    }
}

// The layer test looks one way only, at a's mask against b's layers. That is enough because
// set_layers_collide writes both rows of the matrix, which keeps it symmetric. The motion tests
// then drop pairs that can have no effect: a kinematic body against a static collider is refused
// when both are solid, but passes when either is a trigger.
bool pair_allowed(const FilterInfo& a, const FilterInfo& b) {
    if (!a.detect || !b.detect) return false;
    // Body id 0 stands for no body, so two colliders without one are not mistaken for parts of the
    // same body.
    if (a.body != 0 && a.body == b.body) return false;
    if ((a.collides & b.layers) == 0) return false;
    bool a_moves = a.motion != Motion::Static, b_moves = b.motion != Motion::Static;
    if (!a_moves && !b_moves) return false;
    if (a.trigger || b.trigger) return true;
    // Two solid objects need at least one dynamic side, since neither a static nor a kinematic one
    // is pushed by contacts.
    return a.motion == Motion::Dynamic || b.motion == Motion::Dynamic;
}

// Bullet asks this when the broadphase is about to create a pair, not in every step, so a later
// change to a FilterInfo has no effect on pairs that already exist.
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* a = filter_of(static_cast<btCollisionObject*>(p0->m_clientObject));
        auto* b = filter_of(static_cast<btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return true;
        return pair_allowed(*a, *b);
    }
};

const ColliderRecord* shape_record(const btCollisionShape* s) {
    return s ? static_cast<const ColliderRecord*>(s->getUserPointer()) : nullptr;
}

// Friction and restitution are averaged, per collider pair (Bullet would multiply per object).
bool contact_added(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                   int, int) {
    const ColliderRecord* a = record_of_wrapper(w0);
    const ColliderRecord* b = record_of_wrapper(w1);
    // A shape without a record counts as friction 0.6 and bounciness 0. With frictions of 0.2 and
    // 0.6 the pair gets 0.4.
    float f0 = a ? a->friction : 0.6f, f1 = b ? b->friction : 0.6f;
    float r0 = a ? a->bounciness : 0.0f, r1 = b ? b->bounciness : 0.0f;
    cp.m_combinedFriction = 0.5f * (f0 + f1);
    cp.m_combinedRestitution = 0.5f * (r0 + r1);
    return true;
}

// Bullet keeps a pair's contact points from step to step and drops one only once it is apart by
// more than a small threshold or has slid away. A point between a trigger and a shape deep inside
// it can pass neither test as the shape leaves, and then lasts as long as the broadphase keeps
// the pair, well after the overlap has ended. A trigger's points are made afresh in each step
// that tests the pair. Trigger pairs of primitive shapes need no points at all: our own overlap
// test settles them.
void near_callback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    // Kept between calls so that its storage is reused: resize(0) empties the array without giving
    // up its memory. This also means the callback must not run on two threads at once.
    static btManifoldArray manifolds;
    const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const bool trigger = !o0->hasContactResponse() || !o1->hasContactResponse();
    // A true result means the pair has been dealt with, and Bullet's own narrow phase is skipped
    // for it.
    if (trigger && g_world && g_world->own_trigger_test && g_world->settle_trigger_pair(pair, dispatcher, o0, o1)) return;
    // A new pair has no algorithm yet and so no old points to clear. needsCollision is the same
    // test the default callback makes, so points are cleared only when they are about to be
    // computed again.
    if (pair.m_algorithm && trigger && dispatcher.needsCollision(o0, o1)) {
        manifolds.resize(0);
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Bullet walks every collision object, statics included, to refresh bounding boxes and to save
// kinematic states, which in a city is thousands of objects doing nothing. Only rigid bodies need
// either: the world refreshes the boxes of its own collision objects itself whenever it moves
// them (static colliders moved by code, attached triggers, movers).
struct DynamicsWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    // A sleeping body keeps its old box, which still fits because it has not moved. Code that
    // moves a body outside the simulation, such as teleport and restore, must refresh the box
    // itself.
    void updateAabbs() override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
            if (m_nonStaticRigidBodies[i]->isActive()) updateSingleAabb(m_nonStaticRigidBodies[i]);
    }
    // Kinematic flags are settled before a body is added, so every kinematic body is in the list.
    void saveKinematicState(btScalar dt) override {
        // Saving the state is what gives a kinematic body its velocity: Bullet derives it from the
        // change between the interpolation transform and the world transform over dt.
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject()) body->saveKinematicState(dt);
        }
    }
};

bool finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

template <class T>
void erase_value(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

// Counts the ancestors, so a root object has depth 0 and its direct child depth 1. step sorts by
// this to write parents before children.
int depth_of(const SceneObject& o) {
    int d = 0;
    for (const SceneObject* p = o.parent(); p; p = p->parent()) ++d;
    return d;
}

}  // namespace

// Children of one body may sit on different layers: the broadphase passes the union, this
// decides per child.
bool child_pair_allowed(const btCollisionShape* s0, const btCollisionShape* s1) {
    const ColliderRecord* a = shape_record(s0);
    const ColliderRecord* b = shape_record(s1);
    // Shapes that carry no record are let through, as there is no layer to judge them by.
    if (!a || !b || !g_world) return true;
    return (g_world->matrix[a->layer & 31] & layer_bit(b->layer)) != 0;
}

// Finds the collider behind a contact. For a body the child index selects from its children, which
// have the same order as the compound's shapes. With an index out of range, such as -1, the answer
// is clear only when the body has a single child. A body with three children gives children[1] for
// index 1 and null for -1.
ColliderRecord* record_of(const btCollisionObject* o, int child_index) {
    if (!o) return nullptr;
    switch (static_cast<ObjectKind>(o->getUserIndex())) {
        case ObjectKind::Own: return static_cast<ColliderRecord*>(o->getUserPointer());
        case ObjectKind::Body: {
            auto* b = static_cast<BodyRecord*>(o->getUserPointer());
            if (child_index >= 0 && child_index < static_cast<int>(b->children.size())) return b->children[child_index];
            return b->children.size() == 1 ? b->children[0] : nullptr;
        }
        default: return nullptr;
    }
}

// Inside a compound the wrapper holds the child shape, whose own user pointer names the collider
// exactly. The collision object is the fallback and, asked with index -1, can give null for a body
// with several children.
ColliderRecord* record_of_wrapper(const btCollisionObjectWrapper* w) {
    if (auto* r = shape_record(w->getCollisionShape())) return const_cast<ColliderRecord*>(r);
    return record_of(w->getCollisionObject(), -1);
}

// Gives null when the engine has no physics module, so callers have to check the result.
World* world_of(Engine& engine) {
    auto* m = engine.module<PhysicsWorld>();
    return m ? m->world_.get() : nullptr;
}

// Construction

World::World(Engine& e) : engine(e) {
    g_world = this;
    // Bullet has separate hooks for a compound against a single shape and for two compounds. Both
    // need the same layer test, or the result would depend on how many colliders a body has.
    gCompoundChildShapePairCallback = child_pair_allowed;
    gCompoundCompoundChildShapePairCallback = child_pair_allowed;
    gContactAddedCallback = contact_added;
    matrix.fill(kAllLayers);
    create_bullet();
}

// Components can outlive the world, so their links to records are cut first. Bullet is taken down
// next, while the records still own the bodies, shapes and constraints it points to, and only then
// are the records freed.
World::~World() {
    for (auto& j : joints)
        if (j->component) j->component->record_ = nullptr;
    for (auto& b : bodies)
        if (b->component) b->component->record_ = nullptr;
    for (auto& c : colliders)
        if (c->component) c->component->record_ = nullptr;
    destroy_bullet();
    joints.clear();
    bodies.clear();
    colliders.clear();
    // The globals are cleared only if they still belong to this world, so destroying an older
    // world does not switch off the callbacks of a newer one.
    if (g_world == this) {
        g_world = nullptr;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
        gContactAddedCallback = nullptr;
    }
}

void World::create_bullet() {
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    // Bullet's default configuration sends sphere against box through its general convex test;
    // these two entries select the dedicated algorithm instead.
    sphere_box = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
    box_sphere = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
    // The algorithm expects the sphere first. The swapped flag tells it that in this table entry
    // the box comes first.
    box_sphere->m_swapped = true;
    dispatcher->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, sphere_box.get());
    dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, box_sphere.get());
    dispatcher->setNearCallback(near_callback);
    broadphase = std::make_unique<SplitBroadphase>();
    // The filter has to be in place before any object is added, because pairs are judged as they
    // are created.
    filter_callback = std::make_unique<PairFilter>();
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter_callback.get());
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamics = std::make_unique<DynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    dynamics->setGravity(bt(gravity));
    // Static colliders only change when we move them, and then we update them ourselves.
    dynamics->setForceUpdateAllAabbs(false);
}

// Does nothing when there is no Bullet world. Constraints go before the bodies they refer to, and
// the dynamics world goes before the solver, broadphase, dispatcher and configuration it holds
// pointers to. The records and their btRigidBody objects stay, which lets reset add them again.
void World::destroy_bullet() {
    if (!dynamics) return;
    for (auto& j : joints)
        if (j->constraint) {
            dynamics->removeConstraint(j->constraint.get());
            j->constraint.reset();
        }
    for (auto& b : bodies)
        if (b->in_world) {
            dynamics->removeRigidBody(b->body.get());
            b->in_world = false;
        }
    // Bullet clears the broadphase handle when an object is removed, so a handle that is set means
    // the object is still in the world.
    for (auto& c : colliders)
        if (c->own && c->own->getBroadphaseHandle()) dynamics->removeCollisionObject(c->own.get());
    dynamics.reset();
    solver.reset();
    broadphase.reset();
    dispatcher.reset();
    config.reset();
}

// The Bullet world is made anew and everything live is added back in record order, so a run from
// a freshly loaded scene does not depend on what the world held before.
void World::reset() {
    // Applies waiting changes and frees dead records first, so they are not carried into the new
    // world. Like any flush it does nothing while the lock is held.
    flush();
    destroy_bullet();
    create_bullet();
    for (auto& b : bodies)
        if (b->component && b->component->is_active_and_enabled()) add_body_to_bullet(*b);
    for (auto& c : colliders)
        if (c->place == Place::Own && c->own) add_own_to_bullet(*c);
    // Joints come after the bodies, because reconcile_joint only builds a constraint between
    // bodies that are in the world.
    for (auto& j : joints) reconcile_joint(*j);
    // Touches belong to the Bullet world that was just destroyed and must not be compared with
    // those of the new one.
    previous.clear();
    touches.clear();
    trigger_hits_.clear();
}

// Only reports the refusal. The caller has to put an acceptable value back into the component.
void World::log_refused(const Component& c, const char* what) {
    log_error("{} on {}: refused {}", c.type().name, c.object().path(), what);
}

// Records and queues

ColliderRecord* World::record_for(Collider& c) {
    // Can be called repeatedly: the component remembers its record, so only the first call creates
    // one. Ids come from one counter shared by colliders, bodies and joints, so a collider and a
    // body do not share an id.
    if (c.record_) return c.record_;
    auto r = std::make_unique<ColliderRecord>();
    r->id = next_id++;
    r->world = this;
    r->component = &c;
    if (dynamic_cast<BoxCollider*>(&c)) r->type = ShapeType::Box;
    else if (dynamic_cast<SphereCollider*>(&c)) r->type = ShapeType::Sphere;
    else if (dynamic_cast<CapsuleCollider*>(&c)) r->type = ShapeType::Capsule;
    else if (dynamic_cast<MeshCollider*>(&c)) r->type = ShapeType::Mesh;
    else if (dynamic_cast<WheelCollider*>(&c)) r->type = ShapeType::Wheel;
    else r->type = ShapeType::Mover;
    // contact_added reads friction and bounciness from the record, not from the component.
    r->friction = c.friction;
    r->bounciness = c.bounciness;
    c.record_ = r.get();
    colliders.push_back(std::move(r));
    return c.record_;
}

BodyRecord* World::record_for(Rigidbody& rb) {
    if (rb.record_) return rb.record_;
    auto r = std::make_unique<BodyRecord>();
    r->id = next_id++;
    r->world = this;
    r->component = &rb;
    r->compound = std::make_unique<btCompoundShape>();
    float mass = std::isfinite(rb.mass) && rb.mass > 0 ? rb.mass : 1.0f;
    r->inertia = btVector3(1, 1, 1) * (0.1f * mass);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, r->compound.get(), r->inertia);
    r->body = std::make_unique<btRigidBody>(info);
    r->body->setUserIndex(static_cast<int>(ObjectKind::Body));
    // The record lives on the heap behind a unique_ptr, so this pointer stays good when the bodies
    // vector grows and moves its elements.
    r->body->setUserPointer(r.get());
    r->body->setWorldTransform(object_transform(rb.object()));
    rb.record_ = r.get();
    bodies.push_back(std::move(r));
    return rb.record_;
}

JointRecord* World::record_for(Joint& j) {
    if (j.record_) return j.record_;
    auto r = std::make_unique<JointRecord>();
    r->id = next_id++;
    r->world = this;
    r->component = &j;
    j.record_ = r.get();
    joints.push_back(std::move(r));
    return j.record_;
}

// Sets flags without touching a queue: flush looks through all bodies for shape_dirty, so a body
// changed many times is still rebuilt once.
void World::mark_dirty(BodyRecord& b) {
    b.shape_dirty = true;
    pending = true;
}

// The queued flag keeps a record in its list once. flush clears it only after all the reconcile
// loops, so a record queued again during a flush is not processed a second time in it.
void World::queue(ColliderRecord* r) {
    pending = true;
    if (!r->queued) {
        r->queued = true;
        collider_queue.push_back(r);
    }
}
void World::queue(BodyRecord* r) {
    pending = true;
    if (!r->queued) {
        r->queued = true;
        body_queue.push_back(r);
    }
}
void World::queue(JointRecord* r) {
    pending = true;
    if (!r->queued) {
        r->queued = true;
        joint_queue.push_back(r);
    }
}

// The record outlives its component, since Bullet and the pair lists may still refer to it. It
// stays with a null component until a flush has taken it out of the world and can free it, so code
// that walks the records must check for null.
void World::component_gone(ColliderRecord* r) {
    r->component = nullptr;
    queue(r);
}
void World::component_gone(BodyRecord* r) {
    r->component = nullptr;
    queue(r);
    // Its colliders fall back to a body further up, or become static.
    for (auto* c : r->children) queue(c);
    for (auto* c : r->attached) queue(c);
    for (auto* c : r->wheels) queue(c);
}
void World::component_gone(JointRecord* r) {
    r->component = nullptr;
    queue(r);
}

// Searches from the collider's own object up to the root and returns the nearest active body.
// Disabled bodies are passed over, so a collider below one goes to the next body further up. Null
// means that no body owns it.
BodyRecord* World::resolve_body(const Collider& c) const {
    for (const SceneObject* o = &c.object(); o; o = o->parent()) {
        for (const auto& comp : o->components()) {
            auto* rb = dynamic_cast<Rigidbody*>(comp.get());
            if (rb && rb->is_active_and_enabled() && rb->record_ && rb->record_->component) return rb->record_;
        }
    }
    return nullptr;
}

// Both rows are changed to keep the matrix symmetric: separating layers 3 and 5 removes 5 from row
// 3 and 3 from row 5. Layer numbers wrap at 32, so 32 is treated as 0. Nothing is re-added if the
// call changes nothing.
void World::set_layers_collide(int a, int b, bool collide) {
    a &= 31;
    b &= 31;
    std::uint32_t before_a = matrix[a], before_b = matrix[b];
    if (collide) {
        matrix[a] |= layer_bit(b);
        matrix[b] |= layer_bit(a);
    } else {
        matrix[a] &= ~layer_bit(b);
        matrix[b] &= ~layer_bit(a);
    }
    if (matrix[a] != before_a || matrix[b] != before_b) refilter_all();
}

// Pairs already found by the broadphase stay until re-added, so a new matrix re-adds everything.
void World::refilter_all() {
    // Bodies are marked dirty because rebuild_body takes them out and adds them with a newly
    // computed filter. Bodies outside the world need nothing, as their filter is computed when
    // they enter.
    for (auto& b : bodies)
        if (b->in_world) mark_dirty(*b);
    for (auto& c : colliders)
        if (c->place == Place::Own) queue(c.get());
}

// Applying changes

void World::flush() {
    // The lock stops a flush from running inside another or in the middle of a step. pending stays
    // set in that case, so the work is done by a later flush.
    if (lock > 0 || !pending) return;
    ++lock;

    // Constraints leave before the bodies they hold can change; they come back at the end.
    for (auto& j : joints) {
        // A joint is affected when it, or either of its bodies, is queued or about to be rebuilt.
        // A Bullet constraint refers directly to its bodies, so it must not be in the world while
        // one of them is taken out or freed.
        bool touched = j->queued || (j->a && (j->a->queued || j->a->shape_dirty)) || (j->b && (j->b->queued || j->b->shape_dirty));
        if (j->constraint && touched) {
            remove_joint_from_bullet(*j);
            queue(j.get());
        }
    }
    // These loops use an index because reconciling can append to a queue and move its storage.
    // Bodies come first since a body entering or leaving queues its colliders. Rebuilding waits
    // until both queues are done, so a body with ten changed colliders gets one new compound, not
    // ten.
    for (std::size_t i = 0; i < body_queue.size(); ++i) reconcile_body(*body_queue[i]);
    for (std::size_t i = 0; i < collider_queue.size(); ++i) reconcile_collider(*collider_queue[i]);
    for (auto& b : bodies)
        if (b->component && b->component->is_active_and_enabled() && (b->shape_dirty || !b->in_world)) rebuild_body(*b);
    // Joints whose bodies just came back were taken out above (their bodies were queued).
    for (auto& j : joints)
        if (!j->constraint && j->component && j->component->is_active_and_enabled()) queue(j.get());
    // Joints come last because they need their bodies back in the world. One whose body is
    // switched off gets no constraint and is tried again in the next flush that has work to do.
    for (std::size_t i = 0; i < joint_queue.size(); ++i) reconcile_joint(*joint_queue[i]);

    // Records whose component is gone are freed now; nothing in Bullet points at them any more.
    std::vector<std::uint32_t> gone;
    // The queues hold raw pointers to records, so the flags are reset and the queues emptied
    // before any record is freed.
    for (auto* c : collider_queue) c->queued = false;
    for (auto* b : body_queue) b->queued = false;
    for (auto* j : joint_queue) j->queued = false;
    collider_queue.clear();
    body_queue.clear();
    joint_queue.clear();
    colliders.erase(std::remove_if(colliders.begin(), colliders.end(),
                                   [&](const std::unique_ptr<ColliderRecord>& c) {
                                       // A collider record is freed only when its component is
                                       // gone and it no longer has a place in a body or in the
                                       // world. Its id is kept so that remembered pairs naming it
                                       // can be dropped.
                                       if (c->component || c->place != Place::None) return false;
                                       gone.push_back(c->id);
                                       return true;
                                   }),
                    colliders.end());
    joints.erase(std::remove_if(joints.begin(), joints.end(),
                                [](const std::unique_ptr<JointRecord>& j) { return !j->component && !j->constraint; }),
                 joints.end());
    bodies.erase(std::remove_if(bodies.begin(), bodies.end(),
                                [&](const std::unique_ptr<BodyRecord>& b) {
                                    if (b->component || b->in_world) return false;
                                    // writeback_order holds raw pointers to body records, so
                                    // freeing one forces step to build the list again before using
                                    // it.
                                    order_dirty = true;
                                    return true;
                                }),
                 bodies.end());
    if (!gone.empty()) purge_pairs(gone);
    retired.clear();
    // Cleared at the end because the reconcile calls set it again through queue and mark_dirty.
    pending = false;
    --lock;
}

// Compares what the component wants with whether the body is in the world. Entering only marks the
// body dirty, and rebuild_body adds it later in the same flush, once its colliders are settled.
// Leaving takes effect at once. A body that stays is rebuilt.
void World::reconcile_body(BodyRecord& b) {
    bool want = b.component && b.component->is_active_and_enabled();
    if (want && !b.in_world) {
        mark_dirty(b);
        b.depth = depth_of(b.component->object());
        order_dirty = true;
        // Colliders below may now belong to this body instead of being static or another body's.
        for (auto* c : b.component->object().get_components_in_children<Collider>(true))
            if (c->record_) queue(c->record_);
    } else if (!want && b.in_world) {
        remove_body_from_bullet(b, true);
        order_dirty = true;
        for (auto* c : b.children) queue(c);
        for (auto* c : b.attached) queue(c);
        for (auto* c : b.wheels) queue(c);
    } else if (want) {
        mark_dirty(b);
    }
}

void World::add_body_to_bullet(BodyRecord& b) {
    // PairFilter reads this through the user pointer as soon as the body reaches the broadphase,
    // so it must be filled in before the body is added.
    b.filter = body_filter(b);
    dynamics->addRigidBody(b.body.get());
    b.in_world = true;
    // A sleeping body is skipped by the solver and would hang in place after a rebuild that
    // removed its support. Kinematic bodies are already kept from sleeping.
    if (!b.kinematic) b.body->activate(true);
}

void World::remove_body_from_bullet(BodyRecord& b, bool leaving) {
    if (!b.in_world) return;
    dynamics->removeRigidBody(b.body.get());
    b.in_world = false;
    // A body rebuilt in place keeps its pairs; one that leaves forgets them without exits.
    if (!leaving) return;
    std::vector<std::uint32_t> ids;
    for (auto* c : b.children) ids.push_back(c->id);
    purge_pairs(ids);
}

FilterInfo World::body_filter(const BodyRecord& b) const {
    FilterInfo f;
    for (const auto* c : b.children) {
        f.layers |= layer_bit(c->layer);
        f.collides |= matrix[c->layer & 31];
    }
    f.motion = b.kinematic ? Motion::Kinematic : Motion::Dynamic;
    f.detect = b.component ? b.component->detect_collisions : true;
    // Lets pair_allowed reject pairs whose two sides belong to this same body.
    f.body = b.id;
    return f;
}

// Carries position and rotation only: a Bullet transform is rigid, so the object's scale is not
// part of it.
btTransform World::object_transform(const SceneObject& o) const {
    Quat q = glm::normalize(o.rotation());
    return btTransform(bt(q), bt(o.position()));
}

// Rebuilds the compound and the mass properties from the body's children, and (re)adds it.
void World::rebuild_body(BodyRecord& b) {
    // The component must exist, which flush checks before calling. Bullet's body object is reused
    // and its velocity is left alone, so a moving body keeps moving through a rebuild.
    Rigidbody& rb = *b.component;
    if (!std::isfinite(rb.mass) || !(rb.mass > 0)) {
        log_refused(rb, "a mass that is not a positive finite number");
        // A body built for the first time has no earlier mass to go back to and gets 1.
        rb.mass = b.applied_valid ? b.applied.mass : 1.0f;
    }
    if (!is_finite(rb.center_of_mass_)) {
        log_refused(rb, "a non-finite centre of mass");
        rb.center_of_mass_ = b.applied.com;
    }
    // Child poses are refreshed before compute_mass, and b.com is read only after it.
    for (auto* c : b.children) c->local = local_in_body(*c, b);
    compute_mass(b);

    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
    // Bullet puts a body's origin at its centre of mass, so children are shifted by the inverse of
    // it. With the centre at (0, 1, 0), a child at (0, 1.5, 0) sits at (0, 0.5, 0) in the
    // compound. Body poses are therefore the object's pose times com, and write_back undoes that.
    btTransform com_inv = b.com.inverse();
    for (std::size_t i = 0; i < b.children.size(); ++i) {
        compound->addChildShape(com_inv * b.children[i]->local, b.children[i]->shape.get());
        // Must match the order in the compound, since record_of uses Bullet's child index to look
        // up the children list.
        b.children[i]->child_index = static_cast<int>(i);
    }
    if (b.in_world) remove_body_from_bullet(b, false);
    btRigidBody& body = *b.body;
    // The body is given the new compound before the move below frees the old one.
    body.setCollisionShape(compound.get());
    b.compound = std::move(compound);

    b.kinematic = rb.is_kinematic;
    // setMassProps marks a zero mass as static, so the flags are settled after it.
    body.setMassProps(b.kinematic ? 0 : rb.mass, b.kinematic ? btVector3(0, 0, 0) : b.inertia);
    // The material flag makes Bullet call contact_added for this body's contacts. The static and
    // kinematic flags are cleared first so that a body can change kind in either direction.
    int flags = (body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    // The state is forced because setActivationState refuses to leave DISABLE_DEACTIVATION, and a
    // body switched from kinematic to dynamic could then never sleep.
    body.forceActivationState(b.kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    body.setDamping(0, 0);  // drag is ours, applied before each step
    body.setSleepingThresholds(0.1f, 0.1f);
    if (rb.use_gravity) {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(bt(gravity));
    } else {
        // Zero gravity alone would not last: adding a dynamic body to the world gives it the
        // world's gravity unless this flag is set.
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
    body.setLinearFactor(btVector3(rb.freeze_position_x ? 0 : 1, rb.freeze_position_y ? 0 : 1, rb.freeze_position_z ? 0 : 1));
    body.setAngularFactor(btVector3(rb.freeze_rotation_x ? 0 : 1, rb.freeze_rotation_y ? 0 : 1, rb.freeze_rotation_z ? 0 : 1));
    if (rb.continuous_collision) {
        btVector3 lo, hi;
        b.compound->getAabb(btTransform::getIdentity(), lo, hi);
        btVector3 size = b.children.empty() ? btVector3(0, 0, 0) : hi - lo;
        // A quarter of the smallest side: a compound of 1 by 2 by 0.4 gives 0.1. The floor of 0.01
        // keeps thin or empty compounds from getting a zero threshold, which would turn the sweep
        // off.
        float extent = std::max(0.01f, 0.25f * std::min({size.x(), size.y(), size.z()}));
        body.setCcdMotionThreshold(extent);
        body.setCcdSweptSphereRadius(extent);
    } else {
        body.setCcdMotionThreshold(0);
    }
    body.updateInertiaTensor();

    btTransform t = object_transform(rb.object()) * b.com;
    // Both transforms get the same pose, so a kinematic body gains no velocity from the difference
    // between them.
    body.setWorldTransform(t);
    body.setInterpolationWorldTransform(t);
    // Noted so that the next sync_body does not take the pose applied here for a new move by the
    // game.
    b.version = rb.object().transform_version();
    if (state_is_valid(body)) b.last_transform = t;

    // A copy of what Bullet now has. sync_body finds changes by comparing against it and falls
    // back on it when a new value is refused.
    BodyApplied& a = b.applied;
    a.mass = rb.mass;
    a.drag = rb.drag;
    a.angular_drag = rb.angular_drag;
    a.use_gravity = rb.use_gravity;
    a.is_kinematic = rb.is_kinematic;
    a.detect = rb.detect_collisions;
    a.ccd = rb.continuous_collision;
    a.automatic_com = rb.automatic_center_of_mass;
    a.freeze = {rb.freeze_position_x, rb.freeze_position_y, rb.freeze_position_z,
                rb.freeze_rotation_x, rb.freeze_rotation_y, rb.freeze_rotation_z};
    a.com = rb.center_of_mass_;
    b.applied_valid = true;
    b.shape_dirty = false;

    add_body_to_bullet(b);
    for (auto* c : b.children) c->version = c->component ? c->component->object().transform_version() : 0;
    // Attached triggers carry the body's motion and detect flag in their filter: re-add them.
    for (auto* c : b.attached) add_own_to_bullet(*c);
}

// Per-step synchronisation

void World::sync_body(BodyRecord& b, int& iterations) {
    // Brings one body up to date with its component. Bad values are replaced first, before they
    // can reach Bullet or the comparisons below. Changes that affect the compound, the body's
    // kind, its filter or its centre of mass are marked for the rebuild in step's second flush,
    // and the rest are applied in place.
    Rigidbody& rb = *b.component;
    btRigidBody& body = *b.body;
    BodyApplied& a = b.applied;

    if (!std::isfinite(rb.mass) || !(rb.mass > 0)) {
        log_refused(rb, "a mass that is not a positive finite number");
        rb.mass = a.mass;
    }
    if (!std::isfinite(rb.drag) || rb.drag < 0) {
        log_refused(rb, "a drag that is not a finite number >= 0");
        rb.drag = a.drag;
    }
    if (!std::isfinite(rb.angular_drag) || rb.angular_drag < 0) {
        log_refused(rb, "an angular drag that is not a finite number >= 0");
        rb.angular_drag = a.angular_drag;
    }
    if (!is_finite(rb.center_of_mass_)) {
        log_refused(rb, "a non-finite centre of mass");
        rb.center_of_mass_ = a.com;
    }
    a.drag = rb.drag;
    a.angular_drag = rb.angular_drag;
    // Bullet has one iteration count for the whole solver, so the highest request wins: bodies
    // asking for 6 and 20 give 20.
    iterations = std::max(iterations, std::clamp(rb.solver_iterations, 1, 255));

    std::array<bool, 6> freeze = {rb.freeze_position_x, rb.freeze_position_y, rb.freeze_position_z,
                                  rb.freeze_rotation_x, rb.freeze_rotation_y, rb.freeze_rotation_z};
    // The centre of mass is compared only when it is set by hand; with the automatic one the
    // component's field has no say.
    if (rb.is_kinematic != a.is_kinematic || rb.detect_collisions != a.detect || rb.continuous_collision != a.ccd ||
        rb.automatic_center_of_mass != a.automatic_com || (!rb.automatic_center_of_mass && rb.center_of_mass_ != a.com)) {
        mark_dirty(b);
    } else {
        // A kinematic body has zero mass in Bullet whatever the component says, so there is
        // nothing to change.
        if (rb.mass != a.mass && !b.kinematic) {
            // For an unchanged shape inertia grows in proportion to mass, so going from 2 to 3
            // multiplies it by 1.5 and no recomputation from the colliders is needed.
            b.inertia *= rb.mass / a.mass;
            body.setMassProps(rb.mass, b.inertia);
            // setMassProps changes only the local inertia; this carries it over to the world-space
            // tensor.
            body.updateInertiaTensor();
            a.mass = rb.mass;
        }
        if (rb.use_gravity != a.use_gravity) {
            if (rb.use_gravity) {
                body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
                body.setGravity(bt(gravity));
            } else {
                body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
                body.setGravity(btVector3(0, 0, 0));
            }
            // A sleeping body would not react to the new gravity until something else woke it.
            body.activate(true);
            a.use_gravity = rb.use_gravity;
        }
        if (freeze != a.freeze) {
            body.setLinearFactor(btVector3(freeze[0] ? 0 : 1, freeze[1] ? 0 : 1, freeze[2] ? 0 : 1));
            body.setAngularFactor(btVector3(freeze[3] ? 0 : 1, freeze[4] ? 0 : 1, freeze[5] ? 0 : 1));
            // A frozen axis also stops at once, as it would in a constraint solver.
            btVector3 v = body.getLinearVelocity() * body.getLinearFactor();
            // The product is taken per axis, so free axes keep their speed: (3, 4, 0) with y
            // frozen becomes (3, 0, 0).
            btVector3 w = body.getAngularVelocity() * body.getAngularFactor();
            body.setLinearVelocity(v);
            body.setAngularVelocity(w);
            a.freeze = freeze;
        }
    }
    // A version that differs from the stored one means something other than write_back has moved
    // the object, since write_back stores the new version after its own change. The smooth flag is
    // cleared below and covers a single move.
    if (rb.object().transform_version() != b.version) teleport(b, b.smooth_move);
    b.smooth_move = false;
}

// Moves the body to where its object now is. If that pose is not finite, the object is put back to
// the body's pose instead, so the bad numbers reach neither Bullet nor the scene's next step.
void World::teleport(BodyRecord& b, bool smooth) {
    SceneObject& o = b.component->object();
    btRigidBody& body = *b.body;
    btTransform t = object_transform(o);
    if (!finite(t.getOrigin()) || !finite(t.getRotation().getAxis()) || !std::isfinite(t.getRotation().w())) {
        log_refused(*b.component, "a non-finite position or rotation of its object");
        write_back(b);
        return;
    }
    t = t * b.com;
    body.setWorldTransform(t);
    // For a smooth kinematic move the interpolation transform is left at the old pose, and Bullet
    // derives a velocity from the difference: 0.1 units in a step of 0.02 s gives 5 units per
    // second, which contacts then feel. A plain jump sets both and gives no such speed.
    if (!(b.kinematic && smooth)) body.setInterpolationWorldTransform(t);
    if (!b.kinematic) body.activate(true);
    if (b.in_world) dynamics->updateSingleAabb(&body);
    b.version = o.transform_version();
    update_attached(b);
}

// Takes the centre of mass offset off again to get the object's own pose. The version must be read
// after the write, or sync_body would see physics' own change as a teleport.
void World::write_back(BodyRecord& b) {
    SceneObject& o = b.component->object();
    btTransform t = b.body->getWorldTransform() * b.com.inverse();
    o.set_position_and_rotation(gl(t.getOrigin()), glm::normalize(gl(t.getRotation())));
    b.version = o.transform_version();
}

// Attached colliders are separate collision objects that Bullet does not move along with the body.
// Their poses are relative to the scene object, so the centre of mass offset is removed first.
void World::update_attached(BodyRecord& b) {
    if (b.attached.empty()) return;
    btTransform obj = b.body->getWorldTransform() * b.com.inverse();
    for (auto* c : b.attached) {
        c->own->setWorldTransform(obj * c->local);
        if (c->own->getBroadphaseHandle()) dynamics->updateSingleAabb(c->own.get());
    }
}

// Dividing by 1 + drag * dt slows a body without ever reversing it. With dt 0.02, drag 2 keeps
// about 96 percent of the speed and drag 100 keeps a third, where subtracting drag * dt would have
// turned the body around.
void World::apply_drag(BodyRecord& b, float dt) {
    btRigidBody& body = *b.body;
    const Rigidbody& rb = *b.component;
    if (rb.drag > 0) body.setLinearVelocity(body.getLinearVelocity() * (1.0f / (1.0f + rb.drag * dt)));
    if (rb.angular_drag > 0) body.setAngularVelocity(body.getAngularVelocity() * (1.0f / (1.0f + rb.angular_drag * dt)));
}

// Checks position, rotation and both velocities, since a bad value in one soon spreads to the
// others. A velocity whose square overflows becomes infinite and fails the comparison as well.
bool World::state_is_valid(const btRigidBody& rb) const {
    const btTransform& t = rb.getWorldTransform();
    const btVector3& p = t.getOrigin();
    if (!finite(p) || std::fabs(p.x()) > kMaxCoordinate || std::fabs(p.y()) > kMaxCoordinate ||
        std::fabs(p.z()) > kMaxCoordinate)
        return false;
    const btMatrix3x3& m = t.getBasis();
    for (int i = 0; i < 3; ++i)
        if (!finite(m[i])) return false;
    const btVector3& v = rb.getLinearVelocity();
    const btVector3& w = rb.getAngularVelocity();
    if (!finite(v) || !finite(w)) return false;
    return v.length2() < kMaxSpeed * kMaxSpeed && w.length2() < kMaxSpeed * kMaxSpeed;
}

// Returns the body to the state saved before the simulation. Forces and the interpolation copies
// are reset too, since a bad value left in them could carry over into the next step.
void World::restore(BodyRecord& b) {
    btRigidBody& body = *b.body;
    body.setWorldTransform(b.last_transform);
    body.setInterpolationWorldTransform(b.last_transform);
    body.setLinearVelocity(b.last_velocity);
    body.setAngularVelocity(b.last_angular);
    body.setInterpolationLinearVelocity(b.last_velocity);
    body.setInterpolationAngularVelocity(b.last_angular);
    body.clearForces();
    // Contact points cached with the bad numbers must not feed the next step.
    if (body.getBroadphaseHandle())
        broadphase->getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(), dispatcher.get());
    dynamics->updateSingleAabb(&body);
}

// The step

void World::step(float dt) {
    // Queued changes are applied first so that the comparisons below see bodies, colliders and
    // joints already in the world. What they find is applied by the second flush, before Bullet
    // runs.
    flush();

    int iterations = 0;
    for (auto& b : bodies)
        if (b->in_world && b->component) sync_body(*b, iterations);
    for (auto& c : colliders)
        if (c->in_world && c->component && !static_unchanged(*c)) sync_collider(*c);
    for (auto& j : joints) {
        if (!j->component || !j->constraint) continue;
        JointApplied now = applied_of(*j->component);
        // A joint is not adjusted in place: any difference queues it, and reconcile_joint builds
        // its constraint anew.
        if (!(now == j->applied)) queue(j.get());
    }
    flush();
    // Stays 0 when no body was synced, and the solver then keeps its earlier count.
    if (iterations > 0) dynamics->getSolverInfo().m_numIterations = iterations;

    if (order_dirty) {
        writeback_order.clear();
        for (auto& b : bodies)
            if (b->in_world) writeback_order.push_back(b.get());
        // Moving a parent object also moves its children, so a child body must be written after
        // its parent or its pose would be disturbed. The stable sort keeps record order within a
        // depth, which makes the order repeatable.
        std::stable_sort(writeback_order.begin(), writeback_order.end(),
                         [](const BodyRecord* x, const BodyRecord* y) { return x->depth < y->depth; });
        order_dirty = false;
    }

    for (auto* b : writeback_order) {
        if (!b->component) continue;
        if (!b->kinematic && b->body->isActive()) apply_drag(*b, dt);
        if (!b->wheels.empty()) step_wheels(*b, dt);
        // Only a finite state is worth going back to: a body that is already bad keeps the
        // last good one it had.
        if (state_is_valid(*b->body)) {
            // Saved after drag and wheels have acted, so this is the state the simulation starts
            // from and the one restore goes back to.
            b->last_transform = b->body->getWorldTransform();
            b->last_velocity = b->body->getLinearVelocity();
            b->last_angular = b->body->getAngularVelocity();
        }
    }

    // Held through simulation, write-back and events, because an event handler that destroys a
    // body would otherwise free a record still in writeback_order. Such changes are queued and
    // applied by the flush at the end.
    ++lock;
    // With zero substeps Bullet takes one step of exactly dt and neither saves up leftover time
    // nor interpolates, so the poses read below are the simulated ones.
    dynamics->stepSimulation(dt, 0, dt);
    ++steps;

    for (auto* b : writeback_order) {
        // Kinematic bodies follow their objects, so nothing is written back for them.
        if (!b->component || b->kinematic) continue;
        if (!state_is_valid(*b->body)) {
            // Once per body: a body that keeps blowing up would otherwise fill the log.
            if (!b->recovery_logged)
                log_error("Rigidbody on {}: its state went non-finite or out of range in a step; restored its last finite "
                          "state (said once for this body)",
                          b->component->object().path());
            b->recovery_logged = true;
            restore(*b);
            write_back(*b);
        } else if (b->body->isActive()) {
            write_back(*b);
        }
    }
    // Writing a parent moved its children's objects; those moves were ours, not the game's.
    for (auto* b : writeback_order) {
        if (!b->component) continue;
        for (auto* c : b->children) c->version = c->component ? c->component->object().transform_version() : 0;
        for (auto* c : b->wheels) c->version = c->component ? c->component->object().transform_version() : 0;
        if (!b->kinematic && b->body->isActive()) update_attached(*b);
        for (auto* c : b->attached) c->version = c->component ? c->component->object().transform_version() : 0;
    }
    // Queries between steps see where the bodies are now.
    dynamics->updateAabbs();

    gather_touches();
    deliver_events();
    --lock;
    flush();
}

// Joints

void World::remove_joint_from_bullet(JointRecord& j) {
    // The constraint must leave the world before it is destroyed. Clearing a and b ensures that
    // the joint keeps no pointers to body records that may be freed.
    if (!j.constraint) return;
    dynamics->removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.a = j.b = nullptr;
}

void World::reconcile_joint(JointRecord& j) {
    // Starts from nothing each time, so an early return below leaves the joint without a
    // constraint, and flush can try it again.
    remove_joint_from_bullet(j);
    Joint* h = j.component;
    if (!h || !h->is_active_and_enabled()) return;
    SceneObject& o = h->object();
    auto* hinge = dynamic_cast<HingeJoint*>(h);
    auto* ball = dynamic_cast<CharacterJoint*>(h);
    const char* kind = hinge ? "HingeJoint" : "CharacterJoint";
    auto* rba = o.get_component<Rigidbody>();
    // The joint's own body has to be in the world already; a record alone is not enough.
    BodyRecord* a = rba && rba->record_ && rba->record_->in_world ? rba->record_ : nullptr;
    if (!a) {
        if (!j.error_logged) log_error("{} on {}: needs an enabled Rigidbody on the same object", kind, o.path());
        j.error_logged = true;
        return;
    }
    BodyRecord* b = nullptr;
    // With no connected body the joint holds this one to a fixed point in the world.
    if (Rigidbody* rbb = h->connected_body.get()) {
        b = rbb->record_ && rbb->record_->in_world ? rbb->record_ : nullptr;
        if (!b || b == a) return;  // the connected body is switched off (or is this body): no joint for now
    }
    float lo = hinge ? hinge->min_limit : 0, hi = hinge ? hinge->max_limit : 0;
    bool bad_limits = hinge ? (!std::isfinite(lo) || !std::isfinite(hi))
                            : (!std::isfinite(ball->twist_limit) || !std::isfinite(ball->swing_limit));
    if (!is_finite(h->anchor) || !is_finite(h->axis) || glm::length(h->axis) < 1e-6f || bad_limits) {
        log_refused(*h, "a non-finite or zero anchor, axis or limit");
        h->anchor = j.applied.anchor;
        // If the last applied axis is itself too short to normalise, the x axis is used.
        h->axis = glm::length(j.applied.axis) > 1e-6f ? j.applied.axis : Vec3(1, 0, 0);
        if (hinge) {
            hinge->min_limit = j.applied.min_limit;
            hinge->max_limit = j.applied.max_limit;
        } else {
            ball->twist_limit = j.applied.min_limit;
            ball->swing_limit = j.applied.max_limit;
        }
    }
    // A frame at the pivot in both bodies, with the axis along z for a hinge (its angle starts at
    // 0) and along x for a ball joint (Bullet twists about x).
    btVector3 pivot = bt(o.transform_point(h->anchor));
    btVector3 along = bt(glm::normalize(o.transform_direction(h->axis)));
    btVector3 u, v;
    // Gives two unit vectors at right angles to the axis and to each other, which complete the
    // joint's frame.
    btPlaneSpace1(along, u, v);
    // The constructor takes rows, so the vectors end up as columns: the axis is the third for a
    // hinge and the first for a ball joint. Both orders are cyclic, which keeps the frame
    // right-handed.
    btMatrix3x3 basis = hinge ? btMatrix3x3(u.x(), v.x(), along.x(), u.y(), v.y(), along.y(), u.z(), v.z(), along.z())
                              : btMatrix3x3(along.x(), u.x(), v.x(), along.y(), u.y(), v.y(), along.z(), u.z(), v.z());
    btTransform frame(basis, pivot);
    // Bullet wants each frame relative to the body's centre of mass, which is what its world
    // transform describes.
    btTransform in_a = a->body->getWorldTransform().inverse() * frame;
    btTransform in_b = b ? b->body->getWorldTransform().inverse() * frame : frame;
    if (hinge) {
        auto c = b ? std::make_unique<btHingeConstraint>(*a->body, *b->body, in_a, in_b)
                   : std::make_unique<btHingeConstraint>(*a->body, in_a);
        // Limits entered the wrong way round are put in order: 30 and -45 give a range from -45 to
        // 30 degrees, converted to radians.
        if (hinge->use_limits)
            c->setLimit(glm::radians(std::min(lo, hi)), glm::radians(std::max(lo, hi)));
        else
            c->setLimit(1, -1);  // lower above upper: free
        j.constraint = std::move(c);
    } else {
        auto c = b ? std::make_unique<btConeTwistConstraint>(*a->body, *b->body, in_a, in_b)
                   : std::make_unique<btConeTwistConstraint>(*a->body, in_a);
        float swing = glm::radians(std::clamp(ball->swing_limit, 0.0f, 180.0f));
        float twist = glm::radians(std::clamp(ball->twist_limit, 0.0f, 180.0f));
        // The same swing is used for both directions, which makes the cone round.
        c->setLimit(swing, swing, twist);
        j.constraint = std::move(c);
    }
    // The second argument switches collisions between the linked bodies off, hence the negation.
    dynamics->addConstraint(j.constraint.get(), !h->enable_collision);
    // A sleeping body would not respond to the new constraint, so both ends are woken.
    a->body->activate(true);
    if (b) b->body->activate(true);
    j.a = a;
    j.b = b;
    // Taken from the component after any refused values were replaced, so step does not see those
    // replacements as a change.
    j.applied = applied_of(*h);
}

// Builds the snapshot that step compares to notice edits. A ball joint stores its twist in
// min_limit and its swing in max_limit, and reconcile_joint must read them back the same way when
// it refuses new values.
JointApplied World::applied_of(const Joint& h) {
    JointApplied out{h.connected_body.get() ? &h.connected_body->object() : nullptr, h.anchor, h.axis, false,
                     h.enable_collision, 0, 0};
    if (auto* hinge = dynamic_cast<const HingeJoint*>(&h)) {
        out.use_limits = hinge->use_limits;
        out.min_limit = hinge->min_limit;
        out.max_limit = hinge->max_limit;
    } else if (auto* ball = dynamic_cast<const CharacterJoint*>(&h)) {
        out.use_limits = true;
        out.min_limit = ball->twist_limit;
        out.max_limit = ball->swing_limit;
    }
    return out;
}

}  // namespace platform::physics_detail
