#pragma once
// Getting into the selected car and out of it again: switches the controls, cameras and the
// on-foot rig between walking and driving, with a fade on the way in. While the character is
// on foot the vehicle input is switched off, so no key or control can drive the car.
#include "platform/core/core.hpp"

class CarEnterExit : public platform::Component {
public:
    static constexpr float kFadeSeconds = 3;
    static constexpr float kEngineOffDelay = 1;

    // The enter-car button: starts the entry sequence.
    void CarEnter();
    // The exit-car button: starts the exit sequence.
    void CarExit();

    static void reflect(platform::TypeBuilder<CarEnterExit>& t);

private:
    platform::Sequence entry_sequence();
    platform::Sequence exit_sequence();
};
