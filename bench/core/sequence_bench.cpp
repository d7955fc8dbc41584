// Sequence cost: components that each start two short sequences per frame (a 0.1 s wait, then
// a little work), the way a controller samples a speed every frame.
#include "platform/core/core.hpp"

#include <benchmark/benchmark.h>

namespace {

struct Sampler : platform::Component {
    int samples = 0;
    platform::Sequence sample(bool forward) {
        co_await platform::wait(0.1);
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
    for (int i = 0; i < state.range(0); ++i) engine.create_object("s").add_component<Sampler>();
    // Warm up until starts and ends balance: 0.1 s of waits at 60 frames per second.
    for (int i = 0; i < 30; ++i) engine.step_frame(1.0f / 60);
    for (auto _ : state) engine.step_frame(1.0f / 60);
    state.counters["live_sequences"] = static_cast<double>(engine.running_sequence_count());
}
BENCHMARK(BM_ShortSequences)->Arg(70)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
