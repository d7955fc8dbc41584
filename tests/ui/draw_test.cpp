/*
 * Builds small canvases from JSON, runs frames and measures the triangles, textures and log lines
 * that reach the overlay, instead of comparing pictures. A test loads a layout, changes a
 * component or scripts a touch, calls frame() and only then looks at the overlay, because a change
 * shows up in the next drawn frame. The helpers at the top turn triangles into an area and a
 * bounding box. A second fixture points the engine at a temporary content directory to cover
 * sprite files, and the UTF-8 decoder is tested on its own without an engine.
 */
#include "platform/ui/font.hpp"
#include "platform/ui/gui.hpp"
#include "tests/ui/ui_fixture.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using platform::Vec2;

namespace {

// Adds up half the cross product of two edges of each triangle. The absolute value makes the
// winding irrelevant, and overlapping triangles count twice, so a correct total together with
// correct bounds also speaks against overlaps and gaps. A 200 x 200 quad is two triangles of 20000
// each, 40000 in all.
float area(const std::vector<std::array<Vec2, 3>>& tris) {
    float a = 0;
    for (const auto& t : tris) {
        Vec2 u = t[1] - t[0], v = t[2] - t[0];
        a += std::fabs(u.x * v.y - u.y * v.x) * 0.5f;
    }
    return a;
}

struct Bounds {
    // Starts inside out so that the first point replaces both ends. With no triangles it stays
    // that way, and max - min is then a huge negative number.
    Vec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
};
Bounds bounds(const std::vector<std::array<Vec2, 3>>& tris) {
    Bounds b;
    for (const auto& t : tris)
        for (auto p : t) {
            b.min = glm::min(b.min, p);
            b.max = glm::max(b.max, p);
        }
    return b;
}

struct DrawTest : test::UiWorld {
    platform::UiImage& image(const std::string& path) { return *object(path).get_component<platform::UiImage>(); }
    // Finds the font texture by its width. Texture ids are the index in overlay.textures plus one,
    // which leaves 0 to mean that no such texture has been created yet.
    platform::TextureId atlas() const {
        for (std::size_t i = 0; i < overlay.textures.size(); ++i)
            if (overlay.textures[i].width == platform::FontAtlas::kSize) return static_cast<platform::TextureId>(i + 1);
        return 0;
    }
};

// A 200 x 200 picture in the middle of the screen: x 540..740, y 260..460, centre (640, 360).
const char* kSquare = R"({"objects": [
  {"name": "UI", "components": [{"type": "Canvas"}], "children": [
    {"name": "Pic", "components": [{"type": "UiRect", "fields": {"size_delta": [200, 200]}},
       {"type": "Image", "fields": {"color": [1, 0.5, 0, 1]}}]}
  ]}]})";

