/*
 * Drives buttons, sliders and drag areas with scripted fingers and checks how they react. Each
 * test loads a JSON scene, runs a frame, then alternates touch() and frame(): the touch says where
 * a finger is, the frame lets the UI act on it. Results are read from the components or from the
 * shared calls() log, which a Recorder fills when a bound operation reaches it. Touch points are
 * window pixels with y pointing down, while anchored positions in the scenes have y pointing up
 * from the canvas centre at (640, 360).
 */
#include "tests/ui/ui_fixture.hpp"

using platform::Button;
using platform::Vec2;
using test::calls;
using Lines = std::vector<std::string>;

namespace {

struct InteractionTest : test::UiWorld {
    // Null has two meanings here: nothing lies at p, or the topmost element there covers what is
    // below without reacting itself. The expectations on null therefore pick points where a button
    // would be found if the covering rule failed.
    platform::Component* hit(Vec2 p) { return ui.hit_test(p); }
    Button* button(const std::string& path) { return object(path).get_component<Button>(); }
};

// Back spans x 240 to 1040 and y 160 to 560, so it lies under almost every point tried. Sibling
// order matters in this scene: Front, Hidden and Squashed share the centre, and the later one wins
// as soon as it is active and has a non-zero scale.
TEST_F(InteractionTest, TopmostActiveInteractableElementTakesThePress) {
    load(R"({"objects": [
      {"name": "Popup", "components": [{"type": "Canvas", "fields": {"sort_order": 5}}], "children": [
        {"name": "Blocker", "components": [{"type": "UiRect", "fields": {"anchored_position": [-300, 0]}}, {"type": "Image"}]}
      ]},
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Back", "components": [{"type": "UiRect", "fields": {"size_delta": [800, 400]}}, {"type": "Image"}, {"type": "Button"}]},
        {"name": "Front", "components": [{"type": "UiRect"}, {"type": "Image"}, {"type": "Button"}],
         "children": [{"name": "Icon", "components": [{"type": "UiRect", "fields": {"size_delta": [40, 40]}}, {"type": "Image"}]}]},
        {"name": "Hidden", "active": false, "components": [{"type": "UiRect", "fields": {"size_delta": [200, 200]}}, {"type": "Button"}]},
        {"name": "Squashed", "scale": [0, 1, 1], "components": [{"type": "UiRect", "fields": {"size_delta": [300, 300]}}, {"type": "Button"}]},
        {"name": "Off", "components": [{"type": "UiRect", "fields": {"anchored_position": [300, 0]}}, {"type": "Image"},
            {"type": "Button", "fields": {"interactable": false}}]},
        {"name": "Bar", "rotation": [0, 0, 90], "components": [{"type": "UiRect", "fields": {"anchored_position": [-450, 0],
            "size_delta": [400, 20]}}, {"type": "Button"}]}
      ]}]})");
    frame();
    auto* back = button("UI/Back");
    auto* front = button("UI/Front");
    EXPECT_EQ(hit({640, 360}), front) << "later siblings are on top; inactive and zero-scale ones are skipped";
    EXPECT_EQ(hit({650, 370}), front) << "a press on the button's picture belongs to the button";
    EXPECT_EQ(hit({800, 200}), back);
    // Off is centred at x = 640 + 300 = 940, still inside Back. Null rather than Back shows that a
    // disabled button blocks the press instead of letting it through.
    EXPECT_EQ(hit({940, 360}), nullptr) << "a non-interactable button on top takes the press and does nothing";
    // Blocker is centred at x = 640 - 300 = 340, also inside Back. Its canvas comes first in the
    // file but has sort order 5, so the sort order outranks the order of the roots.
    EXPECT_EQ(hit({340, 360}), nullptr) << "the panel of a canvas with a higher sort order covers the button";
    EXPECT_EQ(hit({100, 100}), nullptr);
    // Bar is 400 by 20 around (190, 360). Turned by 90 degrees it covers x 180 to 200 and y 160 to
    // 560, so y = 200 hits it, though the unturned bar would only reach from y 350 to 370.
    EXPECT_EQ(hit({190, 200}), button("UI/Bar")) << "a turned element is hit where it is drawn";
    // The opposite check: the unturned bar would span x -10 to 390 and contain this point, the
    // turned one does not.
    EXPECT_EQ(hit({100, 360}), nullptr);

    // No frame is run between these changes and the checks, so hit_test has to see the new active
    // state and scale at once.
    object("UI/Front").set_active(false);
    EXPECT_EQ(hit({640, 360}), back);
    object("UI/Squashed").set_local_scale({1, 1, 1});
    EXPECT_EQ(hit({640, 360}), button("UI/Squashed"));
    // Hidden comes before Squashed among the siblings, so it stays underneath even when active.
    object("UI/Hidden").set_active(true);
    EXPECT_EQ(hit({640, 360}), button("UI/Squashed")) << "an element without a picture still takes presses";
}

