/*
 * Gives the UI components their behaviour: canvas scaling, rectangle presets, press and hold
 * state, slider values and the reset of drags. A canvas adds itself to UiSystem while it is
 * enabled. A button may be held by several fingers and by a script at once, and its press calls
 * run when it changes between held and not held. A slider passes new values through limited()
 * before it stores them, moves its pictures and runs its calls. The reflect methods describe the
 * components, and register_ui_types enters them in the registry.
 */
#include "platform/ui/sprites.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

// Canvas

float Canvas::scale_factor(Vec2 window) const {
    if (scale_mode == CanvasScale::ConstantPixelSize) return 1;
    // An empty window or reference would lead to a division by zero or the logarithm of zero
    // below, so the scale stays 1.
    if (window.x <= 0 || window.y <= 0 || reference_resolution.x <= 0 || reference_resolution.y <= 0) return 1;
    float rw = window.x / reference_resolution.x, rh = window.y / reference_resolution.y;
    // With a reference of 800x600 and a window of 1600x600, rw is 2 and rh is 1. Expand gives 1,
    // so the whole reference fits; Shrink gives 2, so the window is covered; a match of 0.5 gives
    // the square root of 2, about 1.41.
    switch (screen_match) {
        case ScreenMatch::Expand: return std::min(rw, rh);
        case ScreenMatch::Shrink: return std::max(rw, rh);
        case ScreenMatch::MatchWidthOrHeight: {
            // Interpolated in log space so that halving one side and doubling the other cancel.
            float t = std::clamp(match, 0.0f, 1.0f);
            return std::exp2(std::log2(rw) * (1 - t) + std::log2(rh) * t);
        }
    }
    return 1;
}

void Canvas::reflect(TypeBuilder<Canvas>& t) {
    t.field("render_mode", &Canvas::render_mode)
        .field("camera", &Canvas::camera)
        .field("sort_order", &Canvas::sort_order)
        .field("scale_mode", &Canvas::scale_mode)
        .field("reference_resolution", &Canvas::reference_resolution)
        .field("screen_match", &Canvas::screen_match)
        .field("match", &Canvas::match)
        .range(0, 1)
        .field("keyboard_focus", &Canvas::keyboard_focus);
}

// Paired with on_disable, which takes the canvas out again. An engine without a UiSystem is
// accepted, and then nothing is registered.
void Canvas::on_enable() {
    if (auto* ui = engine().module<UiSystem>()) ui->add_canvas(*this);
}

void Canvas::on_disable() {
    if (auto* ui = engine().module<UiSystem>()) ui->remove_canvas(*this);
}

// UiRect

void UiRect::place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot_at) {
    // Both anchors share one point, so the rectangle does not stretch with its parent and
    // size_delta is its whole size.
    anchor_min = anchor_max = anchor;
    anchored_position = position;
    size_delta = size;
    pivot = pivot_at;
}

void UiRect::stretch(float inset) {
    anchor_min = {0, 0};
    anchor_max = {1, 1};
    pivot = {0.5f, 0.5f};
    anchored_position = {0, 0};
    // The inset is taken off at two opposite sides: an inset of 10 gives -20 on each axis, and the
    // centred pivot with a zero position leaves 10 at every edge.
    size_delta = {-2 * inset, -2 * inset};
}

void UiRect::reflect(TypeBuilder<UiRect>& t) {
    t.field("anchor_min", &UiRect::anchor_min)
        .field("anchor_max", &UiRect::anchor_max)
        .field("pivot", &UiRect::pivot)
        .field("anchored_position", &UiRect::anchored_position)
        .field("size_delta", &UiRect::size_delta);
}

// Image

void UiImage::set_fill_amount(float amount) { fill_amount = std::clamp(amount, 0.0f, 1.0f); }

void UiImage::reflect(TypeBuilder<UiImage>& t) {
    t.field("color", &UiImage::color)
        .field("sprite", &UiImage::sprite)
        .field("fill_method", &UiImage::fill_method)
        .field("fill_origin", &UiImage::fill_origin)
        .range(0, 3)
        .field("fill_clockwise", &UiImage::fill_clockwise)
        .field("fill_amount", &UiImage::fill_amount)
        .range(0, 1)
        .field("preserve_aspect", &UiImage::preserve_aspect)
        .field("raycast_target", &UiImage::raycast_target)
        .field("uv_offset", &UiImage::uv_offset)
        .field("uv_scale", &UiImage::uv_scale)
        .field("render_texture", &UiImage::render_texture)
        .op("set_fill_amount", &UiImage::set_fill_amount);
}

