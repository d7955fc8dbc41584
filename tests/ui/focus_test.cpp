/*
 * Drives the user interface by keyboard and gamepad and checks which control has the focus, what
 * pressing it does and how it is marked on screen. Each fixture loads a layout and runs one frame,
 * then scripts input, steps frames and reads the focus back by object name. Two states matter
 * throughout: which control the focus is on, and whether it is shown at all. Most input acts on a
 * control only while the focus is shown. The later tests repeat this with a slider, where arrows
 * along it change its value.
 */
#include "tests/ui/ui_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

using platform::Button;
using platform::Key;
using platform::Vec2;
using test::calls;
using Lines = std::vector<std::string>;

namespace {

// Six buttons in three rows (C sits a little lower than A and B but in their row), and the
// buttons focus must skip: inactive, scaled to 0, not interactable, covered by a panel of a
// higher canvas, and on a canvas that keeps the keyboard for itself.
const char* kLayout = R"({"objects": [
  {"name": "Rec", "id": "rec", "components": [{"type": "Recorder"}]},
  {"name": "Popup", "components": [{"type": "Canvas", "fields": {"sort_order": 5}}], "children": [
    {"name": "Panel", "components": [{"type": "UiRect", "fields": {"anchored_position": [-500, -300], "size_delta": [200, 100]}}, {"type": "Image"}]}
  ]},
  {"name": "Pedals", "components": [{"type": "Canvas", "fields": {"keyboard_focus": false}}], "children": [
    {"name": "Gas", "components": [{"type": "UiRect", "fields": {"anchored_position": [500, -300]}}, {"type": "Image"}, {"type": "Button"}]}
  ]},
  {"name": "UI", "components": [{"type": "Canvas"}], "children": [
    {"name": "F", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, -200]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "E", "components": [{"type": "UiRect", "fields": {"anchored_position": [300, 0]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "C", "components": [{"type": "UiRect", "fields": {"anchored_position": [300, 190]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "A", "components": [{"type": "UiRect", "fields": {"anchored_position": [-300, 200]}}, {"type": "Image"},
      {"type": "Button", "fields": {
        "on_click": [{"target": "rec", "op": "note", "arg": "A click"}],
        "on_press_down": [{"target": "rec", "op": "note", "arg": "A down"}],
        "on_press_up": [{"target": "rec", "op": "note", "arg": "A up"}]}}]},
    {"name": "D", "components": [{"type": "UiRect", "fields": {"anchored_position": [-300, 0]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "B", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, 200]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "Hidden", "active": false, "components": [{"type": "UiRect", "fields": {"anchored_position": [-150, 200]}}, {"type": "Button"}]},
    {"name": "Squashed", "scale": [0, 0, 1], "components": [{"type": "UiRect", "fields": {"anchored_position": [150, 200]}}, {"type": "Button"}]},
    {"name": "Locked", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, 0]}}, {"type": "Image"},
      {"type": "Button", "fields": {"interactable": false}}]},
    {"name": "Covered", "components": [{"type": "UiRect", "fields": {"anchored_position": [-500, -300]}}, {"type": "Image"}, {"type": "Button"}]}
  ]}]})";

// The layout is a parameter so that a derived fixture can bring its own. The constructor's frame
// lets the UI process the layout before a test asks for the focus order.
struct FocusTest : test::UiWorld {
    explicit FocusTest(const char* layout = kLayout) {
        load(layout);
        frame();
    }
    Button* button(const std::string& name) { return object("UI/" + name).get_component<Button>(); }
    // Reports "none" while the focus is hidden, even if the UI still remembers a control, so tests
    // see what the player would see.
    std::string focused() {
        platform::Component* b = ui.focus_shown() ? ui.focused() : nullptr;
        return b ? b->object().name() : "none";
    }
    // A complete press and release over two frames. Shift goes down before the key and up after
    // it, so the frame that sees the key also sees Shift. Tests that need a key held for longer
    // script it directly.
    void key(Key k, bool shift = false) {
        if (shift) input.script_key(Key::LeftShift, true);
        input.script_key(k, true);
        frame();
        input.script_key(k, false);
        if (shift) input.script_key(Key::LeftShift, false);
        frame();
    }
    // The same press and release for a named gamepad button.
    void pad(const std::string& name) {
        input.script_button(name, true);
        frame();
        input.script_button(name, false);
        frame();
    }
    // Shows the focus with Tab and steps it to the named button in reading order.
    void focus_on(const std::string& name) {
        // The first Tab may only show the focus or may already move it on, so the loop checks the
        // name before each further step. Eight steps are more than a full round of the six
        // buttons: from B to A it takes Tab to C and then four more. When the wanted button
        // already has the focus, it goes once all the way round. The ASSERT leaves only this
        // helper, not the calling test.
        key(Key::Tab);
        for (int i = 0; i < 8 && focused() != name; ++i) key(Key::Tab);
        ASSERT_EQ(focused(), name);
    }
};

// The buttons stand in the file as F, E, C, A, D, B, so the expected order can only come from
// their positions. C is 10 px lower than A and B and must still count as part of their row.
TEST_F(FocusTest, ReadingOrderFollowsTheLayoutAndSkipsWhatCannotBePressed) {
    Lines names;
    for (platform::Component* b : ui.focus_order()) names.push_back(b->object().name());
    EXPECT_EQ(names, (Lines{"A", "B", "C", "D", "E", "F"}))
        << "rows top to bottom, each left to right; inactive, scaled to 0, locked, covered and pedal buttons skipped";

    key(Key::RightArrow);
    EXPECT_EQ(focused(), "none") << "the arrows alone do not show the focus";
    key(Key::Tab);
    EXPECT_EQ(focused(), "A") << "the first Tab shows the focus on the first button";
    key(Key::Tab);
    EXPECT_EQ(focused(), "B");
    key(Key::Tab, true);
    EXPECT_EQ(focused(), "A");
    key(Key::Tab, true);
    EXPECT_EQ(focused(), "F") << "Shift+Tab from the first wraps to the last";
    key(Key::Tab);
    EXPECT_EQ(focused(), "A") << "Tab from the last wraps to the first";
}

// Each move is made twice from the same start, by arrow key and by D-pad, and both must land on
// the same button. The stick is tested separately because it has to return to the middle between
// moves.
TEST_F(FocusTest, ArrowsDPadAndStickMoveToTheNearestButtonThatWay) {
    struct Case {
        const char* from;
        Key key;
        const char* pad;  // the same move on the gamepad
        const char* to;
    };
    // From B at (0, 200), F is 400 px straight down while D and E are about 360 px away
    // diagonally, so plain distance would pick the wrong one. From F going left, D at about 360 px
    // wins over A at 500.
    const Case cases[] = {
        {"A", Key::RightArrow, "Navigate Right", "B"},
        {"B", Key::DownArrow, "Navigate Down", "F"},   // straight below beats the nearer diagonal ones
        {"D", Key::RightArrow, "Navigate Right", "E"}, // across the skipped locked button
        {"E", Key::UpArrow, "Navigate Up", "C"},
        {"F", Key::LeftArrow, "Navigate Left", "D"},
        {"A", Key::LeftArrow, "Navigate Left", "A"},   // nothing that way: the focus stays
        {"C", Key::UpArrow, "Navigate Up", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        focus_on(c.from);
        key(c.key);
        EXPECT_EQ(focused(), c.to) << "arrow key";
        // The arrow key has moved the focus, so it is put back before the D-pad makes the same
        // move.
        focus_on(c.from);
        pad(c.pad);
        EXPECT_EQ(focused(), c.to) << "D-pad";
    }

    focus_on("A");
    input.script_axis("Navigate X", 0.9f);
    // Three frames with the stick held over: a move per frame would already have gone past B.
    frame();
    frame();
    frame();
    EXPECT_EQ(focused(), "B") << "the stick held over moves once";
    // Clears the scripted value, which lets the axis fall back to its middle position.
    input.script_axis("Navigate X", std::nullopt);
    frame();
    input.script_axis("Navigate X", 0.9f);
    frame();
    EXPECT_EQ(focused(), "C") << "back to the middle and over again moves again";
    input.script_axis("Navigate X", std::nullopt);
    frame();
}

TEST_F(FocusTest, TheGamepadShowsTheFocusAndAPressesIt) {
    pad("Navigate Down");
    EXPECT_EQ(focused(), "A") << "the first D-pad press shows the focus without moving it";
    pad("Submit");
    // One Submit gives down, up and click, in that order.
    EXPECT_EQ(calls(), (Lines{"Rec:A down", "Rec:A up", "Rec:A click"}));
}

TEST_F(FocusTest, EnterPressesTheFocusedButtonOnceAndTakesSubmit) {
    input.script_key(Key::Return, true);
    frame();
    input.script_key(Key::Return, false);
    frame();
    EXPECT_TRUE(calls().empty()) << "no focus shown, nothing pressed";
    // With no focus shown, Return still reaches the game as the Submit button.
    EXPECT_TRUE(input.button_up("Submit"));

    focus_on("A");
    input.script_key(Key::Return, true);
    frame();
    // Down, up and click all come in the frame the key goes down, so holding or releasing it
    // afterwards adds nothing.
    EXPECT_EQ(calls(), (Lines{"Rec:A down", "Rec:A up", "Rec:A click"}));
    EXPECT_FALSE(input.button_down("Submit")) << "the press is not also Submit for the rest of the frame";
    frame();
    input.script_key(Key::Return, false);
    frame();
    EXPECT_EQ(calls(), (Lines{"Rec:A down", "Rec:A up", "Rec:A click"})) << "held Enter presses once";
}

// Whatever makes a button impossible to press, the focus must leave it within one frame and go to
// the nearest one left.
TEST_F(FocusTest, FocusMovesToTheNearestButtonWhenItsButtonGoes) {
    struct Case {
        const char* focus;
        std::function<void(platform::SceneObject&)> hide;
        const char* to;
    };
    // From E at (300, 0), C is 190 px away and the next nearest about 360. From B at (0, 200), A
    // is exactly 300 px away and C, being 10 px lower, slightly more.
    const Case cases[] = {
        {"E", [](platform::SceneObject& o) { o.set_active(false); }, "C"},
        {"E", [](platform::SceneObject& o) { o.set_local_scale({0, 0, 1}); }, "C"},
        {"E", [](platform::SceneObject& o) { o.get_component<Button>()->interactable = false; }, "C"},
        {"B", [](platform::SceneObject& o) { o.set_active(false); }, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        focus_on(c.focus);
        platform::SceneObject& o = object(std::string("UI/") + c.focus);
        c.hide(o);
        frame();
        EXPECT_EQ(focused(), c.to);
        // Restores all three properties whichever one the case changed, so the next case starts
        // from the full layout.
        o.set_active(true);
        o.set_local_scale({1, 1, 1});
        o.get_component<Button>()->interactable = true;
        frame();
    }
}

TEST_F(FocusTest, ARingIsDrawnAroundTheFocusAndAPressHidesIt) {
    // Looks for the ring in the recorded triangles, as there is no rendered picture to sample.
    auto ring_at = [&](Vec2 p) {
        // A bright, opaque vertex colour drawn over the point.
        for (const auto& d : overlay.draws)
            for (std::size_t i = 0; i + 2 < d.vertices.size(); i += 3) {
                const auto& v = d.vertices;
                // Only the triangle's first vertex is looked at. The limit on blue keeps plain
                // white images from passing as the ring.
                if (v[i].color.a < 1 || v[i].color.r < 0.9f || v[i].color.b > 0.5f) continue;
                Vec2 a = v[i].position, b = v[i + 1].position, c = v[i + 2].position;
                // The sign tells on which side of the line p0-p1 the point q lies.
                auto side = [](Vec2 p0, Vec2 p1, Vec2 q) { return (p1.x - p0.x) * (q.y - p0.y) - (p1.y - p0.y) * (q.x - p0.x); };
                float s1 = side(a, b, p), s2 = side(b, c, p), s3 = side(c, a, p);
                // The point is inside when it lies on the same side of all three edges. Accepting
                // both signs makes the winding irrelevant, and a point exactly on an edge counts
                // as inside.
                if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
            }
        return false;
    };
    auto rect = ui.screen_rect(object("UI/B"));
    ASSERT_TRUE(rect);
    Vec2 outside{rect->corners[1].x + 4, rect->center.y};  // 4 px right of the right edge
    // Window y grows downwards, so subtracting 4 goes above the top edge.
    Vec2 above{rect->center.x, rect->corners[2].y - 4};
    // Checked before any focus is shown, so that a later hit must come from the ring.
    EXPECT_FALSE(ring_at(outside));

    focus_on("B");
    EXPECT_TRUE(ring_at(outside));
    EXPECT_TRUE(ring_at(above));
    EXPECT_FALSE(ring_at(rect->center)) << "the ring leaves the button itself visible";

    tap({20, 20});
    EXPECT_EQ(focused(), "none") << "a touch or mouse press hides the focus";
    EXPECT_FALSE(ring_at(outside));
    input.script_key(Key::Return, true);
    frame();
    input.script_key(Key::Return, false);
    frame();
    EXPECT_TRUE(calls().empty());
    key(Key::Tab);
    EXPECT_EQ(focused(), "B") << "the next Tab shows it again where it was";
}

// Selecting sets the place the focus will appear, here E instead of the first button A, and leaves
// it hidden until a navigation key asks for it.
TEST_F(FocusTest, ASelectedButtonIsWhereTheFocusFirstShows) {
    ui.select(*button("E"));
    EXPECT_EQ(focused(), "none") << "selecting does not show the focus by itself";
    key(Key::Tab);
    EXPECT_EQ(focused(), "E");
    key(Key::Tab);
    EXPECT_NE(focused(), "E") << "and Tab goes on from it";
}

TEST_F(FocusTest, ANewSceneStartsWithoutAFocusSoItsArrowsOnlyDrive) {
    auto file = std::filesystem::path(::testing::TempDir()) / "focus_scene.json";
    // The temporary stream is closed at the end of this statement, so the loader reads a complete
    // file.
    std::ofstream(file) << kLayout;
    // B rather than A, so that a focus carried over from the old scene could be told from a fresh
    // start on the first button.
    focus_on("B");
    ASSERT_FALSE(engine.load_scene_file_now(file, "next", 1));
    frame();
    EXPECT_EQ(focused(), "none");
    key(Key::UpArrow);
    EXPECT_EQ(focused(), "none");
    key(Key::Tab);
    EXPECT_EQ(focused(), "A") << "Tab shows it on the new screen's first button";
    std::filesystem::remove(file);
}


// A volume slider between two buttons, and a locked slider the focus skips.
const char* kSliderLayout = R"({"objects": [
  {"name": "UI", "components": [{"type": "Canvas"}], "children": [
    {"name": "Top", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, 200]}}, {"type": "Image"}, {"type": "Button"}]},
    {"name": "Volume", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, 0], "size_delta": [400, 30]}}, {"type": "Image"},
      {"type": "Slider", "fields": {"min_value": 0, "max_value": 100, "value": 50, "whole_numbers": true}}]},
    {"name": "Locked", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, -100], "size_delta": [400, 30]}}, {"type": "Image"},
      {"type": "Slider", "fields": {"interactable": false}}]},
    {"name": "Bottom", "components": [{"type": "UiRect", "fields": {"anchored_position": [0, -200]}}, {"type": "Image"}, {"type": "Button"}]}
  ]}]})";

