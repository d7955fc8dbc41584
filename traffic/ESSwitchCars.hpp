#pragma once
// A keyboard test switch between five cars driven by ESVehicleController: the digit keys 0 to 4
// pick one; the picked car gets its sound, gears and controller and the follow camera, the
// others are switched off and held still (their bodies kinematic).
#include "platform/core/core.hpp"

class ESSwitchCars : public platform::Component {
public:
    // The follow camera's object; its camera component (reached by name) gets the picked car as
    // its Target.
    platform::ObjectRef cam;
    platform::ObjectRef car0;
    platform::ObjectRef car1;
    platform::ObjectRef car2;
    platform::ObjectRef car3;
    platform::ObjectRef car4;
    int defualtint = 0;  // the picked car, 0 to 4

    static void reflect(platform::TypeBuilder<ESSwitchCars>& t);

    void on_frame() override;

private:
    const platform::ObjectRef* car(int index) const;
};
