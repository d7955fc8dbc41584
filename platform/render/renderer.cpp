#include "platform/render/renderer.hpp"

#include "platform/render/gl/gl_renderer.hpp"
#include "platform/render/gl/gl_target.hpp"

namespace platform {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::start_window(Window& window, std::string* error) {
    gl_ = GlRenderer::create(make_window_target(window), error);
    return gl_ != nullptr;
}

bool Renderer::start_offscreen(int width, int height, std::string* error, int samples) {
    auto target = make_offscreen_target(width, height, samples, error);
    if (!target) return false;
    gl_ = GlRenderer::create(std::move(target), error);
    if (gl_ && Engine::exists()) {
        engine().screen().width = width;
        engine().screen().height = height;
    }
    return gl_ != nullptr;
}

void Renderer::stop_gpu() { gl_.reset(); }

void Renderer::set_sky(Asset<SkyMaterial> sky) { sky_ = std::move(sky); }

const SkyMaterial& Renderer::sky_or_default() const {
    static const SkyMaterial plain;
    return sky_ ? *sky_.get() : plain;
}

void Renderer::request_capture(std::optional<std::filesystem::path> png_file) {
    capture_requested_ = true;
    capture_file_ = std::move(png_file);
}

void Renderer::finish() {
    if (gl_) gl_->finish();
}

void Renderer::render() {
    stats_ = {};
    Screen& screen = engine().screen();
    if (gl_) gl_->size(screen.width, screen.height);
    evaluate_views(screen.width, screen.height, views_, stats_.visible_renderers);
    stats_.cameras = static_cast<int>(views_.size());
    if (gl_) gl_->draw_scene(views_, sky_or_default(), instancing_, stats_);
}

void Renderer::end_frame() {
    if (gl_) {
        gl_->draw_overlay(stats_);
        if (capture_requested_) {
            captured_ = gl_->read_pixels();
            screenshot_error_.clear();
            if (capture_file_ && !write_png(capture_file_->string(), captured_, &screenshot_error_))
                log_error("screenshot: {}", screenshot_error_);
            else if (capture_file_)
                log_info("screenshot: wrote {}", capture_file_->string());
        }
        gl_->present();
    } else if (capture_requested_) {
        screenshot_error_ = "no GL context: nothing was drawn to capture";
        log_error("screenshot: {}", screenshot_error_);
    }
    capture_requested_ = false;
    capture_file_.reset();
}

TextureId Renderer::create_texture(int width, int height, const std::uint8_t* rgba) {
    if (!gl_) return next_headless_texture_++;
    return gl_->create_overlay_texture(width, height, rgba);
}

void Renderer::update_texture(TextureId id, int width, int height, const std::uint8_t* rgba) {
    if (gl_) gl_->update_overlay_texture(id, width, height, rgba);
}

void Renderer::draw_triangles(TextureId texture, std::span<const OverlayVertex> vertices) {
    if (gl_) gl_->queue_overlay(texture, vertices);
}

Renderer* renderer() { return Engine::exists() ? Engine::current().module<Renderer>() : nullptr; }

void set_sky(const Asset<SkyMaterial>& sky) {
    if (Renderer* r = renderer()) r->set_sky(sky);
}

}  // namespace platform
