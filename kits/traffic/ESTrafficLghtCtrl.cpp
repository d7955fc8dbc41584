/*
 * Turns the group's simulate and Halt flags into the red flag and the lamps, frame by frame, and
 * separately lets go of the remembered vehicle once it is gone or far away.
 */
#include "kits/traffic/ESTrafficLghtCtrl.hpp"

#include <glm/geometric.hpp>

void ESTrafficLghtCtrl::reflect(platform::TypeBuilder<ESTrafficLghtCtrl>& t) {
    t.field("red", &ESTrafficLghtCtrl::red)
        .field("LastVeh", &ESTrafficLghtCtrl::LastVeh)
        .field("DistApartLastVeh", &ESTrafficLghtCtrl::DistApartLastVeh).range(0, 1e6f)
        .field("addtoarray", &ESTrafficLghtCtrl::addtoarray)
        .field("Halt", &ESTrafficLghtCtrl::Halt)
        .field("UseLights", &ESTrafficLghtCtrl::UseLights)
        .field("simulate", &ESTrafficLghtCtrl::simulate)
        .field("slowdowntime", &ESTrafficLghtCtrl::slowdowntime).range(0, 1e6f)
        .field("RedLight", &ESTrafficLghtCtrl::RedLight)
        .field("Greenlight", &ESTrafficLghtCtrl::Greenlight)
        .field("YellowLight", &ESTrafficLghtCtrl::YellowLight)
        .field("yellow", &ESTrafficLghtCtrl::yellow)
        .field("green", &ESTrafficLghtCtrl::green)
        .field("Timer", &ESTrafficLghtCtrl::Timer);
}

// Matches the lamp objects to the flags before the first phase step, whatever active state they
// start in.
void ESTrafficLghtCtrl::on_start() { show_lamps(); }

void ESTrafficLghtCtrl::on_frame() {
    forget_far_vehicle();
    step_phase(engine().delta_time());
}

void ESTrafficLghtCtrl::step_phase(float dt) {
    if (Halt) return;
    if (!simulate) {
        red = true;
        green = yellow = false;
        Timer = 0;
    } else {
        if (red) Timer = 0;  // a new go phase starts green
        // With slowdowntime 8 the light is green until Timer reaches 8, then yellow for as long as
        // simulate stays true. A dt of 0 from red gives green at once.
        Timer += dt;
        red = false;
        green = Timer < slowdowntime;
        yellow = !green;
    }
    show_lamps();
}

void ESTrafficLghtCtrl::forget_far_vehicle() {
    platform::SceneObject* v = LastVeh.get();
    if (!v) {
        // A vehicle that was removed leaves the light free as well.
        addtoarray = false;
        return;
    }
    if (glm::distance(v->position(), object().position()) > DistApartLastVeh) {
        LastVeh.reset();
        addtoarray = false;
    }
}

void ESTrafficLghtCtrl::show_lamps() {
    auto show = [this](const platform::ObjectRef& lamp, bool on) {
        // Only a lamp whose own active flag differs is switched; UseLights false turns all three
        // off without touching the phase.
        if (platform::SceneObject* o = lamp.get(); o && o->active_self() != (on && UseLights)) o->set_active(on && UseLights);
    };
    show(RedLight, red);
    show(Greenlight, green && !red);
    show(YellowLight, yellow && !red);
}
