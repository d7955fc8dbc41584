#pragma once
// Images on the CPU: the textures made in code and PNG files under the content folder.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
    bool empty() const { return width == 0 || height == 0; }
};

// The textures made in code, by name:
//   white, checker, noise          plain, a test pattern, soft grey noise
//   asphalt                        dark road surface
//   lane                           asphalt with white edge lines and a dashed centre line along v
//   zebra                          pedestrian-crossing stripes across u
//   kerb, pavement, brick, roof    kerb stones, paving slabs, brickwork, roof tiles
//   grass                          a lawn
//   windows, windows_lit           one storey of a facade: wall with a window; lit panes (night)
//   shopfront                      a shop window with a door
const std::vector<std::string>& procedural_texture_names();
bool is_procedural_texture(const std::string& name);
PixelImage make_procedural_texture(const std::string& name);

// A texture by name: procedural, or a PNG ("textures/sign.png" under the content folder).
// Empty image and `error` when it cannot be had.
PixelImage load_texture_image(const std::string& name, std::string* error);
// Whether load_texture_image would find it, without decoding.
bool texture_exists(const std::string& name, std::string* error);

// Writes RGBA rows (top to bottom) as a PNG; false and `error` on failure.
bool write_png(const std::string& file, const PixelImage& image, std::string* error);

}  // namespace platform
