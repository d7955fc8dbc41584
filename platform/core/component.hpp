#pragma once
// Components: the behaviour attached to scene objects. The engine calls the virtuals below;
// per-frame callbacks reach only enabled components on objects active in the hierarchy.
#include "platform/core/object.hpp"
#include "platform/core/reflect.hpp"
#include "platform/core/sequence.hpp"

#include <string>
#include <string_view>

namespace platform {

class Collider;
struct Collision;
struct MoverHit;

class Component {
public:
    Component();
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& object() const { return *object_; }
    const TypeInfo& type() const { return *type_; }
    // The type, or nullptr for a component attached without one (tests' own classes).
    const TypeInfo* type_or_null() const { return type_; }
    Engine& engine() const { return object_->engine(); }
    const std::shared_ptr<detail::Life>& life() const { return life_; }

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);
    bool is_active_and_enabled() const { return enabled_ && object_->active_in_hierarchy(); }
    bool is_created() const { return created_; }

    template <class T> T* get_component() const { return object_->get_component<T>(); }

    // Timed sequences. A sequence runs at once up to its first wait; it ends when this
    // component's object is switched off or removed (not when the component is disabled).
    SequenceHandle start_sequence(Sequence sequence);
    SequenceHandle start_sequence(std::string name, Sequence sequence);
    void stop_sequence(std::string_view name);  // every running sequence started under `name`
    void stop_sequence(SequenceHandle handle);
    void stop_all_sequences();
    bool is_sequence_running(std::string_view name) const;

    // Repeated calls of a registered operation by name, in scaled time. They keep firing while
    // the object is switched off, until cancelled or the object is removed.
    void invoke(std::string op, float delay);
    void invoke_repeating(std::string op, float delay, float period);
    void cancel_invoke();
    void cancel_invoke(std::string_view op);
    bool is_invoking() const;
    bool is_invoking(std::string_view op) const;

    // Calls a registered operation of this component by name; false when it has none by that name.
    bool call(std::string_view op, const Value& arg);
    bool call(std::string_view op);

    // Engine callbacks.
    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_start() {}
    virtual void on_frame() {}
    virtual void on_late_frame() {}
    virtual void on_physics_step() {}
    virtual void on_gui() {}
    virtual void on_destroy() {}
    virtual void on_trigger_enter(Collider&) {}
    virtual void on_trigger_stay(Collider&) {}
    virtual void on_trigger_exit(Collider&) {}
    virtual void on_collision_enter(const Collision&) {}
    virtual void on_collision_stay(const Collision&) {}
    virtual void on_collision_exit(const Collision&) {}
    virtual void on_mover_hit(const MoverHit&) {}
    virtual void on_animator_ik(int /*layer*/) {}

private:
    friend class Engine;
    friend class SceneLoader;
    friend class SceneObject;
    SceneObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    std::shared_ptr<detail::Life> life_;
    std::uint64_t order_ = 0;  // load order, ties broken by it after the type priority
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool start_pending_ = false;
    bool removed_ = false;
    bool enable_notified_ = false;  // on_enable delivered and on_disable not yet
    bool object_active_ = false;    // copy of object_->active_in_hierarchy(), read by the frame loop
    detail::SequenceRecord* sequences_ = nullptr;  // the live sequences it owns, linked through their records
};

template <class T>
Ref<T>::Ref(T* target) {
    if (!target) return;
    if constexpr (std::is_same_v<T, SceneObject>) life_ = target->life_;
    else life_ = static_cast<const Component*>(target)->life();
}

template <class T>
T* SceneObject::get_component() const {
    for (const auto& c : components_)
        if (!c->removed_)
            if (auto p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
}

// A component of type T on one object, searched for again only after that object's components
// change: for a component that asks for a sibling every frame, most often one that is not there.
template <class T>
class SiblingLookup {
public:
    T* get(const SceneObject& o) {
        if (version_ != o.components_version()) {
            found_ = o.get_component<T>();
            version_ = o.components_version();
        }
        return found_;
    }

private:
    T* found_ = nullptr;
    std::uint64_t version_ = ~std::uint64_t{0};  // no version an object reaches: not searched yet
};

template <class T>
std::vector<T*> SceneObject::get_components() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (!c->removed_)
            if (auto p = dynamic_cast<T*>(c.get())) out.push_back(p);
    return out;
}

template <class T>
T* SceneObject::get_component_in_parent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (auto p = o->get_component<T>()) return p;
    return nullptr;
}

template <class T>
T* SceneObject::get_component_in_children(bool include_inactive) const {
    if (!include_inactive && !active_in_hierarchy_) return nullptr;
    if (auto p = get_component<T>()) return p;
    for (auto* child : children_) {
        if (!include_inactive && !child->active_self_) continue;
        if (auto p = child->get_component_in_children<T>(include_inactive)) return p;
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::get_components_in_children(bool include_inactive) const {
    std::vector<T*> out;
    if (!include_inactive && !active_in_hierarchy_) return out;
    for (auto* c : get_components<T>()) out.push_back(c);
    for (auto* child : children_) {
        if (!include_inactive && !child->active_self_) continue;
        auto sub = child->get_components_in_children<T>(include_inactive);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

namespace detail {
template <class T>
concept Reflectable = requires(TypeBuilder<T>& b) { T::reflect(b); };
}  // namespace detail

template <class T>
const TypeInfo& register_type(std::string name, int priority) {
    auto info = std::make_unique<TypeInfo>();
    info->name = std::move(name);
    info->priority = priority;
    info->type = typeid(T);
    info->create = [] { return std::unique_ptr<Component>(new T()); };
    info->has_frame = !std::is_same_v<decltype(&T::on_frame), void (Component::*)()>;
    info->has_late_frame = !std::is_same_v<decltype(&T::on_late_frame), void (Component::*)()>;
    info->has_physics_step = !std::is_same_v<decltype(&T::on_physics_step), void (Component::*)()>;
    info->has_gui = !std::is_same_v<decltype(&T::on_gui), void (Component::*)()>;
    info->has_animator_ik = !std::is_same_v<decltype(&T::on_animator_ik), void (Component::*)(int)>;
    using OnTrigger = void (Component::*)(Collider&);
    using OnCollision = void (Component::*)(const Collision&);
    info->trigger_hooks = {!std::is_same_v<decltype(&T::on_trigger_enter), OnTrigger>,
                           !std::is_same_v<decltype(&T::on_trigger_stay), OnTrigger>,
                           !std::is_same_v<decltype(&T::on_trigger_exit), OnTrigger>};
    info->collision_hooks = {!std::is_same_v<decltype(&T::on_collision_enter), OnCollision>,
                             !std::is_same_v<decltype(&T::on_collision_stay), OnCollision>,
                             !std::is_same_v<decltype(&T::on_collision_exit), OnCollision>};
    if constexpr (detail::Reflectable<T>) {
        TypeBuilder<T> builder(*info);
        T::reflect(builder);
    }
    const TypeInfo& ref = *info;
    Registry::instance().add(std::move(info));
    return ref;
}

template <class T>
T& SceneObject::add_component() {
    const TypeInfo* info = Registry::instance().find(typeid(T));
    // Types must be registered so that copies, scene files and calls by name see them.
    if (!info) info = &register_type<T>(typeid(T).name());
    return static_cast<T&>(add_component(*info));
}

}  // namespace platform
