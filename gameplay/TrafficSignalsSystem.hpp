#pragma once
// The player's traffic light: cycles its red, yellow and green lamps for the whole scene, from
// its start, red first. The stop-line triggers that judge the car sit under the lamps, so each
// is live only while its lamp is lit.
//
// Where the signal stands at a junction with road-traffic lights, it is that junction's only
// phase source: the AI lights of its approach (and of the opposite one) are red whenever its
// lamp is not green, yellow included, and the crossing street goes only inside its red phase,
// clear of both ends, so no car crosses the junction towards a player who has green.
#include "kits/traffic/ESTrafficControlPoint.hpp"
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
    // The crossing street's go phase: from this long after red begins until this long before it ends.
    static constexpr float kCrossStartSeconds = 1.5f;
    static constexpr float kCrossClearSeconds = 3;
    // A junction's control point counts as this signal's when it lies this close to the signal.
    static constexpr float kJunctionReach = 12;

    static void reflect(platform::TypeBuilder<TrafficSignalsSystem>& t);
    void on_enable() override;
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;
    void on_disable() override;

    // The junction whose lights follow this signal, if any.
    ESTrafficControlPoint* junction() const { return junction_.get(); }

private:
    enum class Phase { Red, Yellow, Green };
    platform::Sequence cycle();
    void link_junction();
    Phase phase_ = Phase::Red;
    double phase_since_ = 0;  // scene time at which the current phase began
    platform::Ref<ESTrafficControlPoint> junction_;
};