// One picture is reused for the whole table, so each case sets all four fill fields and draws a
// new frame before measuring.
TEST_F(DrawTest, LinearAndRadialFillsCoverTheirShare) {
    load(kSquare);
    auto& pic = image("UI/Pic");
    using enum platform::FillMethod;
    struct Case {
        platform::FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        // The expected bounding box in window pixels, smallest corner first.
        Bounds box;
    };
    // The boxes follow from the 200 px side: a quarter of the width is 50, so x runs 540..590 from
    // the left or 690..740 from the right. For the radial fill 0.125 is 45 degrees, a triangle
    // with two sides of 100 and an area of 5000, which is 40000 * 0.125. At 0.75 the box is
    // already the full square, so only the area tells it from a complete fill.
    const Case cases[] = {
        {None, 0, true, 0.3f, {{540, 260}, {740, 460}}},
        {Horizontal, 0, true, 0.25f, {{540, 260}, {590, 460}}},
        {Horizontal, 1, true, 0.25f, {{690, 260}, {740, 460}}},
        {Vertical, 0, true, 0.5f, {{540, 360}, {740, 460}}},  // from the bottom: window y grows downwards
        {Vertical, 1, true, 0.5f, {{540, 260}, {740, 360}}},
        {Radial360, 2, true, 0.25f, {{640, 260}, {740, 360}}},   // from the top, clockwise: the top right quarter
        {Radial360, 2, false, 0.25f, {{540, 260}, {640, 360}}},  // counter-clockwise: the top left
        {Radial360, 0, true, 0.125f, {{540, 360}, {640, 460}}},  // from the bottom to the bottom left corner
        {Radial360, 1, true, 0.75f, {{540, 260}, {740, 460}}},
        {Radial360, 3, true, 0.5f, {{540, 260}, {740, 360}}},    // from the left over the top
        {Radial360, 3, true, 1.0f, {{540, 260}, {740, 460}}},
    };
    for (const auto& c : cases) {
        pic.fill_method = c.method;
        pic.fill_origin = c.origin;
        pic.fill_clockwise = c.clockwise;
        pic.set_fill_amount(c.amount);
        frame();
        auto tris = overlay.triangles();
        // Without a fill method the amount is ignored: the first case sets 0.3 and still expects
        // the whole 40000.
        float share = c.method == None ? 1.0f : c.amount;
        std::string what = "method " + std::to_string(static_cast<int>(c.method)) + " origin " + std::to_string(c.origin) +
                           " amount " + std::to_string(c.amount);
        // Area and box are both needed: a wedge on the wrong side has the right area, and a fill
        // with a hole can have the right box.
        EXPECT_NEAR(area(tris), 200 * 200 * share, 1) << what;
        Bounds b = bounds(tris);
        EXPECT_NEAR(b.min.x, c.box.min.x, 0.01) << what;
        EXPECT_NEAR(b.min.y, c.box.min.y, 0.01) << what;
        EXPECT_NEAR(b.max.x, c.box.max.x, 0.01) << what;
        EXPECT_NEAR(b.max.y, c.box.max.y, 0.01) << what;
    }
    // Still the radial fill of the last case. An amount of zero must emit no triangles at all, not
    // triangles without area.
    pic.set_fill_amount(0);
    frame();
    EXPECT_TRUE(overlay.triangles().empty());
    // Amounts above 1 are clamped by the setter itself, so the field can be read without a frame
    // in between.
    pic.set_fill_amount(7);
    EXPECT_EQ(pic.fill_amount, 1);
}

TEST_F(DrawTest, SpritesColoursAspectAndButtonTints) {
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Wide", "components": [{"type": "UiRect", "fields": {"size_delta": [200, 100]}},
           {"type": "Image", "fields": {"sprite": "circle", "preserve_aspect": true, "color": "#ff0000"}},
           {"type": "Button", "fields": {"pressed_color": [0.5, 0.5, 0.5, 1]}}]}
      ]}]})");
    frame();
    ASSERT_EQ(overlay.draws.size(), 1u);
    EXPECT_NE(overlay.draws[0].texture, 0u) << "the circle has a texture of its own";
    Bounds b = bounds(overlay.triangles());
    // The circle is as wide as the rect is high, 100, and stays centred on x 640, hence the left
    // edge at 590.
    EXPECT_NEAR(b.max.x - b.min.x, 100, 1e-3) << "a round sprite keeps its aspect in a wide rect";
    EXPECT_NEAR(b.min.x, 590, 1e-3);
    // With the button at rest its tint leaves the image's red unchanged.
    EXPECT_EQ(overlay.draws[0].vertices[0].color, (platform::Color{1, 0, 0, 1}));

    touch(0, {640, 360}, true);
    frame();
    // The tint multiplies the image colour channel by channel: (1, 0, 0) times (0.5, 0.5, 0.5) is
    // (0.5, 0, 0).
    EXPECT_EQ(overlay.draws[0].vertices[0].color, (platform::Color{0.5f, 0, 0, 1})) << "held: the pressed tint";
    // The touch is still down here, so this also shows that the disabled look replaces the pressed
    // one: pressed_color has alpha 1 and could not give 0.5.
    object("UI/Wide").get_component<platform::Button>()->interactable = false;
    frame();
    EXPECT_EQ(overlay.draws[0].vertices[0].color.a, 0.5f) << "disabled look";

    image("UI/Wide").sprite = "rounded";
    image("UI/Wide").preserve_aspect = false;
    frame();
    // Three by three patches of two triangles make 18. The area below adds up to the full rect, so
    // the patches neither overlap nor leave gaps.
    EXPECT_EQ(overlay.triangles().size(), 18u) << "the rounded box is nine-sliced";
    EXPECT_NEAR(area(overlay.triangles()), 200 * 100, 1e-2);
}

