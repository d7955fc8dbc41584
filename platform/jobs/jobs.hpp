#pragma once
// Jobs: data-parallel loops over plain arrays on a fixed set of worker threads (oneTBB).
//
// How it fits together
// - Add the JobSystem module to the engine once (app/modules.cpp does, with the thread count of
//   the command line); components find it with engine().module<platform::JobSystem>().
// - A job is a loop body over an index range [0, count): it reads and writes only element i of
//   the arrays it was given, so the ranges can run in any order on any thread and the results do
//   not depend on the thread count. It must not touch scene objects or components.
// - schedule() starts the loop and returns; wait() joins it (the calling thread helps run the
//   ranges). parallel_for() is the two in one. One job runs at a time per JobSystem.
// - With one thread the loop runs on the calling thread, in index order, inside wait().
// - A job allocates nothing on the heap in the steady state: the body is passed by reference and
//   must outlive the wait.
#include "platform/core/module.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace platform {

namespace jobs_detail {
struct Workers;
}

// The loop body as the workers see it: a pointer to the caller's callable and a function that
// calls it on one range of indices.
struct RangeJob {
    const void* body = nullptr;
    void (*run)(const void* body, std::size_t begin, std::size_t end) = nullptr;
};

class JobSystem : public EngineModule {
public:
    // `threads` workers including the calling thread; 0 picks the machine's count (the cores this
    // process may run on, so taskset limits it).
    explicit JobSystem(int threads = 0);
    ~JobSystem() override;
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    // Number of threads a job runs on, 1 or more (1, 2, 4 or 8 in the benchmarks).
    int thread_count() const { return threads_; }
    // Replaces the worker set; not while a job is scheduled. 0 picks the machine's count.
    void set_thread_count(int threads);
    // The machine's thread count as the constructor's 0 picks it.
    static int machine_thread_count();

    // Starts `body(begin, end)` over [0, count) in ranges of about `grain` indices (at least 1;
    // 64 to 512 for a few hundred nanoseconds of work per index). `body` must stay alive until
    // wait() returns.
    template <class Body>
    void schedule(std::size_t count, std::size_t grain, const Body& body) {
        schedule_range(count, grain, RangeJob{&body, [](const void* b, std::size_t begin, std::size_t end) {
                                                  (*static_cast<const Body*>(b))(begin, end);
                                              }});
    }
    // Blocks until the scheduled job has run every range; returns at once when none is scheduled.
    void wait();
    bool scheduled() const { return scheduled_; }

    // schedule() then wait().
    template <class Body>
    void parallel_for(std::size_t count, std::size_t grain, const Body& body) {
        schedule(count, grain, body);
        wait();
    }

    // `f(element, index)` for every element of `items`, in parallel; waits for all.
    template <class T, class F>
    void for_each(std::span<T> items, std::size_t grain, const F& f) {
        parallel_for(items.size(), grain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) f(items[i], i);
        });
    }

    void schedule_range(std::size_t count, std::size_t grain, RangeJob job);

private:
    int threads_ = 1;
    bool scheduled_ = false;
    std::unique_ptr<jobs_detail::Workers> workers_;  // empty with one thread
    RangeJob job_;
    std::size_t count_ = 0;
    std::size_t grain_ = 1;
};

// Runs `body(begin, end)` over [0, count) on `jobs`, or on this thread in one range when there is
// no job system (tests and tools that build an engine without one).
template <class Body>
void parallel_for(JobSystem* jobs, std::size_t count, std::size_t grain, const Body& body) {
    if (jobs) jobs->parallel_for(count, grain, body);
    else if (count > 0) body(std::size_t{0}, count);
}

}  // namespace platform
