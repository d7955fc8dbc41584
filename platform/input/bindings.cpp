#include "platform/input/bindings.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace platform {

namespace {

struct KeyRow {
    Key key;
    std::string_view name;
    SDL_Keycode sdl;
};

// Every key of the Key enumeration: its script name and the SDL key code (by the printed symbol).
constexpr std::array kKeys{
    KeyRow{Key::A, "A", SDLK_a}, KeyRow{Key::B, "B", SDLK_b}, KeyRow{Key::C, "C", SDLK_c},
    KeyRow{Key::D, "D", SDLK_d}, KeyRow{Key::E, "E", SDLK_e}, KeyRow{Key::F, "F", SDLK_f},
    KeyRow{Key::G, "G", SDLK_g}, KeyRow{Key::H, "H", SDLK_h}, KeyRow{Key::I, "I", SDLK_i},
    KeyRow{Key::J, "J", SDLK_j}, KeyRow{Key::K, "K", SDLK_k}, KeyRow{Key::L, "L", SDLK_l},
    KeyRow{Key::M, "M", SDLK_m}, KeyRow{Key::N, "N", SDLK_n}, KeyRow{Key::O, "O", SDLK_o},
    KeyRow{Key::P, "P", SDLK_p}, KeyRow{Key::Q, "Q", SDLK_q}, KeyRow{Key::R, "R", SDLK_r},
    KeyRow{Key::S, "S", SDLK_s}, KeyRow{Key::T, "T", SDLK_t}, KeyRow{Key::U, "U", SDLK_u},
    KeyRow{Key::V, "V", SDLK_v}, KeyRow{Key::W, "W", SDLK_w}, KeyRow{Key::X, "X", SDLK_x},
    KeyRow{Key::Y, "Y", SDLK_y}, KeyRow{Key::Z, "Z", SDLK_z},
    KeyRow{Key::Num0, "Num0", SDLK_0}, KeyRow{Key::Num1, "Num1", SDLK_1}, KeyRow{Key::Num2, "Num2", SDLK_2},
    KeyRow{Key::Num3, "Num3", SDLK_3}, KeyRow{Key::Num4, "Num4", SDLK_4}, KeyRow{Key::Num5, "Num5", SDLK_5},
    KeyRow{Key::Num6, "Num6", SDLK_6}, KeyRow{Key::Num7, "Num7", SDLK_7}, KeyRow{Key::Num8, "Num8", SDLK_8},
    KeyRow{Key::Num9, "Num9", SDLK_9},
    KeyRow{Key::Space, "Space", SDLK_SPACE}, KeyRow{Key::Return, "Return", SDLK_RETURN},
    KeyRow{Key::Escape, "Escape", SDLK_ESCAPE}, KeyRow{Key::Tab, "Tab", SDLK_TAB},
    KeyRow{Key::Backspace, "Backspace", SDLK_BACKSPACE},
    KeyRow{Key::LeftShift, "LeftShift", SDLK_LSHIFT}, KeyRow{Key::RightShift, "RightShift", SDLK_RSHIFT},
    KeyRow{Key::LeftControl, "LeftControl", SDLK_LCTRL}, KeyRow{Key::RightControl, "RightControl", SDLK_RCTRL},
    KeyRow{Key::LeftAlt, "LeftAlt", SDLK_LALT}, KeyRow{Key::RightAlt, "RightAlt", SDLK_RALT},
    KeyRow{Key::UpArrow, "UpArrow", SDLK_UP}, KeyRow{Key::DownArrow, "DownArrow", SDLK_DOWN},
    KeyRow{Key::LeftArrow, "LeftArrow", SDLK_LEFT}, KeyRow{Key::RightArrow, "RightArrow", SDLK_RIGHT},
    KeyRow{Key::PageUp, "PageUp", SDLK_PAGEUP}, KeyRow{Key::PageDown, "PageDown", SDLK_PAGEDOWN},
    KeyRow{Key::Home, "Home", SDLK_HOME}, KeyRow{Key::End, "End", SDLK_END},
    KeyRow{Key::Insert, "Insert", SDLK_INSERT}, KeyRow{Key::Delete, "Delete", SDLK_DELETE},
    KeyRow{Key::F1, "F1", SDLK_F1}, KeyRow{Key::F2, "F2", SDLK_F2}, KeyRow{Key::F3, "F3", SDLK_F3},
    KeyRow{Key::F4, "F4", SDLK_F4}, KeyRow{Key::F5, "F5", SDLK_F5}, KeyRow{Key::F6, "F6", SDLK_F6},
    KeyRow{Key::F7, "F7", SDLK_F7}, KeyRow{Key::F8, "F8", SDLK_F8}, KeyRow{Key::F9, "F9", SDLK_F9},
    KeyRow{Key::F10, "F10", SDLK_F10}, KeyRow{Key::F11, "F11", SDLK_F11}, KeyRow{Key::F12, "F12", SDLK_F12},
};
static_assert(kKeys.size() == static_cast<std::size_t>(Key::Count) - 1, "every key needs a row");

}  // namespace

std::string_view key_name(Key key) {
    for (const auto& row : kKeys)
        if (row.key == key) return row.name;
    return "None";
}

std::optional<Key> key_from_name(std::string_view name) {
    for (const auto& row : kKeys)
        if (row.name == name) return row.key;
    // Scripts written by hand often say "space" or "w".
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& row : kKeys)
        if (same(row.name, name)) return row.key;
    return std::nullopt;
}

