/*
 * Produces texture pixels as 8-bit RGBA images, either painted in code or decoded from PNG files,
 * and writes such images back to PNG. load_texture_image tries the built-in names first and goes
 * to the content folder for the rest. Each built-in pattern is a function of (u, v) that paint
 * calls once per pixel. The patterns draw on hash noise with fixed seeds, so they come out the
 * same on every run. Painted images are kept for the life of the program, while images read from
 * files are decoded on each call.
 */
#include "platform/render/texture.hpp"

#include "platform/render/image_check.hpp"
#include "platform/render/resources.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

namespace platform {

namespace {

struct Rgb {
    float r, g, b;
};
Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
// t is not clamped, so callers keep it within 0 to 1.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Relies on unsigned arithmetic wrapping around, which is well defined. The result depends on
// nothing but the arguments.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed = 0) {
    std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// Keeps 24 bits because a float holds every integer of that size exactly. Both 0 and 1 can come
// out.
float rand01(std::uint32_t x, std::uint32_t y, std::uint32_t seed = 0) {
    return static_cast<float>(hash(x, y, seed) & 0xffffff) / static_cast<float>(0xffffff);
}

// Smooth value noise that tiles with period `period` cells.
float value_noise(float x, float y, int period, std::uint32_t seed) {
    // floor, unlike a plain cast, also rounds negative coordinates down, which keeps fx and fy
    // within the cell.
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    // Wraps cell corners into 0 to period - 1, so the right edge uses the same values as the left
    // and the noise tiles. The second modulo handles negatives: with period 8, -1 becomes 7.
    auto at = [&](int i, int j) {
        return rand01(static_cast<std::uint32_t>(((i % period) + period) % period),
                      static_cast<std::uint32_t>(((j % period) + period) % period), seed);
    };
    // Eases the blend so its slope is zero at cell borders, which hides the grid: 0.25 becomes
    // about 0.156.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * sx;
    float b = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * sx;
    return a + (b - a) * sy;
}

// Fractal noise over the unit square (u, v in 0..1), tiling.
float fbm(float u, float v, int base_period, std::uint32_t seed, int octaves = 4) {
    float sum = 0, amp = 0.5f, norm = 0;
    int period = base_period;
    for (int o = 0; o < octaves; ++o) {
        // The period doubles along with the frequency and stays a whole number, so every octave
        // tiles. Each octave has its own seed, or the layers would repeat one another's values.
        sum += amp * value_noise(u * static_cast<float>(period), v * static_cast<float>(period), period, seed + o);
        norm += amp;
        amp *= 0.5f;
        period *= 2;
    }
    // Four octaves weigh 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375; dividing by that brings the range
    // back to 0 to 1. At least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

// Leaves out the upper end, so bands that touch do not overlap.
float box_step(float x, float lo, float hi) { return x >= lo && x < hi ? 1.0f : 0.0f; }

// Fills an image from a function of (u, v) with v = 0 at the bottom row, as texture coordinates run.
using Shader = std::function<Rgb(float u, float v, float& alpha)>;
PixelImage paint(int size, const Shader& shade) {
    PixelImage img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Samples pixel centres. At size 4, u runs 0.125, 0.375, 0.625, 0.875, and the first
            // row stored, the top one, has v = 0.875. As u and v stay below 1, patterns can cast u
            // * n to a cell index without reaching n.
            float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
            float v = 1 - (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
            // Opaque unless the shader says otherwise; windows_lit is the one that does.
            float alpha = 1;
            Rgb c = shade(u, v, alpha);
            auto* p = &img.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // The clamp comes first because converting an out-of-range float to a byte is
            // undefined. Adding 0.5 rounds to nearest: 0.5 gives 128.
            auto byte = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
            p[0] = byte(c.r);
            p[1] = byte(c.g);
            p[2] = byte(c.b);
            p[3] = byte(alpha);
        }
    return img;
}

// Coarse and fine noise shift the grey by at most 0.04 around 0.20. About 3% of the cells are then
// lightened and 2% darkened, so the result stays between roughly 0.12 and 0.31.
Rgb asphalt(float u, float v) {
    float n = fbm(u, v, 8, 11) * 0.6f + fbm(u, v, 64, 12, 2) * 0.4f;
    float speck = rand01(static_cast<std::uint32_t>(u * 512), static_cast<std::uint32_t>(v * 512), 13);
    float g = 0.20f + (n - 0.5f) * 0.08f + (speck > 0.97f ? 0.07f : 0.0f) - (speck < 0.02f ? 0.04f : 0.0f);
    return {g, g, g * 1.04f};
}

// White road paint, a little worn.
Rgb paint_over(Rgb under, float u, float v, float coverage) {
    // Bare asphalt returns before the noise is worked out, which is the costly part.
    if (coverage <= 0) return under;
    float wear = fbm(u, v, 16, 21, 3);
    // Even unworn paint covers only 92%, so some of the asphalt's grain shows through.
    float k = coverage * (wear > 0.32f ? 0.92f : 0.45f);
    return mix(under, Rgb{0.93f, 0.93f, 0.90f}, k);
}

Rgb lane(float u, float v) {
    Rgb c = asphalt(u, v);
    float edge = box_step(u, 0.05f, 0.08f) + box_step(u, 0.92f, 0.95f);
    // The dash fills the lower half of v, so repeating the texture along the road gives dashes and
    // gaps of equal length.
    float centre = box_step(u, 0.488f, 0.512f) * box_step(v, 0.0f, 0.5f);
    return paint_over(c, u, v, std::min(1.0f, edge + centre));
}

Rgb zebra(float u, float v) {
    Rgb c = asphalt(u, v);
    // Six stripes across u, each painted for the first half of its sixth.
    float stripe = std::fmod(u * 6.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
    return paint_over(c, u, v, stripe * box_step(v, 0.04f, 0.96f));
}

// Rectangular stones in rows with mortar joints; rows shifted by half a stone when `offset`.
Rgb stones(float u, float v, int cols, int rows, bool offset, float joint, Rgb stone, Rgb mortar, float variation,
           std::uint32_t seed) {
    float y = v * static_cast<float>(rows);
    int row = static_cast<int>(y);
    // The half-stone shift joins up from top to bottom only with an even number of rows, as brick
    // (16) and roof (8) have.
    float x = u * static_cast<float>(cols) + (offset && (row % 2) ? 0.5f : 0.0f);
    int col = static_cast<int>(std::floor(x));
    float fx = x - std::floor(x), fy = y - std::floor(y);
    // The joint is a fraction of the whole texture; scaling it to one stone keeps mortar equally
    // wide both ways. Brick's 0.004 becomes 0.032 of a stone's width and 0.064 of its height. Each
    // stone has this margin on every side, so a visible line is twice as wide.
    float jx = joint * static_cast<float>(cols), jy = joint * static_cast<float>(rows);
    bool in_joint = fx < jx || fx > 1 - jx || fy < jy || fy > 1 - jy;
    // One tone per stone: a variation of 0.22 gives 0.89 to 1.11. In a shifted row the last column
    // index equals cols and wraps to 0, so the two halves of the stone cut by the texture's edge
    // match.
    float tone = 1 + (rand01(static_cast<std::uint32_t>((col % cols + cols) % cols), static_cast<std::uint32_t>(row), seed) - 0.5f) * variation;
    float grain = 1 + (fbm(u, v, 32, seed + 1, 2) - 0.5f) * 0.12f;
    return in_joint ? mortar * grain : stone * (tone * grain);
}

Rgb grass(float u, float v) {
    float n = fbm(u, v, 4, 31);
    float fine = fbm(u, v, 64, 32, 2);
    float blade = rand01(static_cast<std::uint32_t>(u * 256), static_cast<std::uint32_t>(v * 256), 33);
    Rgb dark{0.18f, 0.33f, 0.12f}, light{0.36f, 0.52f, 0.20f};
    // The weights add up to 1, so the blend stays between the two greens; broad patches count for
    // more than fine detail.
    Rgb c = mix(dark, light, n * 0.7f + fine * 0.3f);
    if (blade > 0.93f) c = c * 1.18f;
    return c;
}

// Four bays by four storeys of a facade; each bay has one window.
struct Pane {
    bool inside;      // inside the glass
    bool frame;       // on the frame or sill
    int bay, storey;
    float gy;         // height within the glass, 0..1
};
// Both windows and windows_lit use this layout, so the lit panes fall exactly on the glass of the
// daytime facade. u and v must lie from 0 up to but not including 1 for bay and storey to be 0 to
// 3.
Pane facade_pane(float u, float v) {
    float x = u * 4, y = v * 4;
    int bay = static_cast<int>(x), storey = static_cast<int>(y);
    float fx = x - static_cast<float>(bay), fy = y - static_cast<float>(storey);
    const float x0 = 0.24f, x1 = 0.76f, y0 = 0.30f, y1 = 0.84f, f = 0.035f;
    Pane p{false, false, bay, storey, 0};
    bool outer = fx >= x0 - f && fx < x1 + f && fy >= y0 - f && fy < y1 + f;
    // A strip just below the frame, from 0.2125 to 0.265 of the storey, reaching further out on
    // each side than the frame does.
    bool sill = fx >= x0 - 2 * f && fx < x1 + 2 * f && fy >= y0 - 2.5f * f && fy < y0 - f;
    p.inside = fx >= x0 && fx < x1 && fy >= y0 && fy < y1;
    bool mullion = std::abs(fx - 0.5f) < f * 0.5f || std::abs(fy - (y0 + (y1 - y0) * 0.62f)) < f * 0.5f;
    // Taking the bars out of the glass makes them frame in the next line. The horizontal bar sits
    // at 0.30 + 0.54 * 0.62, about 0.635 of the storey.
    if (p.inside && mullion) p.inside = false;
    p.frame = (outer && !p.inside) || sill;
    // Falls outside 0 to 1 away from the glass, so it is to be read only when inside is true.
    p.gy = (fy - y0) / (y1 - y0);
    return p;
}

Rgb windows(float u, float v) {
    Pane p = facade_pane(u, v);
    float grain = 1 + (fbm(u, v, 16, 41, 3) - 0.5f) * 0.10f;
    if (p.inside) {
        // Glass reflects the sky: lighter at the top, with a faint diagonal sheen.
        float sheen = std::fmod((u * 4 + v * 4) * 1.3f, 1.0f) < 0.18f ? 0.06f : 0.0f;
        return mix(Rgb{0.10f, 0.14f, 0.20f}, Rgb{0.32f, 0.42f, 0.52f}, p.gy * 0.8f + sheen);
    }
    if (p.frame) return Rgb{0.93f, 0.93f, 0.91f};
    return Rgb{0.86f, 0.84f, 0.80f} * grain;
}

// Alpha marks what is lit: 1 on the glass of lit rooms and 0 on everything else, dark rooms
// included.
Rgb windows_lit(float u, float v, float& alpha) {
    Pane p = facade_pane(u, v);
    alpha = 0;
    if (!p.inside) return {0, 0, 0};
    // Drawn per window and not per pixel, so all panes of one window agree. Below 0.3 the room is
    // dark, up to 0.85 it is warm and above that cool.
    float pick = rand01(static_cast<std::uint32_t>(p.bay), static_cast<std::uint32_t>(p.storey), 51);
    if (pick < 0.3f) return {0, 0, 0};  // dark rooms
    alpha = 1;
    Rgb warm{1.0f, 0.80f, 0.48f}, cool{0.80f, 0.86f, 1.0f};
    Rgb c = pick > 0.85f ? cool : warm;
    // A different seed keeps brightness independent of the draw that chose the colour.
    float level = 0.65f + 0.35f * rand01(static_cast<std::uint32_t>(p.bay), static_cast<std::uint32_t>(p.storey), 52);
    return c * (level * (0.85f + 0.15f * p.gy));
}

Rgb shopfront(float u, float v) {
    float grain = 1 + (fbm(u, v, 16, 61, 3) - 0.5f) * 0.08f;
    bool door = u > 0.72f && u < 0.92f && v < 0.82f;
    bool glass = u > 0.06f && u < 0.66f && v > 0.12f && v < 0.82f;
    bool frame = (u > 0.04f && u < 0.68f && v > 0.10f && v < 0.84f) || (u > 0.70f && u < 0.94f && v < 0.84f);
    // The order of the tests matters: the frame rectangles also cover the door and the glass, so
    // those have to be dealt with first.
    if (door) {
        bool door_glass = u > 0.75f && u < 0.89f && v > 0.35f && v < 0.78f;
        if (door_glass) return mix(Rgb{0.12f, 0.15f, 0.2f}, Rgb{0.3f, 0.38f, 0.46f}, v);
        return Rgb{0.25f, 0.18f, 0.12f} * grain;
    }
    if (glass) {
        // Goods on shelves behind the glass.
        float shelf = std::fmod(v * 5, 1.0f);
        // One colour per cell of a grid of 24 by 5. Goods fill the lower 45% of each shelf and
        // stop at v = 0.7, leaving the dark back wall above them.
        Rgb goods = rand01(static_cast<std::uint32_t>(u * 24), static_cast<std::uint32_t>(v * 5), 62) > 0.5f
                        ? Rgb{0.55f, 0.35f, 0.25f} : Rgb{0.30f, 0.40f, 0.50f};
        Rgb back = shelf < 0.45f && v < 0.7f ? goods : Rgb{0.16f, 0.18f, 0.22f};
        return mix(back, Rgb{0.45f, 0.52f, 0.58f}, 0.25f + v * 0.2f);
    }
    if (frame) return Rgb{0.15f, 0.15f, 0.16f};
    return Rgb{0.84f, 0.82f, 0.78f} * grain;
}

// Needs a branch for each name in procedural_texture_names; a name without one gives an empty
// image.
PixelImage make(const std::string& name) {
    if (name == "white") return paint(4, [](float, float, float&) { return Rgb{1, 1, 1}; });
    if (name == "checker")
        return paint(256, [](float u, float v, float&) {
            // Adding the two cell numbers makes neighbours differ in parity. Eight cells, an even
            // count, keep the pattern unbroken when tiled.
            bool odd = (static_cast<int>(u * 8) + static_cast<int>(v * 8)) % 2;
            return odd ? Rgb{1, 1, 1} : Rgb{0.55f, 0.55f, 0.55f};
        });
    if (name == "noise")
        return paint(256, [](float u, float v, float&) {
            float g = 0.9f + (fbm(u, v, 8, 71) - 0.5f) * 0.12f;
            return Rgb{g, g, g};
        });
    if (name == "asphalt") return paint(256, [](float u, float v, float&) { return asphalt(u, v); });
    if (name == "lane") return paint(256, [](float u, float v, float&) { return lane(u, v); });
    if (name == "zebra") return paint(256, [](float u, float v, float&) { return zebra(u, v); });
    if (name == "kerb")
        return paint(256, [](float u, float v, float&) {
            return stones(u, v, 4, 1, false, 0.006f, Rgb{0.66f, 0.65f, 0.62f}, Rgb{0.38f, 0.37f, 0.35f}, 0.10f, 81);
        });
    if (name == "pavement")
        return paint(256, [](float u, float v, float&) {
            return stones(u, v, 4, 4, false, 0.006f, Rgb{0.70f, 0.69f, 0.66f}, Rgb{0.45f, 0.44f, 0.42f}, 0.12f, 91);
        });
    if (name == "brick")
        return paint(256, [](float u, float v, float&) {
            return stones(u, v, 8, 16, true, 0.004f, Rgb{0.62f, 0.30f, 0.22f}, Rgb{0.78f, 0.75f, 0.70f}, 0.22f, 101);
        });
    if (name == "roof")
        return paint(256, [](float u, float v, float&) {
            return stones(u, v, 8, 8, true, 0.005f, Rgb{0.46f, 0.22f, 0.18f}, Rgb{0.22f, 0.12f, 0.10f}, 0.18f, 111);
        });
    if (name == "grass") return paint(256, [](float u, float v, float&) { return grass(u, v); });
    if (name == "windows") return paint(512, [](float u, float v, float&) { return windows(u, v); });
    if (name == "windows_lit") return paint(512, windows_lit);
    if (name == "shopfront") return paint(256, [](float u, float v, float&) { return shopfront(u, v); });
    return {};
}

}  // namespace

const std::vector<std::string>& procedural_texture_names() {
    static const std::vector<std::string> names{"white", "checker", "noise", "asphalt", "lane", "zebra",
                                                "kerb", "pavement", "brick", "roof", "grass", "windows",
                                                "windows_lit", "shopfront"};
    return names;
}

bool is_procedural_texture(const std::string& name) {
    const auto& n = procedural_texture_names();
    return std::find(n.begin(), n.end(), name) != n.end();
}

PixelImage make_procedural_texture(const std::string& name) {
    // Painting the larger ones takes a noticeable moment; every GL context reuses the pixels.
    static std::map<std::string, PixelImage, std::less<>> painted;
    auto it = painted.find(name);
    // Whatever make returns is stored, even an empty image, so callers check the name with
    // is_procedural_texture first.
    if (it == painted.end()) it = painted.emplace(name, make(name)).first;
    return it->second;
}

// The name's form is checked before the disk is touched. error is written only on failure, so
// after a true result it still holds whatever it held before.
bool texture_exists(const std::string& name, std::string* error) {
    if (is_procedural_texture(name)) return true;
    std::string problem;
    if (!name.ends_with(".png")) problem = "unknown texture \"" + name + "\" (a made-in-code texture or a .png file)";
    else if (!safe_content_path(name)) problem = "invalid texture path \"" + name + "\"";
    else if (!std::filesystem::exists(resource_file(name, "textures", ".png")))
        problem = resource_file(name, "textures", ".png").string() + ": no such file";
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

PixelImage load_texture_image(const std::string& name, std::string* error) {
    if (is_procedural_texture(name)) return make_procedural_texture(name);
    if (!texture_exists(name, error)) return {};
    // A name that gets this far ends in .png, so it is taken from the content folder itself:
    // "signs/stop.png" is content/signs/stop.png.
    std::string file = resource_file(name, "textures", ".png").string();
    // Runs ahead of the decoder, so a file that fails this check is never passed to stbi_load.
    if (!check_png_file(file, error)) return {};
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, which is why the copy below counts four
    // bytes per pixel; channels receives the file's own count and is not used.
    stbi_uc* data = stbi_load(file.c_str(), &w, &h, &channels, 4);
    if (!data) {
        if (error) *error = file + ": " + (stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
        return {};
    }
    // Copies the pixels before stb's buffer is freed. Widening w first makes the size product run
    // in std::size_t and not in int.
    PixelImage img{w, h, std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(data);
    return img;
}

bool write_png(const std::string& file, const PixelImage& image, std::string* error) {
    if (image.empty()) {
        if (error) *error = "nothing to write";
        return false;
    }
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    // Passing ec keeps this from throwing. The code is not looked at: if the folder could not be
    // made, the write below fails and reports it.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The last argument is the row length in bytes, so rgba must hold width * height * 4 bytes
    // with no padding between rows.
    if (!stbi_write_png(file.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        if (error) *error = file + ": cannot write the PNG file";
        return false;
    }
    return true;
}

}  // namespace platform
