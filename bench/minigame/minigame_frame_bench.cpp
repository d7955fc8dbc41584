// Frame time of the zigzag mini game during a run that taps at the middle of every corner:
// a minute at a fixed 1/60 s, headless and drawn offscreen at 1280 x 720 at low quality (a
// phone's setting), beside the start-up scene in the same run. Prints the median and p99 of
// the frame time and the run's score and game speed.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "minigame/ZIRGameController.hpp"
#include "minigame/ZIRPlayer.hpp"
#include "platform/core/core.hpp"
#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The score, speed and alive fields keep their defaults in a scene without the game controller.
// The ok flag turns true only at the end of a run, so main can tell a failed setup from real
// figures.
struct Figures {
    double median_ms = 0;
    double p99_ms = 0;
    int score = 0;
    float speed = 0;
    bool alive = false;
    bool ok = false;
};

Figures run(const char* scene, bool draw, int frames) {
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    app::Options o;
    o.headless = true;
    app::install_modules(engine, o);
    engine.module<platform::Settings>()->open_in_memory();
    auto* renderer = engine.module<platform::Renderer>();
    // Drawing is set up before the scene loads, with the screen size matching the offscreen
    // target. A headless run skips this and never waits for the renderer.
    if (draw) {
        std::string why;
        engine.screen().width = 1280;
        engine.screen().height = 720;
        renderer->set_quality(platform::RenderQuality::Low);
        if (!renderer->start_offscreen(1280, 720, &why, 4)) {
            std::fprintf(stderr, "no GL context: %s\n", why.c_str());
            return {};
        }
    }
    engine.load_scene_table();
    if (auto err = engine.load_scene_now(*engine.scene_entry(scene))) {
        std::fprintf(stderr, "%s\n", err->message().c_str());
        return {};
    }
    const float dt = 1.0f / 60;
    engine.run_frames(2, dt);
    Zigzag::ZIRGameController* gc = nullptr;
    // Only a scene with this start area gets a controller. Elsewhere gc stays null, and both the
    // steering and the score are skipped.
    if (platform::SceneObject* area = engine.find("MenuCanvas/StartArea")) {
        area->get_component<platform::Button>()->press_down();
        engine.run_frames(1, dt);
        gc = engine.find_component<Zigzag::ZIRGameController>();
    }
    // Index of the first corner not yet turned at; it moves on by one with each turn, so no corner
    // is used twice.
    std::size_t next = 0;
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        // Steering happens before the clock starts, so its cost stays out of the frame time.
        if (gc)
            if (platform::SceneObject* car = gc->current_player_object()) {
                const auto& corners = gc->corner_positions();
                // A yaw within one degree of 0 means the car runs along z, otherwise along x, and
                // only that coordinate is compared. With the next corner at z = 12, a car at 11.9
                // drives on and one at 12.0 turns. The test expects travel towards larger
                // coordinates and makes one turn a frame at most.
                bool along_z = std::fabs(Zigzag::delta_angle(car->euler_angles().y, 0)) < 1;
                if (next < corners.size() && (along_z ? car->position().z >= corners[next].z : car->position().x >= corners[next].x)) {
                    gc->TurnPlayer();
                    ++next;
                }
            }
        auto t0 = std::chrono::steady_clock::now();
        engine.step_frame(dt);
        // Waiting here, before the second clock reading, counts the drawing in the frame that
        // caused it.
        if (draw) renderer->finish();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median_ms = ms[ms.size() / 2];
    // Of 3,600 sorted times this is entry 3564, which leaves 35 slower frames above it.
    f.p99_ms = ms[static_cast<std::size_t>(static_cast<double>(ms.size()) * 0.99)];
    if (gc) {
        f.score = gc->score;
        f.speed = gc->gameSpeed;
        f.alive = gc->current_player_object() != nullptr;
    }
    f.ok = true;
    return f;
}

}  // namespace

int main() {
    platform::log_set_echo(false);
    app::register_all_types();
    const int frames = 3600;
    std::printf("frames per run: %d at 1/60 s\n", frames);
    std::printf("%-10s %-9s %10s %10s %7s %6s %6s\n", "scene", "drawn", "median ms", "p99 ms", "score", "speed", "alive");
    for (bool draw : {false, true}) {
        Figures startup = run("startup", draw, frames);
        Figures mini = run("minigame", draw, frames);
        // If either run fails, the pair is dropped, since the ratio needs both. Headless rows
        // already printed stay when the drawn pass cannot start.
        if (!startup.ok || !mini.ok) continue;
        const char* how = draw ? "offscreen" : "headless";
        std::printf("%-10s %-9s %10.3f %10.3f %7s %6s %6s\n", "startup", how, startup.median_ms, startup.p99_ms, "-", "-", "-");
        std::printf("%-10s %-9s %10.3f %10.3f %7d %6.2f %6s\n", "minigame", how, mini.median_ms, mini.p99_ms, mini.score,
                    mini.speed, mini.alive ? "yes" : "no");
        std::printf("minigame / startup median (%s): %.2fx\n", how, mini.median_ms / std::max(startup.median_ms, 1e-9));
    }
    return 0;
}
