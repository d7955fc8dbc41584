/*
 * Turns UTF-8 text into textured quads, drawing DejaVu Sans glyphs on demand into one RGBA atlas.
 * The first call that needs a font loads it through ready(), and a failure is remembered. layout()
 * decodes the text, breaks it into lines by advances and kerning, then places quads that refer to
 * the atlas. glyph() caches what it draws and sets dirty_ when pixels change; when there is no
 * room it sets overflowed_, and space returns only with clear(), after which earlier quads no
 * longer match the atlas.
 */
#include "platform/ui/font.hpp"

#include "platform/core/log.hpp"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace platform {

// Never fails: a byte that does not start a well-formed sequence becomes U+FFFD, and decoding goes
// on at the next byte.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The leading bits give the number of continuation bytes: 110 means one, 1110 two, 11110
        // three. Zero marks a stray continuation byte or an impossible lead byte.
        std::size_t extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 0;
        // Keeps the payload bits of the lead byte. For C3 A9 the mask is 1F, which leaves 3; the
        // loop then makes (3 << 6) | 29 hex, which is U+00E9.
        char32_t cp = b & (0x3F >> extra);
        // A sequence cut off by the end of the text is refused here, before the loop could read
        // past it.
        bool ok = extra > 0 && i + extra < s.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so a good character after a broken lead byte survives: E2
            // 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// A loaded font with its lookup caches. `info` points into `data`, so the bytes must stay in place
// as long as the face is used. The caches do not depend on pixel size and therefore outlive
// FontAtlas::clear().
struct FontAtlas::Face {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    std::map<char32_t, int> glyph_index;
    std::unordered_map<std::uint64_t, int> kerning;  // code point pair -> font units
    int ascent = 0, descent = 0, line_gap = 0;

    int index(char32_t cp) {
        auto it = glyph_index.find(cp);
        if (it != glyph_index.end()) return it->second;
        // Index 0 is the font's missing-glyph shape; it is cached like any other, so an
        // unsupported character is searched for once.
        int g = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
        glyph_index[cp] = g;
        return g;
    }
    // The pixel size is the height of the em square, not the distance from ascent to descent.
    float scale(int pixel_size) { return stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixel_size)); }
};

namespace {

std::string find_font_file(FcConfig* config, const char* pattern) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) return {};
    // Fontconfig expects both substitutions to be applied to a pattern before it is matched.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        FcChar8* family = nullptr;
        // Fontconfig answers with the nearest font when the wanted one is not installed, so the
        // family name is checked. Both strings belong to `match`, and the path is copied before
        // the pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::string_view(reinterpret_cast<const char*>(family)).starts_with("DejaVu Sans"))
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}

std::unique_ptr<FontAtlas::Face> load_face(FcConfig* config, const char* pattern);

}  // namespace

FontAtlas::FontAtlas() : pixels_(static_cast<std::size_t>(kSize) * kSize * 4, 0) {
    // Colour is white everywhere and alpha starts at zero. Glyphs write only alpha, so filtering
    // at their edges does not mix in a dark colour.
    for (std::size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
}
FontAtlas::~FontAtlas() = default;

namespace {
std::unique_ptr<FontAtlas::Face> load_face(FcConfig* config, const char* pattern) {
    std::string file = find_font_file(config, pattern);
    if (file.empty()) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    auto face = std::make_unique<FontAtlas::Face>();
    face->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Must follow the filling of `data`, because the font info keeps a pointer to it. Index 0
    // picks the first font of the file.
    if (!stbtt_InitFont(&face->info, face->data.data(), stbtt_GetFontOffsetForIndex(face->data.data(), 0)))
        return nullptr;
    stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->line_gap);
    return face;
}
}  // namespace

bool FontAtlas::ready() {
    // One attempt only: a missing font is logged once, and later calls do not search the system
    // again.
    if (tried_) return ok_;
    tried_ = true;
    // A configuration of our own, released once the two files are known.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        regular_ = load_face(config, "DejaVu Sans:style=Book");
        bold_ = load_face(config, "DejaVu Sans:style=Bold");
        FcConfigDestroy(config);
    }
    // The bold face is optional, as face() falls back to the regular one.
    ok_ = regular_ != nullptr;
    if (!ok_) log_error("ui: DejaVu Sans not found through fontconfig (package fonts-dejavu-core); texts are not drawn");
    return ok_;
}

FontAtlas::Face* FontAtlas::face(bool bold) { return bold && bold_ ? bold_.get() : regular_.get(); }

void FontAtlas::clear() {
    glyphs_.clear();
    // Starting at 1 leaves an empty pixel along the top and left edges of the atlas.
    pen_x_ = pen_y_ = 1;
    row_height_ = 0;
    overflowed_ = false;
    // Only alpha has to be wiped, since the colour bytes never change after construction.
    for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 0;
    dirty_ = true;
}

