#pragma once
// The input module: SDL keyboard, mouse, touch, game controllers and the accelerometer, or
// scripted input alone when there are no devices (headless runs and tests).
#include "platform/input/bindings.hpp"
#include "platform/input/input.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace platform {

class Engine;

class InputSystem final : public Input {
public:
    // use_devices: read SDL devices (a window exists); otherwise only scripted input acts.
    explicit InputSystem(bool use_devices = false);
    ~InputSystem() override;

    float axis(std::string_view name) const override;
    float axis_raw(std::string_view name) const override;
    bool button(std::string_view name) const override;
    bool button_down(std::string_view name) const override;
    bool button_up(std::string_view name) const override;
    void consume_button(std::string_view name) override;
    bool key(Key key) const override;
    bool key_down(Key key) const override;
    bool key_up(Key key) const override;
    const std::vector<Touch>& touches() const override { return touches_; }
    Vec2 mouse_position() const override { return mouse_position_; }
    Vec3 acceleration() const override { return acceleration_; }

    void script_key(Key key, bool down) override;
    void script_axis(std::string_view name, std::optional<float> value) override;
    void script_button(std::string_view name, bool down) override;
    void script_touch(int finger, Vec2 position, bool down) override;
    void script_acceleration(std::optional<Vec3> value) override;

    void begin_frame() override;
    void handle_event(const void* sdl_event) override;

private:
    // One on/off control (a key, a mouse or pad button, a scripted button) with its edges
    // collected between frames and latched for the frame in begin_frame.
    struct Switch {
        bool live = false;
        bool went_down = false, went_up = false;
        bool held = false, down = false, up = false;
        void set(bool on);
        void latch();
    };
    struct AxisState {
        float smoothed = 0;
        float keys_raw = 0;
        float analog = 0;
        std::optional<float> scripted;
    };
    struct NamedButton {
        bool held = false, down = false, up = false;
    };
    struct Finger {
        Vec2 position{0, 0};
        bool down = false;            // live state
        bool began_pending = false;   // went down since the last frame
        bool ended_pending = false;   // went up since the last frame
        bool reported = false;        // Began has been reported
        Vec2 reported_position{0, 0};
    };

    void init_devices();
    void finger_event(int finger, Vec2 position, bool down);
    void update_axes(float dt);
    void update_buttons();
    void update_touches();
    void update_acceleration(float dt);
    int finger_for_sdl(std::int64_t sdl_finger, bool allocate);
    Vec2 window_to_drawable(std::uint32_t window_id, float x, float y) const;
    const input_map::AxisBinding* find_axis(std::string_view name, std::size_t* index = nullptr) const;
    const input_map::ButtonBinding* find_button(std::string_view name, std::size_t* index = nullptr) const;

    bool use_devices_;
    bool devices_ready_ = false;
    bool subsystems_started_ = false;
    std::array<Switch, static_cast<std::size_t>(Key::Count)> keys_{};
    std::array<Switch, static_cast<std::size_t>(input_map::MouseButton::Count)> mouse_buttons_{};
    std::array<Switch, static_cast<std::size_t>(input_map::PadButton::Count)> pad_buttons_{};
    std::array<float, 6> pad_axes_{};
    std::vector<Switch> scripted_buttons_;
    std::vector<AxisState> axes_;
    std::vector<NamedButton> buttons_;
    Vec2 mouse_delta_pending_{0, 0};
    Vec2 mouse_delta_{0, 0};
    Vec2 mouse_position_{0, 0};
    std::map<int, Finger> fingers_;
    std::map<std::int64_t, int> sdl_fingers_;
    std::vector<Touch> touches_;
    Vec3 acceleration_{0, 0, -1};
    Vec2 emulated_tilt_{0, 0};
    std::optional<Vec3> scripted_acceleration_;
    std::optional<Vec3> sensor_acceleration_;
    void* sensor_ = nullptr;                  // SDL_Sensor*
    std::map<std::int32_t, void*> pads_;      // SDL joystick instance id -> SDL_GameController*
};

// Adds the input module to the engine; it is then found as engine.module<Input>().
InputSystem& install_input(Engine& engine, bool use_devices);

}  // namespace platform