// The canvases stand in the file in the reverse of the expected drawing order, so file order
// cannot pass by luck. The camera canvas comes first in spite of its sort order of 9; the other
// two follow by sort order, 0 before 3.
TEST_F(DrawTest, HigherSortOrderDrawsLaterAndCameraCanvasesFirst) {
    load(R"({"objects": [
      {"name": "Top", "components": [{"type": "Canvas", "fields": {"sort_order": 3}}],
       "children": [{"name": "A", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"color": "#0000ff"}}]}]},
      {"name": "Mid", "components": [{"type": "Canvas"}],
       "children": [{"name": "B", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"color": "#00ff00"}}]}]},
      {"name": "World", "components": [{"type": "Canvas", "fields": {"render_mode": "screen_space_camera", "sort_order": 9}}],
       "children": [{"name": "C", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"color": "#ff0000"}}]}]}
    ]})");
    frame();
    // Because all three images share a batch, the drawing order can be read from the vertex order:
    // each quad has 6 vertices, so 0, 6 and 12 are the first of each image.
    ASSERT_EQ(overlay.draws.size(), 1u) << "one texture, one batch";
    const auto& v = overlay.draws[0].vertices;
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].color, (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(v[6].color, (platform::Color{0, 1, 0, 1}));
    EXPECT_EQ(v[12].color, (platform::Color{0, 0, 1, 1}));
}

TEST_F(DrawTest, TextIsLaidOutAlignedWrappedAndOutlined) {
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Label", "components": [{"type": "UiRect", "fields": {"size_delta": [400, 200]}},
           {"type": "Text", "fields": {"text": "Crème brûlée", "font_size": 32, "alignment": "upper_left"}}]}
      ]}]})");
    frame();
    ASSERT_NE(atlas(), 0u) << "DejaVu Sans must be installed (fonts-dejavu-core)";
    auto& text = *object("UI/Label").get_component<platform::Text>();
    auto glyphs = overlay.triangles(atlas());
    // The text has 12 characters; the space draws nothing, which leaves 11 quads of two triangles.
    // Counting bytes instead of characters would give more, since each accented letter takes two
    // or more bytes in UTF-8.
    EXPECT_EQ(glyphs.size(), 2u * 11) << "one quad per visible character, accents included";
    Bounds left = bounds(glyphs);
    // The rect is 400 x 200 around (640, 360), so x runs 440..840 and y 260..460. The vertical
    // tolerance is wider because letters do not fill the full height of their line.
    EXPECT_NEAR(left.min.x, 440, 4);
    EXPECT_NEAR(left.min.y, 260, 12);

    text.alignment = platform::TextAlign::LowerRight;
    frame();
    Bounds right = bounds(overlay.triangles(atlas()));
    EXPECT_NEAR(right.max.x, 840, 4);
    EXPECT_NEAR(right.max.y, 460, 12);
    EXPECT_NEAR(right.max.x - right.min.x, left.max.x - left.min.x, 1) << "same line, moved";

    // The text is still aligned to the lower right, but the box is now too narrow for both words
    // on one line.
    object("UI/Label").get_component<platform::UiRect>()->size_delta = {120, 200};
    frame();
    Bounds wrapped = bounds(overlay.triangles(atlas()));
    // One pixel more than the box's width of 120.
    EXPECT_LT(wrapped.max.x - wrapped.min.x, 121);
    // 1.5 times the font size, 48 px, is the dividing mark: a single line stays below it and two
    // lines go above it.
    EXPECT_GT(wrapped.max.y - wrapped.min.y, 1.5f * 32) << "broken into two lines at the space";

    text.effect = platform::TextEffect::Outline;
    frame();
    // Wrapping does not change the number of glyphs, so this is nine times the 22 triangles of the
    // plain text, 198.
    EXPECT_EQ(overlay.triangles(atlas()).size(), 9u * 2 * 11) << "eight outline copies and the text";
}

