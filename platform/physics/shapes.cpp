/*
 * Turns collider components into Bullet shapes, keeps each collider in its right place in the
 * world, and derives a body's mass frame from its shapes. Reconciling decides whether a collider
 * is a child of a body's shape, a collision object of its own, a wheel or absent, then reads its
 * parameters, rebuilds the shape if they differ and moves the record between the body's lists. The
 * per-step sync handles cheap changes itself and queues the collider or marks its body dirty for
 * the rest. Records hold the last accepted values, which serve both to detect changes and to
 * replace refused input.
 */
#include "platform/core/log.hpp"
#include "platform/physics/world.hpp"

#include <algorithm>
#include <cmath>

namespace platform::physics_detail {

namespace {

// Removes the pointer wherever it occurs and keeps the order of the rest. The vector does not own
// what it points to, so nothing is destroyed.
template <class T>
void erase_value(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

Vec3 abs3(const Vec3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

float at_least(float v) { return std::max(v, kMinColliderSize); }

// Bullet keeps a margin inside boxes; it must stay well below the smallest half extent.
void set_box_margin(btBoxShape& box, const btVector3& half) {
    float smallest = std::min({half.x(), half.y(), half.z()});
    box.setMargin(std::min(0.04f, 0.25f * smallest));
}

// The half extents must already be clamped above zero, since the margin is derived from the
// smallest of them.
std::unique_ptr<btBoxShape> make_box(const Vec3& half) {
    btVector3 h = bt(half);
    auto box = std::make_unique<btBoxShape>(h);
    set_box_margin(*box, h);  // setMargin keeps the outer extents
    return box;
}

// Corrects the component's field in place, so a bad value is reported when it is set and not again
// at each later read. Only a non-finite value returns false; a value that is too small, negative
// ones included, is clamped and counts as accepted.
bool check_size(Collider& c, float& value, float last, const char* name) {
    if (!std::isfinite(value)) {
        log_error("{} on {}: refused a non-finite {}", c.type().name, c.object().path(), name);
        value = last;
        return false;
    }
    if (value < kMinColliderSize) {
        log_error("{} on {}: {} {} is below the smallest collider size {}; clamped", c.type().name, c.object().path(), name,
                  value, kMinColliderSize);
        value = kMinColliderSize;
    }
    return true;
}

}  // namespace

// Reads the shape parameters from the component, refusing non-finite values (the field gets its
// last accepted value back) and clamping sizes below the smallest collider size.
bool World::read_params(ColliderRecord& c, ShapeParams& p, bool& refused) {
    Collider& comp = *c.component;
    // Until a first shape has been built these hold nothing accepted, which is why the size
    // fallbacks below look at has_shape.
    const ShapeParams& last = c.params;
    refused = false;
    if (!is_finite(comp.center)) {
        log_refused(comp, "a non-finite center");
        comp.center = last.center;
        refused = true;
    }
    p.center = comp.center;
    // The scale's sign is dropped, so a mirrored object gets the same sizes as an unmirrored one.
    p.scale = abs3(comp.object().lossy_scale());
    // A non-finite scale quietly keeps the previous one. It comes from the object and not from a
    // collider field, so nothing is written back and refused stays unset.
    if (!is_finite(p.scale)) p.scale = last.scale;
    // Wheels and movers are never triggers, whatever the component's flag says.
    p.trigger = comp.is_trigger && c.type != ShapeType::Wheel && c.type != ShapeType::Mover;
    switch (c.type) {
        case ShapeType::Box: {
            auto& box = static_cast<BoxCollider&>(comp);
            if (!is_finite(box.size)) {
                log_refused(comp, "a non-finite size");
                box.size = c.has_shape ? last.size : Vec3(1);
                refused = true;
            }
            // Sizes are compared without sign: (-2, 1, 1) is accepted and stays in the field, and
            // build_shape takes the absolute value later. Once any side is too small, the whole
            // size is rewritten as positive.
            Vec3 s = abs3(box.size);
            if (s.x < kMinColliderSize || s.y < kMinColliderSize || s.z < kMinColliderSize) {
                log_error("BoxCollider on {}: size below the smallest collider size {}; clamped", comp.object().path(),
                          kMinColliderSize);
                box.size = glm::max(s, Vec3(kMinColliderSize));
            }
            p.size = box.size;
            break;
        }
        case ShapeType::Sphere: {
            auto& s = static_cast<SphereCollider&>(comp);
            refused |= !check_size(comp, s.radius, c.has_shape ? last.radius : 0.5f, "radius");
            p.radius = s.radius;
            break;
        }
        case ShapeType::Capsule: {
            auto& s = static_cast<CapsuleCollider&>(comp);
            // The |= does not short-circuit, so radius and height are both checked and corrected
            // even if the first is refused.
            refused |= !check_size(comp, s.radius, c.has_shape ? last.radius : 0.5f, "radius");
            refused |= !check_size(comp, s.height, c.has_shape ? last.height : 2.0f, "height");
            p.radius = s.radius;
            p.height = s.height;
            p.direction = static_cast<int>(s.direction);
            break;
        }
        case ShapeType::Mover: {
            auto& m = static_cast<CharacterMover&>(comp);
            refused |= !check_size(comp, m.radius, c.has_shape ? last.radius : 0.5f, "radius");
            refused |= !check_size(comp, m.height, c.has_shape ? last.height : 2.0f, "height");
            p.radius = m.radius;
            p.height = m.height;
            break;
        }
        // Mesh data is not compared element by element; a change is noticed only through a
        // different revision.
        case ShapeType::Mesh: p.revision = static_cast<MeshCollider&>(comp).revision_; break;
        case ShapeType::Wheel: break;
    }
    // The parameters in p are complete even when this returns false, because each refused field
    // was replaced first. Callers may therefore use p without looking at the result.
    return !refused;
}

// Builds from c.params, which the caller must have stored beforehand. On failure the record is
// left without a shape, and the caller has to clear has_shape and take the collider out of the
// world.
bool World::build_shape(ColliderRecord& c) {
    Collider& comp = *c.component;
    const ShapeParams& p = c.params;
    // Bullet objects may still point at the old shape until they are given the new one or removed,
    // so it is parked and not destroyed. Moving a vector keeps its buffer, so an old mesh shape's
    // pointers into the vertex and index arrays stay valid.
    retired.push_back({std::move(c.shape), std::move(c.parts), std::move(c.mesh_arrays), std::move(c.mesh_vertices),
                       std::move(c.mesh_indices)});
    c.parts.clear();
    c.mesh_vertices.clear();
    c.mesh_indices.clear();
    std::unique_ptr<btCollisionShape> shape;
    switch (c.type) {
        case ShapeType::Box: {
            // Clamped again after scaling, because a small scale can shrink an accepted size below
            // the limit. Size 2 at scale 0.5 gives a half extent of 0.5 and, on all axes, a volume
            // of 1.
            Vec3 half = glm::max(abs3(p.size) * p.scale * 0.5f, Vec3(0.5f * kMinColliderSize));
            shape = make_box(half);
            c.volume = 8 * half.x * half.y * half.z;
            break;
        }
        case ShapeType::Sphere: {
            // A Bullet sphere cannot be stretched, so the largest axis scale counts: radius 0.5 at
            // scale (1, 2, 1) becomes 1.
            float r = at_least(p.radius * std::max({p.scale.x, p.scale.y, p.scale.z}));
            shape = std::make_unique<btSphereShape>(r);
            c.volume = 4.18879f * r * r * r;
            break;
        }
        case ShapeType::Capsule:
        case ShapeType::Mover: {
            // Movers stand along y; other capsules use their direction as the axis index. Height
            // scales along that axis and radius by the larger of the other two.
            int axis = c.type == ShapeType::Mover ? 1 : p.direction;
            float along = p.scale[axis];
            float across = std::max(p.scale[(axis + 1) % 3], p.scale[(axis + 2) % 3]);
            float r = at_least(p.radius * across);
            float h = at_least(p.height * along);
            // The component's height includes both caps, while Bullet wants only the part between
            // them: height 2 and radius 0.5 leave 1. A height below twice the radius gives 0,
            // which is a sphere.
            float cylinder = std::max(0.0f, h - 2 * r);
            if (axis == 0) shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
            else if (axis == 2) shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
            else shape = std::make_unique<btCapsuleShape>(r, cylinder);
            // A cylinder plus two half spheres; for radius 0.5 and a cylinder of 1 that is about
            // 0.785 + 0.524 = 1.309.
            c.volume = 3.14159265f * r * r * cylinder + 4.18879f * r * r * r;
            break;
        }
        case ShapeType::Mesh: {
            auto& m = static_cast<MeshCollider&>(comp);
            const std::string where = comp.object().path();
            if (m.triangles.size() % 3 != 0) {
                log_error("MeshCollider on {}: {} triangle indices is not a multiple of 3", where, m.triangles.size());
                return false;
            }
            // Bullet reads the vertex array through these indices without checking them, so a bad
            // index has to be caught before the shape is built.
            for (int i : m.triangles)
                if (i < 0 || i >= static_cast<int>(m.vertices.size())) {
                    log_error("MeshCollider on {}: triangle index {} outside the {} vertices", where, i, m.vertices.size());
                    return false;
                }
            if (m.box_centers.size() != m.box_sizes.size()) {
                log_error("MeshCollider on {}: {} box centres but {} box sizes", where, m.box_centers.size(), m.box_sizes.size());
                return false;
            }
            for (const auto& v : m.vertices)
                if (!is_finite(v)) {
                    log_error("MeshCollider on {}: a vertex is not finite", where);
                    return false;
                }
            for (std::size_t i = 0; i < m.box_centers.size(); ++i)
                if (!is_finite(m.box_centers[i]) || !is_finite(m.box_sizes[i])) {
                    log_error("MeshCollider on {}: box {} is not finite", where, i);
                    return false;
                }
            if (m.triangles.empty() && m.box_centers.empty()) {
                log_error("MeshCollider on {}: has neither triangles nor boxes", where);
                return false;
            }
            std::unique_ptr<btCollisionShape> tri_shape;
            if (!m.triangles.empty()) {
                // The scale is baked into the vertices, so a change of scale means building the
                // mesh again.
                for (const auto& v : m.vertices) {
                    Vec3 s = v * p.scale;
                    c.mesh_vertices.insert(c.mesh_vertices.end(), {s.x, s.y, s.z});
                }
                // Copied because Bullet's vertex array keeps raw pointers. Neither this vector nor
                // mesh_vertices may be resized while the shape that uses them is alive.
                c.mesh_indices = m.triangles;
                c.mesh_arrays = std::make_unique<btTriangleIndexVertexArray>(
                    static_cast<int>(c.mesh_indices.size() / 3), c.mesh_indices.data(), 3 * static_cast<int>(sizeof(int)),
                    static_cast<int>(m.vertices.size()), c.mesh_vertices.data(), 3 * static_cast<int>(sizeof(float)));
                tri_shape = std::make_unique<btBvhTriangleMeshShape>(c.mesh_arrays.get(), true);
            }
            if (m.box_centers.empty()) {
                shape = std::move(tri_shape);
            } else {
                // The compound does not own its children; c.parts keeps them alive. The extra slot
                // is for the triangle shape.
                auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(m.box_centers.size()) + 1);
                for (std::size_t i = 0; i < m.box_centers.size(); ++i) {
                    Vec3 half = glm::max(abs3(m.box_sizes[i]) * p.scale * 0.5f, Vec3(0.5f * kMinColliderSize));
                    auto box = make_box(half);
                    // Each part carries the record as the outer shape does, so a contact with a
                    // part can be led back to its collider.
                    box->setUserPointer(&c);
                    btTransform t(btQuaternion::getIdentity(), bt(m.box_centers[i] * p.scale));
                    compound->addChildShape(t, box.get());
                    c.parts.push_back(std::move(box));
                }
                // Added after the boxes, so a box's child index equals its place in box_centers.
                if (tri_shape) {
                    tri_shape->setUserPointer(&c);
                    compound->addChildShape(btTransform::getIdentity(), tri_shape.get());
                    c.parts.push_back(std::move(tri_shape));
                }
                shape = std::move(compound);
            }
            // Meshes are never placed as children of a body, so they take no share in its mass.
            c.volume = 0;
            break;
        }
        // A wheel has no Bullet shape, so it returns before the shape is used below.
        case ShapeType::Wheel: c.has_shape = true; return true;
    }
    shape->setUserPointer(&c);
    c.shape = std::move(shape);
    c.has_shape = true;
    return true;
}

// The collider's shape centre and rotation in the world (movers stay upright).
btTransform World::collider_world(const ColliderRecord& c) const {
    const Collider& comp = *c.component;
    const SceneObject& o = comp.object();
    // An attached collider follows the simulated body and not the scene object. Bullet's transform
    // is that of the centre of mass frame, so its offset is undone first: with an unrotated offset
    // of (0, 1, 0) and the body at (0, 5, 0), the object sits at (0, 4, 0).
    if (c.place == Place::Own && c.body) {
        btTransform body_object = c.body->body->getWorldTransform() * c.body->com.inverse();
        return body_object * c.local;
    }
    Vec3 p = o.transform_point(comp.center);
    if (c.type == ShapeType::Mover) return btTransform(btQuaternion::getIdentity(), bt(p));
    return btTransform(bt(glm::normalize(o.rotation())), bt(p));
}

// A child collider counts as moved in its body beyond this squared distance (0.1 mm).
constexpr float kChildMoveSquared = 1e-8f;

btTransform World::local_in_body(const ColliderRecord& c, const BodyRecord& b) const {
    const SceneObject& co = c.component->object();
    const SceneObject& bo = b.component->object();
    Quat bq = glm::normalize(bo.rotation());
    Quat inv = glm::inverse(bq);
    // A collider on the body's own object: its offset is its centre turned and scaled, worked
    // out without the body's position, so it does not pick up the rounding of large coordinates.
    if (&co == &bo) return btTransform(btQuaternion::getIdentity(), bt(inv * co.transform_vector(c.component->center)));
    Vec3 p = co.transform_point(c.component->center);
    Quat q = glm::normalize(inv * co.rotation());
    // Only the body's position and rotation are taken out, not its scale, so the offset is in
    // world lengths. An unrotated body at (10, 0, 0) with a collider centre at (12, 0, 0) gives
    // (2, 0, 0).
    return btTransform(bt(q), bt(inv * (p - bo.position())));
}

FilterInfo World::own_filter(const ColliderRecord& c) const {
    FilterInfo f;
    f.layers = layer_bit(c.layer);
    // The mask keeps the index within 32 layers.
    f.collides = matrix[c.layer & 31];
    f.trigger = c.params.trigger;
    // Movers are tested first and get no body id. A collider with neither a mover type nor a body
    // keeps the default motion.
    if (c.type == ShapeType::Mover) {
        f.motion = Motion::Mover;
    } else if (c.body) {
        f.motion = c.body->kinematic ? Motion::Kinematic : Motion::Dynamic;
        f.detect = c.body->component ? c.body->component->detect_collisions : true;
        f.body = c.body->id;
    }
    return f;
}

// Also serves to refresh an object that is already in the world. The caller must have set c.body,
// and c.local if there is a body, since flags, pose and filter are derived from them.
void World::add_own_to_bullet(ColliderRecord& c) {
    if (!c.own) {
        c.own = std::make_unique<btCollisionObject>();
        c.own->setUserIndex(static_cast<int>(ObjectKind::Own));
        c.own->setUserPointer(&c);
    }
    btCollisionObject& o = *c.own;
    // Bullet takes the broadphase group and mask when an object is added, and the old shape may
    // still be in its caches, so the object leaves the world before it is changed.
    if (o.getBroadphaseHandle()) dynamics->removeCollisionObject(&o);
    o.setCollisionShape(c.shape.get());
    bool moving = c.body || c.type == ShapeType::Mover;
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    // Objects that follow a body or a mover are kinematic: they are moved from outside and are not
    // pushed by contacts.
    flags |= moving ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still finds the overlaps of such an object but does not push anything apart.
    if (c.params.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    // Static shapes sleep so that resting bodies on them cost nothing; moving ones stay awake.
    o.forceActivationState(moving ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    o.setFriction(c.friction);
    o.setRestitution(c.bounciness);
    btTransform t = collider_world(c);
    o.setWorldTransform(t);
    // Both poses are set alike, so no difference is left over from an earlier placement.
    o.setInterpolationWorldTransform(t);
    // Set before the object is added, so that pair filtering never sees an outdated filter.
    c.filter = own_filter(c);
    // Static triggers go to a tree of their own, which rays for solid ground skip.
    if (!moving && c.params.trigger)
        dynamics->addCollisionObject(&o, kStaticTriggerGroup | btBroadphaseProxy::StaticFilter,
                                     btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    else
        dynamics->addCollisionObject(&o);
}

void World::remove_own_from_bullet(ColliderRecord& c) {
    if (c.own && c.own->getBroadphaseHandle()) dynamics->removeCollisionObject(c.own.get());
}

// Takes the collider out of whatever holds it but keeps its shape, so placing it again need not
// rebuild. Callers that take a collider out follow up with purge_pairs for its id.
void World::unplace(ColliderRecord& c) {
    switch (c.place) {
        case Place::Child:
            erase_value(c.body->children, &c);
            // The body must be marked while c.body is still set; the link is cleared only after
            // the switch.
            mark_dirty(*c.body);
            break;
        case Place::Own:
            remove_own_from_bullet(c);
            if (c.body) erase_value(c.body->attached, &c);
            break;
        case Place::Wheel: erase_value(c.body->wheels, &c); break;
        case Place::None: break;
    }
    c.place = Place::None;
    c.body = nullptr;
    c.child_index = -1;
    c.in_world = false;
}

// Works out the wanted place and body first and changes anything only afterwards. A null component
// or an inactive one wants no place, so this path also takes colliders out.
void World::reconcile_collider(ColliderRecord& c) {
    Collider* comp = c.component;
    Place want = Place::None;
    BodyRecord* want_body = nullptr;
    if (comp && comp->is_active_and_enabled()) {
        switch (c.type) {
            case ShapeType::Wheel:
                want_body = resolve_body(*comp);
                if (want_body) want = Place::Wheel;
                else if (!c.error_logged) {
                    // Logged once per record, because a collider may be reconciled many times
                    // while the fault lasts.
                    log_error("WheelCollider on {}: no Rigidbody on it or above it", comp->object().path());
                    c.error_logged = true;
                }
                break;
            case ShapeType::Mover: want = Place::Own; break;
            case ShapeType::Mesh:
                want_body = resolve_body(*comp);
                if (want_body && !want_body->component->is_kinematic) {
                    if (!c.error_logged)
                        log_error("MeshCollider on {}: a triangle mesh cannot move with the dynamic body of {}",
                                  comp->object().path(), want_body->component->object().path());
                    c.error_logged = true;
                    // The wanted place stays None, so a mesh under a dynamic body is left out of
                    // the world until it is reconciled under other conditions.
                    want_body = nullptr;
                } else {
                    want = Place::Own;
                }
                break;
            default:
                want_body = resolve_body(*comp);
                // A trigger on a body gets its own collision object, since Bullet's no-response
                // flag applies to a whole object and would otherwise make the solid children pass
                // through things too.
                want = (want_body && !comp->is_trigger) ? Place::Child : Place::Own;
                break;
        }
    }
    ShapeParams p;
    bool refused = false;
    if (want != Place::None) read_params(c, p, refused);
    bool reshape = want != Place::None && (!c.has_shape || !(p == c.params));
    int layer = comp ? comp->object().layer() : c.layer;
    bool same_place = want == c.place && want_body == c.body;

    if (want == Place::None) {
        if (c.place != Place::None) {
            unplace(c);
            purge_pairs({c.id});
        }
        return;
    }
    // Leaving the old place comes before the rebuild, so the old body's lists no longer hold the
    // record when its shape changes.
    if (!same_place && c.place != Place::None) {
        unplace(c);
        purge_pairs({c.id});
    }
    if (reshape) {
        c.params = p;
        if (!build_shape(c)) {
            // With has_shape false the next reconcile builds again, even if the parameters are the
            // same as the failed ones.
            c.has_shape = false;
            if (c.place != Place::None) {
                unplace(c);
                purge_pairs({c.id});
            }
            return;
        }
    }
    // The values now in use; static_unchanged and sync_collider compare the component against
    // them.
    c.layer = layer;
    c.friction = comp->friction;
    c.bounciness = comp->bounciness;
    SceneObject& o = comp->object();
    c.version = o.transform_version();

    if (same_place) {
        // Reshaped or re-layered in place: the pairs it had carry on.
        if (want == Place::Child) mark_dirty(*c.body);
        else if (want == Place::Own) {
            if (c.body) c.local = local_in_body(c, *c.body);
            add_own_to_bullet(c);
        }
        return;
    }
    // Set before the switch, because add_own_to_bullet reads the body for the flags, the filter
    // and the pose.
    c.body = want_body;
    c.place = want;
    c.in_world = true;
    switch (want) {
        case Place::Child:
            want_body->children.push_back(&c);
            mark_dirty(*want_body);
            break;
        case Place::Own:
            if (want_body) {
                want_body->attached.push_back(&c);
                // Has to precede the add, which places the object from this offset.
                c.local = local_in_body(c, *want_body);
            }
            add_own_to_bullet(c);
            break;
        case Place::Wheel:
            want_body->wheels.push_back(&c);
            // The suspension starts out fully extended.
            c.wheel.length = static_cast<WheelCollider*>(comp)->suspension_distance;
            break;
        case Place::None: break;
    }
}

// Whether a static collider (its own object, no body) has neither moved nor changed a field
// since it was built. Most of a city is that, so the check reads the fields as they are, without
// the scale walk and the refusals of read_params; any difference (a NaN too) takes the full path.
bool World::static_unchanged(const ColliderRecord& c) const {
    // Movers and anything tied to a body can need work even when their own fields are the same, so
    // they take the full path.
    if (c.place != Place::Own || c.body || c.type == ShapeType::Mover) return false;
    const Collider& comp = *c.component;
    const SceneObject& o = comp.object();
    const ShapeParams& p = c.params;
    if (o.transform_version() != c.version || o.layer() != c.layer) return false;
    if (comp.friction != c.friction || comp.bounciness != c.bounciness || comp.center != p.center ||
        comp.is_trigger != p.trigger)
        return false;
    switch (c.type) {
        case ShapeType::Box: return static_cast<const BoxCollider&>(comp).size == p.size;
        case ShapeType::Sphere: return static_cast<const SphereCollider&>(comp).radius == p.radius;
        case ShapeType::Capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(comp);
            return capsule.radius == p.radius && capsule.height == p.height && static_cast<int>(capsule.direction) == p.direction;
        }
        case ShapeType::Mesh: return static_cast<const MeshCollider&>(comp).revision_ == p.revision;
        default: return false;
    }
}

// Reads per-step changes of a placed collider: shape fields, layer, material, and moves.
void World::sync_collider(ColliderRecord& c) {
    Collider& comp = *c.component;
    SceneObject& o = comp.object();
    if (c.type != ShapeType::Wheel) {
        ShapeParams p;
        bool refused = false;
        read_params(c, p, refused);
        // The new values are not stored here. The record keeps the old ones until reconciling
        // compares again and rebuilds.
        if (!(p == c.params)) queue(&c);
        if (o.layer() != c.layer) queue(&c);
        // Friction and bounciness need no rebuild. A child has no object of its own, so only its
        // record changes here. NaN differs from everything and so reaches the check, where both
        // fields get their last accepted values back.
        if (comp.friction != c.friction || comp.bounciness != c.bounciness) {
            if (!std::isfinite(comp.friction) || !std::isfinite(comp.bounciness)) {
                log_refused(comp, "a non-finite friction or bounciness");
                comp.friction = c.friction;
                comp.bounciness = c.bounciness;
            } else {
                c.friction = comp.friction;
                c.bounciness = comp.bounciness;
                if (c.own) {
                    c.own->setFriction(c.friction);
                    c.own->setRestitution(c.bounciness);
                }
            }
        }
    }
    const std::uint64_t version = o.transform_version();
    if (version == c.version) return;
    // Stored before the branches below, so one move is handled once even if its pose is then
    // refused.
    c.version = version;
    // The object may have been moved under another body; choosing the place again is left to
    // reconciling.
    if (c.type != ShapeType::Mover && resolve_body(comp) != c.body) {
        queue(&c);
        return;
    }
    switch (c.place) {
        case Place::Own: {
            if (c.body) {
                c.local = local_in_body(c, *c.body);
                update_attached(*c.body);
                break;
            }
            btTransform t = collider_world(c);
            // One sum covers all three coordinates, since a NaN or infinity in any of them makes
            // it non-finite. The object then keeps its last pose.
            if (!std::isfinite(t.getOrigin().x() + t.getOrigin().y() + t.getOrigin().z()) ||
                !std::isfinite(t.getRotation().w())) {
                log_refused(comp, "a non-finite position or rotation of its object");
                break;
            }
            c.own->setWorldTransform(t);
            // Refreshes the object's bounds in the broadphase at once, so it is found at its new
            // place.
            dynamics->updateSingleAabb(c.own.get());
            break;
        }
        case Place::Child: {
            // Recomputed from world transforms, the offset of a collider on a child object that did
            // not move in its body carries float rounding of the body's distance from the origin
            // (about 1e-5 m at 100 m); only a real move rebuilds the body, which takes it out of
            // the broadphase.
            btTransform local = local_in_body(c, *c.body);
            // For unit quaternions the dot product is the cosine of half the angle between them,
            // so the limit is about 0.16 degrees; fabs is there because q and -q are the same
            // rotation. c.local is not updated here, so small moves add up against the same
            // reference.
            if ((local.getOrigin() - c.local.getOrigin()).length2() > kChildMoveSquared ||
                std::fabs(local.getRotation().dot(c.local.getRotation())) < 1 - 1e-6f)
                mark_dirty(*c.body);
            break;
        }
        default: break;
    }
}

// Mass shares follow the volumes of the body's shapes; the inertia tensor is diagonalised so
// the body's frame is the principal frame at the centre of mass. Shapes too large for a float
// volume share the mass equally, and mass properties that still come out non-finite fall back to
// a plain tensor at the shapes' centre, so that a body never gets a NaN frame from its shapes.
void World::compute_mass(BodyRecord& b) {
    Rigidbody& rb = *b.component;
    float mass = rb.mass;
    double volume = 0;
    // The floor gives even a shape without volume a tiny share and keeps the sum above zero
    // whenever there is a child.
    for (auto* c : b.children) volume += std::max(c->volume, 1e-9f);
    const bool by_volume = std::isfinite(volume);
    // The shares add up to 1: volumes 1 and 3 with mass 8 give 2 and 6.
    auto share = [&](const ColliderRecord* c) {
        return by_volume ? static_cast<float>(std::max(c->volume, 1e-9f) / volume) : 1.0f / static_cast<float>(b.children.size());
    };
    btVector3 com(0, 0, 0);
    if (volume > 0)
        for (auto* c : b.children) com += c->local.getOrigin() * share(c);
    if (!is_finite(gl(com))) com.setZero();
    b.computed_com = gl(com);
    // The computed centre is written back only in automatic mode; otherwise the component's own
    // centre is used, while computed_com still records what the shapes gave.
    if (rb.automatic_center_of_mass) rb.center_of_mass_ = b.computed_com;
    else com = bt(rb.center_of_mass_);

    const btVector3 plain = btVector3(1, 1, 1) * (0.1f * mass);
    // A body without shapes still needs a usable inertia, so it gets the plain tensor: mass 10
    // gives 1 on each axis.
    if (b.children.empty()) {
        b.com = btTransform(btQuaternion::getIdentity(), com);
        b.inertia = plain;
        return;
    }
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (auto* c : b.children) {
        float m = mass * share(c);
        btVector3 j;
        c->shape->calculateLocalInertia(m, j);
        const btMatrix3x3& r = c->local.getBasis();
        // Turns the shape's diagonal inertia into the body's axes, as R * diag(j) * R^T.
        btMatrix3x3 local = r.scaled(j) * r.transpose();
        btVector3 d = c->local.getOrigin() - com;
        // The parallel axis term for a shape away from the centre of mass. With d = (0, 2, 0) it
        // is 4 on x and z and 0 on y, so a mass of 3 adds 12 to each of those two.
        btMatrix3x3 shift(d.dot(d) - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(),
                          -d.y() * d.x(), d.dot(d) - d.y() * d.y(), -d.y() * d.z(),
                          -d.z() * d.x(), -d.z() * d.y(), d.dot(d) - d.z() * d.z());
        for (int i = 0; i < 3; ++i) tensor[i] += local[i] + shift[i] * m;
    }
    btMatrix3x3 rot;
    rot.setIdentity();
    // Leaves the principal moments on the tensor's diagonal and their axes in rot, in at most 32
    // steps.
    tensor.diagonalize(rot, 1e-6f, 32);
    // Keeps each moment above zero for a body with mass, because Bullet works with the inverse.
    float floor = 1e-6f * mass;
    b.inertia = btVector3(std::max(tensor[0][0], floor), std::max(tensor[1][1], floor), std::max(tensor[2][2], floor));
    b.com = btTransform(rot, com);
    // A NaN gets through the std::max calls above, as it compares false with the floor and is
    // returned as the first argument, so this check still sees it.
    bool finite_frame = is_finite(gl(b.inertia)) && is_finite(gl(b.com.getRotation()));
    if (!finite_frame) {
        b.inertia = plain;
        b.com = btTransform(btQuaternion::getIdentity(), com);
    }
}

}  // namespace platform::physics_detail
