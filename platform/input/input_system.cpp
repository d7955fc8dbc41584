/*
 * Turns SDL events and scripted calls into input state that stays steady within a frame. Events
 * and scripted presses land in switches, finger records and a pending mouse delta as they arrive;
 * begin_frame then latches them and derives the named axes, named buttons, touch list and
 * acceleration from the result. Queries mostly read what the last begin_frame produced, though the
 * mouse position and scripted axis or acceleration values change at once. An axis or button's
 * position in its binding table is also its position in the state vectors, which are sized once in
 * the constructor.
 */
#include "platform/input/input_system.hpp"

#include "platform/core/engine.hpp"
#include "platform/core/log.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace platform {

using namespace input_map;

namespace {

constexpr float kStandardGravity = 9.80665f;

// Moves by at most step and lands exactly on the target instead of overshooting. With target 1 and
// step 0.3, 0.2 becomes 0.5, while 0.9 becomes 1. A step of 0 leaves the value where it is.
float move_towards(float value, float target, float step) {
    if (std::fabs(target - value) <= step) return target;
    return value + (target > value ? step : -step);
}

// Picks the stronger input and keeps its sign: -0.8 and 0.5 give -0.8. On a tie in magnitude a
// wins.
float larger_magnitude(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

// Rescales what lies beyond the dead zone so output starts from 0 at its edge instead of jumping.
// With dead 0.2, an input of 0.6 gives 0.4 / 0.8 = 0.5, and -1 stays -1. For inputs within -1..1,
// a dead zone of 1 or more returns early, before the division.
float apply_dead_zone(float v, float dead) {
    float m = std::fabs(v);
    if (m <= dead) return 0;
    return std::copysign(std::min(1.0f, (m - dead) / (1.0f - dead)), v);
}

std::size_t index_of(Key k) { return static_cast<std::size_t>(k); }
std::size_t index_of(PadButton b) { return static_cast<std::size_t>(b); }
std::size_t index_of(MouseButton b) { return static_cast<std::size_t>(b); }

}  // namespace

// Records an edge only when the live state changes, so repeating the same state adds nothing. Both
// edges can be pending at once after a quick tap.
void InputSystem::Switch::set(bool on) {
    if (on && !live) went_down = true;
    if (!on && live) went_up = true;
    live = on;
}

// Publishes the edges gathered since the previous latch and clears them, so each one is visible
// for a single frame. A press and release between two frames gives down and up both true with held
// false.
void InputSystem::Switch::latch() {
    down = went_down;
    up = went_up;
    held = live;
    went_down = went_up = false;
}

InputSystem::InputSystem(bool use_devices) : use_devices_(use_devices) {
    // find_axis and find_button return table indices that are used on these vectors unchecked, so
    // the binding tables must not grow after construction.
    axes_.resize(axis_bindings().size());
    buttons_.resize(button_bindings().size());
    scripted_buttons_.resize(button_bindings().size());
}

InputSystem::~InputSystem() {
    // Device handles are closed before their subsystems shut down. The subsystems are quit only if
    // init_devices started them, which keeps SDL's reference counts balanced.
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
    if (sensor_) SDL_SensorClose(static_cast<SDL_Sensor*>(sensor_));
    if (subsystems_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
}

InputSystem& install_input(Engine& engine, bool use_devices) { return engine.add_module<InputSystem>(use_devices); }

// Linear search by exact name. The index is written only on a match, so callers must test the
// result before using it.
const AxisBinding* InputSystem::find_axis(std::string_view name, std::size_t* index) const {
    auto table = axis_bindings();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) {
            if (index) *index = i;
            return &table[i];
        }
    return nullptr;
}

const ButtonBinding* InputSystem::find_button(std::string_view name, std::size_t* index) const {
    auto table = button_bindings();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) {
            if (index) *index = i;
            return &table[i];
        }
    return nullptr;
}

// Queries

float InputSystem::axis(std::string_view name) const {
    std::size_t i;
    if (!find_axis(name, &i)) return 0;
    const AxisState& a = axes_[i];
    // A scripted value replaces keys, pad and mouse entirely and skips smoothing. It takes effect
    // as soon as it is set, without waiting for begin_frame.
    if (a.scripted) return *a.scripted;
    return larger_magnitude(a.smoothed, a.analog);
}