void UiImage::on_create() {
    std::string why;
    // The order matters: first_report is asked only after the lookup has failed, and its answer
    // decides whether this failure is logged.
    if (!sprite_library().find(sprite, &why) && sprite_library().first_report(sprite))
        log_error("ui: Image on {}: no sprite \"{}\" ({})", object().path(), sprite, why);
}

// Text

void Text::reflect(TypeBuilder<Text>& t) {
    t.field("text", &Text::text)
        .field("font_size", &Text::font_size)
        .range(1, 500)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment)
        .field("wrap", &Text::wrap)
        .field("bold", &Text::bold)
        .field("line_spacing", &Text::line_spacing)
        .range(0.1f, 10)
        .field("effect", &Text::effect)
        .field("effect_color", &Text::effect_color)
        .field("effect_distance", &Text::effect_distance)
        .field("raycast_target", &Text::raycast_target)
        .op("set_text", &Text::set_text);
}

// Button

void Button::reflect(TypeBuilder<Button>& t) {
    t.field("interactable", &Button::interactable)
        .field("target_graphic", &Button::target_graphic)
        .field("normal_color", &Button::normal_color)
        .field("pressed_color", &Button::pressed_color)
        .field("disabled_color", &Button::disabled_color)
        .field("on_click", &Button::on_click)
        .field("on_press_down", &Button::on_press_down)
        .field("on_press_up", &Button::on_press_up)
        .field("on_hold", &Button::on_hold)
        .op("click", &Button::click)
        .op("press_down", &Button::press_down)
        .op("press_up", &Button::press_up)
        .op("is_held", &Button::held_op);
}

// Runs only the click calls and leaves the hold state alone. The result tells whether the button
// could be pressed.
bool Button::click() {
    if (!can_press()) return false;
    engine().run_calls(on_click);
    return true;
}

bool Button::press_down() {
    if (!can_press()) return false;
    if (held_by_script_) return true;
    // Read before the flag is set: when a finger already holds the button, the script joins the
    // hold and on_press_down does not run a second time.
    bool was_held = is_held();
    held_by_script_ = true;
    if (!was_held) engine().run_calls(on_press_down);
    return true;
}

// Does not ask can_press(), so a script can let go of a button that has become unpressable since.
// False means that the script was not holding it; on_press_up waits until no finger holds it
// either.
bool Button::press_up() {
    if (!held_by_script_) return false;
    held_by_script_ = false;
    if (!is_held()) engine().run_calls(on_press_up);
    return true;
}

// With two fingers and no script hold, the first to arrive runs on_press_down and the last to
// leave runs on_press_up. The count in between only tracks who is still holding.
void Button::finger_down() {
    bool was_held = is_held();
    ++holders_;
    if (!was_held) engine().run_calls(on_press_down);
}

void Button::finger_up(bool over_button) {
    // on_disable may have cleared the count while a finger was still down. Its late release must
    // neither take the count below zero nor click.
    if (holders_ == 0) return;
    --holders_;
    if (!is_held()) engine().run_calls(on_press_up);
    // The click follows the release, and can_press() is asked at this moment, not at the time of
    // the press.
    if (over_button && can_press()) engine().run_calls(on_click);
}

void Button::on_disable() {
    // A hidden button lets go at once, so that nothing it holds (a throttle, a brake) sticks.
    bool was_held = is_held();
    // Both kinds of hold are cleared before on_press_up runs at the end, so its calls find the
    // button already released.
    holders_ = 0;
    held_by_script_ = false;
    if (UiImage* img = target_graphic ? target_graphic.get() : get_component<UiImage>()) img->tint = {1, 1, 1, 1};
    if (was_held) engine().run_calls(on_press_up);
}

// Slider

float Slider::limited(float v) const {
    // The bounds may be given in either order; std::clamp needs the lower one first.
    float lo = std::min(min_value, max_value), hi = std::max(min_value, max_value);
    // NaN would pass through the clamp unchanged. Infinities take this path too, so even positive
    // infinity ends at the lower bound.
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (whole_numbers) v = std::round(v);
    return v;
}