// Returns null without a font or without room in the atlas. Otherwise the result points into
// glyphs_, so it must not be kept across clear().
const Glyph* FontAtlas::glyph(bool bold, int pixel_size, char32_t cp) {
    if (!ready()) return nullptr;
    pixel_size = std::clamp(pixel_size, 1, 512);
    // The code point takes the low 24 bits, the size starts at bit 24 and bold is bit 40. The
    // clamp to 512 keeps the size clear of the bold bit; regular "A" at 16 pixels is 10000041 hex.
    std::uint64_t key = (static_cast<std::uint64_t>(bold) << 40) | (static_cast<std::uint64_t>(pixel_size) << 24) | cp;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
    Face* f = face(bold);
    int g = f->index(cp);
    float scale = f->scale(pixel_size);
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&f->info, g, &advance, &lsb);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&f->info, g, scale, scale, &x0, &y0, &x1, &y1);
    Glyph glyph;
    glyph.advance = static_cast<float>(advance) * scale;
    glyph.x_offset = x0;
    // Measured from the baseline with y down, so it is negative for a glyph that rises above the
    // baseline.
    glyph.y_offset = y0;
    glyph.width = x1 - x0;
    glyph.height = y1 - y0;
    // A space has an empty box: it is cached for its advance but takes no room in the atlas.
    if (glyph.width > 0 && glyph.height > 0) {
        // Shelf packing with a pixel of space around each glyph so that filtering does not bleed.
        if (pen_x_ + glyph.width + 1 > kSize) {
            pen_x_ = 1;
            // A row that starts at 1 with a tallest glyph of 14 is followed by one at 16, which
            // leaves pixel row 15 empty.
            pen_y_ += row_height_ + 1;
            row_height_ = 0;
        }
        if (pen_y_ + glyph.height + 1 > kSize || glyph.width + 2 > kSize) {
            // The failure is not cached, so the same glyph is tried again on a later call and can
            // succeed once clear() has made room.
            overflowed_ = true;
            return nullptr;
        }
        std::vector<unsigned char> bitmap(static_cast<std::size_t>(glyph.width) * glyph.height);
        stbtt_MakeGlyphBitmap(&f->info, bitmap.data(), glyph.width, glyph.height, glyph.width, scale, scale, g);
        // The coverage of each pixel goes into the alpha byte, the fourth of its four.
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x)
                pixels_[(static_cast<std::size_t>(pen_y_ + y) * kSize + pen_x_ + x) * 4 + 3] =
                    bitmap[static_cast<std::size_t>(y) * glyph.width + x];
        float inv = 1.0f / kSize;
        glyph.uv_min = {static_cast<float>(pen_x_) * inv, static_cast<float>(pen_y_) * inv};
        glyph.uv_max = {static_cast<float>(pen_x_ + glyph.width) * inv, static_cast<float>(pen_y_ + glyph.height) * inv};
        pen_x_ += glyph.width + 1;
        row_height_ = std::max(row_height_, glyph.height);
        dirty_ = true;
    }
    return &glyphs_.emplace(key, glyph).first->second;
}

float FontAtlas::kerning(bool bold, int pixel_size, char32_t left, char32_t right) {
    if (!ready()) return 0;
    Face* f = face(bold);
    // Looking a pair up in the font's tables is slow; texts repeat their pairs every frame.
    std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | right;
    auto it = f->kerning.find(key);
    if (it == f->kerning.end())
        it = f->kerning.emplace(key, stbtt_GetGlyphKernAdvance(&f->info, f->index(left), f->index(right))).first;
    // The cache holds font units, so one entry serves every size and scaling comes last.
    return it->second == 0 ? 0.0f : static_cast<float>(it->second) * f->scale(pixel_size);
}

FontAtlas::LineMetrics FontAtlas::metrics(bool bold, int pixel_size) {
    LineMetrics m;
    if (!ready()) return m;
    Face* f = face(bold);
    float s = f->scale(pixel_size);
    m.ascent = static_cast<float>(f->ascent) * s;
    m.descent = static_cast<float>(f->descent) * s;
    // Descent is negative below the baseline, so subtracting it adds height: 800, -200 and a gap
    // of 90 make 1090 units.
    m.line_height = static_cast<float>(f->ascent - f->descent + f->line_gap) * s;
    return m;
}

