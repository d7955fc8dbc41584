#pragma once
// Sky materials: the gradient behind everything, the sun or moon with its light and the
// shadows it casts, the ambient light, stars and distance fog. Loaded by path ("sky_day" is
// content/materials/sky_day.json) and switched while playing with Renderer::set_sky.
#include "platform/core/math.hpp"
#include "platform/core/reflect.hpp"

#include <string>

namespace platform {

struct SkyMaterial {
    Color zenith{0.23f, 0.48f, 0.84f, 1};    // straight up
    Color horizon{0.74f, 0.84f, 0.93f, 1};   // at the horizon
    Color ground{0.42f, 0.44f, 0.40f, 1};    // below the horizon
    float gradient = 0.5f;                   // exponent of the horizon-to-zenith blend; smaller keeps the horizon colour lower
    // The sun (or the moon at night): where it stands, the light it gives and the disc drawn.
    float sun_elevation = 50;                // degrees above the horizon
    float sun_azimuth = 30;                  // degrees, 0 towards +z, 90 towards +x
    Color sun_color{1, 0.96f, 0.88f, 1};
    float sun_intensity = 1;                 // 0 gives no direct light
    float sun_size = 1.5f;                   // apparent radius of the disc in degrees
    bool moon = false;                       // draw a moon (flat, pale disc) instead of a glowing sun
    float shadow_strength = 0.85f;           // 0: no shadows, 1: shadowed places get ambient light only
    float stars = 0;                         // 0..1: brightness of the star field
    Color ambient_sky{0.52f, 0.60f, 0.72f, 1};    // ambient light from above
    Color ambient_ground{0.30f, 0.29f, 0.26f, 1}; // ambient light from below
    Color fog_color{0.74f, 0.84f, 0.93f, 1};
    float fog_start = 60;                    // metres from the camera where fog begins
    float fog_end = 320;                     // metres where fog hides everything; <= fog_start: no fog

    // Unit vector from the scene towards the sun.
    Vec3 sun_direction() const;
};

// Loads a sky material by path; the same path gives the same material while it is in use.
Asset<SkyMaterial> load_sky_material(const std::string& path, std::string* error = nullptr);

}  // namespace platform
