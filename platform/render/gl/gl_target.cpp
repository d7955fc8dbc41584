/*
 * Gives the renderer two interchangeable places to draw. The window target passes calls on to the
 * window and its default framebuffer; the offscreen one owns an EGL context and renderbuffers,
 * resolves multisampling when read and paces frames with a fence. An offscreen target is usable
 * only after open succeeds, which leaves its context current on the calling thread. The factories
 * at the end hand out both kinds as GlTarget.
 */
#include "platform/render/gl/gl_target.hpp"

#include "platform/render/window.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>

namespace platform {

namespace {

// Keeps only a reference, so the window must outlive the target.
class WindowTarget : public GlTarget {
public:
    explicit WindowTarget(Window& window) : window_(window) {}
    void size(int& width, int& height) const override { window_.drawable_size(width, height); }
    void bind_draw() override { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
    void bind_read() override {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The frame has to be read before present, because the back buffer's contents are
        // undefined after a swap.
        glReadBuffer(GL_BACK);
    }
    void present() override { window_.swap(); }

private:
    Window& window_;
};

class OffscreenTarget : public GlTarget {
public:
    // Also cleans up after an open that stopped halfway: handles still at their defaults are
    // skipped, and GL ignores the name 0 when deleting. GL objects go first, while the context
    // exists, then the context, the surface and the display.
    ~OffscreenTarget() override {
        if (context_ != EGL_NO_CONTEXT) {
            if (fence_) glDeleteSync(fence_);
            GLuint fbos[] = {fbo_, resolve_fbo_};
            GLuint rbs[] = {color_, depth_, resolve_color_};
            glDeleteFramebuffers(2, fbos);
            glDeleteRenderbuffers(3, rbs);
            // A context that is still current would only be marked for deletion, so it is released
            // first.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    }

    // Returns false with `error` set at the first step that fails and leaves what was made so far
    // to the destructor.
    bool open(int width, int height, int samples, std::string& error) {
        width_ = width;
        height_ = height;
        // Mesa's surfaceless platform needs no display server at all; the default display is
        // the fallback on other EGL implementations.
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        // Falls back to the default display both when the surfaceless one is missing and when it
        // fails to initialise.
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
            display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
                // Keeps the destructor from terminating a display that never initialised.
                display_ = EGL_NO_DISPLAY;
                error = "no EGL display (is Mesa's libegl1 installed?)";
                return false;
            }
        }
        // EGL starts out with OpenGL ES as the current API, so this must come before the context
        // is created.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = "EGL cannot bind the OpenGL API";
            return false;
        }
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        eglChooseConfig(display_, config_attributes, &config, 1, &count);
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        // With no matching config, `count` stays 0 and the context is created without one.
        context_ = eglCreateContext(display_, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
        if (context_ == EGL_NO_CONTEXT) {
            error = "EGL cannot create an OpenGL 3.3 core context";
            return false;
        }
        // Drawing goes to the framebuffer object, so the context needs no real surface. Where EGL
        // insists on one, a 1 x 1 pbuffer is enough.
        bool surfaceless = epoxy_has_egl_extension(display_, "EGL_KHR_surfaceless_context");
        if (!surfaceless && count > 0) {
            const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            surface_ = eglCreatePbufferSurface(display_, config, pbuffer_attributes);
        }
        if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
            error = "EGL cannot make the context current";
            return false;
        }
        samples = std::max(0, samples);
        GLint max_samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        // Clamps to what the driver offers: asking for 8 where the limit is 4 gives 4. A result of
        // 1 becomes 0, so a nonzero samples_ means that a resolve is needed.
        samples_ = std::min(samples, static_cast<int>(max_samples));
        if (samples_ <= 1) samples_ = 0;
        // Makes a framebuffer with a colour buffer and, if `depth` is given, a depth buffer; 0
        // samples gives ordinary storage. The result tells whether the driver finds it complete.
        auto make_fbo = [&](GLuint& fbo, GLuint& color, GLuint* depth, int s) {
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glGenRenderbuffers(1, &color);
            glBindRenderbuffer(GL_RENDERBUFFER, color);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_RGBA8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
            if (depth) {
                glGenRenderbuffers(1, depth);
                glBindRenderbuffer(GL_RENDERBUFFER, *depth);
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_DEPTH_COMPONENT24, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
            }
            return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        };
        // The resolve framebuffer exists only with multisampling. It needs no depth, as only
        // colour is copied into it, and it has the same size because a multisample blit can't
        // scale.
        if (!make_fbo(fbo_, color_, &depth_, samples_) || (samples_ && !make_fbo(resolve_fbo_, resolve_color_, nullptr, 0))) {
            error = "cannot create an offscreen framebuffer of " + std::to_string(width) + " x " + std::to_string(height);
            return false;
        }
        return true;
    }

    void size(int& width, int& height) const override {
        width = width_;
        height = height_;
    }
    void bind_draw() override { glBindFramebuffer(GL_FRAMEBUFFER, fbo_); }
    // With multisampling, this leaves resolve_fbo_ bound for drawing, so bind_draw has to be
    // called before anything more is drawn into the frame.
    void bind_read() override {
        if (samples_) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo_);
            glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_fbo_);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        }
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    // Nothing is swapped offscreen, so nothing else hands the frame to the driver or waits for
    // it: software GL then keeps every frame's vertices and buffer copies queued, hundreds of
    // MiB a minute. Each frame is flushed, and the one before it waited for, as a swap would.
    void present() override {
        // There is no fence before the first frame. The wait lasts at most 2 seconds
        // (2,000,000,000 ns), and its result is ignored, so a stalled driver delays the caller but
        // doesn't block it for good.
        if (fence_) {
            glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 2'000'000'000);
            glDeleteSync(fence_);
        }
        // The fence follows this frame's commands and is waited for in the next present, so the
        // CPU stays at most about one frame ahead.
        fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    GLuint fbo_ = 0, color_ = 0, depth_ = 0, resolve_fbo_ = 0, resolve_color_ = 0;
    int width_ = 0, height_ = 0, samples_ = 0;
    GLsync fence_ = nullptr;  // the last presented frame's
};

}  // namespace

std::unique_ptr<GlTarget> make_window_target(Window& window) { return std::make_unique<WindowTarget>(window); }

// `error` may be null. On failure the half-opened target is destroyed on return, which frees
// whatever open had made.
std::unique_ptr<GlTarget> make_offscreen_target(int width, int height, int samples, std::string* error) {
    auto t = std::make_unique<OffscreenTarget>();
    std::string err;
    if (!t->open(width, height, samples, err)) {
        if (error) *error = "offscreen rendering: " + err;
        return nullptr;
    }
    return t;
}

}  // namespace platform