// Go has click, press and release lists, Brake has press, hold and release lists but no click
// list. The calls name their target by the id "rec", which this text does not give to any object,
// so it has to pass through with_rec_id() before loading.
const char* kButtons = R"({"objects": [
  {"name": "Rec", "components": [{"type": "Recorder"}]},
  {"name": "UI", "components": [{"type": "Canvas"}], "children": [
    {"name": "Go", "components": [{"type": "UiRect", "fields": {"anchored_position": [-200, 0]}}, {"type": "Image"},
      {"type": "Button", "fields": {
        "on_click": [{"target": "rec", "op": "note", "arg": "first"}, {"target": "rec", "component": "Recorder", "op": "add", "arg": 3},
                     {"target": "rec", "op": "ping"}],
        "on_press_down": [{"target": "rec", "op": "note", "arg": "go down"}],
        "on_press_up": [{"target": "rec", "op": "note", "arg": "go up"}]}}]},
    {"name": "Brake", "components": [{"type": "UiRect", "fields": {"anchored_position": [200, 0]}}, {"type": "Image"},
      {"type": "Button", "fields": {
        "on_press_down": [{"target": "rec", "op": "note", "arg": "brake down"}],
        "on_hold": [{"target": "rec", "op": "note", "arg": "braking"}],
        "on_press_up": [{"target": "rec", "op": "note", "arg": "brake up"}]}}]}
  ]}]})";

std::string with_rec_id(std::string s) {
    auto at = s.find(R"({"name": "Rec")");
    // at + 1 is just past the opening brace, giving {"id": "rec", "name": "Rec" and so on. The
    // search text must match kButtons exactly, spaces included: on no match, npos + 1 wraps to 0
    // and the id lands in front of the whole document.
    s.insert(at + 1, R"("id": "rec", )");
    return s;
}

TEST_F(InteractionTest, AClickRunsItsBoundOperationsInOrderWithTheirArguments) {
    load(with_rec_id(kButtons));
    frame();
    Vec2 go = center("UI/Go");
    touch(0, go, true);
    frame();
    EXPECT_EQ(calls(), (Lines{"Rec:go down"}));
    EXPECT_TRUE(button("UI/Go")->is_held());
    // Lifting 10 pixels away from the press point is still on the button, so this counts as a
    // click.
    touch(0, go + Vec2(10, 0), false);
    frame();
    // The release list runs before the click list, and the click list keeps the order of the scene
    // file. The second call names its component and the others do not; both forms reach the
    // Recorder.
    EXPECT_EQ(calls(), (Lines{"Rec:go down", "Rec:go up", "Rec:first", "Rec:add 3", "Rec:ping"}));
    EXPECT_FALSE(button("UI/Go")->is_held());

    calls().clear();
    touch(0, go, true);
    frame();
    touch(0, go + Vec2(300, 0), true);  // slides off the button before lifting
    frame();
    touch(0, go + Vec2(300, 0), false);
    frame();
    EXPECT_EQ(calls(), (Lines{"Rec:go down", "Rec:go up"})) << "released elsewhere: no click";

    // By name, as the scenario runner presses buttons.
    calls().clear();
    // A click by name runs only the click list: no press or release entries appear, and no frame
    // is needed.
    EXPECT_TRUE(object("UI/Go").get_component("Button")->call("click"));
    EXPECT_EQ(calls(), (Lines{"Rec:first", "Rec:add 3", "Rec:ping"}));
    calls().clear();
    // Both routes are tried, a finger and a direct click(), because each has to respect the flag;
    // click() reports the refusal by returning false.
    button("UI/Go")->interactable = false;
    tap(go);
    EXPECT_FALSE(button("UI/Go")->click());
    EXPECT_TRUE(calls().empty()) << "a disabled button runs nothing";
}

