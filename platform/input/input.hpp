#pragma once
// Input: named axes and buttons, keys, touches and device acceleration, from keyboard, mouse,
// gamepad and sensors, or from a script. Reached as engine().module<platform::Input>().
#include "platform/core/math.hpp"
#include "platform/core/module.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Keys by what is printed on them.
enum class Key {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Space, Return, Escape, Tab, Backspace, LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    UpArrow, DownArrow, LeftArrow, RightArrow, PageUp, PageDown, Home, End, Insert, Delete,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

// The key's name as used in scripts and the controls table ("W", "Space", "PageUp").
std::string_view key_name(Key key);
std::optional<Key> key_from_name(std::string_view name);

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int finger = 0;          // stable id while the finger is down
    Vec2 position{0, 0};     // window pixels, origin top-left
    TouchPhase phase = TouchPhase::Began;
};

class Input : public EngineModule {
public:
    ~Input() override = default;

    // Named axes "Horizontal", "Vertical", "Mouse X", "Mouse Y", "Navigate X" and "Navigate Y"
    // (the left stick alone): smoothed with gravity and sensitivity, or raw (-1, 0, 1 for
    // keys; mouse axes are raw either way).
    virtual float axis(std::string_view name) const = 0;
    virtual float axis_raw(std::string_view name) const = 0;
    // Named buttons "Jump", "Submit", "Cancel", "Fire1", "ChangeView", and "Navigate Up", "Navigate Down",
    // "Navigate Left", "Navigate Right" (the D-pad alone): held, pressed this frame, released
    // this frame.
    virtual bool button(std::string_view name) const = 0;
    virtual bool button_down(std::string_view name) const = 0;
    virtual bool button_up(std::string_view name) const = 0;
    // Takes this frame's press of a named button for whoever handled it: button_down reports
    // false for the rest of the frame (the UI focus takes "Submit" when it presses a button).
    virtual void consume_button(std::string_view name) { (void)name; }
    virtual bool key(Key key) const = 0;
    virtual bool key_down(Key key) const = 0;
    virtual bool key_up(Key key) const = 0;
    virtual const std::vector<Touch>& touches() const = 0;  // the mouse emulates finger 0
    virtual Vec2 mouse_position() const = 0;                // window pixels, origin top-left
    // Device acceleration in g (x right, y up, z out of the screen), (0, 0, -1) lying flat.
    virtual Vec3 acceleration() const = 0;

    // Scripted input for the scenario runner and tests; it acts like the device would.
    virtual void script_key(Key key, bool down) = 0;
    virtual void script_axis(std::string_view name, std::optional<float> value) = 0;  // nullopt: release
    virtual void script_button(std::string_view name, bool down) = 0;
    virtual void script_touch(int finger, Vec2 position, bool down) = 0;
    virtual void script_acceleration(std::optional<Vec3> value) = 0;                  // nullopt: device again
};

}  // namespace platform
