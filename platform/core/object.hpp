#pragma once
// Scene objects: name, tag, layer, active flag, parent and ordered children, a transform and
// components. An object is active in the hierarchy when it and all its parents are active.
#include "platform/core/handle.hpp"
#include "platform/core/math.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Component;
class Engine;
class Scene;
struct TypeInfo;
struct Value;

enum class Space { Self, World };

// The tag of an object nobody tagged.
inline constexpr std::string_view kUntagged = "Untagged";

class SceneObject {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // Identity
    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string tag);
    bool compare_tag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }                 // 0..31
    void set_layer(int layer);
    Ref<SceneObject> ref() const;                        // a weak handle to this object
    Engine& engine() const { return *engine_; }
    Scene* scene() const { return scene_; }              // the scene (or persistent set) holding it
    bool is_removed() const { return removed_; }         // removal requested, takes effect at frame end

    // Activation
    bool active_self() const { return active_self_; }
    bool active_in_hierarchy() const { return active_in_hierarchy_; }
    void set_active(bool active);

    // Hierarchy
    SceneObject* parent() const { return parent_; }
    // Re-parents under `parent` (nullptr: a root of its scene). With keep_world the world pose
    // stays as it was; otherwise the local pose is kept.
    void set_parent(SceneObject* parent, bool keep_world = true);
    const std::vector<SceneObject*>& children() const { return children_; }
    std::size_t child_count() const { return children_.size(); }
    SceneObject* child(std::size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
    int sibling_index() const;
    void set_sibling_index(int index);
    SceneObject* root();                                 // the topmost parent (itself when a root)
    bool is_child_of(const SceneObject* ancestor) const; // true also when this == ancestor
    // Descendant by relative path "a/b/c", inactive ones included; nullptr when missing.
    SceneObject* find_child(std::string_view path) const;
    std::string path() const;                            // "Root/Child/Leaf"

    // Transform, local
    const Vec3& local_position() const { return local_position_; }
    const Quat& local_rotation() const { return local_rotation_; }
    const Vec3& local_scale() const { return local_scale_; }
    void set_local_position(const Vec3& p);
    void set_local_rotation(const Quat& q);
    void set_local_scale(const Vec3& s);
    Vec3 local_euler_angles() const;
    void set_local_euler_angles(const Vec3& degrees);

    // Transform, world
    Vec3 position() const;
    Quat rotation() const;
    Vec3 euler_angles() const;
    Vec3 lossy_scale() const;
    void set_position(const Vec3& p);
    void set_rotation(const Quat& q);
    void set_euler_angles(const Vec3& degrees);
    void set_position_and_rotation(const Vec3& p, const Quat& q);
    const Mat4& local_to_world() const;
    Mat4 world_to_local() const;

    Vec3 forward() const;
    Vec3 right() const;
    Vec3 up() const;
    void set_forward(const Vec3& f);

    Vec3 transform_point(const Vec3& p) const;             // local point to world
    Vec3 inverse_transform_point(const Vec3& p) const;     // world point to local
    Vec3 transform_direction(const Vec3& d) const;         // rotation only
    Vec3 inverse_transform_direction(const Vec3& d) const;
    Vec3 transform_vector(const Vec3& v) const;            // rotation and scale
    Vec3 inverse_transform_vector(const Vec3& v) const;

    void look_at(const Vec3& target, const Vec3& world_up = kUp);
    void rotate(const Vec3& euler_degrees, Space space = Space::Self);
    void rotate(const Vec3& axis, float degrees, Space space = Space::Self);
    void rotate_around(const Vec3& point, const Vec3& axis, float degrees);
    void translate(const Vec3& delta, Space space = Space::Self);

    // Grows on every transform change of this object or a parent; lets caches notice moves.
    // Each object keeps the count of its own last change, drawn from one counter that only
    // grows, so the largest along the parent chain is new after any move above or at it.
    std::uint64_t transform_version() const {
        if (checked_at_ == transform_counter_) return world_version_;  // nothing moved since
        std::uint64_t v = local_version_;
        for (const SceneObject* o = parent_; o; o = o->parent_) v = o->local_version_ > v ? o->local_version_ : v;
        return v;
    }
    // Grows on every transform change of this object or anything below it, and when a child
    // leaves it: while a root's stays put, nothing in its whole tree has moved.
    std::uint64_t tree_version() const { return tree_version_; }
    // Bumped whenever a component is added to or removed from this object.
    std::uint64_t components_version() const { return components_version_; }

    // Components
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T> T* get_component() const;
    template <class T> std::vector<T*> get_components() const;
    Component* get_component(std::string_view type_name) const;
    // Searches this object, then its parents.
    template <class T> T* get_component_in_parent() const;
    // Searches this object, then its descendants depth-first; inactive ones only if asked.
    template <class T> T* get_component_in_children(bool include_inactive = false) const;
    template <class T> std::vector<T*> get_components_in_children(bool include_inactive = false) const;
    template <class T> T& add_component();
    Component& add_component(const TypeInfo& type);

    // Calls the operation `op` on every component of this object that has it.
    // Returns whether any component had it.
    bool send_message(std::string_view op, const Value& arg);
    bool send_message(std::string_view op);

private:
    friend class Engine;
    friend class SceneLoader;
    friend class Scene;
    friend class Component;
    template <class> friend class Ref;
    void mark_transform_dirty();
    // The transform version, after bringing the world matrix and rotation up to it.
    std::uint64_t update_world() const {
        if (checked_at_ == transform_counter_) return world_version_;
        return rebuild_world();
    }
    std::uint64_t rebuild_world() const;
    Component& attach(std::unique_ptr<Component> component);

    Engine* engine_;
    Scene* scene_ = nullptr;
    std::size_t owner_index_ = 0;  // position in the owning scene's list
    std::string name_;
    std::string tag_{kUntagged};
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = false;  // set when the object enters a scene
    bool removed_ = false;
    // Side by side, next to the layer: a version walks up the parents reading both, and the
    // visibility pass reads a renderer's layer and version every frame.
    std::uint64_t local_version_ = 0;  // the counter at this object's last own change
    SceneObject* parent_ = nullptr;
    std::uint64_t tree_version_ = 0;
    // The version the cached world matrix and rotation were built at, and the counter when that
    // was last found current: while the counter stays there, nothing anywhere has moved. No
    // version or count is ever all ones, so a fresh object builds them when first asked.
    mutable std::uint64_t world_version_ = ~std::uint64_t{0};
    mutable std::uint64_t checked_at_ = ~std::uint64_t{0};
    // Counts every transform change of every object; a change takes the next count.
    static inline std::uint64_t transform_counter_ = 0;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<detail::Life> life_;

    Vec3 local_position_{0, 0, 0};
    Quat local_rotation_{1, 0, 0, 0};
    Vec3 local_scale_{1, 1, 1};
    // The versions the cached inverse and scale were built at.
    mutable std::uint64_t inverse_version_ = ~std::uint64_t{0};
    mutable std::uint64_t scale_version_ = ~std::uint64_t{0};
    mutable Vec3 lossy_scale_{1, 1, 1};
    mutable Mat4 world_matrix_{1.0f};
    mutable Quat world_rotation_{1, 0, 0, 0};
    mutable Mat4 world_inverse_{1.0f};
    std::uint64_t components_version_ = 0;
};

}  // namespace platform
