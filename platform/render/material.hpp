#pragma once
// Materials: how a mesh looks. A mesh renderer carries its own material fields, or shares a
// Material resource loaded by path ("Node/Trans" is content/materials/Node/Trans.json), so
// that changing the shared one recolours every renderer using it.
#include "platform/core/math.hpp"
#include "platform/core/reflect.hpp"

#include <string>

namespace platform {

struct Material {
    Color color{1, 1, 1, 1};        // multiplies the texture; alpha is opacity when transparent
    std::string texture;            // a made-in-code texture ("asphalt", "lane", ...) or "textures/x.png"; empty: plain
    Vec2 texture_offset{0, 0};      // added to the texture coordinates after scaling (scrolls the texture)
    Vec2 texture_scale{1, 1};       // repetitions of the texture across a face
    bool transparent = false;       // blended by alpha and drawn after opaque things, far to near
    Color emissive{0, 0, 0, 1};     // light of its own, times the texture (lamps, indicators); black: none
    float emissive_intensity = 1;   // multiplies `emissive`; 0..8
};

// Loads a material resource by path; the same path gives the same shared material while it is
// in use. Empty asset and `error` set when the file is missing or malformed.
Asset<Material> load_material(const std::string& path, std::string* error = nullptr);

}  // namespace platform
