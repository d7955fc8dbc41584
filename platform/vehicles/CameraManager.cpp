/*
 * Makes the camera object at currentCam active and the others inactive, at start and on each
 * NextCam.
 */
#include "platform/vehicles/CameraManager.hpp"

void CameraManager::reflect(platform::TypeBuilder<CameraManager>& t) {
    t.field("cameras", &CameraManager::cameras).field("currentCam", &CameraManager::currentCam).op("NextCam", &CameraManager::NextCam);
}

void CameraManager::on_start() { show(currentCam); }

void CameraManager::NextCam() {
    if (cameras.empty()) return;
    show((currentCam + 1) % static_cast<int>(cameras.size()));
}

void CameraManager::show(int index) {
    if (cameras.empty()) return;
    // Clamping needs a non-empty list: with no cameras the upper bound would be -1, below the
    // lower bound 0.
    currentCam = std::clamp(index, 0, static_cast<int>(cameras.size()) - 1);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (auto* c = cameras[i].get()) c->set_active(static_cast<int>(i) == currentCam);
}