float InputSystem::axis_raw(std::string_view name) const {
    std::size_t i;
    if (!find_axis(name, &i)) return 0;
    const AxisState& a = axes_[i];
    if (a.scripted) return *a.scripted;
    // Differs from axis() only in the key part: keys_raw jumps straight to -1, 0 or 1, while
    // smoothed ramps there.
    return larger_magnitude(a.keys_raw, a.analog);
}

bool InputSystem::button(std::string_view name) const {
    std::size_t i;
    return find_button(name, &i) && buttons_[i].held;
}
void InputSystem::consume_button(std::string_view name) {
    std::size_t i;
    // Clears only the press edge, so later button_down calls this frame return false while
    // button() still reports the hold. The edge does not come back next frame, because
    // update_buttons needs held to be false first.
    if (find_button(name, &i)) buttons_[i].down = false;
}

bool InputSystem::button_down(std::string_view name) const {
    std::size_t i;
    return find_button(name, &i) && buttons_[i].down;
}
bool InputSystem::button_up(std::string_view name) const {
    std::size_t i;
    return find_button(name, &i) && buttons_[i].up;
}

// The range test keeps Key::Count and larger values from indexing past the end of keys_.
bool InputSystem::key(Key k) const { return k != Key::None && k < Key::Count && keys_[index_of(k)].held; }
bool InputSystem::key_down(Key k) const { return k != Key::None && k < Key::Count && keys_[index_of(k)].down; }
bool InputSystem::key_up(Key k) const { return k != Key::None && k < Key::Count && keys_[index_of(k)].up; }

// Scripted input

void InputSystem::script_key(Key k, bool down) {
    if (k == Key::None || k >= Key::Count) return;
    // Shares the switch real key events use, so a scripted key also drives the axes and buttons
    // bound to it, from the next begin_frame on.
    keys_[index_of(k)].set(down);
}

void InputSystem::script_axis(std::string_view name, std::optional<float> value) {
    std::size_t i;
    const AxisBinding* b = find_axis(name, &i);
    if (!b) {
        log_error("input: no axis named \"{}\"", name);
        return;
    }
    // Mouse axes are movement, not a stick position, so they are not limited to -1..1.
    if (value && b->mouse == MouseAxis::None) value = std::clamp(*value, -1.0f, 1.0f);
    // An empty optional hands the axis back to the devices. update_axes keeps running the
    // smoothing while a script is in charge, so the axis resumes from the current key state.
    axes_[i].scripted = value;
}

void InputSystem::script_button(std::string_view name, bool down) {
    std::size_t i;
    if (!find_button(name, &i)) {
        log_error("input: no button named \"{}\"", name);
        return;
    }
    // Kept apart from the bound keys' switches and merged in update_buttons, so a scripted release
    // does not let go of a key that is physically held.
    scripted_buttons_[i].set(down);
}

void InputSystem::script_touch(int finger, Vec2 position, bool down) { finger_event(finger, position, down); }

void InputSystem::script_acceleration(std::optional<Vec3> value) {
    // Clearing the script leaves the last value in acceleration_ until the next begin_frame picks
    // another source.
    scripted_acceleration_ = value;
    if (value) acceleration_ = *value;
}

void InputSystem::finger_event(int finger, Vec2 position, bool down) {
    // Finger 0 stands for the mouse, so scripting it moves the reported mouse position too.
    if (finger == 0) mouse_position_ = position;
    auto it = fingers_.find(finger);
    // down also covers movement: for a finger already down, only the position changes and no new
    // Began is queued.
    if (down) {
        Finger& f = fingers_[finger];
        if (!f.down) {
            // A finger that lifted and touched again before the frame saw the lift starts anew.
            if (f.ended_pending || f.began_pending) f = Finger{};
            f.down = true;
            f.began_pending = true;
        }
        f.position = position;
    } else if (it != fingers_.end() && it->second.down) {
        // The record stays in fingers_ until update_touches has reported Ended. A lift for an
        // unknown or already lifted finger is ignored.
        it->second.down = false;
        it->second.ended_pending = true;
        it->second.position = position;
    }
}

// The frame

