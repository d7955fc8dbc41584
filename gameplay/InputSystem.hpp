#pragma once
// Turns the player's touches (and, on a desktop, keys) into throttle, steering and hand brake
// for the player car, and runs the indicators, reverse, horn and camera switch.
#include "platform/core/core.hpp"

#include <cstdint>
#include <string>

namespace platform {
class UiImage;
}
class VehicleController2017;
class FlashLight;
class VehicleHorn;
class CameraManager;
class SteeringWheel;

enum class InputType { Keyboard = 0, Mobile = 1 };

template <>
struct platform::EnumNames<InputType> {
    static std::vector<std::string> names() { return {"Keyboard", "Mobile"}; }
};

class InputSystem : public platform::Component {
public:
    InputType controllType = InputType::Keyboard;
    bool autoSwitch = false;
    float speedf = 3;
    platform::Ref<platform::UiImage> reverseImage;
    std::string reverseOnSprite = "reverse_on";
    std::string reverseOffSprite = "reverse_off";
    platform::Ref<SteeringWheel> steeringWheel;
    bool sWheelControl = false;
    bool accelInput = false;
    platform::ObjectRef sWheel;
    platform::ObjectRef arrowKeys;
    int leftIndicator = 0;
    int rightIndicator = 0;

    void Throttle();
    void CarRacePressedUp();
    void ThrottleRelease();
    void Steer(bool right);
    void SteerRelease();
    void Brake(bool on);
    void ToggleReversing();
    void LeftIndicators();
    void RightIndicators();
    void IndicatorsOff();

    // Drops every held input: throttle (and its gradual release), steering and hand brake.
    void release_all();

    float motor_input() const { return motorInput; }
    float steer_input() const { return steerInput; }
    bool hand_brake() const { return handBrake; }
    bool is_reversing() const { return reversing; }
    bool is_releasing() const { return Isrelease; }
    bool is_throttle_held() const { return throttleHeld; }
    // The player's car: the gameplay controller's selected car, or the object tagged "Car".
    VehicleController2017* car_controller() const;

    static void reflect(platform::TypeBuilder<InputSystem>& t);
    void on_start() override;
    void on_frame() override;

private:
    platform::ObjectRef playerCar;  // the car `controller` and `flashLight` were taken from
    platform::Ref<VehicleController2017> controller;
    platform::Ref<FlashLight> flashLight;
    platform::Ref<VehicleHorn> hornComponent;
    platform::Ref<CameraManager> camManager;
    float motorInput = 0;
    float steerInput = 0;
    bool handBrake = false;
    bool reversing = false;
    bool Isrelease = false;
    bool throttleHeld = false;            // GAS is down: in reverse it pushes every frame it is held
    std::int64_t pushedFrame = -1;        // the frame of the last reverse push, so a frame pushes once
    int rememberedCam = -1;               // the camera view last stored as the player's
    void remember_camera_view();
    bool carSearched = false;             // the first look-up, at the end of the first frame, is done
    std::int64_t nextTagSearchFrame = 0;  // without a gameplay controller, when to look for "Car" again

    platform::Sequence find_car_at_end_of_frame();
    platform::Sequence flashing(bool left);
    void show_reverse_sprite();
    void grow_wheels(float delta);
    // Keeps `controller` on the player's car: checked each frame, searched only when the handle
    // went stale or the selected car changed.
    VehicleController2017* player_car();
    void take_car(platform::SceneObject* car);
    platform::SceneObject* pushed_car() const;
    void push_backwards();
    // With autoSwitch, the device used last drives: keys and axes switch to Keyboard, the
    // on-screen controls to Mobile. What the other device left held is dropped.
    void use_device(InputType type);
    bool keyboard_driving() const;
    bool wheel_dragged() const;
    void read_keyboard();
};
