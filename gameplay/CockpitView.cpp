/*
 * Switches one layer of its camera's culling mask according to the current car view.
 */
#include "gameplay/CockpitView.hpp"

#include "kits/vehicles/CameraManager.hpp"
#include "platform/render/camera.hpp"

void CockpitView::reflect(platform::TypeBuilder<CockpitView>& t) {
    t.field("cameraManager", &CockpitView::cameraManager).field("bodyLayer", &CockpitView::bodyLayer).range(0, 31);
}

bool CockpitView::in_car() const {
    const CameraManager* m = cameraManager.get();
    return m && m->currentCam == static_cast<int>(CarView::InCar);
}

void CockpitView::on_late_frame() {
    auto* camera = object().get_component<platform::Camera>();
    if (!camera) return;
    // Layer 11 gives bit 0x800; the range of 0 to 31 keeps the shift inside the mask.
    auto bit = 1u << static_cast<unsigned>(bodyLayer);
    auto mask = static_cast<unsigned>(camera->culling_mask);
    // The other layers' bits pass through unchanged.
    camera->culling_mask = static_cast<int>(in_car() ? mask & ~bit : mask | bit);
}
