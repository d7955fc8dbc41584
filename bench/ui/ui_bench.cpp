// The UI module's share of a frame on the ui-demo screen (33 elements, 13 texts, one outlined):
// headless (layout, touches, the immediate-mode pass) against drawn (the same plus the draw
// list of every canvas), in one run, with a finger held on the throttle all along.
#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"
#include "platform/input/input_system.hpp"
#include "platform/ui/ui_system.hpp"

#include <benchmark/benchmark.h>

namespace {

// An overlay that accepts the triangles and drops them, so only the UI's own work is timed.
class NullOverlay : public platform::OverlaySink {
public:
    platform::TextureId create_texture(int, int, const std::uint8_t*) override { return ++next_; }
    void update_texture(platform::TextureId, int, int, const std::uint8_t*) override {}
    void draw_triangles(platform::TextureId, std::span<const platform::OverlayVertex> v) override {
        benchmark::DoNotOptimize(v.data());
    }

private:
    platform::TextureId next_ = 0;
};

void BM_DemoFrame(benchmark::State& state, bool drawn) {
    platform::log_set_echo(false);
    platform::register_ui_types();
    platform::register_audio_types();
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    auto& input = platform::install_input(engine, false);
    auto& ui = engine.add_module<platform::UiSystem>();
    engine.add_module<platform::AudioSystem>();
    NullOverlay overlay;
    if (drawn) ui.set_overlay(&overlay);
    if (auto err = engine.load_scene_file_now(std::string(KERBSIDE_SOURCE_CONTENT) + "/scenes/ui-demo.json", "ui-demo")) {
        state.SkipWithError(err->message().c_str());
        return;
    }
    engine.step_frame(1.0f / 60);
    input.script_touch(1, ui.screen_rect(*engine.find("DemoCanvas/Gas"))->center, true);
    for (auto _ : state) engine.step_frame(1.0f / 60);
    state.counters["elements"] = ui.last_draw().elements;
    state.counters["triangles"] = ui.last_draw().triangles;
}

BENCHMARK_CAPTURE(BM_DemoFrame, headless, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DemoFrame, drawn, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
