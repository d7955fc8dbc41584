// Sequence cost: components that each start two short sequences per frame (a wait, then a
// little work), the way a controller samples a speed every frame.
#include "platform/core/core.hpp"

#include <benchmark/benchmark.h>

namespace {

struct Sampler : platform::Component {
    int samples = 0;
    double delay = 0.1;  // seconds of scaled time before the sample
    platform::Sequence sample(bool forward) {
        co_await platform::wait(delay);
        samples += forward ? 1 : 2;
    }
    void on_frame() override {
        start_sequence("speed", sample(true));
        start_sequence("speed", sample(false));
    }
};

void BM_ShortSequences(benchmark::State& state) {
    platform::register_type<Sampler>("BenchSampler");
    platform::log_set_echo(false);
    platform::Engine engine;
    double delay = static_cast<double>(state.range(1)) / 1000;
    for (int i = 0; i < state.range(0); ++i) engine.create_object("s").add_component<Sampler>().delay = delay;
    // Warm up until as many sequences end as start each frame, at 60 frames per second.
    for (int i = 0; i < static_cast<int>(delay * 60) + 30; ++i) engine.step_frame(1.0f / 60);
    for (auto _ : state) engine.step_frame(1.0f / 60);
    state.counters["live_sequences"] = static_cast<double>(engine.running_sequence_count());
}
// Arguments: components, then the wait in milliseconds (100 as in the speed samples; 1000
// keeps ten times as many sequences waiting while as many resume).
BENCHMARK(BM_ShortSequences)->Args({70, 100})->Args({300, 100})->Args({300, 1000})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
