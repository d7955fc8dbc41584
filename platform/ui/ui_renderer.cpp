/*
 * Turns images, sprites and text into textured triangles, gathered in batches and handed to an
 * OverlaySink. A frame is begin, then drawing calls from back to front, then submit; the order of
 * the calls is the order on screen. Shapes are computed in local units with y up and pass through
 * an Affine2 to window pixels. Textures are created on first use and belong to the current sink,
 * while the font atlas pixels stay with the renderer. With a null sink the image, sprite and text
 * calls do nothing.
 */
#include "platform/ui/ui_renderer.hpp"

#include "platform/core/log.hpp"
#include "platform/ui/ui_system.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr float kPi = 3.14159265f;

Color multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Each axis has its own fraction, so one call maps a point of a rectangle to its texture
// coordinates.
Vec2 lerp2(Vec2 a, Vec2 b, Vec2 t) { return a + (b - a) * t; }

}  // namespace

void UiRenderer::begin(OverlaySink* sink) {
    // Texture ids mean nothing to another sink, so a change makes sprites and atlas upload again
    // on next use.
    if (sink != sink_) {
        sink_ = sink;
        sprite_library().forget_textures();
        atlas_created_ = false;
    }
    // Only the count is reset; the old batches stay so that their vertex storage can be reused.
    used_ = 0;
}

// Only the latest batch can be extended, because joining an earlier one would change what lies on
// top. Textures A, A, B, A therefore make three batches.
std::vector<OverlayVertex>& UiRenderer::batch(TextureId texture) {
    if (used_ > 0 && batches_[used_ - 1].texture == texture) return batches_[used_ - 1].vertices;
    if (used_ == batches_.size()) batches_.emplace_back();
    Batch& b = batches_[used_++];
    b.texture = texture;
    b.vertices.clear();
    return b.vertices;
}

// Needs a sink unless the sprite is plain white. Id 0 stands for the overlay's built-in white
// texture, so such sprites upload nothing.
TextureId UiRenderer::texture_for(Sprite& s) {
    if (s.plain_white) return 0;
    if (!s.uploaded) {
        s.texture = sink_->create_texture(s.width, s.height, s.rgba.data());
        s.uploaded = true;
    }
    return s.texture;
}

// The first upload takes the atlas as it is now; glyphs added later in the frame reach the texture
// in submit.
TextureId UiRenderer::atlas_texture() {
    if (!atlas_created_) {
        atlas_texture_ = sink_->create_texture(FontAtlas::kSize, FontAtlas::kSize, atlas_.pixels().data());
        atlas_created_ = true;
        atlas_.mark_clean();
    }
    return atlas_texture_;
}

