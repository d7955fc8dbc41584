/*
 * Ties the engine's frame to an optional GL renderer held in gl_. render() evaluates the views and
 * draws the scene; end_frame() then adds the overlay, serves a capture and presents. Both ways of
 * starting go through started_gpu(), which settles the quality and uploads the overlay textures
 * stored so far. While gl_ is null, views are still evaluated and overlay pixels still stored, but
 * nothing is drawn.
 */
#include "platform/render/renderer.hpp"

#include "platform/render/gl/gl_renderer.hpp"
#include "platform/render/gl/gl_target.hpp"

namespace platform {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::start_window(Window& window, std::string* error) {
    gl_ = GlRenderer::create(make_window_target(window), error);
    return started_gpu(error);
}

bool Renderer::started_gpu(std::string* error) {
    if (!gl_) return false;
    // Decided here because the default depends on the driver's name, which is known only once a
    // context exists.
    if (!quality_chosen_) quality_ = default_quality(gl_->renderer_name());
    std::string err;
    if (!gl_->set_quality(quality_settings(quality_), err)) {
        // A context that cannot take its quality level is dropped, so has_gpu() is false after a
        // failed start.
        gl_.reset();
        if (error) *error = err;
        return false;
    }
    upload_overlay_textures();
    return true;
}

void Renderer::set_quality(RenderQuality quality) {
    quality_ = quality;
    // Later contexts then keep this level instead of the driver's default. With no context yet the
    // level is only stored, and started_gpu() applies it.
    quality_chosen_ = true;
    std::string error;
    if (gl_ && !gl_->set_quality(quality_settings(quality_), error))
        log_error("renderer: quality {}: {}", quality_name(quality_), error);
}

const std::string& Renderer::gl_renderer_name() const {
    static const std::string none;
    return gl_ ? gl_->renderer_name() : none;
}

bool Renderer::start_offscreen(int width, int height, std::string* error, int samples) {
    auto target = make_offscreen_target(width, height, samples, error);
    if (!target) return false;
    gl_ = GlRenderer::create(std::move(target), error);
    if (!started_gpu(error)) return false;
    if (Engine::exists()) {
        engine().screen().width = width;
        engine().screen().height = height;
    }
    return true;
}

void Renderer::stop_gpu() {
    gl_.reset();
    // GL ids end with their context. The pixels and overlay ids stay, so ids held by callers work
    // again after the next start.
    for (auto& [id, t] : overlay_textures_) t.gpu = 0;
}

void Renderer::upload_overlay_textures() {
    if (!gl_) return;
    for (auto& [id, t] : overlay_textures_)
        t.gpu = gl_->create_overlay_texture(t.pixels.width, t.pixels.height, t.pixels.rgba.data());
}

void Renderer::set_sky(Asset<SkyMaterial> sky) { sky_ = std::move(sky); }

void Renderer::scene_unloading() {
    sky_ = {};
    // An image of the next scene naming the same texture shows nothing until a camera draws it.
    if (gl_) gl_->release_render_targets();
}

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
    // Cleared here and not in end_frame(), because the overlay adds to the same stats later in the
    // frame.
    stats_ = {};
    Screen& screen = engine().screen();
    // Done before evaluate_views(), which takes the screen's size; headless, the size already
    // stored there is used.
    if (gl_) gl_->size(screen.width, screen.height);
    evaluate_views(screen.width, screen.height, views_, stats_.visible_renderers);
    stats_.cameras = static_cast<int>(views_.size());
    if (gl_) gl_->draw_scene(views_, sky_or_default(), instancing_, stats_);
}

void Renderer::end_frame() {
    if (gl_) {
        gl_->draw_overlay(stats_);
        if (capture_requested_) {
            // Read after the overlay is drawn and before present(), since the back buffer's
            // contents are not guaranteed after a swap.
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
    // Cleared headless as well, so a request is answered by one frame, with an image or an error,
    // and does not wait for a later context.
    capture_requested_ = false;
    capture_file_.reset();
}

TextureId Renderer::create_texture(int width, int height, const std::uint8_t* rgba) {
    // Ids count up from 1, since 0 means the plain white texture.
    TextureId id = next_overlay_texture_++;
    OverlayTexture& t = overlay_textures_[id];
    // The caller must supply width x height x 4 bytes: a 2 x 2 texture reads 16.
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    t.pixels = PixelImage{width, height, std::vector<std::uint8_t>(rgba, rgba + bytes)};
    if (gl_) t.gpu = gl_->create_overlay_texture(width, height, rgba);
    return id;
}

void Renderer::update_texture(TextureId id, int width, int height, const std::uint8_t* rgba) {
    auto it = overlay_textures_.find(id);
    if (it == overlay_textures_.end()) return;
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    it->second.pixels = PixelImage{width, height, std::vector<std::uint8_t>(rgba, rgba + bytes)};
    if (gl_ && it->second.gpu) gl_->update_overlay_texture(it->second.gpu, width, height, rgba);
}

std::optional<RenderTextureView> Renderer::render_texture(std::string_view name) {
    if (!gl_ || name.empty()) return std::nullopt;
    RenderTextureView v;
    TextureId gpu = gl_->render_target_texture(name, v.width, v.height);
    if (!gpu) return std::nullopt;
    // The bit keeps GL ids apart from overlay ids: GL id 5 becomes 0x80000005, and
    // draw_triangles() strips it back to 5 without a map lookup.
    v.texture = gpu | kRenderTextureBit;
    return v;
}

void Renderer::draw_triangles(TextureId texture, std::span<const OverlayVertex> vertices) {
    if (!gl_) return;
    TextureId gpu = 0;  // 0 is the plain white texture on both sides
    if (texture & kRenderTextureBit) {
        gpu = texture & ~kRenderTextureBit;
    } else if (texture != 0) {
        auto it = overlay_textures_.find(texture);
        // Triangles naming an id that was never created are dropped, not drawn white.
        if (it == overlay_textures_.end()) return;
        gpu = it->second.gpu;
    }
    gl_->queue_overlay(gpu, vertices);
}

Renderer* renderer() { return Engine::exists() ? Engine::current().module<Renderer>() : nullptr; }

void set_sky(const Asset<SkyMaterial>& sky) {
    if (Renderer* r = renderer()) r->set_sky(sky);
}

}  // namespace platform
