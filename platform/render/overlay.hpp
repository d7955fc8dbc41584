#pragma once
// The 2D overlay the UI draws through: textured triangles in window pixels, drawn after the
// 3D scene in the order they were submitted. Reached as engine().module<platform::Renderer>()
// or engine().module<platform::OverlaySink>(); without a GL context (headless) the calls are
// accepted and ignored. Triangles for a frame must be submitted before the renderer's
// end_frame hook (in a module's render() or in on_gui).
#include "platform/core/math.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

struct OverlayVertex {
    Vec2 position;  // window pixels, origin top-left
    Vec2 uv;        // texture coordinates, 0..1
    Color color;    // multiplies the texture
};

using TextureId = std::uint32_t;  // 0 is a plain white texture

// A render texture as the overlay draws it: its rows run bottom to top (v = 0 is the bottom).
struct RenderTextureView {
    TextureId texture = 0;
    int width = 0;
    int height = 0;
};

class OverlaySink {
public:
    virtual ~OverlaySink() = default;
    // RGBA8 pixels, rows top to bottom.
    virtual TextureId create_texture(int width, int height, const std::uint8_t* rgba) = 0;
    virtual void update_texture(TextureId id, int width, int height, const std::uint8_t* rgba) = 0;
    // Queued for this frame; drawn in order at the end of the frame, on top of the scene.
    virtual void draw_triangles(TextureId texture, std::span<const OverlayVertex> vertices) = 0;
    // The render texture a camera draws into, by name; nothing until it has pixels.
    virtual std::optional<RenderTextureView> render_texture(std::string_view) { return std::nullopt; }
};

}  // namespace platform