void UiRenderer::quad(TextureId texture, const Affine2& m, Vec2 p0, Vec2 p1, Vec2 uv0, Vec2 uv1, Color c, bool snap) {
    // Corners go round from p0, the bottom left: bottom right, top right, top left. Both triangles
    // share the diagonal from 0 to 2.
    Vec2 s[4] = {m.apply(p0), m.apply({p1.x, p0.y}), m.apply(p1), m.apply({p0.x, p1.y})};
    if (snap) {
        // Glyphs land on whole pixels so that the rasterised bitmap maps one to one.
        Vec2 top_left = s[3];
        // One shift for all four corners keeps the size: a top left at x 10.3 moves the whole quad
        // by -0.3.
        Vec2 d = glm::round(top_left) - top_left;
        for (auto& v : s) v += d;
    }
    Vec2 uv[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
    auto& out = batch(texture);
    for (int i : {0, 1, 2, 0, 2, 3}) out.push_back({s[i], uv[i], c});
}

void UiRenderer::triangle(TextureId texture, const std::array<Vec2, 3>& screen, const std::array<Vec2, 3>& uv, Color c) {
    auto& out = batch(texture);
    for (int i = 0; i < 3; ++i) out.push_back({screen[static_cast<std::size_t>(i)], uv[static_cast<std::size_t>(i)], c});
}

// Unlike image, this skips an unknown name without logging it.
void UiRenderer::sprite(const Affine2& m, Vec2 mn, Vec2 mx, const std::string& name, Color c) {
    Sprite* s = sprite_library().find(name);
    if (!s || !sink_ || c.a <= 0) return;
    TextureId tex = texture_for(*s);
    if (s->border > 0) nine_slice(tex, m, mn, mx, *s, c);
    else quad(tex, m, mn, mx, {0, 1}, {1, 0}, c);
}

void UiRenderer::nine_slice(TextureId tex, const Affine2& m, Vec2 mn, Vec2 mx, const Sprite& s, Color c) {
    // One sprite pixel is one canvas unit; a rect smaller than both borders squeezes the corners.
    float b = std::min({s.border, (mx.x - mn.x) * 0.5f, (mx.y - mn.y) * 0.5f});
    if (b <= 0) return;
    // The texture borders keep their full share even when b is squeezed. For "rounded" that is 24
    // / 64 = 0.375; in a rect 30 units high b is 15, so the whole corner is drawn smaller, not cut
    // off.
    float bu = s.border / static_cast<float>(s.width);
    float bv = s.border / static_cast<float>(s.height);
    float xs[4] = {mn.x, mn.x + b, mx.x - b, mx.x};
    float ys[4] = {mn.y, mn.y + b, mx.y - b, mx.y};
    float us[4] = {0, bu, 1 - bu, 1};
    float vs[4] = {1, 1 - bv, bv, 0};
    // The test drops empty strips, such as the middle row when the rect is exactly two borders
    // high.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (xs[i + 1] > xs[i] && ys[j + 1] > ys[j])
                quad(tex, m, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, c);
}

void UiRenderer::image(const Affine2& m, Vec2 mn, Vec2 mx, const UiImage& img) {
    if (!sink_) return;
    if (!img.render_texture.empty()) {
        render_texture(m, mn, mx, img);
        return;
    }
    Sprite* s = sprite_library().find(img.sprite);
    if (!s) {
        // The second lookup only fetches the reason, which the library remembered from the first.
        // The log then gets one line per name, not one per frame.
        std::string why;
        sprite_library().find(img.sprite, &why);
        if (sprite_library().first_report(img.sprite))
            log_error("ui: Image on {}: no sprite \"{}\" ({})", img.object().path(), img.sprite, why);
        return;
    }
    Color c = multiply(img.color, img.tint);
    if (c.a <= 0) return;
    TextureId tex = texture_for(*s);
    // The tighter side decides. A square sprite in a 200 x 100 rect has 2 > 1, so it becomes 100 x
    // 100 with 50 units free on the left and right.
    if (img.preserve_aspect && s->width > 0 && s->height > 0) {
        Vec2 size = mx - mn, center = (mn + mx) * 0.5f;
        float aspect = static_cast<float>(s->width) / static_cast<float>(s->height);
        Vec2 fit = size.x / size.y > aspect ? Vec2(size.y * aspect, size.y) : Vec2(size.x, size.x / aspect);
        mn = center - fit * 0.5f;
        mx = center + fit * 0.5f;
    }
    // Texture coordinates at the bottom-left and top-right corners (rows run top to bottom).
    Vec2 uv0 = Vec2(0, 1) * img.uv_scale + img.uv_offset;
    Vec2 uv1 = Vec2(1, 0) * img.uv_scale + img.uv_offset;
    float amount = std::clamp(img.fill_amount, 0.0f, 1.0f);
    switch (img.fill_method) {
        // Nine-slicing computes its own texture coordinates, so an image with an offset or scale
        // is drawn as a plain quad instead. The fill methods below ignore the border as well.
        case FillMethod::None:
            if (s->border > 0 && img.uv_scale == Vec2(1, 1) && img.uv_offset == Vec2(0, 0)) nine_slice(tex, m, mn, mx, *s, c);
            else quad(tex, m, mn, mx, uv0, uv1, c);
            return;
        case FillMethod::Horizontal:
        case FillMethod::Vertical: {
            if (amount <= 0) return;
            // The axis indexes x or y. Position and texture coordinate are cut by the same
            // fraction, so the picture is revealed, not squeezed: a quarter from the right of
            // 0..100 starts at 75 with u 0.75.
            int axis = img.fill_method == FillMethod::Horizontal ? 0 : 1;
            bool from_far_end = img.fill_origin == 1;
            Vec2 a = mn, b = mx, ua = uv0, ub = uv1;
            float len = mx[axis] - mn[axis];
            if (from_far_end) {
                a[axis] = mx[axis] - len * amount;
                ua[axis] = uv1[axis] + (uv0[axis] - uv1[axis]) * amount;
            } else {
                b[axis] = mn[axis] + len * amount;
                ub[axis] = uv0[axis] + (uv1[axis] - uv0[axis]) * amount;
            }
            quad(tex, m, a, b, ua, ub, c);
            return;
        }
        case FillMethod::Radial360:
            if (amount <= 0) return;
            if (amount >= 1) quad(tex, m, mn, mx, uv0, uv1, c);
            else radial(tex, m, mn, mx, uv0, uv1, img, c);
            return;
    }
}

void UiRenderer::render_texture(const Affine2& m, Vec2 mn, Vec2 mx, const UiImage& img) {
    std::optional<RenderTextureView> view = sink_->render_texture(img.render_texture);
    Color c = multiply(img.color, img.tint);
    if (!view || c.a <= 0) return;
    // The same fit as for sprites, but with the size of the view, since no Sprite is involved.
    if (img.preserve_aspect && view->width > 0 && view->height > 0) {
        Vec2 size = mx - mn, center = (mn + mx) * 0.5f;
        float aspect = static_cast<float>(view->width) / static_cast<float>(view->height);
        Vec2 fit = size.x / size.y > aspect ? Vec2(size.y * aspect, size.y) : Vec2(size.x, size.x / aspect);
        mn = center - fit * 0.5f;
        mx = center + fit * 0.5f;
    }
    // Rendered rows run bottom to top, so v grows upwards here, unlike a sprite's.
    quad(view->texture, m, mn, mx, Vec2(0, 0) * img.uv_scale + img.uv_offset, Vec2(1, 1) * img.uv_scale + img.uv_offset, c);
}

void UiRenderer::radial(TextureId tex, const Affine2& m, Vec2 mn, Vec2 mx, Vec2 uv0, Vec2 uv1, const UiImage& img, Color c) {
    // A fan from the centre, cut at the rect's edges. Between two consecutive angles of the
    // fan no corner is crossed, so each triangle's outer edge lies on one side of the rect.
    Vec2 center = (mn + mx) * 0.5f, half = (mx - mn) * 0.5f;
    if (half.x <= 0 || half.y <= 0) return;
    static constexpr float kStart[4] = {-90, 0, 90, 180};  // bottom, right, top, left
    float start = kStart[std::clamp(img.fill_origin, 0, 3)];
    float dir = img.fill_clockwise ? -1.0f : 1.0f;  // clockwise turns towards smaller angles (y up)
    float sweep = 360.0f * std::clamp(img.fill_amount, 0.0f, 1.0f);
    // Steps are degrees travelled from the start, in the direction of the fill, not absolute
    // angles.
    std::vector<float> steps{0, sweep};
    float corner = std::atan2(half.y, half.x) * 180 / kPi;
    for (float a : {corner, 180 - corner, 180 + corner, 360 - corner}) {
        // Adding 720 keeps the value positive, as fmod takes the sign of its first argument. For a
        // square filled clockwise from the bottom, the corners lie at 45, 135, 225 and 315; a fill
        // of 0.25 sweeps 90 and so keeps only 45, giving two triangles.
        float along = std::fmod((a - start) * dir + 720.0f, 360.0f);
        if (along > 0 && along < sweep) steps.push_back(along);
    }
    std::sort(steps.begin(), steps.end());
    auto edge_point = [&](float along) {
        float r = (start + dir * along) * kPi / 180;
        Vec2 d{std::cos(r), std::sin(r)};
        // The ray leaves the rect at the nearer of the two sides it heads for. The huge value
        // stands in for a side the ray runs parallel to, avoiding a division by nearly zero.
        float t = std::min(std::fabs(d.x) > 1e-6f ? half.x / std::fabs(d.x) : 1e30f,
                           std::fabs(d.y) > 1e-6f ? half.y / std::fabs(d.y) : 1e30f);
        return center + d * t;
    };
    // Texture coordinates depend on position alone, so the picture stands still while the fill
    // grows.
    auto uv_at = [&](Vec2 p) { return lerp2(uv0, uv1, (p - mn) / (mx - mn)); };
    Vec2 cs = m.apply(center), cuv = uv_at(center);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        // A corner that almost coincides with an end of the sweep would give a sliver without
        // area.
        if (steps[i + 1] - steps[i] < 1e-4f) continue;
        Vec2 a = edge_point(steps[i]), b = edge_point(steps[i + 1]);
        triangle(tex, {cs, m.apply(a), m.apply(b)}, {cuv, uv_at(a), uv_at(b)}, c);
    }
}

