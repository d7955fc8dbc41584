/*
 * Leads the player through the steps before driving: the engine button gives way to the belt
 * button, and the belt button to the engine-off button. CarStart also enables the selected car's
 * vehicle controller, which CarEnterExit disables again some time after the player gets out.
 */
#include "gameplay/CarsSetting.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "kits/vehicles/VehicleController2017.hpp"

using gameplay::set_active;

void CarsSetting::reflect(platform::TypeBuilder<CarsSetting>& t) {
    t.field("engineStartbtn", &CarsSetting::engineStartbtn)
        .field("engineKillVexBtn", &CarsSetting::engineKillVexBtn)
        .field("seatBeltBtn", &CarsSetting::seatBeltBtn)
        .field("carSeatBelt", &CarsSetting::carSeatBelt)
        .field("vexControllerBtn", &CarsSetting::vexControllerBtn)
        .op("CarStart", &CarsSetting::CarStart)
        .op("SeatBelt", &CarsSetting::SeatBelt)
        .op("ShowwCarController", &CarsSetting::ShowwCarController);
}

void CarsSetting::on_create() {
    instance = platform::Ref<CarsSetting>(this);
    // Hidden by scale, so the object's active state is left alone; ShowwCarController brings the
    // scale back.
    if (auto* v = vexControllerBtn.get()) v->set_local_scale({0, 0, 0});
}

void CarsSetting::on_start() {
    set_active(engineStartbtn, true);
    set_active(engineKillVexBtn, false);
}

void CarsSetting::CarStart() {
    // The buttons below move on even when no controller or car is found.
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get())
        if (auto* car = g->selected_car())
            if (auto* vc = car->get_component<VehicleController2017>()) vc->set_enabled(true);
    set_active(engineStartbtn, false);
    set_active(seatBeltBtn, true);
}

void CarsSetting::SeatBelt() {
    set_active(seatBeltBtn, false);
    set_active(carSeatBelt, true);
    set_active(engineKillVexBtn, true);
}

void CarsSetting::ShowwCarController() {
    // Scale and active state are both set, since either one alone can keep the controls hidden.
    if (auto* v = vexControllerBtn.get()) {
        v->set_local_scale({1, 1, 1});
        v->set_active(true);
    }
}
