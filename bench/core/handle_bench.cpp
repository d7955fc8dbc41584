// Handle cost: resolving and copying pool handles against object references, for pools of
// 64 and 65,536 items resolved in a shuffled order.
#include "platform/core/core.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

// Measures turning a handle back into its object, and copying handles in bulk, for pool handles
// and for ObjectRef. Each benchmark fills a pool or an engine, collects one handle per item, and
// times only the loop over that list. The resolve pair shuffles its list first, and the copy pair
// shares copy_all.
struct Pedestrian {
    int steps = 0;
};

template <class H>
void shuffle(std::vector<H>& v) {
    // The fixed seed repeats the same order from run to run. Shuffling keeps the walk from
    // following creation order, which would flatter the cache.
    std::mt19937 rng(7);
    std::shuffle(v.begin(), v.end(), rng);
}

void BM_PoolResolve(benchmark::State& state) {
    // Declared before the pool, so the items outlive it.
    std::vector<Pedestrian> items(static_cast<std::size_t>(state.range(0)));
    platform::Pool<Pedestrian> pool;
    for (auto& p : items) pool.add(p);
    std::vector<platform::PoolHandle<Pedestrian>> handles;
    // Drains the pool: an empty handle means that no item is left and ends the loop.
    for (auto h = pool.acquire(); !h.empty(); h = pool.acquire()) handles.push_back(h);
    shuffle(handles);
    for (auto _ : state)
        for (auto h : handles) benchmark::DoNotOptimize(pool.resolve(h));
    // Time per handle: 640 ns for a pass over 64 handles shows as 10 ns.
    state.counters["ns_per_resolve"] = benchmark::Counter(
        static_cast<double>(handles.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolResolve)->Arg(64)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_ObjectRefResolve(benchmark::State& state) {
    platform::log_set_echo(false);
    platform::Engine engine;
    std::vector<platform::ObjectRef> refs;
    for (int i = 0; i < state.range(0); ++i) refs.emplace_back(&engine.create_object("p"));
    shuffle(refs);
    for (auto _ : state)
        for (const auto& r : refs) benchmark::DoNotOptimize(r.get());
    state.counters["ns_per_resolve"] = benchmark::Counter(
        static_cast<double>(refs.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectRefResolve)->Arg(64)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Copying a handle into a list, as an AI manager does when it hands out targets.
template <class H>
void copy_all(benchmark::State& state, const std::vector<H>& from) {
    std::vector<H> to;
    // Reserved up front, so assign does not have to grow the list inside the timed loop.
    to.reserve(from.size());
    for (auto _ : state) {
        to.assign(from.begin(), from.end());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_copy"] = benchmark::Counter(
        static_cast<double>(from.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PoolHandleCopy(benchmark::State& state) {
    std::vector<Pedestrian> items(4096);
    platform::Pool<Pedestrian> pool;
    for (auto& p : items) pool.add(p);
    std::vector<platform::PoolHandle<Pedestrian>> handles;
    for (auto h = pool.acquire(); !h.empty(); h = pool.acquire()) handles.push_back(h);
    copy_all(state, handles);
}
BENCHMARK(BM_PoolHandleCopy)->Unit(benchmark::kMicrosecond);

void BM_ObjectRefCopy(benchmark::State& state) {
    platform::log_set_echo(false);
    platform::Engine engine;
    std::vector<platform::ObjectRef> refs;
    // The same count as the pool's 4096 items, so both copy benchmarks move equally many handles.
    for (int i = 0; i < 4096; ++i) refs.emplace_back(&engine.create_object("p"));
    copy_all(state, refs);
}
BENCHMARK(BM_ObjectRefCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