TEST_F(InteractionTest, TwoFingersHoldTwoButtonsAndHoldListsRunEachFrame) {
    load(with_rec_id(kButtons));
    frame();
    touch(1, center("UI/Go"), true);
    touch(2, center("UI/Brake"), true);
    frame();
    EXPECT_TRUE(button("UI/Go")->is_held());
    EXPECT_TRUE(button("UI/Brake")->is_held());
    // The hold list already runs in the frame of the press, right after the press list.
    EXPECT_EQ(calls(), (Lines{"Rec:go down", "Rec:brake down", "Rec:braking"}));
    calls().clear();
    // Only finger 1 is updated. Finger 2 stays down without being sent again, since a touch lasts
    // until it is lifted.
    touch(1, center("UI/Go"), false);
    frame();
    EXPECT_FALSE(button("UI/Go")->is_held());
    EXPECT_TRUE(button("UI/Brake")->is_held()) << "the other finger still holds the brake";
    EXPECT_EQ(calls(), (Lines{"Rec:go up", "Rec:first", "Rec:add 3", "Rec:ping", "Rec:braking"}));
    calls().clear();
    frame();
    EXPECT_EQ(calls(), (Lines{"Rec:braking"}));

    // Hiding a held button lets go of it at once, and the later lift does nothing more.
    calls().clear();
    // The release list must run inside set_active(), which is why the log is checked before the
    // next frame.
    object("UI/Brake").set_active(false);
    EXPECT_EQ(calls(), (Lines{"Rec:brake up"}));
    touch(2, {0, 0}, false);
    frame();
    EXPECT_EQ(calls(), (Lines{"Rec:brake up"}));
}

// A script and a finger can hold the same button together. The press list runs for the first
// holder and the release list after the last one has let go, so the finger's lift in the middle
// adds nothing to the log.
TEST_F(InteractionTest, ScriptedPressDownAndUpActLikeAFinger) {
    load(with_rec_id(kButtons));
    frame();
    Button* brake = button("UI/Brake");
    EXPECT_TRUE(brake->call("press_down"));
    EXPECT_TRUE(brake->is_held());
    frame();
    touch(0, center("UI/Brake"), true);  // a finger joins: no second press
    frame();
    touch(0, center("UI/Brake"), false);
    frame();
    EXPECT_TRUE(brake->is_held()) << "the script still holds it";
    EXPECT_TRUE(brake->press_up());
    EXPECT_FALSE(brake->press_up()) << "nothing left to release";
    // One "braking" for each of the three frames run while the button was held: script alone,
    // script with finger, and the frame of the finger's lift.
    EXPECT_EQ(calls(), (Lines{"Rec:brake down", "Rec:braking", "Rec:braking", "Rec:braking", "Rec:brake up"}));
}

TEST_F(InteractionTest, SliderKeepsItsValueInRangeAndFollowsTheFinger) {
    load(R"({"objects": [
      {"id": "rec", "name": "Rec", "components": [{"type": "Recorder"}]},
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Volume", "components": [{"type": "UiRect", "fields": {"size_delta": [200, 20]}},
          {"type": "Slider", "fields": {"min_value": 0, "max_value": 8, "whole_numbers": true, "fill": {"path": "UI/Volume/Fill"},
            "on_value_changed": [{"target": "rec", "op": "ping"}]}}],
         "children": [{"name": "Fill", "components": [{"type": "UiRect", "fields": {"anchor_min": [0, 0], "anchor_max": [1, 1],
            "size_delta": [0, 0]}}, {"type": "Image", "fields": {"fill_method": "horizontal", "fill_amount": 0}}]}]}
      ]}]})");
    frame();
    auto* slider = object("UI/Volume").get_component<platform::Slider>();
    auto* fill = object("UI/Volume/Fill").get_component<platform::UiImage>();
    struct Case { float set; float value; };
    // Covers both limits and rounding to whole numbers, 2.6 going up to 3 and 3.2 down to 3.
    for (auto [set, value] : {Case{20, 8}, Case{-3, 0}, Case{2.6f, 3}, Case{3.2f, 3}}) {
        slider->set_value(set);
        EXPECT_EQ(slider->value, value) << "set " << set;
    }
    // Four calls but three changes: 8, 0 and 3. The last one rounds to the 3 already stored, so
    // nothing is reported.
    EXPECT_EQ(calls().size(), 3u) << "on_value_changed only runs on a change";
    // A direct write bypasses set_value(), so the limit is applied and the fill image updated by
    // the next frame: 99 becomes 8, and 8 / 8 fills it to 1.
    slider->value = 99;  // written directly by game code
    frame();
    EXPECT_EQ(slider->value, 8);
    EXPECT_EQ(fill->fill_amount, 1);

    // The slider is 200 wide around x = 640 and starts at 540, so (590 - 540) / 200 = 0.25, and
    // 0.25 * 8 = 2.
    touch(0, {590, 360}, true);  // a quarter along
    frame();
    EXPECT_EQ(slider->value, 2);
    // x = 900 is far beyond the right end at 740. The slider keeps following the finger that
    // pressed it and stops at its maximum.
    touch(0, {900, 360}, true);  // dragged past the end
    frame();
    EXPECT_EQ(slider->value, 8);
    touch(0, {900, 360}, false);
    frame();
    EXPECT_FLOAT_EQ(slider->normalized_value(), 1);
}

