#pragma once
// Reflection of component types: their registered name, execution priority, fields and
// operations. It serves scene files, template copies, bound operation lists, calls by
// name and probes by name.
#include "platform/core/curve.hpp"
#include "platform/core/handle.hpp"
#include "platform/core/math.hpp"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace platform {

class Component;
struct TypeInfo;

// A resource addressed by its path under content/ (a sound clip, a material, a sprite, a
// template). The layer that owns the resource kind registers a loader for T.
template <class T>
class Asset {
public:
    Asset() = default;
    explicit Asset(std::string path) : path_(std::move(path)) {}
    Asset(std::string path, std::shared_ptr<T> value) : path_(std::move(path)), value_(std::move(value)) {}
    const std::string& path() const { return path_; }
    T* get() const { return value_.get(); }
    const std::shared_ptr<T>& shared() const { return value_; }
    T* operator->() const { return value_.get(); }
    explicit operator bool() const { return value_ != nullptr; }
    bool operator==(const Asset& o) const { return path_ == o.path_ && value_ == o.value_; }

private:
    std::string path_;
    std::shared_ptr<T> value_;
};

// A reference to a component, untyped: the life block of the target.
struct ComponentHandle {
    std::shared_ptr<detail::Life> life;
    Component* get() const { return life && life->ptr ? static_cast<Component*>(life->ptr) : nullptr; }
    bool operator==(const ComponentHandle& o) const { return get() == o.get(); }
};

// An asset reference, untyped: its path and the loaded value.
struct AssetHandle {
    std::string path;
    std::shared_ptr<void> value;
    bool operator==(const AssetHandle& o) const { return path == o.path && value == o.value; }
};

struct Value;
using ValueList = std::vector<Value>;

// "Call operation `operation` of component `component` on object `target` with `argument`":
// the scene-configured lists that buttons, triggers and level starts run.
struct BoundCall;
using CallList = std::vector<BoundCall>;

struct Value {
    using Variant = std::variant<std::monostate, bool, int, float, std::string, Vec2, Vec3, Quat, Color, ObjectRef,
                                 ComponentHandle, AssetHandle, Curve, ValueList, CallList>;
    Variant v;

    Value() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    Value(T&& x) : v(std::forward<T>(x)) {}

    bool is_none() const { return std::holds_alternative<std::monostate>(v); }
    template <class T>
    const T* as() const { return std::get_if<T>(&v); }
    bool operator==(const Value& o) const;
};

struct BoundCall {
    ObjectRef target;
    std::string component;  // type name; empty means the first component that has the operation
    std::string operation;
    Value argument;
    bool operator==(const BoundCall&) const = default;
};

enum class FieldKind {
    Bool, Int, Float, String, Vec2, Vec3, Rotation, Color, Enum, Object, Component, Asset, Curve, List, Calls
};

const char* field_kind_name(FieldKind kind);

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    FieldKind element = FieldKind::Int;           // for lists
    std::vector<std::string> enum_names;          // for enums (value i is enum_names[i])
    std::type_index ref_type = typeid(void);      // component type of component references
    std::type_index asset_type = typeid(void);    // resource type of asset references
    float min = -std::numeric_limits<float>::max(); // accepted range of numbers in scene files
    float max = std::numeric_limits<float>::max();
    // For component references: whether a component is of the referenced type.
    std::function<bool(const Component&)> accepts;
    std::function<Value(const Component&)> get;
    std::function<void(Component&, const Value&)> set;
};

// One registered operation. `arg` is the kind of its single argument, or nullopt for none.
struct OperationInfo {
    std::string name;
    std::optional<FieldKind> arg;
    std::function<Value(Component&, const Value&)> call;  // returns what the operation returned, or none
};

struct TypeInfo {
    std::string name;
    int priority = 0;  // lower runs first in every callback pass
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    // Which per-frame callbacks the type overrides; the others cost nothing per frame.
    bool has_frame = false, has_late_frame = false, has_physics_step = false, has_gui = false;
    bool has_animator_ik = false;  // overrides on_animator_ik: an animator's IK pass may change its pose
    // Which trigger and collision callbacks (enter, stay, exit) the type overrides: the physics
    // calls only those that listen. A type of unknown make listens to all.
    std::array<bool, 3> trigger_hooks{true, true, true}, collision_hooks{true, true, true};

