#include "app/window.hpp"

#include "app/focus_pause.hpp"
#include "frontend/GameSettings.hpp"
#include "platform/core/core.hpp"
#include "platform/render/renderer.hpp"
#include "platform/services/application.hpp"
#include "platform/render/window.hpp"
#include "platform/settings/settings.hpp"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <ctime>

namespace app {

namespace {

// F12 screenshots go to the data folder, beside the settings store.
std::filesystem::path data_folder(const Options& options) {
    return options.data_dir.empty() ? platform::default_data_dir() : std::filesystem::path(options.data_dir);
}

std::filesystem::path next_screenshot_file(const Options& options) {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", std::localtime(&now));
    std::filesystem::path dir = data_folder(options);
    if (dir.empty()) dir = ".";  // neither XDG_DATA_HOME nor HOME: the working folder
    std::filesystem::path file = dir / (std::string("screenshot-") + stamp + ".png");
    for (int n = 2; std::filesystem::exists(file); ++n) file = dir / (std::string("screenshot-") + stamp + "-" + std::to_string(n) + ".png");
    return file;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why no display opened, from the variables that name one.
std::string display_detail() {
    if (!env("DISPLAY").empty()) return "the X display DISPLAY=" + env("DISPLAY") + " cannot be opened";
    if (!env("WAYLAND_DISPLAY").empty()) return "the Wayland display WAYLAND_DISPLAY=" + env("WAYLAND_DISPLAY") + " cannot be opened";
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

// The application's screen mode reaches the window for as long as it is open: the player's
// full-screen setting (and F11, which stores it) switch it.
struct WindowHooks {
    platform::Application* application;
    WindowHooks(platform::Engine& engine, platform::Window& window) : application(engine.module<platform::Application>()) {
        if (!application) return;
        application->set_resolution_handler([&window](const platform::Resolution& mode) {
            if (window.fullscreen() != mode.fullscreen) window.set_fullscreen(mode.fullscreen);
        });
        // The stored choice was given to the application before the window existed.
        if (application->resolution().fullscreen != window.fullscreen()) window.set_fullscreen(application->resolution().fullscreen);
    }
    ~WindowHooks() {
        if (application) application->set_resolution_handler(nullptr);
    }
    WindowHooks(const WindowHooks&) = delete;
    WindowHooks& operator=(const WindowHooks&) = delete;
};

// Follows the application's frame pacing: vsync as asked (never when --no-vsync turned it off),
// and at most max_fps frames a second, sleeping off what is left of a frame's share.
class FramePacer {
public:
    using clock = std::chrono::steady_clock;
    void pace(platform::Engine& engine, platform::Window& window, bool vsync_allowed) {
        platform::FramePacing pacing;
        if (auto* app = engine.module<platform::Application>()) pacing = app->frame_pacing();
        bool vsync = pacing.vsync && vsync_allowed;
        if (window.vsync() != vsync) window.set_vsync(vsync);
        auto now = clock::now();
        if (pacing.max_fps <= 0) {
            next_ = now;
            return;
        }
        auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / pacing.max_fps));
        // After a long frame (a scene load) the cap starts afresh instead of racing to catch up.
        if (next_ < now - period) next_ = now;
        if (next_ > now) std::this_thread::sleep_until(next_);
        next_ += period;
    }

private:
    clock::time_point next_ = clock::now();
};

}  // namespace

std::string display_problem() {
    if (!env("SDL_VIDEODRIVER").empty()) return {};
    // Only the drivers that show a window on a screen. Wayland needs its runtime folder, and
    // probing it without one prints a complaint of its own.
    bool wayland = !env("WAYLAND_DISPLAY").empty() || !env("XDG_RUNTIME_DIR").empty();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return {};
    }
    return "kerbside: no display was found (" + display_detail() + "), so the game cannot open its window.\n"
           "kerbside: to run without a window add --headless; to see it, run it on a desktop or under a virtual "
           "display: xvfb-run -a kerbside ...\n";
}

int frames_to_run(const Options& options) {
    return !options.screenshot.empty() && options.frames < 0 ? 1 : options.frames;
}

void capture_if_last_frame(platform::Engine& engine, const Options& options, int frame) {
    if (options.screenshot.empty() || frame != frames_to_run(options) - 1) return;
    if (auto* r = engine.module<platform::Renderer>()) r->request_capture(std::filesystem::path(options.screenshot));
}

int screenshot_exit_code(platform::Engine& engine, const Options& options) {
    if (options.screenshot.empty()) return 0;
    auto* r = engine.module<platform::Renderer>();
    if (!r || !r->screenshot_error().empty() || r->captured().empty()) {
        std::fprintf(stderr, "kerbside: --screenshot %s: %s\n", options.screenshot.c_str(),
                     r && !r->screenshot_error().empty() ? r->screenshot_error().c_str() : "no frame was drawn");
        return 1;
    }
    return 0;
}

int run_windowed(platform::Engine& engine, const Options& options) {
    auto* renderer = engine.module<platform::Renderer>();
    if (!renderer) {
        std::fprintf(stderr, "kerbside: no renderer is installed\n");
        return 1;
    }
    platform::WindowOptions wo;
    wo.width = options.width;
    wo.height = options.height;
    wo.vsync = options.vsync;
    // The player's full-screen choice opens the window that way, rather than switching it at once.
    if (auto* app = engine.module<platform::Application>()) wo.fullscreen = app->resolution().fullscreen;
    std::string error;
    auto window = platform::Window::open(wo, &error);
    if (!window || !renderer->start_window(*window, &error)) {
        std::fprintf(stderr, "kerbside: %s (try --headless)\n", error.c_str());
        return 1;
    }
    // Window events reach it through dispatch_event, as they reach every module.
    if (!engine.module<FocusPause>()) engine.add_module<FocusPause>(engine);
    struct StopGpu {
        platform::Renderer* renderer;
        ~StopGpu() { renderer->stop_gpu(); }
    } stop_gpu{renderer};
    WindowHooks hooks(engine, *window);
    FramePacer pacer;

    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    bool resumed = true;
    const int frames = frames_to_run(options);
    auto handle = [&](const SDL_Event& e) {
        engine.dispatch_event(&e);
        // Closing the window ends the loop; the GL context and the settings store close in order.
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            engine.request_quit();
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            if (e.key.keysym.sym == SDLK_F11) GameSettings::set_fullscreen(!window->fullscreen());
            if (e.key.keysym.sym == SDLK_F12) renderer->request_capture(next_screenshot_file(options));
        }
    };
    for (int frame = 0; frames < 0 || frame < frames;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (engine.quit_requested()) break;
        if (window->minimised()) {
            // Nothing runs while minimised: the loop sleeps until the next event.
            if (SDL_WaitEvent(&e)) handle(e);
            resumed = true;
            continue;
        }
        pacer.pace(engine, *window, options.vsync);
        float dt;
        auto now = clock::now();
        if (options.fixed_dt) dt = *options.fixed_dt;
        else if (resumed) dt = 1.0f / 60.0f;
        else dt = std::chrono::duration<float>(now - last).count();
        last = now;
        resumed = false;
        platform::Screen& screen = engine.screen();
        window->drawable_size(screen.width, screen.height);
        screen.dpi_scale = window->dpi_scale();
        capture_if_last_frame(engine, options, frame);
        engine.step_frame(dt);
        ++frame;
    }
    return screenshot_exit_code(engine, options);
}

}  // namespace app