void UiRenderer::text(const Affine2& m, Vec2 mn, Vec2 mx, std::string_view str, const TextStyle& st) {
    if (!sink_ || str.empty() || st.color.a <= 0) return;
    float scale = m.pixel_scale();
    // Layout works in whole window pixels: font size 24 at scale 1.5 is laid out at 36, in a box
    // scaled likewise.
    int px = static_cast<int>(std::lround(st.font_size * scale));
    if (px < 1 || !atlas_.ready()) return;
    Vec2 box = (mx - mn) * scale;
    auto quads = atlas_.layout(str, st.bold, px, st.line_spacing, box, st.alignment, st.wrap);
    // Text enlarged for the player shrinks back, a pixel at a time, until it fits its box again.
    int min_px = std::max(1, static_cast<int>(std::lround(st.min_font_size * scale)));
    // Enlarged text keeps the lines it has at its own size: wrapping onto more lines (or inside
    // a word) would spill out of its box or read badly.
    auto lines = [](const std::vector<GlyphQuad>& qs, float px_size) {
        // A glyph opens a new row only when its centre is at least half an em from every known
        // row. At 20 pixels, a comma and a capital less than 10 apart count as one line.
        std::vector<float> rows;
        for (const auto& q : qs) {
            float y = (q.min.y + q.max.y) / 2;
            if (std::none_of(rows.begin(), rows.end(), [&](float r) { return std::fabs(r - y) < 0.5f * px_size; })) rows.push_back(y);
        }
        return rows.size();
    };
    // Stays 0 when there is nothing to shrink; the loop below is then not entered and never
    // compares with it.
    std::size_t own_lines = 0;
    if (st.min_font_size > 0 && px > min_px)
        own_lines = lines(atlas_.layout(str, st.bold, min_px, st.line_spacing, box, st.alignment, st.wrap), static_cast<float>(min_px));
    auto fits = [&] {
        // Glyphs may overhang the pen a little (a T's bar starts left of it).
        float slack = 0.5f + 0.1f * static_cast<float>(px);
        for (const auto& q : quads)
            if (q.min.x < -slack || q.min.y < -slack || q.max.x > box.x + slack || q.max.y > box.y + slack) return false;
        return lines(quads, static_cast<float>(px)) <= own_lines;
    };
    // Ends at min_px at the latest, even if the text still does not fit there. The quads are laid
    // out anew at each size, so those drawn match the final px.
    while (st.min_font_size > 0 && px > min_px && !fits()) {
        --px;
        quads = atlas_.layout(str, st.bold, px, st.line_spacing, box, st.alignment, st.wrap);
    }
    if (quads.empty()) return;
    // Asked for after the layouts, so a texture created here already holds the glyphs they
    // rasterised.
    TextureId tex = atlas_texture();
    // Rotated text is left unsnapped, as its bitmaps cannot match the pixel grid anyway.
    bool snap = m.axis_aligned();
    auto emit = [&](Vec2 offset, Color c) {
        for (const auto& q : quads) {
            // Box pixels (y down from the top left) back to local units (y up).
            Vec2 p0{mn.x + q.min.x / scale + offset.x, mx.y - q.max.y / scale + offset.y};
            Vec2 p1{mn.x + q.max.x / scale + offset.x, mx.y - q.min.y / scale + offset.y};
            quad(tex, m, p0, p1, {q.uv_min.x, q.uv_max.y}, {q.uv_max.x, q.uv_min.y}, c, snap);
        }
    };
    // The effect copies go out first so that the text itself covers them.
    if (st.effect == TextEffect::Shadow) {
        emit(st.effect_distance, st.effect_color);
    } else if (st.effect == TextEffect::Outline) {
        // Eight copies surround the text, so only the size of the distance matters, not its sign.
        Vec2 d = glm::abs(st.effect_distance);
        for (Vec2 o : {Vec2(-d.x, -d.y), Vec2(d.x, -d.y), Vec2(-d.x, d.y), Vec2(d.x, d.y), Vec2(0, d.y), Vec2(0, -d.y),
                       Vec2(d.x, 0), Vec2(-d.x, 0)})
            emit(o, st.effect_color);
    }
    emit({0, 0}, st.color);
}

void UiRenderer::submit(UiDrawStats& stats) {
    stats.batches = 0;
    stats.triangles = 0;
    if (!sink_) return;
    // Glyphs added since the last upload must reach the texture before any batch that samples them
    // is drawn. Without a created texture no batch uses the atlas.
    if (atlas_created_ && atlas_.dirty()) {
        sink_->update_texture(atlas_texture_, FontAtlas::kSize, FontAtlas::kSize, atlas_.pixels().data());
        atlas_.mark_clean();
    }
    // Batches past used_ may still hold vertices of an earlier frame and must not be drawn.
    for (std::size_t i = 0; i < used_; ++i) {
        const Batch& b = batches_[i];
        if (b.vertices.empty()) continue;
        sink_->draw_triangles(b.texture, b.vertices);
        ++stats.batches;
        stats.triangles += static_cast<int>(b.vertices.size() / 3);
    }
}

}  // namespace platform