    const FieldInfo* field(std::string_view field_name) const;
    // The overload named `op_name` that takes `arg` (none matches only a no-argument one);
    // when there is no exact match, a single overload of that name is returned.
    const OperationInfo* operation(std::string_view op_name, const Value& arg = {}) const;
};

// Every component type that can appear in a scene file. Registration happens once per
// process, from each folder's register function.
class Registry {
public:
    static Registry& instance();
    void add(std::unique_ptr<TypeInfo> info);
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index type) const;
    std::vector<const TypeInfo*> all() const;

    // Loading assets by path: the loader for a resource type returns nullptr and sets `error`
    // when the path cannot be loaded.
    using AssetLoader = std::function<std::shared_ptr<void>(const std::string& path, std::string& error)>;
    void add_asset_loader(std::type_index type, std::string kind_name, AssetLoader loader);
    std::shared_ptr<void> load_asset(std::type_index type, const std::string& path, std::string& error) const;
    std::string asset_kind_name(std::type_index type) const;

private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> by_name_;
    std::map<std::type_index, TypeInfo*> by_type_;
    std::map<std::type_index, std::pair<std::string, AssetLoader>> loaders_;
};

// Names of an enumeration's values, in value order; specialise for each reflected enum
// or pass the names to TypeBuilder::field.
template <class E>
struct EnumNames;

namespace detail {

template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using target = T; };
template <class T> struct IsAsset : std::false_type {};
template <class T> struct IsAsset<Asset<T>> : std::true_type { using target = T; };
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using element = T; };

template <class M>
constexpr FieldKind kind_of() {
    if constexpr (std::is_same_v<M, bool>) return FieldKind::Bool;
    else if constexpr (std::is_same_v<M, int>) return FieldKind::Int;
    else if constexpr (std::is_same_v<M, float>) return FieldKind::Float;
    else if constexpr (std::is_same_v<M, std::string>) return FieldKind::String;
    else if constexpr (std::is_same_v<M, Vec2>) return FieldKind::Vec2;
    else if constexpr (std::is_same_v<M, Vec3>) return FieldKind::Vec3;
    else if constexpr (std::is_same_v<M, Quat>) return FieldKind::Rotation;
    else if constexpr (std::is_same_v<M, Color>) return FieldKind::Color;
    else if constexpr (std::is_enum_v<M>) return FieldKind::Enum;
    else if constexpr (std::is_same_v<M, ObjectRef>) return FieldKind::Object;
    else if constexpr (IsRef<M>::value) return FieldKind::Component;
    else if constexpr (IsAsset<M>::value) return FieldKind::Asset;
    else if constexpr (std::is_same_v<M, Curve>) return FieldKind::Curve;
    else if constexpr (std::is_same_v<M, CallList>) return FieldKind::Calls;
    else if constexpr (IsVector<M>::value) return FieldKind::List;
    else static_assert(sizeof(M) == 0, "field type cannot be reflected");
}

template <class M>
Value to_value(const M& m) {
    if constexpr (std::is_enum_v<M>) return Value(static_cast<int>(m));
    else if constexpr (IsRef<M>::value && !std::is_same_v<M, ObjectRef>) return Value(ComponentHandle{m.life()});
    else if constexpr (IsAsset<M>::value) return Value(AssetHandle{m.path(), std::static_pointer_cast<void>(m.shared())});
    else if constexpr (std::is_same_v<M, CallList>) return Value(m);
    else if constexpr (IsVector<M>::value) {
        ValueList list;
        list.reserve(m.size());
        for (const auto& e : m) list.push_back(to_value(e));
        return Value(std::move(list));
    } else return Value(m);
}

template <class M>
void from_value(M& m, const Value& v) {
    if constexpr (std::is_enum_v<M>) {
        if (auto p = v.as<int>()) m = static_cast<M>(*p);
    } else if constexpr (IsRef<M>::value && !std::is_same_v<M, ObjectRef>) {
        using T = typename IsRef<M>::target;
        if (auto p = v.as<ComponentHandle>()) m = Ref<T>(dynamic_cast<T*>(p->get()));
        else m = M();
    } else if constexpr (IsAsset<M>::value) {
        using T = typename IsAsset<M>::target;
        if (auto p = v.as<AssetHandle>()) m = M(p->path, std::static_pointer_cast<T>(p->value));
        else m = M();
    } else if constexpr (std::is_same_v<M, CallList>) {
        if (auto p = v.as<CallList>()) m = *p;
    } else if constexpr (IsVector<M>::value) {
        if (auto p = v.as<ValueList>()) {
            m.clear();
            m.resize(p->size());
            for (std::size_t i = 0; i < p->size(); ++i) from_value(m[i], (*p)[i]);
        }
    } else if constexpr (std::is_same_v<M, float>) {
        if (auto p = v.as<float>()) m = *p;
        else if (auto q = v.as<int>()) m = static_cast<float>(*q);
    } else {
        if (auto p = v.as<M>()) m = *p;
    }
}