namespace input_map {

using enum PadButton;

namespace {

// The named axes. Keys and the d-pad are smoothed with gravity and sensitivity; sticks,
// triggers and the mouse pass through as they are.
const std::array<AxisBinding, 6> kAxes{{
    {.name = "Horizontal", .negative = Key::A, .positive = Key::D,
     .alt_negative = Key::LeftArrow, .alt_positive = Key::RightArrow,
     .pad_negative = DpadLeft, .pad_positive = DpadRight, .pad_axis = PadAxis::LeftX},
    {.name = "Vertical", .negative = Key::S, .positive = Key::W,
     .alt_negative = Key::DownArrow, .alt_positive = Key::UpArrow,
     .pad_negative = DpadDown, .pad_positive = DpadUp, .pad_axis = PadAxis::LeftY,
     .pad_axis_alt = PadAxis::Triggers, .pad_invert = true},
    {.name = "Mouse X", .pad_axis = PadAxis::RightX, .mouse = MouseAxis::X},
    {.name = "Mouse Y", .pad_axis = PadAxis::RightY, .pad_invert = true, .mouse = MouseAxis::Y},
    // The left stick alone, for moving the UI focus; keys move it through their own names.
    {.name = "Navigate X", .pad_axis = PadAxis::LeftX},
    {.name = "Navigate Y", .pad_axis = PadAxis::LeftY, .pad_invert = true},
}};

const std::array<ButtonBinding, 18> kButtons{{
    {.name = "Jump", .key = Key::Space, .pad = A},
    {.name = "Submit", .key = Key::Return, .pad = A},
    {.name = "Cancel", .key = Key::Escape, .pad = B},
    {.name = "Fire1", .key = Key::LeftControl, .mouse = MouseButton::Left, .pad = X},
    // The gamepad's D-pad, for moving the UI focus (the arrow keys are read as keys).
    {.name = "Navigate Up", .pad = DpadUp},
    {.name = "Navigate Down", .pad = DpadDown},
    {.name = "Navigate Left", .pad = DpadLeft},
    {.name = "Navigate Right", .pad = DpadRight},
    // The driving screen's buttons, for players without a touch screen or mouse: the on-screen
    // button with the same name's shortcut presses itself (only while it is shown).
    {.name = "Enter Exit", .key = Key::F, .pad = Y},
    {.name = "Car Setup", .key = Key::G, .pad = X},
    {.name = "Indicate Left", .key = Key::Q, .pad = LeftShoulder},
    {.name = "Indicate Right", .key = Key::E, .pad = RightShoulder},
    {.name = "Hand Brake", .key = Key::Space, .pad = A},
    {.name = "Reverse Gear", .key = Key::R, .pad = Back},
    {.name = "Horn", .key = Key::H, .pad = LeftStick},
    {.name = "Next Camera", .pad = RightStick},
    // On foot: switches between first and third person (C is taken by crouching). The right
    // stick's click changes the view on foot as it changes the camera in the car.
    {.name = "ChangeView", .key = Key::V, .pad = RightStick},
    // In free mode, at the start line.
    {.name = "Start Race", .key = Key::Return, .pad = Start},
}};

// J and L lean the emulated phone left and right, I and K away from and towards the player.
const TiltKeys kTilt{Key::J, Key::L, Key::K, Key::I, 0.8f, 2.0f};

}  // namespace

std::span<const AxisBinding> axis_bindings() { return kAxes; }
std::span<const ButtonBinding> button_bindings() { return kButtons; }
const TiltKeys& tilt_keys() { return kTilt; }

Key key_from_sdl_keycode(int sdl_keycode) {
    for (const auto& row : kKeys)
        if (row.sdl == sdl_keycode) return row.key;
    if (sdl_keycode == SDLK_KP_ENTER) return Key::Return;
    return Key::None;
}

PadButton pad_button_from_sdl(int sdl_button) {
    switch (sdl_button) {
        case SDL_CONTROLLER_BUTTON_A: return A;
        case SDL_CONTROLLER_BUTTON_B: return B;
        case SDL_CONTROLLER_BUTTON_X: return X;
        case SDL_CONTROLLER_BUTTON_Y: return Y;
        case SDL_CONTROLLER_BUTTON_BACK: return Back;
        case SDL_CONTROLLER_BUTTON_START: return Start;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return RightShoulder;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return DpadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return LeftStick;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return RightStick;
        default: return None;
    }
}

float read_pad_axis(PadAxis axis, std::span<const float, 6> a) {
    switch (axis) {
        case PadAxis::LeftX: return a[SDL_CONTROLLER_AXIS_LEFTX];
        case PadAxis::LeftY: return a[SDL_CONTROLLER_AXIS_LEFTY];
        case PadAxis::RightX: return a[SDL_CONTROLLER_AXIS_RIGHTX];
        case PadAxis::RightY: return a[SDL_CONTROLLER_AXIS_RIGHTY];
        case PadAxis::Triggers: return a[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] - a[SDL_CONTROLLER_AXIS_TRIGGERLEFT];
        default: return 0;
    }
}

MouseButton mouse_button_from_sdl(int sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        default: return MouseButton::None;
    }
}

}  // namespace input_map
}  // namespace platform
