#include "gameplay/TiltController.hpp"

#include "frontend/GameSettings.hpp"
#include "platform/input/input.hpp"
#include "kits/vehicles/VehicleController2017.hpp"

#include <cmath>

void TiltController::reflect(platform::TypeBuilder<TiltController>& t) {
    t.field("tiltSensitivity", &TiltController::tiltSensitivity);
}

void TiltController::on_enable() {
    controller = platform::Ref<VehicleController2017>(get_component<VehicleController2017>());
    if (auto* vc = controller.get(); vc && !holdsMaxSteer) {
        configuredMaxSteer = vc->maxSteer;
        holdsMaxSteer = true;
    }
}

void TiltController::on_disable() {
    // The buttons and the wheel steer with the car's own scale, not the last tilt reading.
    if (auto* vc = controller.get(); vc && holdsMaxSteer) vc->maxSteer = configuredMaxSteer;
    holdsMaxSteer = false;
}

void TiltController::on_frame() {
    auto* vc = controller.get();
    const platform::Input* in = engine().module<platform::Input>();
    if (!vc || !in) return;
    // The player's sensitivity, once chosen, holds over the scene's.
    if (std::optional<float> chosen = GameSettings::stored_tilt_sensitivity()) tiltSensitivity = *chosen;
    // The lean sets how much the car steers and the steering input sets which way: a signed
    // scale would turn a leftward lean (negative input times negative scale) to the right.
    float side = in->acceleration().x;
    vc->maxSteer = std::isfinite(side) ? std::abs(side) * tiltSensitivity : 0.0f;
}
