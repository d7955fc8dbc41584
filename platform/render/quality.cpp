/*
 * Holds the fixed settings of each quality level and the conversions between a level, its name and
 * the application's level number. default_quality() picks a level from the driver's name by way of
 * is_software_renderer(), and parse_quality() reuses quality_name(), so the spellings live in one
 * place.
 */
#include "platform/render/quality.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace platform {

const QualitySettings& quality_settings(RenderQuality quality) {
    // Indexed by the enum's value, so the rows must stay in the order Low, Medium, High.
    static const std::array<QualitySettings, 3> levels{{
        {.shadow_map_size = 0, .shadow_taps = 0, .max_lights = 16, .lights_per_mesh = 2, .specular = false,
         .multisample = false, .anisotropy = 1, .render_scale = 0.65f},
        {.shadow_map_size = 1024, .shadow_taps = 1, .max_lights = 8, .lights_per_mesh = 0, .specular = true,
         .multisample = true, .anisotropy = 4, .render_scale = 1},
        {.shadow_map_size = 2048, .shadow_taps = 9, .max_lights = 16, .lights_per_mesh = 0, .specular = true,
         .multisample = true, .anisotropy = 8, .render_scale = 1},
    }};
    return levels[static_cast<std::size_t>(quality)];
}

std::string_view quality_name(RenderQuality quality) {
    switch (quality) {
        case RenderQuality::Low: return "low";
        case RenderQuality::Medium: return "medium";
        case RenderQuality::High: return "high";
    }
    return "high";
}

// The match is exact and case-sensitive: "low" is found, "Low" gives nullopt.
std::optional<RenderQuality> parse_quality(std::string_view name) {
    for (RenderQuality q : {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High})
        if (quality_name(q) == name) return q;
    return std::nullopt;
}

// Levels 0 and 1 give Low, 2 gives Medium, 3 and above High. Going back is not exact: 5 becomes
// High, which application_level() returns as 3.
RenderQuality quality_for_level(int application_level) {
    if (application_level <= 1) return RenderQuality::Low;
    return application_level == 2 ? RenderQuality::Medium : RenderQuality::High;
}

int application_level(RenderQuality quality) {
    switch (quality) {
        case RenderQuality::Low: return 1;
        case RenderQuality::Medium: return 2;
        case RenderQuality::High: return 3;
    }
    return 3;
}

bool is_software_renderer(std::string_view gl_renderer) {
    std::string lower(gl_renderer);
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view word : {"llvmpipe", "softpipe", "swrast", "software"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

RenderQuality default_quality(std::string_view gl_renderer) {
    return is_software_renderer(gl_renderer) ? RenderQuality::Low : RenderQuality::High;
}

}  // namespace platform