// Reuses the focus helpers with the slider layout; reading order here is simply top to bottom.
struct SliderFocusTest : FocusTest {
    SliderFocusTest() : FocusTest(kSliderLayout) {}
    float volume() { return object("UI/Volume").get_component<platform::Slider>()->value; }
};

TEST_F(SliderFocusTest, AFocusedSliderMovesWithTheArrowsAlongItAndTheFocusMovesAcrossIt) {
    Lines names;
    for (platform::Component* c : ui.focus_order()) names.push_back(c->object().name());
    EXPECT_EQ(names, (Lines{"Top", "Volume", "Bottom"})) << "the locked slider is skipped";

    key(Key::RightArrow);
    EXPECT_EQ(volume(), 50) << "nothing is focused: the arrows change nothing";
    // Reaches the slider by arrow, since Down from Top lies across the slider and must move the
    // focus.
    focus_on("Top");
    key(Key::DownArrow);
    ASSERT_EQ(focused(), "Volume");
    struct Step {
        std::function<void()> press;
        float volume;
    };
    // The steps build on each other, so each number is the value after all presses so far: 50, 55,
    // 50, 45, 50. A press moves the value by 5 on this range of 0 to 100, and the gamepad moves it
    // just like the arrows.
    const Step steps[] = {{[&] { key(Key::RightArrow); }, 55},
                          {[&] { key(Key::LeftArrow); }, 50},
                          {[&] { key(Key::LeftArrow); }, 45},
                          {[&] { pad("Navigate Right"); }, 50}};
    for (const Step& s : steps) {
        s.press();
        EXPECT_EQ(volume(), s.volume);
        EXPECT_EQ(focused(), "Volume") << "along the slider the focus stays";
    }
    // Down lies across the slider, so the focus moves on, past the locked slider, and the value
    // stays as it was.
    key(Key::DownArrow);
    EXPECT_EQ(focused(), "Bottom");
    EXPECT_EQ(volume(), 50);
}

TEST_F(SliderFocusTest, TheRingShowsAroundAFocusedSlider) {
    focus_on("Volume");
    auto rect = ui.screen_rect(object("UI/Volume"));
    ASSERT_TRUE(rect);
    frame();
    // A bright vertex just above the slider's top edge: the ring.
    bool ring = false;
    // Uses the colour limits of ring_at, but looks at single vertices instead of whole triangles.
    // The slider is 30 px high around y 360, so its top edge is at 345 and a ring vertex must lie
    // between 335 and 345. Sideways the limit is the slider's full width to either side of the
    // centre, which leaves room for ring corners beyond its ends.
    for (const auto& d : overlay.draws)
        for (const auto& v : d.vertices)
            if (v.color.a == 1 && v.color.r > 0.9f && v.color.b < 0.5f && std::fabs(v.position.x - rect->center.x) < rect->size.x &&
                v.position.y < rect->corners[2].y && v.position.y > rect->corners[2].y - 10)
                ring = true;
    EXPECT_TRUE(ring);
}

}  // namespace
