// Frame-loop cost: 10,000 objects of three components each, one of which has a frame
// callback, against 10,000 plain virtual calls in the same run.
#include "platform/core/core.hpp"

#include <benchmark/benchmark.h>

namespace {

// Times an engine stepping a full scene, the removal of that scene, and a bare loop of virtual
// calls as the yardstick. Ticker does the per-frame work, while Idle and Idle2 only add components
// for the engine to hold. All three benchmarks use kObjects items, so their times can be set side
// by side.
struct Ticker : platform::Component {
    int ticks = 0;
    void on_frame() override { ++ticks; }
};
struct Idle : platform::Component {
    float value = 0;
};
struct Idle2 : platform::Component {
    int value = 0;
};

constexpr int kObjects = 10000;

void BM_FrameLoop(benchmark::State& state) {
    platform::register_type<Ticker>("BenchTicker");
    platform::register_type<Idle>("BenchIdle");
    platform::register_type<Idle2>("BenchIdle2");
    platform::log_set_echo(false);
    platform::Engine engine;
    for (int i = 0; i < kObjects; ++i) {
        auto& o = engine.create_object("o");
        o.add_component<Idle>();
        o.add_component<Ticker>();
        o.add_component<Idle2>();
    }
    // An untimed frame first, so that work done only on an object's first frame stays out of the
    // result.
    engine.step_frame(1.0f / 60);
    for (auto _ : state) engine.step_frame(1.0f / 60);
    // The inverted rate is time per object: an iteration of 200 µs shows as 20 ns.
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(kObjects), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameLoop)->Unit(benchmark::kMicrosecond);

// Removing a whole scene of those objects at once (a scene load does this).
void BM_RemoveAll(benchmark::State& state) {
    platform::log_set_echo(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<platform::Engine>();
        std::vector<platform::SceneObject*> objects;
        for (int i = 0; i < kObjects; ++i) {
            auto& o = engine->create_object("o");
            o.add_component<Idle>();
            o.add_component<Ticker>();
            o.add_component<Idle2>();
            objects.push_back(&o);
        }
        engine->step_frame(1.0f / 60);
        state.ResumeTiming();
        for (auto* o : objects) engine->destroy(*o);
        // Timed along with the destroy calls, so removal work put off until the next frame is
        // counted too.
        engine->step_frame(1.0f / 60);
        state.PauseTiming();
        // Tearing down the engine itself is kept out of the timing, as building it was.
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveAll)->Unit(benchmark::kMillisecond);

struct Base {
    virtual ~Base() = default;
    virtual void tick() = 0;
};
struct Impl : Base {
    int ticks = 0;
    void tick() override { ++ticks; }
};

void BM_PlainVirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<Base>> items;
    for (int i = 0; i < kObjects; ++i) items.push_back(std::make_unique<Impl>());
    for (auto _ : state) {
        for (auto& p : items) p->tick();
        // Makes the compiler assume the tick counts are read, so it cannot merge or drop the
        // increments across iterations.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainVirtualCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
