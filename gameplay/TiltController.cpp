#include "gameplay/TiltController.hpp"

#include "platform/input/input.hpp"
#include "kits/vehicles/VehicleController2017.hpp"

void TiltController::reflect(platform::TypeBuilder<TiltController>& t) {
    t.field("tiltSensitivity", &TiltController::tiltSensitivity);
}

void TiltController::on_start() {
    controller = platform::Ref<VehicleController2017>(get_component<VehicleController2017>());
}

void TiltController::on_frame() {
    auto* vc = controller.get();
    const platform::Input* in = engine().module<platform::Input>();
    if (vc && in) vc->maxSteer = in->acceleration().x * tiltSensitivity;
}
