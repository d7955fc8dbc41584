#pragma once
// Turns laid-out elements into textured triangles for the overlay, in batches by texture.
#include "platform/render/overlay.hpp"
#include "platform/ui/affine.hpp"
#include "platform/ui/font.hpp"
#include "platform/ui/sprites.hpp"
#include "platform/ui/ui.hpp"

#include <string>
#include <vector>

namespace platform {

struct UiDrawStats;

struct TextStyle {
    float font_size = 24;
    Color color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::MiddleCenter;
    bool wrap = true;
    bool bold = false;
    float line_spacing = 1;
    TextEffect effect = TextEffect::None;
    Color effect_color{0, 0, 0, 0.75f};
    Vec2 effect_distance{1.5f, -1.5f};
    // Below font_size: the text shrinks towards this size where it would overflow its box.
    float min_font_size = 0;
};

class UiRenderer {
public:
    // Starts a frame's draw list for `sink`; a new sink gets every texture uploaded again.
    void begin(OverlaySink* sink);
    // An element's picture in its local rect (min, max around the pivot, canvas units).
    void image(const Affine2& m, Vec2 rect_min, Vec2 rect_max, const UiImage& image);
    void text(const Affine2& m, Vec2 rect_min, Vec2 rect_max, std::string_view text, const TextStyle& style);
    // A sprite stretched (or nine-sliced) over a rect.
    void sprite(const Affine2& m, Vec2 rect_min, Vec2 rect_max, const std::string& sprite, Color color);
    // Whether the glyph atlas ran full while drawing: clear it and draw the frame again.
    bool atlas_overflowed() const { return atlas_.overflowed(); }
    void clear_atlas() { atlas_.clear(); }
    // Uploads the glyph atlas if it changed and hands the batches to the sink.
    void submit(UiDrawStats& stats);

    FontAtlas& atlas() { return atlas_; }

private:
    struct Batch {
        TextureId texture = 0;
        std::vector<OverlayVertex> vertices;
    };
    void quad(TextureId texture, const Affine2& m, Vec2 p0, Vec2 p1, Vec2 uv0, Vec2 uv1, Color c, bool snap = false);
    void triangle(TextureId texture, const std::array<Vec2, 3>& screen, const std::array<Vec2, 3>& uv, Color c);
    std::vector<OverlayVertex>& batch(TextureId texture);
    TextureId texture_for(Sprite& sprite);
    TextureId atlas_texture();
    void render_texture(const Affine2& m, Vec2 mn, Vec2 mx, const UiImage& image);
    void radial(TextureId texture, const Affine2& m, Vec2 mn, Vec2 mx, Vec2 uv0, Vec2 uv1, const UiImage& image, Color c);
    void nine_slice(TextureId texture, const Affine2& m, Vec2 mn, Vec2 mx, const Sprite& sprite, Color c);

    OverlaySink* sink_ = nullptr;
    std::vector<Batch> batches_;  // the first used_ are this frame's; the rest keep their memory
    std::size_t used_ = 0;
    FontAtlas atlas_;
    TextureId atlas_texture_ = 0;
    bool atlas_created_ = false;
};

}  // namespace platform
