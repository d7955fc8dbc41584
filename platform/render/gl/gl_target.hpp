#pragma once
// Where the GL renderer draws: a window's framebuffer or an offscreen one on an EGL context.
#include <memory>
#include <string>

namespace platform {

class Window;

class GlTarget {
public:
    virtual ~GlTarget() = default;
    virtual void size(int& width, int& height) const = 0;
    // Binds the framebuffer to draw the frame into.
    virtual void bind_draw() = 0;
    // Makes the finished frame readable (multisample resolve) and binds it for reading.
    virtual void bind_read() = 0;
    virtual void present() {}
};

std::unique_ptr<GlTarget> make_window_target(Window& window);
// An EGL context without any display (Mesa's surfaceless platform, or a pbuffer) and a
// framebuffer of width x height pixels, multisampled with `samples` > 1.
std::unique_ptr<GlTarget> make_offscreen_target(int width, int height, int samples, std::string* error);

}  // namespace platform