// Measures both labels at their own size first, then again with a text scale of 1.2, and compares
// the two frames.
TEST_F(DrawTest, LargerTextGrowsWhereItFitsAndShrinksBackWhereItWouldNot) {
    // Roomy has space to grow; Tight's box is cut to its one word at its own size.
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Roomy", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, 150], "size_delta": [400, 120]}},
           {"type": "Text", "fields": {"text": "GO", "font_size": 30}}]},
        {"name": "Tight", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, -150], "size_delta": [400, 60]}},
           {"type": "Text", "fields": {"text": "BUTTONS", "font_size": 24}}]}
      ]}]})");
    auto measure = [&] {
        // Roomy above the middle of the screen (y < 360), Tight below it.
        std::vector<std::array<Vec2, 3>> top, bottom;
        // Splitting by the first vertex works because the boxes lie well apart: a positive
        // anchored y moves up, which puts Roomy at y 150..270 and Tight at 480..540.
        for (const auto& t : overlay.triangles(atlas())) (t[0].y < 360 ? top : bottom).push_back(t);
        return std::pair{bounds(top), bounds(bottom)};
    };
    frame();
    ASSERT_NE(atlas(), 0u) << "DejaVu Sans must be installed (fonts-dejavu-core)";
    auto [roomy, tight] = measure();
    // The word's width is measured rather than written down, so the test does not depend on the
    // font's exact metrics. The box gets 6 px to spare, while growing by 1.2 would need a fifth of
    // the word's width, more than 6 px for any word wider than 30.
    float word = tight.max.x - tight.min.x;
    object("UI/Tight").get_component<platform::UiRect>()->size_delta = {word + 6, 60};
    frame();
    // Measured again in the narrowed box. If the word no longer fitted on one line at its own
    // size, the checks after scaling would mean nothing, hence the ASSERT.
    tight = measure().second;
    ASSERT_LT(tight.max.y - tight.min.y, 1.5f * 24) << "one line at its own size";

    ui.set_text_scale(1.2f);
    frame();
    auto [roomy_large, tight_large] = measure();
    // Compares the height of the drawn letters, not of the box, with 2 px allowed for rounding.
    EXPECT_NEAR(roomy_large.max.y - roomy_large.min.y, 1.2f * (roomy.max.y - roomy.min.y), 2) << "grown by the scale";
    EXPECT_LT(tight_large.max.y - tight_large.min.y, 1.5f * 24) << "still one line, the word never broken";
    // The box is word + 6 wide; the other 2 px are tolerance.
    EXPECT_LE(tight_large.max.x - tight_large.min.x, word + 8) << "inside its box";
    EXPECT_GE(tight_large.max.x - tight_large.min.x, word - 1) << "never below its own size";
}

// Bad input never stops the decoder. In the overlong and surrogate rows each rejected byte becomes
// its own U+FFFD, two and three of them, and decoding resumes with the next good byte, as the z
// after 0xFF shows. A good sequence joins its payload bits: E2 82 AC carries 2, 02 and 2C, which
// make U+20AC.
TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::u32string out;
    };
    const Case cases[] = {
        {"abc", U"abc"},
        {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x9A\x97", U"\U0001F697"},
        {"\xC3", U"\uFFFD"},              // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},    // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"a\xFFz", U"a\uFFFDz"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::decode_utf8(c.in), c.out) << c.in;
}

// An immediate-mode menu: nothing is kept between frames, so chosen is reset on each on_gui call
// and holds a button's index only for the frame in which that button reports its release.
class Menu : public platform::Component {
public:
    int chosen = -1;
    int frames = 0;
    void on_gui() override {
        ++frames;
        chosen = -1;
        platform::gui::begin_vertical({10, 10, 200, 0});
        int i = 0;
        // The index counts rows from the top, so "Medium" is 1.
        for (const char* name : {"Low", "Medium", "High"}) {
            if (platform::gui::button(name)) chosen = i;
            ++i;
        }
        platform::gui::end_vertical();
    }
};

TEST_F(DrawTest, ImmediateModeColumnReportsThePressedButton) {
    auto& menu = engine.create_object("Menu").add_component<Menu>();
    frame();
    // Also pins that on_gui runs once per frame; a second pass would reset chosen before the test
    // could read it.
    EXPECT_EQ(menu.frames, 1);
    std::size_t boxes = 0;
    // Whatever is not drawn with the font texture belongs to the button boxes; three vertices make
    // one triangle.
    for (const auto& d : overlay.draws)
        if (d.texture != atlas()) boxes += d.vertices.size() / 3;
    // Without the middle row a nine-slice has two rows of three patches, which is 6 quads or 12
    // triangles per button.
    EXPECT_EQ(boxes, 3u * 12) << "three nine-sliced buttons, too low for a middle row";
    // The letters of Low, Medium and High, two triangles each.
    EXPECT_EQ(overlay.triangles(atlas()).size(), 2u * (3 + 6 + 4)) << "and their labels";
    // Rows are 34 high with 6 between: the second spans y 50..84.
    touch(0, {110, 67}, true);
    frame();
    EXPECT_EQ(menu.chosen, -1) << "pressed, not yet released";
    // The finger may drift between press and release as long as it stays on the same button.
    touch(0, {120, 70}, false);
    frame();
    EXPECT_EQ(menu.chosen, 1);
    frame();
    EXPECT_EQ(menu.chosen, -1) << "reported in one frame only";

    touch(0, {110, 67}, true);
    frame();
    // The third row spans y 90..124, so the press on the second row ends on another button.
    touch(0, {110, 107}, false);  // released over the third
    frame();
    EXPECT_EQ(menu.chosen, -1) << "a press must begin and end on the same button";
}

}  // namespace

