#pragma once
// The lamps of a car: head and tail lamps that glow at night, brake lamps that light while the
// wheels brake, and indicators that blink. It reads what the car does from its wheels (brake
// torque, steering angle) and from whoever drives it: a driver sets `indicator` before a turn,
// and a FlashLight rig on the car (the player's indicators) drives the indicators it lists.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class MeshRenderer;
class WheelCollider;
}
class FlashLight;
class VehicleController2017;

class VehicleLights : public platform::Component {
public:
    std::vector<platform::ObjectRef> headLamps;        // lamps that glow at night
    std::vector<platform::ObjectRef> tailLamps;        // glow at night, bright while braking
    std::vector<platform::ObjectRef> brakeLamps;       // lit only while braking
    std::vector<platform::ObjectRef> leftIndicators;   // blink while indicating left
    std::vector<platform::ObjectRef> rightIndicators;  // and right
    std::vector<platform::Ref<platform::WheelCollider>> wheels;  // braking is read from these; the first two steer
    platform::ObjectRef nightLights;   // the car's night group (headlight beams); active at night
    bool followSky = false;            // switch `nightLights` with the sky (a moon sky is night)
    float dayGlow = 0.1f;              // emissive intensity of an unlit lamp
    float headGlow = 1.6f;             // head lamps at night
    float tailGlow = 0.6f;             // tail lamps at night
    float brakeGlow = 2.5f;            // brake and tail lamps while braking
    float indicatorGlow = 2.5f;        // an indicator in its on phase
    float brakeTorque = 100;           // newton metres on any wheel that count as braking
    float flashTime = 0.4f;            // seconds of each on and off phase of the indicators
    int indicator = 0;                 // -1 left, 1 right, 0 none: set by the car's driver
    bool autoIndicate = false;         // with `indicator` 0, blink towards a steer of `indicateAngle` or more
    float indicateAngle = 14;          // degrees of the front wheels
    float indicateHold = 1.0f;         // seconds the indicator keeps blinking after the steer eases

    // What the lamps show, updated each frame.
    bool braking = false;
    bool night = false;
    int indicating = 0;                // the side blinking: -1, 0 or 1

    static void reflect(platform::TypeBuilder<VehicleLights>& t);
    void on_start() override;
    void on_late_frame() override;

private:
    bool wheels_braking() const;
    int steered_side() const;
    bool indicator_lit(int side) const;
    // The renderer of each lamp of one list, looked up again only when the list's handle at that
    // place changes or the renderer is gone, so a frame does no component searches. The lamp is
    // known by its handle's target alone: while its renderer lives, so does the lamp.
    struct LampRenderers {
        std::vector<const void*> lamps;
        std::vector<platform::Ref<platform::MeshRenderer>> renderers;
    };
    void glow(const std::vector<platform::ObjectRef>& lamps, LampRenderers& found, float intensity);
    LampRenderers head_, tail_, brake_, left_, right_;
    mutable platform::SiblingLookup<VehicleController2017> controller_;
    mutable platform::SiblingLookup<FlashLight> rig_;
    float blink_clock_ = 0;
    float hold_left_ = 0;
    int held_side_ = 0;
};
