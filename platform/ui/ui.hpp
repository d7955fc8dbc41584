#pragma once
// The user interface: canvases of rect-placed elements (images, texts, buttons, sliders and
// drag areas) laid out against a 1280 x 720 reference, hit-tested by the pointer and by
// touches, and drawn on top of the scene through the renderer's overlay. The UI module that
// does the work is platform::UiSystem (ui_system.hpp); the immediate-mode pass is gui.hpp.
//
// Placement: every element is a scene object under a Canvas. Its UiRect places it in its
// parent's rect with anchors (fractions of the parent, (0, 0) bottom left, (1, 1) top right),
// a pivot (fraction of its own rect), an anchored position and a size delta, in canvas units
// (pixels of the reference resolution, y up). Objects without a UiRect fill their parent.
// The object's local scale (x, y) and rotation about z apply around the pivot; a scale of 0
// hides the element and everything under it. Later siblings draw on top of earlier ones.
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {

enum class CanvasMode { ScreenSpaceOverlay, ScreenSpaceCamera };
enum class CanvasScale { ConstantPixelSize, ScaleWithScreenSize };
enum class ScreenMatch { Expand, Shrink, MatchWidthOrHeight };
enum class FillMethod { None, Horizontal, Vertical, Radial360 };
enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextEffect { None, Shadow, Outline };
enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
enum class DragMode { Rotate, Move };

template <> struct EnumNames<CanvasMode> {
    static std::vector<std::string> names() { return {"screen_space_overlay", "screen_space_camera"}; }
};
template <> struct EnumNames<CanvasScale> {
    static std::vector<std::string> names() { return {"constant_pixel_size", "scale_with_screen_size"}; }
};
template <> struct EnumNames<ScreenMatch> {
    static std::vector<std::string> names() { return {"expand", "shrink", "match_width_or_height"}; }
};
template <> struct EnumNames<FillMethod> {
    static std::vector<std::string> names() { return {"none", "horizontal", "vertical", "radial360"}; }
};
template <> struct EnumNames<TextAlign> {
    static std::vector<std::string> names() {
        return {"upper_left", "upper_center", "upper_right", "middle_left", "middle_center",
                "middle_right", "lower_left", "lower_center", "lower_right"};
    }
};
template <> struct EnumNames<TextEffect> {
    static std::vector<std::string> names() { return {"none", "shadow", "outline"}; }
};
template <> struct EnumNames<SliderDirection> {
    static std::vector<std::string> names() { return {"left_to_right", "right_to_left", "bottom_to_top", "top_to_bottom"}; }
};
template <> struct EnumNames<DragMode> {
    static std::vector<std::string> names() { return {"rotate", "move"}; }
};

// The root of a tree of UI elements; it covers the whole window. With scale_with_screen_size
// and expand (the default) the reference resolution fits inside the window and the canvas
// grows along the longer side, so elements anchored to an edge stay at that window edge.
class Canvas : public Component {
public:
    CanvasMode render_mode = CanvasMode::ScreenSpaceOverlay;  // camera canvases draw under overlays
    ObjectRef camera;                                         // the camera a camera-space canvas belongs to
    int sort_order = 0;                                       // higher draws on top and is hit first
    CanvasScale scale_mode = CanvasScale::ScaleWithScreenSize;
    Vec2 reference_resolution{1280, 720};                     // canvas units the layout is written for
    ScreenMatch screen_match = ScreenMatch::Expand;
    float match = 0.5f;                                       // match_width_or_height: 0 width .. 1 height
    // Whether Tab, the arrows and the D-pad may move the focus onto this canvas's buttons;
    // off for controls the same keys already drive (the car's pedals and wheel).
    bool keyboard_focus = true;

    // Window pixels per canvas unit, and the canvas size in canvas units, for a window size.
    float scale_factor(Vec2 window) const;
    Vec2 canvas_size(Vec2 window) const { return window / scale_factor(window); }

    static void reflect(TypeBuilder<Canvas>& t);
    void on_enable() override;
    void on_disable() override;
};

// Placement in the parent's rect (see the top of this file).
class UiRect : public Component {
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position{0, 0};  // pivot's offset from its anchor point, canvas units
    Vec2 size_delta{100, 100};     // size minus the anchors' span; the size when both anchors agree

    // Shorthand for anchors together at `anchor` (fractions of the parent) with a fixed size.
    void place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot_at = {0.5f, 0.5f});
    // Anchors spanning the whole parent, inset by `inset` on every side.
    void stretch(float inset = 0);

    static void reflect(TypeBuilder<UiRect>& t);
};

// A picture: a sprite by name, tinted, optionally filled in part. Scene files call it "Image";
// in C++ it is UiImage, apart from platform::PixelImage, the renderer's pixels in memory.
// Sprites made in code: "white", "circle", "ring", "rounded" (a nine-sliced rounded box),
// "arrow" (pointing right), "wheel" (a steering wheel). Any other name is a PNG under
// content/sprites ("icons/coin" is content/sprites/icons/coin.png).
class UiImage : public Component {
public:
    Color color{1, 1, 1, 1};
    std::string sprite = "white";
    FillMethod fill_method = FillMethod::None;
    // horizontal: 0 from the left, 1 from the right; vertical: 0 from the bottom, 1 from the
    // top; radial360: the start, 0 bottom, 1 right, 2 top, 3 left.
    int fill_origin = 0;
    bool fill_clockwise = true;
    float fill_amount = 1;          // 0..1
    bool preserve_aspect = false;   // fit the sprite's aspect inside the rect, centred
    bool raycast_target = true;     // takes pointer presses (and blocks what lies under it)
    Vec2 uv_offset{0, 0};           // texture offset, for scrolling pictures (they repeat where textures wrap)
    Vec2 uv_scale{1, 1};
    // A camera's render texture to show instead of the sprite, by the camera's target_texture
    // name ("" = the sprite). Until the texture has pixels (and always headless) nothing is drawn.
    std::string render_texture;
    // Not a field: what the button of this image multiplies the colour with (its state's colour).
    Color tint{1, 1, 1, 1};