void Slider::set_value(float v) {
    v = limited(v);
    // Compared after limiting: on a slider from 0 to 10 that stands at 10, setting 15 changes
    // nothing and runs no calls. This also ends the recursion when a call sets the same value
    // again.
    if (v == value) return;
    value = v;
    show_value();
    engine().run_calls(on_value_changed);
}

float Slider::normalized_value() const {
    // Equal bounds would divide by zero. Swapped bounds work: from 10 to 0, the value 3 gives (3 -
    // 10) / (0 - 10) = 0.7.
    if (max_value == min_value) return 0;
    return std::clamp((limited(value) - min_value) / (max_value - min_value), 0.0f, 1.0f);
}

void Slider::show_value() {
    float t = normalized_value();
    bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
    // Index into the anchor vectors, 0 for x and 1 for y. The other axis is left as it was laid
    // out.
    int axis = vertical ? 1 : 0;
    if (UiImage* img = fill.get()) {
        if (img->fill_method == FillMethod::None) {
            // A plain fill picture spans from the start of the slider to the value.
            if (auto* r = img->get_component<UiRect>()) {
                // At t = 0.25 a reversed slider fills from 0.75 to 1, a normal one from 0 to 0.25.
                r->anchor_min[axis] = reversed ? 1 - t : 0;
                r->anchor_max[axis] = reversed ? 1 : t;
            }
        } else {
            img->set_fill_amount(t);
        }
    }
    // Both anchors go to the same point, so the handle moves along the axis without being
    // stretched.
    if (SceneObject* h = handle.get())
        if (auto* r = h->get_component<UiRect>()) r->anchor_min[axis] = r->anchor_max[axis] = reversed ? 1 - t : t;
}

void Slider::reflect(TypeBuilder<Slider>& t) {
    t.field("interactable", &Slider::interactable)
        .field("min_value", &Slider::min_value)
        .field("max_value", &Slider::max_value)
        .field("value", &Slider::value)
        .field("whole_numbers", &Slider::whole_numbers)
        .field("direction", &Slider::direction)
        .field("fill", &Slider::fill)
        .field("handle", &Slider::handle)
        .field("on_value_changed", &Slider::on_value_changed)
        .op("set_value", &Slider::set_value);
}

// DragArea

float DragArea::value() const {
    // The result lies between -1 and 1: with max_angle 90, an angle of -45 gives -0.5 and 120
    // gives 1. A limit of zero gives 0 instead of a division by zero. Outside Rotate only the
    // horizontal offset counts.
    if (mode == DragMode::Rotate) return max_angle > 0 ? std::clamp(angle_ / max_angle, -1.0f, 1.0f) : 0.0f;
    return max_distance > 0 ? std::clamp(offset_.x / max_distance, -1.0f, 1.0f) : 0.0f;
}

void DragArea::reflect(TypeBuilder<DragArea>& t) {
    t.field("interactable", &DragArea::interactable)
        .field("mode", &DragArea::mode)
        .field("max_angle", &DragArea::max_angle)
        .range(0, 3600)
        .field("max_distance", &DragArea::max_distance)
        .range(0, 10000)
        .field("return_speed", &DragArea::return_speed)
        .range(0, 100000)
        .field("visual", &DragArea::visual)
        .op("value", &DragArea::value_op);
}

void DragArea::on_disable() {
    finger_ = -1;
    angle_ = 0;
    offset_ = delta_ = {0, 0};
    // Without a visual, Rotate turns the object itself, while the other mode has nothing to put
    // back.
    SceneObject* v = visual ? visual.get() : (mode == DragMode::Rotate ? &object() : nullptr);
    if (!v) return;
    // Rotation returns to the identity. A moved visual goes back to its rest position only if that
    // was recorded; otherwise rest_anchored_ holds nothing worth restoring.
    if (mode == DragMode::Rotate) v->set_local_rotation(Quat(1, 0, 0, 0));
    else if (auto* r = v->get_component<UiRect>(); r && rest_known_) r->anchored_position = rest_anchored_;
}

void register_ui_types() {
    // Canvas stands for the whole group, so calling this again registers nothing twice. A type
    // added below is covered by the same test.
    if (Registry::instance().find(typeid(Canvas))) return;
    register_type<Canvas>("Canvas");
    register_type<UiRect>("UiRect");
    register_type<UiImage>("Image");
    register_type<Text>("Text");
    register_type<Button>("Button");
    register_type<Slider>("Slider");
    register_type<DragArea>("DragArea");
}

}  // namespace platform
