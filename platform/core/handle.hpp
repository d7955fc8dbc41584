#pragma once
// Weak handles to scene objects and components. A handle reads as empty once its target
// has been removed, so pooled and destroyed things never leave dangling pointers.
#include <memory>
#include <type_traits>

namespace platform {

class SceneObject;
class Component;

namespace detail {
// Shared by the target and every handle to it; the target clears `ptr` when it is removed.
struct Life {
    void* ptr = nullptr;
    bool is_object = false;
};
struct FromLife {};
}  // namespace detail

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target);  // defined in object.hpp once SceneObject and Component are complete
    Ref(detail::FromLife, std::shared_ptr<detail::Life> life) : life_(std::move(life)) {}

    // A handle to a base or derived type converts when the target is of type T.
    template <class U>
        requires(!std::is_same_v<U, T>)
    Ref(const Ref<U>& other) : Ref(dynamic_cast_ptr(other.get())) {}

    T* get() const {
        if (!life_ || !life_->ptr) return nullptr;
        return cast(life_->ptr);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }
    void reset() { life_.reset(); }
    const std::shared_ptr<detail::Life>& life() const { return life_; }

private:
    template <class U>
    static T* dynamic_cast_ptr(U* p) {
        if constexpr (std::is_base_of_v<T, U>) return p;
        else return p ? dynamic_cast<T*>(p) : nullptr;
    }
    static T* cast(void* p) {
        if constexpr (std::is_same_v<T, SceneObject>) return static_cast<SceneObject*>(p);
        else return static_cast<T*>(static_cast<Component*>(p));
    }
    std::shared_ptr<detail::Life> life_;
};

using ObjectRef = Ref<SceneObject>;

}  // namespace platform
