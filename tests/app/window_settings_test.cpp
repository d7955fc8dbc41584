// The window loop under the player's display settings, on SDL's offscreen video driver (no
// display needed): the frame-rate cap holds and F11 keeps full screen as the stored choice.
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "app/window.hpp"
#include "frontend/GameSettings.hpp"
#include "platform/core/core.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"
#include "tests/render/render_fixture.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Timestamps the loop's frames. frames is atomic because the player thread polls it; first and
// last are read after the loop has returned.
struct FrameClock : platform::EngineModule {
    std::atomic<int> frames{0};
    std::chrono::steady_clock::time_point first, last;
    void begin_frame() override {
        auto now = std::chrono::steady_clock::now();
        if (frames == 0) first = now;
        last = now;
        ++frames;
    }
};

// SDL copies the event into its queue, so the local may go out of scope, and pushing from another
// thread is allowed.
void push_key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

TEST(WindowSettings, TheFrameCapHoldsAndF11IsStoredAsThePlayersChoice) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The final 0 keeps a value the environment already has, while the 1 above replaces it.
    setenv("LP_NUM_THREADS", "4", 0);
    platform::log_set_echo(false);
    app::register_all_types();
    platform::Engine engine;
    app::Options options;
    options.headless = true;  // silent audio and no window of the modules' own; the loop opens one
    app::install_modules(engine, options);
    engine.module<platform::Settings>()->open_in_memory();
    auto& clock = engine.add_module<FrameClock>();
    GameSettings::set_frame_cap(GameSettings::Cap30);
    options.headless = false;
    options.width = 320;
    options.height = 180;
    options.vsync = false;

    std::atomic<bool> stop{false};
    std::thread player([&] {
        using namespace std::chrono_literals;
        auto wait_frames = [&](int n) {
            // Waits at most 2000 x 5 ms, about 10 s, and stop cuts that short.
            for (int i = 0; i < 2000 && clock.frames < n && !stop; ++i) std::this_thread::sleep_for(5ms);
        };
        wait_frames(2);
        push_key(SDLK_F11);
        wait_frames(16);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    int code = app::run_windowed(engine, options);
    // Set before the join: if the loop failed to open, the waits would otherwise run to their
    // limits.
    stop = true;
    player.join();
    if (code != 0 && clock.frames == 0) GL_MISSING("no window could be opened here");

    EXPECT_EQ(code, 0);
    // The default of -1 tells a choice never stored from a stored 0.
    EXPECT_EQ(engine.module<platform::Settings>()->get_int(GameSettings::kFullscreenKey, -1), 1);
    EXPECT_TRUE(engine.module<platform::Application>()->resolution().fullscreen);
    ASSERT_GE(clock.frames, 16);
    double seconds = std::chrono::duration<double>(clock.last - clock.first).count();
    // n frames span n - 1 intervals: 16 frames at 30 a second take 0.5 s, and 15 / 0.5 = 30, where
    // 16 / 0.5 would read 32.
    double fps = (clock.frames - 1) / seconds;
    EXPECT_LT(fps, 33) << "at most 30 frames a second, whatever the machine";
}

}  // namespace
