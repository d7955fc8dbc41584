/*
 * Checks that a job system runs each index of a range once, makes the caller wait for its workers,
 * keeps working when the thread count changes and allocates nothing once it is warm. Bodies get
 * half-open ranges and the parallel ones write to their own elements, so plain vectors need no
 * lock; the join is what makes the results readable afterwards. parallel_for does in one call what
 * the second test does in two steps, schedule and then wait.
 */
#include "tests/allocations.hpp"
#include "platform/jobs/jobs.hpp"
#include "tests/jobs/warm_up.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

namespace {

TEST(JobSystem, EveryIndexRunsExactlyOnceWhateverTheThreadCountAndGrain) {
    struct Case { int threads; std::size_t count; std::size_t grain; };
    // The cases cover the edges: fewer indices than one grain, no indices at all, a grain of 0,
    // and 10007, which leaves a last piece of 23 after 39 grains of 256.
    for (auto c : {Case{1, 1000, 64}, Case{2, 1000, 1}, Case{4, 1, 256}, Case{8, 10007, 256}, Case{8, 0, 16},
                   Case{3, 513, 0}}) {
        platform::JobSystem jobs(c.threads);
        EXPECT_EQ(jobs.thread_count(), c.threads);
        std::vector<int> hits(c.count, 0);
        jobs.parallel_for(c.count, c.grain, [&](std::size_t begin, std::size_t end) {
            ASSERT_LE(begin, end);
            // A skipped index stays 0 and a repeated one reaches 2, so the number of ones equals
            // the count just when each index ran once.
            for (std::size_t i = begin; i < end; ++i) ++hits[i];
        });
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<std::ptrdiff_t>(c.count))
            << c.threads << " threads, " << c.count << " indices, grain " << c.grain;
    }
}

TEST(JobSystem, RunsOnSeveralThreadsAndTheCallerWaitsForAllOfThem) {
    platform::JobSystem jobs(4);
    // Each range holds its thread for a moment, so the ranges spread over the workers.
    std::vector<std::thread::id> ran_on(64);
    std::atomic<int> done{0};
    // Kept in a named local because schedule may return while ranges are still running; the body
    // and what it captures by reference must live until wait returns.
    auto body = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ran_on[i] = std::this_thread::get_id();
            // Relaxed order is enough for a plain count; it is the wait that orders the workers'
            // writes before the caller's reads.
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    jobs.schedule(ran_on.size(), 1, body);
    EXPECT_TRUE(jobs.scheduled());
    jobs.wait();
    EXPECT_FALSE(jobs.scheduled());
    EXPECT_EQ(done.load(), 64) << "wait returned before every range ran";
    // std::unique merges equal neighbours only, so the ids are sorted first and what remains is
    // the number of different threads.
    std::sort(ran_on.begin(), ran_on.end());
    EXPECT_GT(std::unique(ran_on.begin(), ran_on.end()) - ran_on.begin(), 1);
}

TEST(JobSystem, OneThreadRunsTheRangesInOrderOnTheCallingThread) {
    platform::JobSystem jobs(1);
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    jobs.parallel_for(10, 3, [&](std::size_t begin, std::size_t end) {
        // A plain bool and push_back without a lock are fine here because a single thread runs all
        // the ranges.
        elsewhere |= std::this_thread::get_id() != caller;
        for (std::size_t i = begin; i < end; ++i) order.push_back(i);
    });
    std::vector<std::size_t> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(elsewhere);
}

TEST(JobSystem, ChangingTheThreadCountKeepsItWorkingAndZeroMeansTheMachines) {
    platform::JobSystem jobs(2);
    std::vector<float> values(4096, 1.0f);
    // Four passes double each value from 1 to 16, exact in float, so a pass that lost or repeated
    // an index after a resize shows up in the final check.
    for (int threads : {8, 1, 0, 2}) {
        jobs.set_thread_count(threads);
        EXPECT_EQ(jobs.thread_count(), threads > 0 ? threads : platform::JobSystem::machine_thread_count());
        jobs.for_each(std::span<float>(values), 128, [](float& v, std::size_t) { v *= 2; });
    }
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return v == 16.0f; }));
}

TEST(JobSystem, AStepInTheSteadyStateAllocatesNothing) {
    if (!test::allocations_counted()) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    platform::JobSystem jobs(4);
    // A thread's first range may allocate while setting itself up, so every worker gets one before
    // counting starts. The uncounted rounds below then run the very loop that is measured.
    test::warm_up(jobs);
    std::vector<double> values(20000, 1.0);
    auto body = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) values[i] = values[i] * 1.0001 + 1;
    };
    for (int i = 0; i < 20; ++i) jobs.parallel_for(values.size(), 256, body);
    EXPECT_EQ(test::allocations_in([&] {
                  for (int i = 0; i < 100; ++i) jobs.parallel_for(values.size(), 256, body);
              }),
              0u);
}

// Many short jobs in a row, each writing what the next reads, and the caller reading between them:
// under the thread checker this shows that the join orders the workers' writes before the caller's
// reads and the caller's writes before the next job.
TEST(JobSystem, ResultsWrittenByTheWorkersAreSeenByTheCallerAfterTheWait) {
    platform::JobSystem jobs(4);
    std::vector<std::uint32_t> a(3000, 0);
    for (std::uint32_t round = 1; round <= 200; ++round) {
        jobs.parallel_for(a.size(), 64, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) a[i] += 1;
        });
        // Element 0 gains one from the job and one from the caller each round, so after the job of
        // round 3 it is 3 + 2 = 5, or 2 * 3 - 1. The others gain one per round, and round never
        // exceeds 200, well inside the 3000 elements.
        ASSERT_EQ(a[round], round);
        ASSERT_EQ(a[0], 2 * round - 1);
        a[0] += 1;  // the caller writes between jobs too
    }
}

}  // namespace