void InputSystem::begin_frame() {
    // Devices are opened on the first frame rather than in the constructor, and only one attempt
    // is made.
    if (use_devices_ && !devices_ready_) init_devices();
    // Without an engine dt is 0, so key smoothing and tilt make no progress, while buttons,
    // touches and raw axes still update.
    float dt = Engine::exists() ? Engine::current().time().unscaled_delta : 0.0f;
    // Latching has to come before the update calls below, which read held and down from these
    // switches.
    for (auto& k : keys_) k.latch();
    for (auto& b : mouse_buttons_) b.latch();
    for (auto& b : pad_buttons_) b.latch();
    for (auto& b : scripted_buttons_) b.latch();
    mouse_delta_ = mouse_delta_pending_;
    // Motion is moved out of the pending sum before update_axes reads it, so each movement counts
    // in exactly one frame.
    mouse_delta_pending_ = {0, 0};
    update_axes(dt);
    update_buttons();
    update_touches();
    update_acceleration(dt);
}

void InputSystem::update_axes(float dt) {
    auto table = axis_bindings();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const AxisBinding& b = table[i];
        AxisState& a = axes_[i];
        auto held = [&](Key k) { return k != Key::None && keys_[index_of(k)].held; };
        auto pad = [&](PadButton p) { return p != PadButton::None && pad_buttons_[index_of(p)].held; };
        // Opposite directions held together cancel to 0, and the axis then falls back at the
        // gravity rate as if nothing were pressed.
        float target = 0;
        if (held(b.positive) || held(b.alt_positive) || pad(b.pad_positive)) target += 1;
        if (held(b.negative) || held(b.alt_negative) || pad(b.pad_negative)) target -= 1;
        a.keys_raw = target;
        if (target != 0) {
            // With snap, reversing starts from 0 instead of unwinding the old direction. At
            // smoothed 0.6, target -1 and a step of 0.3, the result is -0.3 rather than 0.3.
            if (b.snap && a.smoothed * target < 0) a.smoothed = 0;
            a.smoothed = move_towards(a.smoothed, target, b.sensitivity * dt);
        } else {
            a.smoothed = move_towards(a.smoothed, 0, b.gravity * dt);
        }
        float analog = 0;
        if (b.pad_axis != PadAxis::None) {
            float v = apply_dead_zone(read_pad_axis(b.pad_axis, pad_axes_), b.dead);
            analog = b.pad_invert ? -v : v;
        }
        if (b.pad_axis_alt != PadAxis::None)
            analog = larger_magnitude(analog, apply_dead_zone(read_pad_axis(b.pad_axis_alt, pad_axes_), b.dead));
        // Mouse movement gets no dead zone, smoothing or clamp, so this part of the axis can
        // exceed 1.
        if (b.mouse == MouseAxis::X) analog = larger_magnitude(analog, mouse_delta_.x * b.mouse_scale);
        // Window y grows downwards; the axis is positive when the mouse moves up.
        if (b.mouse == MouseAxis::Y) analog = larger_magnitude(analog, -mouse_delta_.y * b.mouse_scale);
        a.analog = analog;
    }
}

void InputSystem::update_buttons() {
    auto table = button_bindings();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ButtonBinding& b = table[i];
        bool held = false, any_down = false;
        // Merges all sources of one button. Pressing a second bound key while the first is held
        // causes no new press, and releasing one of them causes no release.
        auto take = [&](const Switch& s) {
            held = held || s.held;
            any_down = any_down || s.down;
        };
        if (b.key != Key::None) take(keys_[index_of(b.key)]);
        if (b.alt_key != Key::None) take(keys_[index_of(b.alt_key)]);
        if (b.mouse != MouseButton::None) take(mouse_buttons_[index_of(b.mouse)]);
        if (b.pad != PadButton::None) take(pad_buttons_[index_of(b.pad)]);
        take(scripted_buttons_[i]);
        NamedButton& n = buttons_[i];
        bool was = n.held;
        // A tap that began and ended between two frames still counts as pressed and released.
        n.down = !was && (held || any_down);
        // For a tap inside one frame gap, was and held are false and any_down is true, so down and
        // up are both reported in the same frame.
        n.up = was ? !held : (any_down && !held);
        n.held = held;
    }
}

