#pragma once
// The game window: SDL2 with an OpenGL 3.3 core context, resizable and high-DPI aware.
#include <memory>
#include <string>

struct SDL_Window;

namespace platform {

struct WindowOptions {
    std::string title = "Kerbside";
    int width = 1280;        // window size in screen units (not pixels on high-DPI screens)
    int height = 720;
    bool vsync = true;       // wait for the display's refresh when presenting
    bool fullscreen = false;
    bool hidden = false;     // for tests: a window that is never shown
};

class Window {
public:
    // Opens the window and makes its GL context current; nullptr and `error` on failure.
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string* error = nullptr);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Size of the drawing surface in pixels and pixels per screen unit (2 on a typical high-DPI screen).
    void drawable_size(int& width, int& height) const;
    float dpi_scale() const;
    bool minimised() const;
    bool fullscreen() const;
    void set_fullscreen(bool on);
    // Whether presenting waits for the display's refresh; switchable while the window is open.
    bool vsync() const { return vsync_; }
    void set_vsync(bool on);
    void swap();
    SDL_Window* sdl() const { return window_; }
    unsigned id() const;

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool vsync_ = true;
    bool video_started_ = false;
};

}  // namespace platform
