// The windowed frame loop on SDL's offscreen video driver (no display needed): every event
// reaches every module, F12 writes a screenshot to the data folder, and quitting ends the loop.
#include "app/window.hpp"
#include "platform/render/window.hpp"
#include "tests/render/render_fixture.hpp"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

struct EventProbe : platform::EngineModule {
    std::atomic<int> frames{0};
    std::atomic<int> key_events{0};
    void begin_frame() override { ++frames; }
    void handle_event(const void* e) override {
        if (static_cast<const SDL_Event*>(e)->type == SDL_KEYDOWN) ++key_events;
    }
};

void push_key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

TEST(Window, EventsReachModulesF12SavesAScreenshotAndQuitEndsTheLoop) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "4", 0);
    test::RenderWorld world;
    auto& probe = world.engine.add_module<EventProbe>();
    world.add(R"({ "objects": [ { "name": "Eye", "components": [ { "type": "Camera" } ] },
        { "name": "Box", "position": [0, 0, 4], "components": [ { "type": "MeshRenderer" } ] } ] })");
    auto dir = std::filesystem::temp_directory_path() / ("kerbside-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    app::Options options;
    options.data_dir = dir.string();
    options.width = 320;
    options.height = 180;
    options.vsync = false;

    std::atomic<bool> stop{false};
    std::thread player([&] {
        using namespace std::chrono_literals;
        auto wait_frames = [&](int n) {
            for (int i = 0; i < 2000 && probe.frames < n && !stop; ++i) std::this_thread::sleep_for(5ms);
        };
        wait_frames(2);
        push_key(SDLK_F12);
        wait_frames(probe.frames + 3);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    int code = app::run_windowed(world.engine, options);
    stop = true;
    player.join();
    if (code != 0 && probe.frames == 0) GL_MISSING("no window could be opened here");

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(world.engine.quit_requested());
    EXPECT_GE(probe.key_events, 1) << "the key event was passed on to the modules";
    int shots = 0;
    if (std::filesystem::exists(dir))
        for (const auto& f : std::filesystem::directory_iterator(dir))
            shots += f.path().filename().string().starts_with("screenshot-") && f.path().extension() == ".png";
    EXPECT_EQ(shots, 1);
    EXPECT_FALSE(world.renderer->has_gpu()) << "the GL resources went before the window";
    std::filesystem::remove_all(dir);
}

TEST(Window, TheLowQualitySceneTargetFollowsTheWindowSize) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "4", 0);
    test::RenderWorld world;
    world.add(R"({ "objects": [ { "name": "Eye", "components": [ { "type": "Camera" } ] },
        { "name": "Box", "position": [0, 0, 4], "components": [ { "type": "MeshRenderer" } ] } ] })");
    world.renderer->set_quality(platform::RenderQuality::Low);
    platform::WindowOptions options;
    options.width = 320;
    options.height = 180;
    options.vsync = false;
    options.hidden = true;
    std::string why;
    auto window = platform::Window::open(options, &why);
    if (!window || !world.renderer->start_window(*window, &why)) GL_MISSING(why);
    const float scale = platform::quality_settings(platform::RenderQuality::Low).render_scale;
    ASSERT_LT(scale, 1.0f);
    int last_width = 0;
    for (auto [w, h] : {std::pair{320, 180}, std::pair{400, 300}, std::pair{200, 120}}) {
        SDL_SetWindowSize(window->sdl(), w, h);
        int dw = 0, dh = 0;
        window->drawable_size(dw, dh);
        ASSERT_NE(dw, last_width) << "the window was resized";
        last_width = dw;
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 30);
        SCOPED_TRACE(std::to_string(dw) + " x " + std::to_string(dh));
        EXPECT_EQ(world.renderer->stats().scene_width, static_cast<int>(std::lround(dw * scale)));
        EXPECT_EQ(world.renderer->stats().scene_height, static_cast<int>(std::lround(dh * scale)));
        EXPECT_EQ(world.renderer->captured().width, dw) << "the screenshot is the window's size";
    }
    world.renderer->stop_gpu();
}

}  // namespace

namespace {

// Notes the time scale at the start of each frame of the window loop.
struct ScaleProbe : platform::EngineModule {
    explicit ScaleProbe(platform::Engine& e) : engine(e) {}
    platform::Engine& engine;
    std::atomic<int> frames{0};
    std::atomic<float> scale{-1};
    void begin_frame() override {
        scale = engine.time_scale();
        ++frames;
    }
};

void push_window_event(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    SDL_PushEvent(&e);
}

TEST(Window, LosingTheFocusStopsTimeUntilItComesBackAndClosingTheWindowQuits) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "4", 0);
    test::RenderWorld world;
    auto& probe = world.engine.add_module<ScaleProbe>(world.engine);
    world.add(R"({ "objects": [ { "name": "Eye", "components": [ { "type": "Camera" } ] } ] })");
    app::Options options;
    options.width = 160;
    options.height = 90;
    options.vsync = false;
    options.data_dir = (std::filesystem::temp_directory_path() / ("kerbside-focus-" + std::to_string(::getpid()))).string();

    std::atomic<bool> stop{false};
    float away = -1, back = -1;
    std::thread player([&] {
        using namespace std::chrono_literals;
        auto wait_frames = [&](int n) {
            for (int i = 0; i < 2000 && probe.frames < n && !stop; ++i) std::this_thread::sleep_for(5ms);
        };
        wait_frames(2);
        push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
        wait_frames(probe.frames + 3);
        away = probe.scale;
        push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
        wait_frames(probe.frames + 3);
        back = probe.scale;
        push_window_event(SDL_WINDOWEVENT_CLOSE);
    });
    int code = app::run_windowed(world.engine, options);
    stop = true;
    player.join();
    std::filesystem::remove_all(options.data_dir);
    if (code != 0 && probe.frames == 0) GL_MISSING("no window could be opened here");

    EXPECT_EQ(code, 0);
    EXPECT_EQ(away, 0.0f) << "time stops while the window is away";
    EXPECT_EQ(back, 1.0f) << "and goes on when it comes back";
    EXPECT_TRUE(world.engine.quit_requested()) << "closing the window ends the loop";
    EXPECT_FALSE(world.renderer->has_gpu());
}

}  // namespace