void InputSystem::update_touches() {
    touches_.clear();
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        Finger& f = it->second;
        // Began is tested before ended_pending so a quick tap spans two frames: Began in the
        // first, then Ended and removal in the second.
        if (f.began_pending) {
            // Reported even when the finger already lifted again; the end follows next frame.
            touches_.push_back({it->first, f.position, TouchPhase::Began});
            f.began_pending = false;
            f.reported = true;
            f.reported_position = f.position;
            ++it;
        } else if (f.ended_pending) {
            touches_.push_back({it->first, f.position, TouchPhase::Ended});
            it = fingers_.erase(it);
        } else if (f.reported) {
            bool moved = f.position != f.reported_position;
            touches_.push_back({it->first, f.position, moved ? TouchPhase::Moved : TouchPhase::Stationary});
            // Movement is judged against the position reported last frame, so a finger that stops
            // turns Stationary on the next frame.
            f.reported_position = f.position;
            ++it;
        } else {
            it = fingers_.erase(it);
        }
    }
}

void InputSystem::update_acceleration(float dt) {
    const TiltKeys& t = tilt_keys();
    auto held = [&](Key k) { return keys_[index_of(k)].held; };
    Vec2 target{0, 0};
    if (held(t.right)) target.x += t.max_tilt;
    if (held(t.left)) target.x -= t.max_tilt;
    if (held(t.away)) target.y += t.max_tilt;
    if (held(t.toward)) target.y -= t.max_tilt;
    emulated_tilt_.x = move_towards(emulated_tilt_.x, target.x, t.rate * dt);
    emulated_tilt_.y = move_towards(emulated_tilt_.y, target.y, t.rate * dt);

    // A scripted value wins over the sensor, and the sensor wins over the tilt keys.
    if (scripted_acceleration_) {
        acceleration_ = *scripted_acceleration_;
    } else if (sensor_acceleration_) {
        acceleration_ = *sensor_acceleration_;
    } else {
        // A phone lying flat, leaned by the tilt keys.
        float z2 = std::max(0.0f, 1.0f - emulated_tilt_.x * emulated_tilt_.x - emulated_tilt_.y * emulated_tilt_.y);
        // z is chosen to keep the vector at length 1: a tilt of (0.6, 0) gives z = -0.8. Leaning
        // 0.8 on both axes would make the term 1 - 1.28 negative, so it is held at 0 before the
        // square root.
        acceleration_ = {emulated_tilt_.x, emulated_tilt_.y, -std::sqrt(z2)};
    }
}

// Devices

void InputSystem::init_devices() {
    // Set before anything can fail, so a missing video subsystem or a failed start is not retried
    // every frame.
    devices_ready_ = true;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        log_info("input: no game controllers or sensors ({})", SDL_GetError());
        return;
    }
    subsystems_started_ = true;
    for (int i = 0; i < SDL_NumSensors(); ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            sensor_ = SDL_SensorOpen(i);
            if (sensor_) log_info("input: accelerometer {}", SDL_SensorGetDeviceName(i));
            break;
        }
}

Vec2 InputSystem::window_to_drawable(std::uint32_t window_id, float x, float y) const {
    // Mouse coordinates are in window points; the UI works in drawable pixels (HiDPI differs).
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    // Coordinates pass through unscaled when the window or engine is gone, and a zero window size
    // is caught before the division. Otherwise x = 100 in an 800-wide window on a 1600-wide screen
    // becomes 200.
    if (!w || !Engine::exists()) return {x, y};
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    const Screen& s = Engine::current().screen();
    if (ww <= 0 || wh <= 0) return {x, y};
    return {x * static_cast<float>(s.width) / static_cast<float>(ww), y * static_cast<float>(s.height) / static_cast<float>(wh)};
}

int InputSystem::finger_for_sdl(std::int64_t sdl_finger, bool allocate) {
    auto it = sdl_fingers_.find(sdl_finger);
    if (it != sdl_fingers_.end()) return it->second;
    // Only a touch-down may claim a number. Motion or a lift from an unknown finger gets -1 and
    // handle_event drops it.
    if (!allocate) return -1;
    // Finger 0 is the mouse; touch fingers take the lowest free number from 1.
    auto taken = [&](int n) {
        // A lifted finger leaves sdl_fingers_ at once but stays in fingers_ until its Ended is
        // reported, so both maps are checked to keep a new touch from taking over its number.
        if (fingers_.count(n)) return true;
        for (const auto& [id, f] : sdl_fingers_)
            if (f == n) return true;
        return false;
    };
    int n = 1;
    while (taken(n)) ++n;
    sdl_fingers_[sdl_finger] = n;
    return n;
}

