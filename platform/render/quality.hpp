#pragma once
// Quality levels of the renderer: how much it spends per pixel. Low keeps the picture readable
// by day and by night (sun, ambient light, fog, the nearest street lights) and drops the costly
// effects, so that software GL (no GPU) holds a playable frame rate.
#include <optional>
#include <string_view>

namespace platform {

enum class RenderQuality { Low, Medium, High };

// What one level draws.
struct QualitySettings {
    int shadow_map_size = 0;   // texels per side of the sun's shadow map; 0: no sun shadows
    int shadow_taps = 0;       // shadow-map lookups per pixel: 1 (hard edges) or 9 (soft edges)
    int max_lights = 0;        // point and spot lights of a frame, the nearest to the view that reach into it
    // Above 0, each mesh is lit by at most this many of the frame's lights (up to 4), the nearest
    // to the view of those that reach it, and pixels out of every light's reach pay for none;
    // 0: every pixel tries every light of the frame.
    int lights_per_mesh = 0;
    bool specular = false;     // highlights of the sun and the lights
    bool multisample = false;  // smooth edges, where the framebuffer has samples
    float anisotropy = 1;      // most anisotropic texture filtering; 1: off
    // Side of the target the 3D scene is drawn into, against the window's (1: the window
    // itself). Below 1 the scene is scaled up to the window; the UI is drawn at full size on
    // top, so text stays sharp.
    float render_scale = 1;
};

const QualitySettings& quality_settings(RenderQuality quality);
// "low", "medium", "high".
std::string_view quality_name(RenderQuality quality);
std::optional<RenderQuality> parse_quality(std::string_view name);
// The level chosen when nobody chose one: low on a software renderer (its GL_RENDERER string
// names llvmpipe, softpipe or a software rasteriser), high on a GPU.
RenderQuality default_quality(std::string_view gl_renderer);
// The application's quality levels ("Very Low", "Low", "Medium", "High", "Very High", "Ultra")
// as the renderer's three: up to "Low" low, "Medium" medium, above it high; and back, the level
// named like each of ours.
RenderQuality quality_for_level(int application_level);
int application_level(RenderQuality quality);
// Whether a GL_RENDERER string names a renderer that draws on the CPU.
bool is_software_renderer(std::string_view gl_renderer);

}  // namespace platform