namespace {

// Gives the engine a content directory of its own, holding one good PNG. The process id in the
// path keeps test processes running side by side from sharing files, and the destructor removes
// the whole tree.
struct SpriteFiles : DrawTest {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kerbside-sprites-" + std::to_string(::getpid()));
    SpriteFiles() {
        std::filesystem::create_directories(dir / "sprites" / "icons");
        engine.set_content_dir(dir);
        // Two RGBA pixels in one row; the 8 passed as the last argument below is the row's length
        // in bytes, 2 * 4.
        const std::uint8_t red_then_blue[] = {255, 0, 0, 255, 0, 0, 255, 255};
        stbi_write_png((dir / "sprites" / "icons" / "flag.png").c_str(), 2, 1, 4, red_then_blue, 8);
    }
    // The name is relative to the sprites directory and includes the extension; its folder must
    // exist already, and the constructor makes only icons. The temporary stream closes at the end
    // of the statement, so the file is complete before a scene loads it.
    void write(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(dir / "sprites" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~SpriteFiles() override { std::filesystem::remove_all(dir); }
};

// A sprite is named by its path below sprites without the extension. The good one must arrive
// pixel for pixel, while a missing file and a name that climbs out of the directory each log one
// error naming the object, and neither is drawn.
TEST_F(SpriteFiles, PngSpritesLoadAndBadNamesAreReportedWithTheObject) {
    auto cursor = platform::log_cursor_now();
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Flag", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"sprite": "icons/flag"}}]},
        {"name": "Lost", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"sprite": "icons/lost"}}]},
        {"name": "Sneaky", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"sprite": "../../etc/passwd"}}]}
      ]}]})");
    frame();
    ASSERT_EQ(overlay.draws.size(), 1u) << "only the flag is drawn";
    // Texture ids start at 1, so the id minus one is the index.
    const auto& tex = overlay.textures.at(overlay.draws[0].texture - 1);
    ASSERT_EQ(tex.width, 2);
    ASSERT_EQ(tex.height, 1);
    EXPECT_EQ(std::vector<int>(tex.rgba.begin(), tex.rgba.end()), (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 255}));
    std::vector<std::string> errors;
    for (const auto& l : platform::log_lines_since(cursor))
        if (l.level == platform::LogLevel::error) errors.push_back(l.text);
    ASSERT_EQ(errors.size(), 2u);
    // The errors come in the order of the objects in the scene, so the indexes below depend on
    // Lost standing before Sneaky.
    EXPECT_NE(errors[0].find("UI/Lost"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("no such file"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("UI/Sneaky"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find("not a sprite name"), std::string::npos) << errors[1];
}

TEST_F(SpriteFiles, FilesThatAreNotPngOrTooLargeAreRefusedWithOneLine) {
    // An RLE TGA named .png (declaring 65032 x 2295), and a PNG header declaring 16000 x 16000.
    std::vector<unsigned char> tga{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xfe, 0xf7, 0x08, 32, 0x28};
    tga.resize(65, 0xff);
    write("icons/tga.png", tga);
    // The file ends without any pixel data, so the size quoted in the expected error can only come
    // from the header.
    write("icons/huge.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x3e, 0x80,
                             0, 0, 0x3e, 0x80, 8, 6, 0, 0, 0, 0, 0, 0, 0});
    auto cursor = platform::log_cursor_now();
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Tga", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"sprite": "icons/tga"}}]},
        {"name": "Huge", "components": [{"type": "UiRect"}, {"type": "Image", "fields": {"sprite": "icons/huge"}}]}
      ]}]})");
    frame();
    // A second frame, so that a sprite which is tried again on every draw would show up as extra
    // errors.
    frame();
    EXPECT_TRUE(overlay.draws.empty()) << "neither is drawn";
    std::vector<std::string> errors;
    for (const auto& l : platform::log_lines_since(cursor))
        if (l.level == platform::LogLevel::error) errors.push_back(l.text);
    ASSERT_EQ(errors.size(), 2u) << "one line each, not one per frame";
    EXPECT_NE(errors[0].find("tga.png: not a PNG image"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("huge.png: 16000 x 16000 pixels"), std::string::npos) << errors[1];
}

}  // namespace
