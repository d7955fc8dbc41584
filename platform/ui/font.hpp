#pragma once
// DejaVu Sans (found through fontconfig) rasterised on demand into one glyph atlas, and the
// layout of UTF-8 text into glyph quads.
#include "platform/core/math.hpp"
#include "platform/render/overlay.hpp"
#include "platform/ui/ui.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-8 to code points; malformed bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);

struct Glyph {
    float advance = 0;       // pixels
    int x_offset = 0;        // bitmap's left edge from the pen, pixels
    int y_offset = 0;        // bitmap's top edge from the baseline, pixels (negative above)
    int width = 0, height = 0;
    Vec2 uv_min{0, 0}, uv_max{0, 0};
};

// A glyph placed in a text box: pixels from the box's top left corner, y down.
struct GlyphQuad {
    Vec2 min{0, 0}, max{0, 0};
    Vec2 uv_min{0, 0}, uv_max{0, 0};
};

class FontAtlas {
public:
    static constexpr int kSize = 1024;
    struct Face;  // one font file, read and ready for rasterising

    FontAtlas();
    ~FontAtlas();

    // Finds and reads the fonts once; false (logged once) when there is no font.
    bool ready();
    // The glyph at a pixel size (pixels per em), rasterised on first use; nullptr when the
    // atlas is full (overflowed() then tells; clear() and draw again).
    const Glyph* glyph(bool bold, int pixel_size, char32_t code_point);
    float kerning(bool bold, int pixel_size, char32_t left, char32_t right);
    struct LineMetrics {
        float ascent = 0, descent = 0, line_height = 0;  // pixels; descent is negative
    };
    LineMetrics metrics(bool bold, int pixel_size);

    bool overflowed() const { return overflowed_; }
    void clear();
    bool dirty() const { return dirty_; }
    void mark_clean() { dirty_ = false; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // Lays out text in a box of box_size pixels.
    std::vector<GlyphQuad> layout(std::string_view utf8, bool bold, int pixel_size, float line_spacing,
                                  Vec2 box_size, TextAlign align, bool wrap);
    // Width and height in pixels of the text laid out without a width limit.
    Vec2 measure(std::string_view utf8, bool bold, int pixel_size, float line_spacing);

private:
    Face* face(bool bold);
    std::unique_ptr<Face> regular_, bold_;
    bool tried_ = false, ok_ = false;
    std::vector<std::uint8_t> pixels_;
    std::map<std::uint64_t, Glyph> glyphs_;
    int pen_x_ = 1, pen_y_ = 1, row_height_ = 0;
    bool overflowed_ = false, dirty_ = true;
};

}  // namespace platform
