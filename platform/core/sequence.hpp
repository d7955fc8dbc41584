#pragma once
// Timed sequences: C++20 coroutines owned by a component.
//
//   Sequence Blink::flash() {
//       light_on();
//       co_await wait(0.5f);   // scaled time
//       light_off();
//   }
//   start_sequence("flash", flash());
//
// Waits resume after the frame callbacks and before the after-frame callbacks, in a later
// frame than the one that started the wait; `co_await other()` runs another sequence to its
// end first.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace platform {

namespace detail {
struct SequenceRecord;
SequenceRecord* current_sequence();

// Coroutine frames in size classes of 64 bytes, kept for reuse: frames of one coroutine
// function all have the same size, so a short sequence started every frame takes its frame
// from the pool once warmed up.
class FramePool {
public:
    FramePool() = default;
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A block of at least `size` bytes, reused when one of its class is free.
    void* allocate(std::size_t size);
    // Keeps `block` (from allocate or allocate_unpooled with the same `size`) for reuse.
    void release(void* block, std::size_t size) noexcept;
    // Blocks this pool has taken from the heap since it was made.
    std::uint64_t fresh_blocks() const { return fresh_blocks_; }

    // A heap block rounded up to its class, so that any pool may keep it later.
    static void* allocate_unpooled(std::size_t size);

private:
    static constexpr std::size_t kGranule = 64;
    static constexpr std::size_t kClasses = 32;  // pooled up to 2 KiB; larger frames use the heap
    static std::size_t class_of(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }
    struct FreeBlock {
        FreeBlock* next;
    };
    FreeBlock* free_[kClasses] = {};
    std::uint64_t fresh_blocks_ = 0;
};

// Frames for sequences: from the engine's pool on the engine's thread, else from the heap.
void* allocate_frame(std::size_t size);
void release_frame(void* block, std::size_t size) noexcept;
}  // namespace detail

class [[nodiscard]] Sequence {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    struct promise_type {
        std::coroutine_handle<> continuation;
        Sequence get_return_object() { return Sequence(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        static void* operator new(std::size_t size) { return detail::allocate_frame(size); }
        static void operator delete(void* block, std::size_t size) noexcept { detail::release_frame(block, size); }
    };

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Sequence() { reset(); }

    Handle release() { return std::exchange(handle_, {}); }
    bool valid() const { return static_cast<bool>(handle_); }

    // Awaiting a sequence from another runs it at once and resumes the caller when it ends.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        handle_.promise().continuation = caller;
        return handle_;
    }
    void await_resume() const noexcept {}

private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Names one started sequence; it stays unique after the sequence ends.
struct SequenceHandle {
    std::uint64_t id = 0;  // record slot in the low 24 bits, a start serial above; 0: none
    explicit operator bool() const { return id != 0; }
};

enum class WaitKind { None, Seconds, Realtime, NextFrame, EndOfFrame, PhysicsStep, Until };

struct WaitAwaiter {
    WaitKind kind;
    double amount = 0;
    std::function<bool()> until;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

// Scaled seconds (stops while the time scale is 0).
inline WaitAwaiter wait(double seconds) { return {WaitKind::Seconds, seconds, {}}; }
// Real seconds, whatever the time scale.
inline WaitAwaiter wait_realtime(double seconds) { return {WaitKind::Realtime, seconds, {}}; }
// The next frame's resume point.
inline WaitAwaiter next_frame() { return {WaitKind::NextFrame, 0, {}}; }
// The end of this frame, after rendering.
inline WaitAwaiter end_of_frame() { return {WaitKind::EndOfFrame, 0, {}}; }
// Right after the next physics step and its contact events.
inline WaitAwaiter next_physics_step() { return {WaitKind::PhysicsStep, 0, {}}; }
// The first resume point at which `condition` holds.
inline WaitAwaiter wait_until(std::function<bool()> condition) { return {WaitKind::Until, 0, std::move(condition)}; }

}  // namespace platform
