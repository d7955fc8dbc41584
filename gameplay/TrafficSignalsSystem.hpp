#pragma once
// The player's traffic light: cycles its red, yellow and green lamps for the whole scene, from
// its start, red first. The stop-line triggers that judge the car sit under the lamps, so each
// is live only while its lamp is lit.
#include "platform/core/core.hpp"

class TrafficSignalsSystem : public platform::Component {
public:
    platform::ObjectRef redLight;
    platform::ObjectRef yellowLight;
    platform::ObjectRef greenLight;
    bool redLightOn = false;
    bool updateOn = false;

    static inline platform::Ref<TrafficSignalsSystem> instance;

    // Phase lengths in seconds; a cycle lasts their sum plus a frame.
    static constexpr float kRedSeconds = 12;
    static constexpr float kYellowSeconds = 2;
    static constexpr float kGreenSeconds = 15;

    static void reflect(platform::TypeBuilder<TrafficSignalsSystem>& t);
    void on_enable() override;
    void on_start() override;
    void on_frame() override;

private:
    platform::Sequence cycle();
};
