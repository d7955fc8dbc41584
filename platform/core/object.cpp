/*
 * Implements the scene tree: parenting, transforms, component attachment and a scene's ownership
 * of its objects. Transform setters store a local pose and stamp the object with the next count of
 * a counter shared by all objects. World matrix, rotation, inverse and scale are caches, rebuilt
 * when a getter finds the version they were built at out of date. World setters first convert into
 * the parent's frame. Changes of tag, activation and components are passed on to the engine. Const
 * getters write the caches without a lock, so use from several threads needs outside
 * synchronisation.
 */
#include "platform/core/object.hpp"

#include "platform/core/component.hpp"
#include "platform/core/engine.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace platform {

SceneObject::SceneObject(Engine& engine, std::string name)
    : engine_(&engine), name_(std::move(name)), life_(std::make_shared<detail::Life>()) {
    life_->ptr = this;
    life_->is_object = true;
}

SceneObject::~SceneObject() {
    // Reported as a change back to untagged while the members still exist. The engine is called
    // here, so it must outlive its objects.
    engine_->tag_changed(*this, tag_, kUntagged);
    // Handles to this object and its components are emptied before the member destructors free the
    // components, so a component's destructor finds its siblings' handles already null.
    life_->ptr = nullptr;
    for (auto& c : components_) c->life_->ptr = nullptr;
}

void SceneObject::set_tag(std::string tag) {
    if (tag == tag_) return;
    // tag_ holds the new value by the time the engine is called, so the old one is passed beside
    // it.
    std::string old = std::exchange(tag_, std::move(tag));
    engine_->tag_changed(*this, old, tag_);
}

Ref<SceneObject> SceneObject::ref() const { return Ref<SceneObject>(detail::FromLife{}, life_); }

void SceneObject::set_layer(int layer) {
    assert(layer >= 0 && layer < 32);
    // Where asserts are compiled out, a bad layer is clamped: 40 becomes 31 and -1 becomes 0.
    layer_ = std::clamp(layer, 0, 31);
}

void SceneObject::set_active(bool active) {
    if (active_self_ == active) return;
    active_self_ = active;
    engine_->object_activation_changed(*this);
}

int SceneObject::sibling_index() const {
    // With neither parent nor scene the search runs over the object's own children, does not find
    // it there, and the result is 0.
    const auto& list = parent_ ? parent_->children_ : (scene_ ? scene_->roots_ : children_);
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void SceneObject::set_sibling_index(int index) {
    // Needs a parent or a scene, since one of them holds the list being reordered.
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // The index counts places with this object already taken out: in A B C, moving A to 1 gives B
    // A C, and 99 puts it last.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
}

void SceneObject::set_parent(SceneObject* parent, bool keep_world) {
    if (parent == parent_) return;
    if (parent && parent->is_child_of(this)) return;  // would make a cycle
    // The world pose is read before any relinking, because these getters go through parent_.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossy_scale();
    bool was_active = active_in_hierarchy_;

    SceneObject* old_parent = parent_;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    } else if (scene_) {
        scene_->remove_root(this);
    }
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(this);
        if (scene_ && parent->scene_ && parent->scene_ != scene_) engine_->dont_destroy_on_load(*this);
    } else if (scene_) {
        scene_->add_root(this);
    }
    if (keep_world) {
        Quat parent_rot = parent ? parent->rotation() : Quat(1, 0, 0, 0);
        local_rotation_ = glm::normalize(glm::inverse(parent_rot) * wr);
        Vec3 ps = parent ? parent->lossy_scale() : Vec3(1);
        // Divides per axis: world scale 6 under a parent scale of 2 becomes local 3. A parent axis
        // of 0 cannot be divided by, so the world value is kept there.
        local_scale_ = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
        local_position_ = parent ? Vec3(parent->world_to_local() * Vec4(wp, 1)) : wp;
    }
    mark_transform_dirty();
    // The old parents are no longer on this object's chain, so marking it dirty did not reach
    // them. They get the same count, which lets tree_version show that a child left.
    for (SceneObject* o = old_parent; o; o = o->parent_) o->tree_version_ = local_version_;
    // A new parent can change the effective state while active_self_ stays the same, and only a
    // real change is reported.
    bool now_active = active_self_ && (!parent || parent->active_in_hierarchy_);
    if (scene_ && now_active != was_active) engine_->object_activation_changed(*this);
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