template <class A>
constexpr std::optional<FieldKind> arg_kind() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, SceneObject*>) return FieldKind::Object;
    else return kind_of<D>();
}

template <class A>
std::decay_t<A> arg_from(const Value& v) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, SceneObject*>) {
        auto p = v.as<ObjectRef>();
        return p ? p->get() : nullptr;
    } else {
        D d{};
        from_value(d, v);
        return d;
    }
}

template <class R>
Value result_value(R&& r) {
    using D = std::decay_t<R>;
    if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, int> || std::is_same_v<D, float> ||
                  std::is_same_v<D, std::string>)
        return Value(D(r));
    else return Value();
}

}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    // Registers a field by its game name. Numbers may be given an accepted range.
    template <class M>
    TypeBuilder& field(std::string name, M T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.kind = detail::kind_of<M>();
        if constexpr (std::is_enum_v<M>) f.enum_names = EnumNames<M>::names();
        if constexpr (detail::IsRef<M>::value && !std::is_same_v<M, ObjectRef>)
            set_ref_type<typename detail::IsRef<M>::target>(f);
        if constexpr (detail::IsAsset<M>::value) f.asset_type = typeid(typename detail::IsAsset<M>::target);
        if constexpr (detail::IsVector<M>::value && !std::is_same_v<M, CallList>) {
            using E = typename detail::IsVector<M>::element;
            f.element = detail::kind_of<E>();
            if constexpr (std::is_enum_v<E>) f.enum_names = EnumNames<E>::names();
            if constexpr (detail::IsRef<E>::value && !std::is_same_v<E, ObjectRef>)
                set_ref_type<typename detail::IsRef<E>::target>(f);
            if constexpr (detail::IsAsset<E>::value) f.asset_type = typeid(typename detail::IsAsset<E>::target);
        }
        f.get = [member](const Component& c) { return detail::to_value(static_cast<const T&>(c).*member); };
        f.set = [member](Component& c, const Value& v) { detail::from_value(static_cast<T&>(c).*member, v); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // Limits the numbers that scene files may give the last registered field.
    TypeBuilder& range(float min, float max) {
        info_.fields.back().min = min;
        info_.fields.back().max = max;
        return *this;
    }

    // Registers an operation callable by name: no argument or one bool, int, float, string
    // or scene object argument; a returned bool, int, float or string is passed back.
    template <class R, class... A>
    TypeBuilder& op(std::string name, R (T::*method)(A...)) {
        static_assert(sizeof...(A) <= 1, "operations take at most one argument");
        OperationInfo o;
        o.name = std::move(name);
        if constexpr (sizeof...(A) == 1) {
            o.arg = (detail::arg_kind<A>(), ...);
            o.call = [method](Component& c, const Value& v) -> Value {
                if constexpr (std::is_void_v<R>) {
                    (static_cast<T&>(c).*method)(detail::arg_from<A>(v)...);
                    return {};
                } else return detail::result_value((static_cast<T&>(c).*method)(detail::arg_from<A>(v)...));
            };
        } else {
            o.call = [method](Component& c, const Value&) -> Value {
                if constexpr (std::is_void_v<R>) {
                    (static_cast<T&>(c).*method)();
                    return {};
                } else return detail::result_value((static_cast<T&>(c).*method)());
            };
        }
        info_.operations.push_back(std::move(o));
        return *this;
    }

private:
    template <class C>
    static void set_ref_type(FieldInfo& f) {
        f.ref_type = typeid(C);
        f.accepts = [](const Component& c) { return dynamic_cast<const C*>(&c) != nullptr; };
    }
    TypeInfo& info_;
};

// Registers component type T under `name`. T provides `static void reflect(TypeBuilder<T>&)`
// (optional) and must be default-constructible.
template <class T>
const TypeInfo& register_type(std::string name, int priority = 0);

}  // namespace platform
