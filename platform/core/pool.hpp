#pragma once
// Pools of things made at load time and switched on and off during play (AI vehicles,
// pedestrians), held through handles of a slot index and a generation: a handle is 8 bytes,
// costs no heap block and no atomic, and resolves to nullptr once its item went back to the
// pool, also after the item is handed out again.
//
//   Pool<SceneObject> cars;
//   for (auto* car : parked) cars.add(*car);        // at set-up, all free
//   PoolHandle<SceneObject> h = cars.acquire();      // empty when every car is out
//   if (SceneObject* car = cars.resolve(h)) car->set_active(true);
//   cars.release(h);                                  // h and its copies are stale now
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

template <class T>
struct PoolHandle {
    std::uint32_t slot = 0;        // index of the item in its pool
    std::uint32_t generation = 0;  // the slot's generation when handed out; 0: empty handle
    bool empty() const { return generation == 0; }  // never handed out (stale handles are not empty)
    bool operator==(const PoolHandle&) const = default;  // same slot and generation
};

template <class T>
class Pool {
public:
    // Adds `item`, free, as the next slot; the pool refers to it and does not own it.
    void add(T& item) {
        slots_.push_back({&item, 1, false});
        free_.push_back(static_cast<std::uint32_t>(slots_.size() - 1));
    }

    // Hands out the free item released last (or the last added); an empty handle when none is free.
    PoolHandle<T> acquire() {
        if (free_.empty()) return {};
        std::uint32_t i = free_.back();
        free_.pop_back();
        slots_[i].in_use = true;
        return {i, slots_[i].generation};
    }

    // Takes the item back and makes every handle to it stale; false (and nothing done) for an
    // empty or stale handle.
    bool release(PoolHandle<T> handle) {
        Slot* s = live_slot(handle);
        if (!s) return false;
        s->in_use = false;
        // Generation 0 marks empty handles, so a wrapped counter skips it.
        if (++s->generation == 0) s->generation = 1;
        free_.push_back(handle.slot);
        return true;
    }

    // The item while `handle` is current, else nullptr; one index and one compare.
    T* resolve(PoolHandle<T> handle) const {
        const Slot* s = live_slot(handle);
        return s ? s->item : nullptr;
    }

    // The current handle of a slot in use (for walking the pool), else an empty handle.
    PoolHandle<T> handle_at(std::size_t slot) const {
        if (slot >= slots_.size() || !slots_[slot].in_use) return {};
        return {static_cast<std::uint32_t>(slot), slots_[slot].generation};
    }

    std::size_t size() const { return slots_.size(); }                  // items added
    std::size_t in_use() const { return slots_.size() - free_.size(); }  // items handed out now

private:
    struct Slot {
        T* item;
        std::uint32_t generation;  // bumped on every release
        bool in_use;
    };
    const Slot* live_slot(PoolHandle<T> h) const {
        if (h.slot >= slots_.size()) return nullptr;
        const Slot& s = slots_[h.slot];
        return s.in_use && s.generation == h.generation ? &s : nullptr;
    }
    Slot* live_slot(PoolHandle<T> h) { return const_cast<Slot*>(std::as_const(*this).live_slot(h)); }

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;  // slots free now, the next to hand out last
};

}  // namespace platform
