/*
 * Makes or loads sprites by name and keeps them for later calls. SpriteLibrary::find tries its
 * cache, then the remembered failures, then the shapes computed in code, and last a PNG under the
 * content folder. The computed shapes are white with their form in the alpha channel, so a tint
 * colours them fully. A change of content folder drops the file sprites and failures but keeps the
 * code sprites.
 */
#include "platform/ui/sprites.hpp"

#include "platform/core/engine.hpp"
#include "platform/render/image_check.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

namespace platform {

namespace {

// Every byte is 255, so the result is opaque white; the raster functions then overwrite only the
// alpha byte.
std::unique_ptr<Sprite> blank(int w, int h, float border) {
    auto s = std::make_unique<Sprite>();
    s->width = w;
    s->height = h;
    s->border = border;
    s->rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
    return s;
}

// A white shape from its signed distance in pixels (negative inside), antialiased over a
// pixel. The point is in sprite pixels (0..size, y down), taken at pixel centres.
std::unique_ptr<Sprite> raster(int w, int h, const std::function<float(Vec2)>& distance, float border = 0) {
    auto s = blank(w, h, border);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Coverage is 0.5 - d: half a pixel inside gives alpha 255, exactly on the edge 128,
            // half a pixel outside 0.
            float d = distance({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            s->rgba[(static_cast<std::size_t>(y) * w + x) * 4 + 3] =
                static_cast<std::uint8_t>(std::lround(std::clamp(0.5f - d, 0.0f, 1.0f) * 255));
        }
    return s;
}

// A white shape by inside/outside, with 4 x 4 supersampled coverage, for shapes with corners.
std::unique_ptr<Sprite> raster_samples(int w, int h, const std::function<bool(float, float)>& inside) {
    auto s = blank(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4,
                               static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4))
                        ++hits;
            // All 16 samples inside give 255, 8 of them give 127.
            s->rgba[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = static_cast<std::uint8_t>(hits * 255 / 16);
        }
    return s;
}

// Distance from p to the segment a-b.
float segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    // The ends must differ, as equal ones would divide by zero. Clamping t makes points beyond an
    // end measure to that end, which gives the spokes round tips.
    Vec2 ab = b - a;
    float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
    return glm::length(p - (a + ab * t));
}

std::unique_ptr<Sprite> make_code_sprite(std::string_view name) {
    if (name == "white") {
        auto s = blank(4, 4, 0);
        s->plain_white = true;
        return s;
    }
    const Vec2 c64{64, 64};
    // Radius 63 in a half-width of 64 leaves a pixel for the soft edge.
    if (name == "circle") return raster(128, 128, [=](Vec2 p) { return glm::length(p - c64) - 63; });
    if (name == "ring")
        return raster(128, 128, [=](Vec2 p) {
            // The larger of two distances is the overlap of both shapes: inside radius 63 and
            // outside radius 50, a band 13 pixels wide.
            float d = glm::length(p - c64);
            return std::max(d - 63, 50 - d);
        });
    // Clamping to 20..44 gives the nearest point of an inner square, so the distance to it rounds
    // the corners. The border of 24 is wider than the corner radius, which keeps the curves out of
    // the stretched middle.
    if (name == "rounded") {
        // A box with corners of radius 20, nine-sliced so that it keeps its corners at any size.
        return raster(64, 64, [](Vec2 p) { return glm::length(p - glm::clamp(p, Vec2(20), Vec2(44))) - 19.5f; }, 24);
    }
    if (name == "arrow") {
        return raster_samples(128, 128, [](float x, float y) {
            // The shaft runs on to 72 while the head starts at 64, so the two overlap without a
            // seam.
            bool shaft = x >= 12 && x <= 72 && std::fabs(y - 64) <= 16;
            bool head = x >= 64 && x <= 118 && std::fabs(y - 64) <= (118 - x) * 0.9f;
            return shaft || head;
        });
    }
    if (name == "wheel") {
        // A steering wheel seen from the driver's seat: rim, hub and three spokes.
        const Vec2 c{128, 128};
        return raster(256, 256, [=](Vec2 p) {
            float r = glm::length(p - c);
            // The rim lies between radii 102 and 126. Each min below adds a shape to the union;
            // the spokes end at 110 plus a round tip of 11, which stays within the rim.
            float d = std::max(r - 126, 102 - r);
            d = std::min(d, r - 30);
            for (Vec2 dir : {Vec2(-1, 0), Vec2(1, 0), Vec2(0, 1)})
                d = std::min(d, segment_distance(p, c, c + dir * 110.0f) - 11);
            return d;
        });
    }
    return nullptr;
}

}  // namespace

// Dots are refused, so a name cannot contain ".." or its own extension. A leading slash is refused
// because joining an absolute path would discard the content folder.
bool valid_sprite_name(const std::string& name) {
    if (name.empty() || name.size() > 120 || name.front() == '/' || name.back() == '/') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/')) return false;
    return name.find("//") == std::string::npos;
}

Sprite* SpriteLibrary::find(const std::string& name, std::string* error) {
    std::filesystem::path dir = Engine::exists() ? Engine::current().content_dir() : std::filesystem::path("content");
    // The stored folder starts empty, so the first call normally comes through here too. Pointers
    // to file sprites handed out earlier dangle after this erase.
    if (dir != content_dir_) {
        // Another content folder (another test, another game folder): its files are other sprites.
        std::erase_if(sprites_, [](const auto& entry) { return !entry.second->made_in_code; });
        failed_.clear();
        reported_.clear();
        content_dir_ = dir;
    }
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.get();
    // A failure is final until the content folder changes: a PNG added later under this name is
    // not noticed before that.
    if (auto it = failed_.find(name); it != failed_.end()) {
        if (error) *error = it->second;
        return nullptr;
    }
    // Code names come first, so a file called circle.png is never loaded.
    std::unique_ptr<Sprite> sprite = make_code_sprite(name);
    if (sprite) sprite->made_in_code = true;
    std::string why;
    if (!sprite) {
        if (!valid_sprite_name(name)) {
            why = "not a sprite name (letters, digits, '_', '-' and '/' only)";
        } else {
            std::filesystem::path file = dir / "sprites" / (name + ".png");
            int w = 0, h = 0, n = 0;
            stbi_uc* data = nullptr;
            if (!std::filesystem::exists(file)) why = file.string() + ": no such file";
            else if (check_png_file(file, &why)) data = stbi_load(file.string().c_str(), &w, &h, &n, 4);
            if (!data) {
                // An empty reason means that the decoder itself failed, so its own message is
                // used.
                if (why.empty()) why = file.string() + ": " + stbi_failure_reason();
            } else {
                sprite = std::make_unique<Sprite>();
                sprite->width = w;
                sprite->height = h;
                // Four channels were requested from the decoder whatever the file holds, hence w *
                // h * 4 bytes. They are copied before the decoder's buffer is freed.
                sprite->rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
                stbi_image_free(data);
            }
        }
    }
    if (!sprite) {
        failed_[name] = why;
        if (error) *error = why;
        return nullptr;
    }
    // The map owns the sprite through a unique_ptr, so this pointer stays good while other names
    // are added.
    Sprite* raw = sprite.get();
    sprites_[name] = std::move(sprite);
    return raw;
}

void SpriteLibrary::forget_textures() {
    for (auto& [name, s] : sprites_) s->uploaded = false;
}

SpriteLibrary& sprite_library() {
    static SpriteLibrary library;
    return library;
}

}  // namespace platform
