/*
 * Checks where the UI places rectangles in the window. One test compares whole layouts at three
 * window sizes, one asks a Canvas directly for its scale, and one looks at turned, stretched and
 * zero-scaled elements. Expected numbers are window pixels with y pointing down, so an element
 * anchored to the bottom of the canvas has large y values.
 */
#include "tests/ui/ui_fixture.hpp"

using platform::Vec2;

namespace {

struct Box {
    Vec2 min, max;
};

// Gives the upright bounds of a rectangle that may be turned, so no corner can be assumed to be
// the smallest. Starting from a real corner rather than zero matters, because a zero start would
// pull the box towards the window's origin.
Box box_of(const platform::ScreenRect& r) {
    Box b{r.corners[0], r.corners[0]};
    for (auto c : r.corners) {
        b.min = glm::min(b.min, c);
        b.max = glm::max(b.max, c);
    }
    return b;
}

struct LayoutTest : test::UiWorld {};

// At 1280x720 Corner's pivot sits 20 units in from the right and bottom edges, at (1260, 700), and
// its size of 100 by 50 extends left and up to (1160, 650). Inner stretches over Corner less 10
// units, 5 on each side. TopBar stretches over the canvas width less 40, leaving 20 at each end.
TEST_F(LayoutTest, AnchoredRectsFollowTheWindowAndEdgeControlsStayAtTheEdges) {
    load(R"({"objects": [
      {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
        {"name": "Corner", "components": [{"type": "UiRect", "fields": {"anchor_min": [1, 0], "anchor_max": [1, 0],
            "pivot": [1, 0], "anchored_position": [-20, 20], "size_delta": [100, 50]}}],
         "children": [{"name": "Inner", "components": [{"type": "UiRect", "fields": {
             "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [-10, -10]}}]}]},
        {"name": "Panel", "components": [{"type": "UiRect", "fields": {"size_delta": [400, 200]}}]},
        {"name": "TopBar", "components": [{"type": "UiRect", "fields": {"anchor_min": [0, 1], "anchor_max": [1, 1],
            "pivot": [0.5, 1], "size_delta": [-40, 60]}}]}
      ]}]})");
    struct Case {
        int width, height;
        Box corner, inner, panel, bar;
    };
    // In the second case the window allows a scale of 2560 / 1280 = 2 by width and 1080 / 720 =
    // 1.5 by height, and the smaller is used. Corner's margin becomes 20 * 1.5 = 30, which puts
    // its right edge at 2560 - 30 = 2530.
    const Case cases[] = {
        // The reference size: one canvas unit per pixel.
        {1280, 720, {{1160, 650}, {1260, 700}}, {{1165, 655}, {1255, 695}}, {{440, 260}, {840, 460}}, {{20, 0}, {1260, 60}}},
        // Wider than 16:9: the height decides the scale (1.5) and the canvas grows sideways.
        {2560, 1080, {{2380, 975}, {2530, 1050}}, {{2387.5f, 982.5f}, {2522.5f, 1042.5f}}, {{980, 390}, {1580, 690}},
         {{30, 0}, {2530, 90}}},
        // Taller than 16:9: the width decides (scale 1) and the canvas grows downwards.
        {1280, 1440, {{1160, 1370}, {1260, 1420}}, {{1165, 1375}, {1255, 1415}}, {{440, 620}, {840, 820}}, {{20, 0}, {1260, 60}}},
    };
    for (const auto& c : cases) {
        engine.screen() = {c.width, c.height, 1};
        frame();
        for (auto [path, expected] : {std::pair{"HUD/Corner", c.corner}, std::pair{"HUD/Corner/Inner", c.inner},
                                      std::pair{"HUD/Panel", c.panel}, std::pair{"HUD/TopBar", c.bar}}) {
            auto r = ui.screen_rect(object(path));
            // Stops the test when an element has no rectangle, since r is dereferenced next.
            ASSERT_TRUE(r) << path;
            Box b = box_of(*r);
            EXPECT_NEAR(b.min.x, expected.min.x, 1e-3) << path << " at " << c.width << "x" << c.height;
            EXPECT_NEAR(b.min.y, expected.min.y, 1e-3) << path << " at " << c.width << "x" << c.height;
            EXPECT_NEAR(b.max.x, expected.max.x, 1e-3) << path << " at " << c.width << "x" << c.height;
            EXPECT_NEAR(b.max.y, expected.max.y, 1e-3) << path << " at " << c.width << "x" << c.height;
        }
    }
}

// The canvas belongs to no object; scale_factor() needs just its settings and a window size. The
// width and height ratios are taken against 1280x720.
TEST_F(LayoutTest, ScaleRulesOfTheCanvas) {
    platform::Canvas c;
    struct Case {
        platform::CanvasScale mode;
        platform::ScreenMatch match;
        float weight;
        Vec2 window;
        float scale;
    };
    using enum platform::ScreenMatch;
    // For 2400x1080 the ratios are 1.875 and 1.5: Expand takes the smaller, Shrink the larger. For
    // 2560x360 they are 2 and 0.5, and the weight moves from width at 0 to height at 1. Halfway
    // gives 1, the geometric mean, where a plain average would give 1.25.
    const Case cases[] = {
        {platform::CanvasScale::ScaleWithScreenSize, Expand, 0, {1920, 1080}, 1.5f},
        {platform::CanvasScale::ScaleWithScreenSize, Expand, 0, {2400, 1080}, 1.5f},
        {platform::CanvasScale::ScaleWithScreenSize, Shrink, 0, {2400, 1080}, 1.875f},
        {platform::CanvasScale::ScaleWithScreenSize, MatchWidthOrHeight, 0, {2560, 360}, 2.0f},
        {platform::CanvasScale::ScaleWithScreenSize, MatchWidthOrHeight, 1, {2560, 360}, 0.5f},
        {platform::CanvasScale::ScaleWithScreenSize, MatchWidthOrHeight, 0.5f, {2560, 360}, 1.0f},
        {platform::CanvasScale::ConstantPixelSize, Expand, 0, {2560, 1440}, 1.0f},
    };
    for (const auto& k : cases) {
        c.scale_mode = k.mode;
        c.screen_match = k.match;
        c.match = k.weight;
        EXPECT_NEAR(c.scale_factor(k.window), k.scale, 1e-5) << k.window.x << "x" << k.window.y;
    }
}

TEST_F(LayoutTest, TurnAndScaleActAroundThePivotAndZeroScaleHides) {
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Needle", "rotation": [0, 0, 90], "scale": [2, 1, 1], "components": [{"type": "UiRect", "fields": {
            "pivot": [0, 0.5], "size_delta": [100, 10]}}]},
        {"name": "Gone", "scale": [0, 0, 1], "components": [{"type": "UiRect"}],
         "children": [{"name": "Child", "components": [{"type": "UiRect"}]}]}
      ]}]})");
    frame();
    // Pivot at the left end, scaled to 200 long, turned a quarter counter-clockwise: it points up.
    Box b = box_of(*ui.screen_rect(object("UI/Needle")));
    // Stretching comes before turning, so the factor of 2 acts along the needle's own length. The
    // other order would double its thickness and leave it 100 tall.
    EXPECT_NEAR(b.min.x, 635, 1e-3);
    EXPECT_NEAR(b.max.x, 645, 1e-3);
    EXPECT_NEAR(b.min.y, 160, 1e-3);
    EXPECT_NEAR(b.max.y, 360, 1e-3);
    EXPECT_FALSE(ui.screen_rect(object("UI/Gone")));
    // Child has a normal scale of its own and disappears only because its parent's is zero.
    EXPECT_FALSE(ui.screen_rect(object("UI/Gone/Child")));
}

}  // namespace
