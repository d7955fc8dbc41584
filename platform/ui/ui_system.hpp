#pragma once
// The UI module: each frame it lays out every canvas against the window, feeds touches and
// the mouse (from the Input module) to the elements under them, runs the immediate-mode pass
// (on_gui) and, when an overlay exists, draws the canvases through it. Headless it still lays
// out, hit-tests and runs the pass; nothing is drawn.
#include "platform/core/core.hpp"
#include "platform/render/overlay.hpp"
#include "platform/ui/affine.hpp"
#include "platform/ui/ui.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>

namespace platform {

class UiRenderer;
namespace gui { struct Context; }

// An element's placement in the window, as of the latest layout.
struct ScreenRect {
    std::array<Vec2, 4> corners;  // window pixels: bottom left, bottom right, top right, top left
    Vec2 center{0, 0};
    Vec2 size{0, 0};              // window pixels (before rotation)
};

// Counts of the last frame's drawing, for tests and the frame-rate overlay.
struct UiDrawStats {
    int canvases = 0;
    int elements = 0;
    int batches = 0;
    int triangles = 0;
};

class UiSystem final : public EngineModule {
public:
    UiSystem();
    ~UiSystem() override;

    // Where the UI draws; by default the engine module that implements OverlaySink (the
    // renderer). Tests pass a fake; nullptr returns to the default.
    void set_overlay(OverlaySink* sink) { overlay_override_ = sink; }

    // Queries against a fresh layout of the current state.
    std::optional<ScreenRect> screen_rect(const SceneObject& element);
    // The element that would take a press at this window point: a Button, Slider or DragArea
    // (or nullptr when nothing takes it, or a panel or a non-interactable element is on top).
    Component* hit_test(Vec2 window_point);
    const UiDrawStats& last_draw() const { return stats_; }

    // Keyboard and gamepad focus. Nothing is focused or drawn until Tab or the gamepad (D-pad,
    // left stick) asks for it; then Tab / Shift+Tab step through the controls in reading order,
    // the arrows, D-pad and stick move to the nearest control that way, and Enter or gamepad A
    // ("Submit") presses the focused button. On a focused slider the arrows along it change its
    // value instead, by a twentieth of its range. A touch or mouse press hides the focus again,
    // and so does loading a scene. The arrows alone never show the focus, so on a screen where
    // they drive they only drive until the player asks for the focus.
    // The focusable controls (Button, Slider): interactable, laid out (active, not scaled to 0),
    // on a canvas with keyboard_focus (the nearest one above them), and not covered by
    // whatever takes presses on top of them.
    Component* focused() const;
    bool focus_shown() const { return focus_shown_ && focused(); }
    // The focusable controls of the current state, in reading order (top to bottom, left to right).
    std::vector<Component*> focus_order();
    // Makes `control` (a Button or Slider) the focused one; the focus shows there the next time
    // the player asks for it (Tab, the D-pad or the stick) instead of on the first control.
    void select(Component& control);

    // Every text is drawn at this multiple of its font size (the player's text size, 0.85 to
    // 1.2); an enlarged text that would overflow its rect shrinks back towards its own size.
    void set_text_scale(float scale);
    float text_scale() const { return text_scale_; }

    void begin_frame() override;
    void render() override;
    void end_frame() override;
    void scene_loaded() override;

    // Called by Canvas when it is switched on and off.
    void add_canvas(Canvas& canvas);
    void remove_canvas(Canvas& canvas);

private:
    struct Element {
        SceneObject* object = nullptr;
        int parent = -1;             // element index, -1 for a canvas root
        int canvas = 0;              // index into ordered_canvases_
        Affine2 to_screen;
        Vec2 rect_min{0, 0}, rect_max{0, 0};  // local rect around the pivot
        UiImage* image = nullptr;
        Text* text = nullptr;
        Component* receiver = nullptr;         // the enabled Button, Slider or DragArea here
        bool raycast = false;                  // an image or text that takes presses
    };
    struct Capture {
        ComponentHandle target;
        Vec2 last_point{0, 0};
    };

    void layout();
    void layout_object(SceneObject& object, int parent, int canvas_index, const Affine2& parent_to_screen,
                       Vec2 parent_min, Vec2 parent_max);
    int find_element(const SceneObject* object) const;
    int hit_element(Vec2 window_point) const;
    Component* receiver_for(int element) const;
    void process_touches();
    void pointer_down(Component& target, int finger, Vec2 point, int element);
    void pointer_move(Component& target, int finger, Vec2 point, int element);
    void pointer_up(Component& target, int finger, Vec2 point, int element);
    void update_controls(float dt);
    void process_focus();
    std::vector<int> focusable_elements() const;
    bool covered(int element) const;
    void set_focus(int element);
    void move_focus(Vec2 direction);
    void press_focused();
    void draw_focus();
    void draw();
    OverlaySink* overlay() const;

    std::vector<Ref<Canvas>> canvases_;
    std::vector<Canvas*> ordered_canvases_;  // this layout's root canvases, bottom first
    std::vector<Element> elements_;
    std::map<const SceneObject*, int> element_index_;
    std::map<int, Capture> captures_;  // finger -> the control it pressed
    OverlaySink* overlay_override_ = nullptr;
    std::unique_ptr<UiRenderer> renderer_;
    std::unique_ptr<gui::Context> gui_;
    UiDrawStats stats_;
    bool scanned_ = false;
    ComponentHandle focus_;          // the focused Button
    bool focus_shown_ = false;
    float text_scale_ = 1;
    Vec2 focus_center_{0, 0};        // where the focus was last laid out, window pixels
    Vec2 stick_{0, 0};               // the left stick's direction as last acted on
};

}  // namespace platform