bool SceneObject::is_child_of(const SceneObject* ancestor) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == ancestor) return true;
    return false;
}

// Takes one name per turn, so "a/b" looks for "a" and then "b" below it. An empty path returns
// this object. Among children sharing a name only the first is followed, with no going back to try
// the next.
SceneObject* SceneObject::find_child(std::string_view path) const {
    const SceneObject* at = this;
    while (!path.empty() && at) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const SceneObject* next = nullptr;
        for (auto* c : at->children_)
            if (c->name_ == part) {
                next = c;
                break;
            }
        at = next;
    }
    return const_cast<SceneObject*>(at);
}

std::string SceneObject::path() const {
    std::string p = name_;
    for (const SceneObject* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
    return p;
}

// Transform

// The object's own change only: what hangs below sees it through its parent chain, and what
// it hangs from is told that something in its tree moved.
void SceneObject::mark_transform_dirty() {
    // One increment makes every object's checked_at_ stale at once. Each then compares versions
    // when next asked, and those not below the change keep their matrices.
    local_version_ = ++transform_counter_;
    for (SceneObject* o = this; o; o = o->parent_) o->tree_version_ = local_version_;
}

// The parents are brought up to date first, so the chain is walked once and each parent on it
// is known current until the next move anywhere: its other children stop there.
std::uint64_t SceneObject::rebuild_world() const {
    const std::uint64_t parent_version = parent_ ? parent_->update_world() : 0;
    // With the parent chain at 7 and this object at 5 the version is 7, so a matrix built at 5 is
    // rebuilt. If an unrelated object then moves at 9, the version is still 7 and only checked_at_
    // advances.
    const std::uint64_t version = std::max(parent_version, local_version_);
    if (version != world_version_) {
        // Translation, rotation and scale written straight into the matrix they multiply out to.
        const glm::mat3 turn = glm::mat3_cast(local_rotation_);
        Mat4 local(Vec4(turn[0] * local_scale_.x, 0), Vec4(turn[1] * local_scale_.y, 0),
                   Vec4(turn[2] * local_scale_.z, 0), Vec4(local_position_, 1));
        if (parent_) {
            // Both matrices place things without projecting: their bottom rows are 0 0 0 1.
            const Mat4& p = parent_->world_matrix_;
            for (int c = 0; c < 3; ++c) world_matrix_[c] = p[0] * local[c].x + p[1] * local[c].y + p[2] * local[c].z;
            // The position column has w 1, which brings in the parent's own position p[3]; the
            // axis columns have w 0 and leave it out.
            world_matrix_[3] = p[0] * local[3].x + p[1] * local[3].y + p[2] * local[3].z + p[3];
            // Kept apart from the matrix, which also carries scale, and normalised so rounding
            // does not build up down a deep chain.
            world_rotation_ = glm::normalize(parent_->world_rotation_ * local_rotation_);
        } else {
            world_matrix_ = local;
            world_rotation_ = local_rotation_;
        }
        world_version_ = version;
    }
    checked_at_ = transform_counter_;
    return version;
}

void SceneObject::set_local_position(const Vec3& p) {
    local_position_ = p;
    mark_transform_dirty();
}
void SceneObject::set_local_rotation(const Quat& q) {
    // rebuild_world passes this to mat3_cast, which expects a unit quaternion.
    local_rotation_ = glm::normalize(q);
    mark_transform_dirty();
}
void SceneObject::set_local_scale(const Vec3& s) {
    local_scale_ = s;
    mark_transform_dirty();
}
Vec3 SceneObject::local_euler_angles() const { return euler_from_quat(local_rotation_); }
void SceneObject::set_local_euler_angles(const Vec3& d) { set_local_rotation(quat_from_euler(d)); }

const Mat4& SceneObject::local_to_world() const {
    update_world();
    return world_matrix_;
}
Mat4 SceneObject::world_to_local() const {
    // Kept until the next move: a car's driver and its wheels ask for it many times a frame.
    const std::uint64_t version = update_world();
    if (version != inverse_version_) {
        // An inverse exists only if no scale from here up to the root is zero.
        world_inverse_ = glm::inverse(world_matrix_);
        inverse_version_ = version;
    }
    return world_inverse_;
}

Vec3 SceneObject::position() const { return Vec3(local_to_world()[3]); }
Quat SceneObject::rotation() const {
    update_world();
    return world_rotation_;
}
Vec3 SceneObject::euler_angles() const { return euler_from_quat(rotation()); }
Vec3 SceneObject::lossy_scale() const {
    // Kept until the next move: the physics reads it for every collider every step.
    const std::uint64_t version = transform_version();
    if (version == scale_version_) return lossy_scale_;
    Vec3 s = local_scale_;
    // A per-axis product that leaves rotations out: local 2 under parents of 3 and 0.5 gives 3.
    for (const SceneObject* o = parent_; o; o = o->parent_) s *= o->local_scale_;
    lossy_scale_ = s;
    scale_version_ = version;
    return s;
}

void SceneObject::set_position(const Vec3& p) {
    // Under an unrotated parent at x 10 with scale 2, world x 16 is stored as local 3.
    local_position_ = parent_ ? Vec3(parent_->world_to_local() * Vec4(p, 1)) : p;
    mark_transform_dirty();
}
void SceneObject::set_rotation(const Quat& q) {
    Quat parent_rot = parent_ ? parent_->rotation() : Quat(1, 0, 0, 0);
    // World is parent times local, so the parent's inverse goes on the left: yaw 120 under a
    // parent at yaw 90 is stored as 30.
    local_rotation_ = glm::normalize(glm::inverse(parent_rot) * glm::normalize(q));
    mark_transform_dirty();
}
void SceneObject::set_euler_angles(const Vec3& d) { set_rotation(quat_from_euler(d)); }
// Both halves are read against the parent alone, so the subtree is marked moved once, not twice.
void SceneObject::set_position_and_rotation(const Vec3& p, const Quat& q) {
    local_position_ = parent_ ? Vec3(parent_->world_to_local() * Vec4(p, 1)) : p;
    Quat parent_rot = parent_ ? parent_->rotation() : Quat(1, 0, 0, 0);
    local_rotation_ = glm::normalize(glm::inverse(parent_rot) * glm::normalize(q));
    mark_transform_dirty();
}

Vec3 SceneObject::forward() const { return rotation() * kForward; }
Vec3 SceneObject::right() const { return rotation() * kRight; }
Vec3 SceneObject::up() const { return rotation() * kUp; }
void SceneObject::set_forward(const Vec3& f) { set_rotation(quat_look_rotation(f, kUp)); }

Vec3 SceneObject::transform_point(const Vec3& p) const { return Vec3(local_to_world() * Vec4(p, 1)); }
Vec3 SceneObject::inverse_transform_point(const Vec3& p) const { return Vec3(world_to_local() * Vec4(p, 1)); }
Vec3 SceneObject::transform_direction(const Vec3& d) const { return rotation() * d; }
Vec3 SceneObject::inverse_transform_direction(const Vec3& d) const { return glm::inverse(rotation()) * d; }
Vec3 SceneObject::transform_vector(const Vec3& v) const { return Vec3(local_to_world() * Vec4(v, 0)); }
Vec3 SceneObject::inverse_transform_vector(const Vec3& v) const { return Vec3(world_to_local() * Vec4(v, 0)); }

void SceneObject::look_at(const Vec3& target, const Vec3& world_up) {
    Vec3 d = target - position();
    // A target at the object's own position gives no direction. The rotation is left alone, where
    // quat_look_rotation would have returned identity.
    if (glm::length(d) < 1e-9f) return;
    set_rotation(quat_look_rotation(d, world_up));
}

void SceneObject::rotate(const Vec3& euler, Space space) {
    Quat q = quat_from_euler(euler);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    if (space == Space::Self) set_local_rotation(local_rotation_ * q);
    else set_rotation(q * rotation());
}

void SceneObject::rotate(const Vec3& axis, float degrees, Space space) {
    Quat q = quat_angle_axis(degrees, axis);
    if (space == Space::Self) set_local_rotation(local_rotation_ * q);
    else set_rotation(q * rotation());
}

void SceneObject::rotate_around(const Vec3& point, const Vec3& axis, float degrees) {
    Quat q = quat_angle_axis(degrees, axis);
    // Moving leaves the rotation unchanged, so the next line still reads the old one. An object at
    // (0,0,1) turned 90 degrees about up around the origin lands at (1,0,0).
    set_position(point + q * (position() - point));
    set_rotation(q * rotation());
}

void SceneObject::translate(const Vec3& delta, Space space) {
    // The delta is rotated but not scaled, so its length is in world units whatever the object's
    // scale.
    if (space == Space::Self) set_position(position() + transform_direction(delta));
    else set_position(position() + delta);
}

// Components

Component* SceneObject::get_component(std::string_view type_name) const {
    for (const auto& c : components_)
        if (!c->removed_ && c->type_ && c->type_->name == type_name) return c.get();
    return nullptr;
}

Component& SceneObject::add_component(const TypeInfo& type) {
    auto c = type.create();
    c->type_ = &type;
    return attach(std::move(c));
}

Component& SceneObject::attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    ++components_version_;
    // Told last, when the component is in the list and knows its object, so the engine can reach
    // each from the other.
    engine_->component_added(c);
    return c;
}

