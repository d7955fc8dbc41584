#pragma once
// The traffic light of one lane. Its light group switches it between a go phase (`simulate`:
// green for `slowdowntime` seconds, then yellow until the go phase is withdrawn) and red; `Halt`
// freezes it. It remembers the last vehicle that passed until that vehicle is farther away than
// `DistApartLastVeh`.
#include "platform/core/core.hpp"

class ESTrafficLghtCtrl : public platform::Component {
public:
    bool red = true;                  // the lane must stop
    platform::ObjectRef LastVeh;      // the last vehicle that entered the light's volume
    float DistApartLastVeh = 30;      // metres beyond which LastVeh is forgotten
    bool addtoarray = false;          // the light group has listed this light as holding LastVeh
    bool Halt = false;                // the phase stands still
    bool UseLights = true;            // the lamp objects are shown
    bool simulate = false;            // true: go phase; false: red
    float slowdowntime = 2;           // seconds of green at the start of a go phase
    platform::ObjectRef RedLight;
    platform::ObjectRef Greenlight;
    platform::ObjectRef YellowLight;
    bool yellow = false;
    bool green = false;
    float Timer = 0;                  // seconds since the go phase began

    static void reflect(platform::TypeBuilder<ESTrafficLghtCtrl>& t);
    void on_start() override;
    void on_frame() override;

    // Moves the phase on by `dt` seconds from what the group last commanded; with 0 it only
    // settles `red` and the lamps on a new command, as a group relaying one does at once.
    void step_phase(float dt);

private:
    void forget_far_vehicle();
    void show_lamps();
};
