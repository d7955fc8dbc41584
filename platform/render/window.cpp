/*
 * Owns an SDL window together with its OpenGL context and SDL's video subsystem. open acquires the
 * three in order and the destructor releases what was acquired in reverse, so a half-finished open
 * cleans up through the same path. The remaining methods pass straight to SDL and need the window
 * that a successful open leaves behind.
 */
#include "platform/render/window.hpp"

#include "platform/core/log.hpp"

#include <SDL.h>

namespace platform {

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<Window> {
        // The SDL error is read before the half-built window is destroyed, whose clean-up calls
        // could replace it.
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
    // SDL counts subsystem starts, so this start is undone by the window's own quit.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("cannot start SDL video");
    std::unique_ptr<Window> w(new Window());
    w->video_started_ = true;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // Try with multisampling first; some drivers refuse it.
    for (int samples : {4, 0}) {
        // Attributes must be set before SDL_CreateWindow, because they shape the window's pixel
        // format.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
        w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      options.width, options.height, flags);
        if (!w->window_) continue;
        w->context_ = SDL_GL_CreateContext(w->window_);
        if (w->context_) break;
        // The second attempt needs a new window, as the sample count belongs to the window's
        // format. Clearing the pointer keeps the destructor from destroying it twice.
        SDL_DestroyWindow(w->window_);
        w->window_ = nullptr;
    }
    if (!w->window_ || !w->context_) return fail("cannot open a window with OpenGL 3.3");
    SDL_GL_MakeCurrent(w->window_, w->context_);
    // The swap interval applies to the current context, so this follows SDL_GL_MakeCurrent.
    w->set_vsync(options.vsync);
    return w;
}

Window::~Window() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::drawable_size(int& width, int& height) const { SDL_GL_GetDrawableSize(window_, &width, &height); }

float Window::dpi_scale() const {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // A drawable 2560 wide in a window 1280 wide gives 2; a window reported with no width gives 1.
    return w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
}

bool Window::minimised() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

bool Window::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void Window::set_fullscreen(bool on) {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        log_error("window: cannot switch full screen: {}", SDL_GetError());
}

void Window::set_vsync(bool on) {
    // Keeps what was asked for, even if the driver refuses it.
    vsync_ = on;
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0 && on)
        log_info("window: the driver does not wait for the display's refresh ({})", SDL_GetError());
}

void Window::swap() { SDL_GL_SwapWindow(window_); }

unsigned Window::id() const { return SDL_GetWindowID(window_); }

}  // namespace platform
