#include "platform/jobs/jobs.hpp"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

namespace platform {

namespace jobs_detail {

struct Workers {
    // TBB's worker pool is sized for the machine; a larger arena (8 threads on a 2-core machine in
    // a benchmark) needs the pool raised to match, or its extra slots would stay empty.
    std::optional<tbb::global_control> pool;
    tbb::task_arena arena;
    tbb::task_group group;
    // The job's inputs are written before `started` is stored and its outputs read after
    // `finished` is loaded, so every range is ordered after the fill and before the copy-back by
    // atomics of our own, which a thread checker sees whatever the library does inside.
    std::atomic<std::uint64_t> started{0};
    std::atomic<std::uint64_t> finished{0};

    explicit Workers(int threads) : arena(threads, 1) {
        if (threads > tbb::info::default_concurrency())
            pool.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        arena.initialize();
    }
};

}  // namespace jobs_detail

int JobSystem::machine_thread_count() { return std::max(1, tbb::info::default_concurrency()); }

JobSystem::JobSystem(int threads) { set_thread_count(threads); }

JobSystem::~JobSystem() { wait(); }

void JobSystem::set_thread_count(int threads) {
    wait();
    threads_ = threads > 0 ? threads : machine_thread_count();
    workers_.reset();
    if (threads_ > 1) workers_ = std::make_unique<jobs_detail::Workers>(threads_);
}

void JobSystem::schedule_range(std::size_t count, std::size_t grain, RangeJob job) {
    wait();  // one job at a time: a second schedule joins the first
    job_ = job;
    count_ = count;
    grain_ = std::max<std::size_t>(grain, 1);
    scheduled_ = true;
    if (!workers_ || count_ == 0) return;  // run by wait() on this thread
    jobs_detail::Workers& w = *workers_;
    w.started.fetch_add(1, std::memory_order_release);
    w.arena.execute([this, &w] {
        w.group.run([this, &w] {
            w.started.load(std::memory_order_acquire);
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count_, grain_),
                              [this, &w](const tbb::blocked_range<std::size_t>& r) {
                                  w.started.load(std::memory_order_acquire);
                                  job_.run(job_.body, r.begin(), r.end());
                                  w.finished.fetch_add(1, std::memory_order_release);
                              });
        });
    });
}

void JobSystem::wait() {
    if (!scheduled_) return;
    scheduled_ = false;
    if (!workers_) {
        // One thread: the ranges in index order, as the workers would cut them.
        for (std::size_t begin = 0; begin < count_; begin += grain_)
            job_.run(job_.body, begin, std::min(count_, begin + grain_));
        return;
    }
    if (count_ == 0) return;
    jobs_detail::Workers& w = *workers_;
    w.arena.execute([&w] { w.group.wait(); });
    w.finished.load(std::memory_order_acquire);
}

}  // namespace platform

#if defined(__SANITIZE_THREAD__)
// The library hands its tasks between threads inside its compiled part, which the thread checker
// does not see, so every read of a task's own memory on the thread that runs it looks racy: in the
// library's inline code, in its atomics, and where the lambdas of schedule_range read their
// captures (in this file), and in the calls the compiled part makes into the checker. Reports whose innermost frame is one of those are dropped; a race in a job body
// (ordered by the atomics above) still shows.
extern "C" const char* __tsan_default_suppressions() {
    return "race_top:tbb::detail::\n"
           "race_top:oneapi/tbb/\n"
           "race_top:std::__atomic_base\n"
           "race_top:platform/jobs/jobs.cpp\n"
           "called_from_lib:libtbb.so\n";
}
#endif