TEST_F(InteractionTest, SteeringWheelTurnsWithTheFingerAndSpringsBack) {
    load(R"({"objects": [
      {"name": "UI", "components": [{"type": "Canvas"}], "children": [
        {"name": "Wheel", "components": [{"type": "UiRect", "fields": {"size_delta": [200, 200]}}, {"type": "Image", "fields": {"sprite": "wheel"}},
          {"type": "DragArea", "fields": {"max_angle": 180, "return_speed": 90}}]},
        {"name": "Stick", "components": [{"type": "UiRect", "fields": {"anchored_position": [400, 0]}},
          {"type": "DragArea", "fields": {"mode": "move", "max_distance": 80, "visual": {"path": "UI/Stick/Knob"}}}],
         "children": [{"name": "Knob", "components": [{"type": "UiRect", "fields": {"size_delta": [40, 40]}}, {"type": "Image"}]}]}
      ]}]})");
    frame();
    auto* wheel = object("UI/Wheel").get_component<platform::DragArea>();
    struct Step { Vec2 to; float angle; };
    // The angle is measured from where the finger lands, so this press is the zero point of the
    // steps below.
    touch(0, {740, 360}, true);  // right of the centre
    frame();
    // Each step is a quarter turn around (640, 360), clockwise on screen until the last. The third
    // would reach 270 but stops at 180, and the last goes back by 90 from that limit. If the
    // overshoot were remembered, the wheel would still show 180 there.
    for (auto [to, angle] : {Step{{640, 460}, 90}, Step{{540, 360}, 180}, Step{{640, 260}, 180}, Step{{540, 360}, 90}}) {
        touch(0, to, true);
        frame();
        EXPECT_NEAR(wheel->angle(), angle, 1e-3) << "finger at " << to.x << "," << to.y;
    }
    // 90 of at most 180 degrees gives 0.5.
    EXPECT_NEAR(wheel->value(), 0.5f, 1e-5);
    // A clockwise turn is negative around z, so 90 degrees reads as -90, or 270.
    EXPECT_NEAR(platform::euler_from_quat(object("UI/Wheel").local_rotation()).z, 270, 1e-2) << "drawn turned clockwise";
    touch(0, {540, 360}, false);
    // The spring already acts in the frame of the lift: 90 - 90 * 0.25 = 67.5.
    frame(0.25f);
    EXPECT_FALSE(wheel->dragging());
    EXPECT_NEAR(wheel->angle(), 67.5f, 1e-3) << "springs back at 90 degrees per second";
    // Three more steps of 22.5 use up the remaining 67.5, and the angle must end at exactly zero
    // without swinging past it.
    for (int i = 0; i < 3; ++i) frame(0.25f);
    EXPECT_EQ(wheel->angle(), 0);

    auto* stick = object("UI/Stick").get_component<platform::DragArea>();
    Vec2 c = center("UI/Stick");
    touch(1, c, true);
    frame();
    // 40 of at most 80 units gives a value of 0.5, and the knob named as the visual is moved by
    // the same 40.
    touch(1, c + Vec2(40, 0), true);
    frame();
    EXPECT_NEAR(stick->value(), 0.5f, 1e-5);
    EXPECT_NEAR(stick->drag_delta().x, 40, 1e-4);
    EXPECT_NEAR(object("UI/Stick/Knob").get_component<platform::UiRect>()->anchored_position.x, 40, 1e-4);
    // The pull of 300 is cut to 80, a full deflection. Moving up lowers y in the window but must
    // give +1 in value2().
    touch(1, c + Vec2(0, -300), true);  // far up: held at the rim
    frame();
    EXPECT_NEAR(stick->value2().y, 1, 1e-5);
    EXPECT_NEAR(stick->value2().x, 0, 1e-5);
}

}  // namespace
