// Frame time of the demo street at 1280 x 720 offscreen with 1,000 and 10,000 extra boxes,
// drawn instanced and one by one, alternating frame by frame in the same run.
#include "platform/render/render.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace {

void BM_DemoFrame(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    platform::log_set_echo(false);
    platform::register_render_types();
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    auto& renderer = engine.add_module<platform::Renderer>();
    std::string why;
    if (!renderer.start_offscreen(1280, 720, &why)) {
        state.SkipWithError(("no GL context: " + why).c_str());
        return;
    }
    if (auto err = engine.load_scene_file_now(std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "scenes/demo.json", "demo")) {
        state.SkipWithError(err->message().c_str());
        return;
    }
    // Boxes stacked in rows over the street ahead of the camera, each with its own colour
    // (colour is per instance, so they still share one draw call).
    const int per_row = 50;
    for (int i = 0; i < boxes; ++i) {
        auto& o = engine.create_object("Extra");
        int row = i / per_row, col = i % per_row;
        o.set_position({-12.0f + 0.5f * static_cast<float>(col), 0.4f + 0.45f * static_cast<float>(row % 40),
                        -12.0f + 1.5f * static_cast<float>(row / 40)});
        o.set_local_scale({0.35f, 0.35f, 0.35f});
        auto& mr = o.add_component<platform::MeshRenderer>();
        mr.color = {0.3f + 0.7f * static_cast<float>(col % 7) / 6, 0.4f, 0.3f + 0.7f * static_cast<float>(row % 5) / 4, 1};
    }
    engine.run_frames(3, 1.0f / 60);
    renderer.finish();

    using clock = std::chrono::steady_clock;
    // The main thread's own time: what drawing costs the game before the GPU (here llvmpipe's
    // worker threads) does the pixels.
    auto thread_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    };
    double instanced = 0, separate = 0, cpu_instanced = 0, cpu_separate = 0;
    int calls_instanced = 0, calls_separate = 0, visible = 0;
    for (auto _ : state) {
        for (bool on : {true, false}) {
            renderer.set_instancing(on);
            auto t0 = clock::now();
            double c0 = thread_ms();
            engine.step_frame(1.0f / 60);
            double cpu = thread_ms() - c0;
            renderer.finish();
            double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            (on ? instanced : separate) += ms;
            (on ? cpu_instanced : cpu_separate) += cpu;
            (on ? calls_instanced : calls_separate) = renderer.stats().draw_calls;
            visible = renderer.stats().visible_renderers;
        }
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["instanced_ms"] = instanced / n;
    state.counters["one_by_one_ms"] = separate / n;
    state.counters["speedup"] = separate / instanced;
    state.counters["cpu_instanced_ms"] = cpu_instanced / n;
    state.counters["cpu_one_by_one_ms"] = cpu_separate / n;
    state.counters["cpu_speedup"] = cpu_separate / cpu_instanced;
    state.counters["calls_instanced"] = calls_instanced;
    state.counters["calls_one_by_one"] = calls_separate;
    state.counters["visible"] = visible;
}
BENCHMARK(BM_DemoFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
BENCHMARK_MAIN();