void InputSystem::handle_event(const void* sdl_event) {
    // The pointer must refer to an SDL_Event. The untyped parameter keeps SDL out of the header.
    const auto& e = *static_cast<const SDL_Event*>(sdl_event);
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.repeat) break;
            Key k = key_from_sdl_keycode(e.key.keysym.sym);
            if (k != Key::None) keys_[index_of(k)].set(e.type == SDL_KEYDOWN);
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            {
                Vec2 p = window_to_drawable(e.motion.windowID, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                // Several motion events can arrive between frames, so their deltas are summed
                // rather than overwritten.
                mouse_delta_pending_ += Vec2(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
                mouse_position_ = p;
                auto it = fingers_.find(0);
                // While the left button is held, finger 0 follows the pointer, which makes a mouse
                // drag look like a touch drag.
                if (it != fingers_.end() && it->second.down) it->second.position = p;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Touches arrive as touch events; their mouse copies would press twice.
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            MouseButton b = mouse_button_from_sdl(e.button.button);
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (b != MouseButton::None) mouse_buttons_[index_of(b)].set(down);
            if (b == MouseButton::Left)
                finger_event(0, window_to_drawable(e.button.windowID, static_cast<float>(e.button.x), static_cast<float>(e.button.y)), down);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Touches that SDL synthesizes from the mouse are skipped because the mouse already
            // acts as finger 0.
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            int n = finger_for_sdl(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (n < 0) break;
            Screen s = Engine::exists() ? Engine::current().screen() : Screen{};
            // SDL gives touch positions as fractions of the window, so they are scaled by the
            // screen size into pixels.
            Vec2 p{e.tfinger.x * static_cast<float>(s.width), e.tfinger.y * static_cast<float>(s.height)};
            finger_event(n, p, e.type != SDL_FINGERUP);
            if (e.type == SDL_FINGERUP) sdl_fingers_.erase(e.tfinger.fingerId);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which);
            if (!pad) break;
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            // Opening a controller that is already open adds a reference in SDL, so a duplicate
            // notice closes the extra one and keeps the existing entry.
            if (pads_.count(id)) {
                SDL_GameControllerClose(pad);
                break;
            }
            pads_[id] = pad;
            log_info("input: game controller {}", SDL_GameControllerName(pad));
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            // For removal, which holds the instance id that keys pads_, whereas for the added
            // event it is a device index.
            auto it = pads_.find(e.cdevice.which);
            if (it == pads_.end()) break;
            SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
            pads_.erase(it);
            // Whatever the unplugged pad held is released.
            for (auto& b : pad_buttons_) b.set(false);
            pad_axes_.fill(0);
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            PadButton b = pad_button_from_sdl(e.cbutton.button);
            if (b != PadButton::None) pad_buttons_[index_of(b)].set(e.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        }
        case SDL_CONTROLLERAXISMOTION:
            // The bound keeps the index inside pad_axes_. SDL's range is -32768..32767, so the
            // lowest value divides to slightly below -1 and is clamped.
            if (e.caxis.axis < SDL_CONTROLLER_AXIS_MAX)
                pad_axes_[static_cast<std::size_t>(e.caxis.axis)] = std::max(-1.0f, static_cast<float>(e.caxis.value) / 32767.0f);
            break;
        case SDL_SENSORUPDATE:
            // Updates from any sensor other than the opened accelerometer are ignored.
            if (sensor_ && e.sensor.which == SDL_SensorGetInstanceID(static_cast<SDL_Sensor*>(sensor_))) {
                // SDL reports m/s^2 with the reaction to gravity along +z when lying face up;
                // we report g with (0, 0, -1) there.
                sensor_acceleration_ = Vec3(-e.sensor.data[0], -e.sensor.data[1], -e.sensor.data[2]) / kStandardGravity;
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keys released while another window has focus would otherwise stay held.
                for (auto& k : keys_) k.set(false);
                for (auto& b : mouse_buttons_) b.set(false);
            }
            break;
        default: break;
    }
}

}  // namespace platform