namespace {

struct Line {
    std::size_t begin = 0, end = 0;  // code point range, trailing spaces excluded
    float width = 0;
};

bool is_space(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

// Works in two passes: lines and their widths first, then quads, because alignment needs both the
// widths and the line count. Positions are relative to the box's upper left corner with y down. A
// glyph that finds no room in the atlas is left out, with overflowed_ set.
std::vector<GlyphQuad> FontAtlas::layout(std::string_view utf8, bool bold, int pixel_size, float line_spacing,
                                         Vec2 box, TextAlign align, bool wrap) {
    std::vector<GlyphQuad> quads;
    if (!ready() || utf8.empty()) return quads;
    std::u32string cps = decode_utf8(utf8);
    // Lets a CR LF pair end a line just as a lone LF does.
    std::erase(cps, U'\r');

    auto advance_of = [&](std::size_t i, std::size_t line_begin) {
        const Glyph* g = glyph(bold, pixel_size, cps[i]);
        float a = g ? g->advance : 0;
        // The first character of a line gets no kerning. The drawing loop below follows the same
        // rule, so measured and drawn widths agree.
        if (i > line_begin) a += kerning(bold, pixel_size, cps[i - 1], cps[i]);
        return a;
    };
    auto width_of = [&](std::size_t b, std::size_t e) {
        while (e > b && is_space(cps[e - 1])) --e;
        float w = 0;
        for (std::size_t i = b; i < e; ++i) w += advance_of(i, b);
        return w;
    };

    std::vector<Line> lines;
    std::size_t start = 0;
    // The `<=` gives text that ends in a newline its last, empty line: "a\n" makes two lines, the
    // same number that measure() counts.
    while (start <= cps.size()) {
        std::size_t stop = cps.find(U'\n', start);
        if (stop == std::u32string::npos) stop = cps.size();
        std::size_t b = start;
        while (true) {
            // Greedy: take characters until the next would cross the width, then break at
            // the last space (or inside a word too long for a line of its own).
            std::size_t e = b;
            float pen = 0;
            std::size_t last_space = std::u32string::npos;
            while (e < stop) {
                float a = advance_of(e, b);
                // `e > b` puts at least one character on each line, so a very narrow box cannot
                // stall the loop. Spaces may hang over the edge, and the small slack absorbs
                // rounding in the sum.
                if (wrap && box.x > 0 && e > b && !is_space(cps[e]) && pen + a > box.x + 0.01f) break;
                if (is_space(cps[e])) last_space = e;
                pen += a;
                ++e;
            }
            // With advances of 10 and a box of 35, "ab cd" stops at "c" (40) and goes back to the
            // space, so the line is "ab". A space at the very start is no break, as it would leave
            // an empty line.
            if (e < stop && last_space != std::u32string::npos && last_space > b) e = last_space;
            lines.push_back({b, e, width_of(b, e)});
            while (e < stop && is_space(cps[e])) ++e;
            // Spaces at the end of a paragraph were skipped just above, so they do not start
            // another line.
            if (e >= stop) break;
            b = e;
        }
        start = stop + 1;
    }

    LineMetrics m = metrics(bold, pixel_size);
    float line_h = m.line_height * line_spacing;
    float block = line_h * static_cast<float>(lines.size());
    int a = static_cast<int>(align);
    // The alignments are numbered row by row: 5 gives column 2 and row 1, which is right and
    // middle.
    int column = a % 3, row = a / 3;
    // Text taller than the box gets a negative top here: centred text sticks out equally at both
    // ends, bottom-aligned text at the top.
    float top = row == 0 ? 0 : row == 1 ? (box.y - block) * 0.5f : box.y - block;
    float glyph_h = m.ascent - m.descent;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        float x = column == 0 ? 0 : column == 1 ? (box.x - line.width) * 0.5f : box.x - line.width;
        // Spare line height is split above and below the glyphs: a line of 24 with glyphs of 20
        // and an ascent of 16 puts the first baseline at 2 + 16 = 18 below the top.
        float baseline = top + line_h * static_cast<float>(li) + (line_h - glyph_h) * 0.5f + m.ascent;
        float pen = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            if (i > line.begin) pen += kerning(bold, pixel_size, cps[i - 1], cps[i]);
            const Glyph* g = glyph(bold, pixel_size, cps[i]);
            if (!g) continue;
            if (g->width > 0 && !is_space(cps[i])) {
                // Whole pixels keep small text sharp.
                Vec2 p{std::round(x + pen) + static_cast<float>(g->x_offset), std::round(baseline) + static_cast<float>(g->y_offset)};
                quads.push_back({p, p + Vec2(g->width, g->height), g->uv_min, g->uv_max});
            }
            // The pen keeps its fractions and only the drawn position is rounded, so rounding
            // errors do not add up along the line.
            pen += g->advance;
        }
    }
    return quads;
}

// The width is the right edge of the last visible glyph, so trailing spaces do not count, while
// the height counts every line, even empty ones. Measuring also draws missing glyphs into the
// atlas.
Vec2 FontAtlas::measure(std::string_view utf8, bool bold, int pixel_size, float line_spacing) {
    auto quads = layout(utf8, bold, pixel_size, line_spacing, {0, 0}, TextAlign::UpperLeft, false);
    float w = 0;
    for (const auto& q : quads) w = std::max(w, q.max.x);
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n'));
    return {w, metrics(bold, pixel_size).line_height * line_spacing * static_cast<float>(lines)};
}

}  // namespace platform
