#pragma once
// The renderer module: draws the enabled cameras' views of the scene in render(), the UI's
// overlay triangles on top in end_frame(), then presents the frame or writes a screenshot.
// Without a GL context (headless) it still decides which mesh renderers are on screen.
// Reached as engine().module<platform::Renderer>().
#include "platform/core/core.hpp"
#include "platform/render/overlay.hpp"
#include "platform/render/quality.hpp"
#include "platform/render/sky.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/visibility.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace platform {

class Window;
class GlRenderer;

// What the last frame cost.
struct RenderStats {
    int cameras = 0;
    int visible_renderers = 0;   // on screen in at least one camera
    int draw_calls = 0;
    int instances = 0;           // meshes drawn, over every camera and the shadow map
    int particles = 0;
    int lights = 0;              // point and spot lights that lit the frame
    int scene_width = 0;         // pixels the 3D scene was drawn at (below the window's at low quality)
    int scene_height = 0;
    int render_textures = 0;     // camera views drawn into render textures
};

class Renderer : public EngineModule, public OverlaySink {
public:
    Renderer();
    ~Renderer() override;

    // Drawing starts once a GL context is attached: a window's, or an offscreen one of
    // width x height pixels (EGL, no display needed). Until then (and headless) only the
    // visibility test runs. False and `error` when no context can be had. Offscreen frames are
    // multisampled with `samples` per pixel (4 smooths screenshot edges; 0 is fastest).
    bool start_window(Window& window, std::string* error = nullptr);
    bool start_offscreen(int width, int height, std::string* error = nullptr, int samples = 4);
    bool has_gpu() const { return gl_ != nullptr; }
    // Releases the GL resources (before the window or context goes) and returns to headless.
    void stop_gpu();

    // The sky and its light, fog and ambient; switched while playing (day and night). Each
    // scene starts with the plain default sky until something sets one.
    void set_sky(Asset<SkyMaterial> sky);
    const Asset<SkyMaterial>& sky() const { return sky_; }
    const SkyMaterial& sky_or_default() const;

    // The quality level (see quality.hpp). Until one is set, each GL context started picks
    // default_quality() for its driver: low on software GL. Switching compiles the lit shaders
    // of the new level once; it costs nothing per frame.
    void set_quality(RenderQuality quality);
    RenderQuality quality() const { return quality_; }
    // Whether a level was set in this run (by the command line or a stored setting).
    bool quality_chosen() const { return quality_chosen_; }
    // The GL_RENDERER string of the current context ("" headless).
    const std::string& gl_renderer_name() const;

    // Repeated meshes are drawn instanced (one call per mesh and texture); off draws each alone.
    void set_instancing(bool on) { instancing_ = on; }
    bool instancing() const { return instancing_; }

    // The next frame's image (after the overlay) is kept for captured() and, with a file,
    // written as a PNG. Errors are logged and kept in screenshot_error().
    void request_capture(std::optional<std::filesystem::path> png_file = std::nullopt);
    const PixelImage& captured() const { return captured_; }
    const std::string& screenshot_error() const { return screenshot_error_; }
    // Waits until the GPU has finished the frame (benchmarks).
    void finish();

    const RenderStats& stats() const { return stats_; }

    // OverlaySink: window pixels are the drawable pixels of engine().screen(). Headless the
    // calls are accepted and ignored.
    TextureId create_texture(int width, int height, const std::uint8_t* rgba) override;
    void update_texture(TextureId id, int width, int height, const std::uint8_t* rgba) override;
    void draw_triangles(TextureId texture, std::span<const OverlayVertex> vertices) override;
    // A camera's render texture by name, once drawn; nothing headless or before its first frame.
    std::optional<RenderTextureView> render_texture(std::string_view name) override;

    void render() override;
    void end_frame() override;
    // The next scene starts with the default sky and without the last scene's render textures.
    void scene_unloading() override;

private:
    Asset<SkyMaterial> sky_;
    std::vector<CameraView> views_;
    std::unique_ptr<GlRenderer> gl_;
    bool instancing_ = true;
    RenderQuality quality_ = RenderQuality::High;
    bool quality_chosen_ = false;
    bool capture_requested_ = false;
    std::optional<std::filesystem::path> capture_file_;
    PixelImage captured_;
    std::string screenshot_error_;
    RenderStats stats_;
    // Overlay textures keep their pixels, so that a GL context started later (an offscreen
    // screenshot in the middle of a headless run) gets every texture made before it.
    struct OverlayTexture {
        PixelImage pixels;
        TextureId gpu = 0;
    };
    std::map<TextureId, OverlayTexture> overlay_textures_;
    TextureId next_overlay_texture_ = 1;
    // Overlay ids of render textures carry this bit over the GL renderer's own id.
    static constexpr TextureId kRenderTextureBit = 0x80000000u;
    void upload_overlay_textures();
    bool started_gpu(std::string* error);
};

// The running engine's renderer, or nullptr when none is installed.
Renderer* renderer();
// Sets the sky of the running engine's renderer (does nothing without one).
void set_sky(const Asset<SkyMaterial>& sky);

void register_render_types();

}  // namespace platform
