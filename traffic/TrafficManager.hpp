#pragma once
// A group of traffic lights that go together: it relays its control point's commands to the
// lights and lists the lights that still hold a vehicle that passed them.
#include "kits/traffic/ESTrafficControlPoint.hpp"
#include "platform/core/core.hpp"

#include <vector>

class ESTrafficLghtCtrl;

class TrafficManager : public kits::LightGroup {
public:
    std::vector<platform::Ref<ESTrafficLghtCtrl>> trafficlights;  // the group
    bool Stop = false;        // freeze the lights
    bool play = false;        // the lights go
    float S_time = 0;         // seconds of green of a go phase
    std::vector<platform::Ref<ESTrafficLghtCtrl>> Lastveh;  // lights holding a vehicle that passed
    bool UseLight = true;     // the lamps are shown

    static void reflect(platform::TypeBuilder<TrafficManager>& t);
    void on_create() override;
    void on_frame() override;

    void command(bool stop, bool go, float green_seconds) override;
    // A listed light holds its last vehicle while that vehicle is past it, in the junction; one
    // still standing in the light's stop area has not passed and holds nothing.
    bool holds_vehicle() const override;

private:
    void relay();
};