bool SceneObject::send_message(std::string_view op, const Value& arg) {
    bool any = false;
    // Index loop: an operation may add components to this object.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        // The size is read again each turn, so a component added by an operation gets the message
        // too. The pointer is copied out because growth can move the list's storage.
        Component* c = components_[i].get();
        if (c->removed_) continue;
        if (c->call(op, arg)) any = true;
    }
    return any;
}

bool SceneObject::send_message(std::string_view op) { return send_message(op, Value{}); }

// Scene

void Scene::own(std::unique_ptr<SceneObject> object) {
    object->scene_ = this;
    // Remembering the slot lets disown find the object without a search.
    object->owner_index_ = owned_.size();
    owned_.push_back(std::move(object));
}

std::unique_ptr<SceneObject> Scene::disown(SceneObject* object) {
    std::size_t i = object->owner_index_;
    // An index can be in range here yet belong to an object of another scene, so the slot must
    // hold this very object; otherwise nothing changes.
    if (i >= owned_.size() || owned_[i].get() != object) return nullptr;
    std::unique_ptr<SceneObject> p = std::move(owned_[i]);
    // The last object fills the gap, so removal takes constant time and owned_ has no lasting
    // order: taking B from A B C D leaves A D C, with D's index now 1.
    if (i + 1 != owned_.size()) {
        owned_[i] = std::move(owned_.back());
        owned_[i]->owner_index_ = i;
    }
    owned_.pop_back();
    p->scene_ = nullptr;
    return p;
}

void Scene::add_root(SceneObject* object, int index) {
    // A negative index, or one at or past the end, appends.
    if (index < 0 || index >= static_cast<int>(roots_.size())) roots_.push_back(object);
    else roots_.insert(roots_.begin() + index, object);
}

void Scene::remove_root(SceneObject* object) {
    roots_.erase(std::remove(roots_.begin(), roots_.end(), object), roots_.end());
}

}  // namespace platform