    // Sets fill_amount limited to 0..1.
    void set_fill_amount(float amount);

    static void reflect(TypeBuilder<UiImage>& t);
    void on_create() override;
};

// A string drawn in DejaVu Sans. UTF-8; "\n" breaks lines; wrap breaks at spaces to fit the width.
class Text : public Component {
public:
    std::string text;
    float font_size = 24;  // canvas units per em
    Color color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::MiddleCenter;
    bool wrap = true;
    bool bold = false;
    float line_spacing = 1;
    TextEffect effect = TextEffect::None;     // an outline or shadow keeps text readable over the 3D view
    Color effect_color{0, 0, 0, 0.75f};
    Vec2 effect_distance{1.5f, -1.5f};        // canvas units; the shadow's offset, the outline's thickness
    bool raycast_target = false;

    void set_text(std::string value) { text = std::move(value); }

    static void reflect(TypeBuilder<Text>& t);
};

// A pressable element. It tints its target image by state and runs its bound operation lists:
// on_click when a press is released over it, on_press_down when a finger goes down on it,
// on_press_up when the last finger holding it lifts (or it is hidden while held), and on_hold
// once each frame while it is held. Several fingers can hold several buttons at once.
class Button : public Component {
public:
    bool interactable = true;
    Ref<UiImage> target_graphic;                   // the image tinted by state; this object's image when empty
    Color normal_color{1, 1, 1, 1};
    Color pressed_color{0.78f, 0.78f, 0.78f, 1};
    Color disabled_color{0.78f, 0.78f, 0.78f, 0.5f};
    CallList on_click;
    CallList on_press_down;
    CallList on_press_up;
    CallList on_hold;

    // Operations "click", "press_down", "press_up" act as a finger would (scripts and tests
    // press buttons by path with them). click and press_down return false, doing nothing, when
    // the button is inactive or not interactable; press_up returns false when no press_down
    // is holding it. "is_held" reports the hold state (fingers or press_down).
    bool click();
    bool press_down();
    bool press_up();
    bool is_held() const { return holders_ > 0 || held_by_script_; }

    static void reflect(TypeBuilder<Button>& t);
    void on_disable() override;

private:
    friend class UiSystem;
    bool can_press() const { return interactable && is_active_and_enabled(); }
    bool held_op() { return is_held(); }
    void finger_down();
    void finger_up(bool over_button);
    int holders_ = 0;
    bool held_by_script_ = false;
};

// A value between min_value and max_value set by dragging along the element (or by code).
class Slider : public Component {
public:
    bool interactable = true;
    float min_value = 0;
    float max_value = 1;
    float value = 0;
    bool whole_numbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<UiImage> fill;      // shows the value: its fill amount, or its rect's span when it has no fill method
    ObjectRef handle;       // its anchors follow the value, when set
    CallList on_value_changed;

    // Limited to min..max (and rounded with whole_numbers); runs on_value_changed on a change.
    void set_value(float v);
    float normalized_value() const;
    void set_normalized_value(float t) { set_value(min_value + (max_value - min_value) * t); }
    float limited(float v) const;  // v as set_value would store it

    static void reflect(TypeBuilder<Slider>& t);

private:
    friend class UiSystem;
    void show_value();
};

// A drag control, for an on-screen steering wheel (rotate) or a thumb stick (move). While a
// finger drags it, rotate accumulates the turn of the finger about the element's centre and
// move follows the finger's offset from where it went down; when released both spring back
// to rest at return_speed. The visual object turns or moves with it.
class DragArea : public Component {
public:
    bool interactable = true;
    DragMode mode = DragMode::Rotate;
    float max_angle = 180;      // rotate: degrees either way at which value() reaches +-1
    float max_distance = 80;    // move: canvas units at which the offset reaches +-1
    float return_speed = 720;   // degrees (rotate) or canvas units (move) per second back to rest
    ObjectRef visual;           // turned or moved with the drag; this object when empty (rotate only)

    // Live state, as of the last UI update.
    bool dragging() const { return finger_ >= 0; }
    float angle() const { return angle_; }      // degrees, positive clockwise, within +-max_angle
    Vec2 offset() const { return offset_; }     // canvas units, within max_distance
    Vec2 drag_delta() const { return delta_; }  // pointer movement this frame, canvas units
    // rotate: angle / max_angle; move: offset.x / max_distance; -1..1.
    float value() const;
    Vec2 value2() const { return max_distance > 0 ? offset_ / max_distance : Vec2(0, 0); }

    static void reflect(TypeBuilder<DragArea>& t);
    void on_disable() override;

private:
    friend class UiSystem;
    int finger_ = -1;
    float angle_ = 0;
    float last_pointer_angle_ = 0;
    Vec2 offset_{0, 0};
    Vec2 press_point_{0, 0};  // window pixels
    Vec2 last_point_{0, 0};
    Vec2 delta_{0, 0};
    Vec2 rest_anchored_{0, 0};  // the move visual's anchored position at rest
    bool rest_known_ = false;
    float value_op() { return value(); }
};

// Registers Canvas, UiRect, Image (UiImage), Text, Button, Slider and DragArea.
void register_ui_types();

}  // namespace platform
