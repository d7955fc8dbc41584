#pragma once
// The input mapping in one place: key names, SDL codes, and which keys, mouse buttons and
// gamepad controls feed each named axis and button (the table itself is in bindings.cpp).
#include "platform/input/input.hpp"

#include <span>
#include <string_view>

namespace platform::input_map {

enum class PadButton { None, A, B, X, Y, Back, Start, LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight,
                       LeftStick, RightStick, Count };  // the sticks pressed in
enum class PadAxis { None, LeftX, LeftY, RightX, RightY, Triggers, Count };  // Triggers: right minus left
enum class MouseButton { None, Left, Right, Middle, Count };
enum class MouseAxis { None, X, Y };

struct AxisBinding {
    std::string_view name;
    Key negative = Key::None, positive = Key::None;
    Key alt_negative = Key::None, alt_positive = Key::None;
    PadButton pad_negative = PadButton::None, pad_positive = PadButton::None;
    PadAxis pad_axis = PadAxis::None;
    PadAxis pad_axis_alt = PadAxis::None;  // a second analog source, never inverted
    bool pad_invert = false;   // for pad_axis: SDL sticks report +y downwards, our axes are +1 up
    MouseAxis mouse = MouseAxis::None;
    float gravity = 3;         // units per second back to 0 once the keys are released
    float sensitivity = 3;     // units per second towards the target while keys are held
    float dead = 0.19f;        // gamepad stick dead zone
    bool snap = true;          // pressing the opposite way jumps to 0 first
    float mouse_scale = 0.1f;  // axis units per pixel of mouse movement
};

struct ButtonBinding {
    std::string_view name;
    Key key = Key::None, alt_key = Key::None;
    MouseButton mouse = MouseButton::None;
    PadButton pad = PadButton::None;
};

std::span<const AxisBinding> axis_bindings();
std::span<const ButtonBinding> button_bindings();

// The desktop keys that tilt the emulated device.
struct TiltKeys {
    Key left, right, toward, away;
    float max_tilt;  // g reached while a key is held
    float rate;      // g per second
};
const TiltKeys& tilt_keys();

// SDL codes (ints so that callers need not include SDL): Key::None when not mapped.
Key key_from_sdl_keycode(int sdl_keycode);
PadButton pad_button_from_sdl(int sdl_button);
// A binding's stick or trigger value from the six SDL controller axes (-1..1, triggers 0..1).
float read_pad_axis(PadAxis axis, std::span<const float, 6> sdl_axes);
MouseButton mouse_button_from_sdl(int sdl_button);

}  // namespace platform::input_map
