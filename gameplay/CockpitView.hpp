#pragma once
// Hides the player car's own bodywork from the camera while the camera manager shows the in-car
// view, so that the driver looks out through the windscreen rather than at the slab of the body
// round the seat; the cockpit (dashboard, steering wheel) is on another layer and stays.
#include "platform/core/core.hpp"

class CameraManager;

class CockpitView : public platform::Component {
public:
    platform::Ref<CameraManager> cameraManager;  // whose current view is followed
    int bodyLayer = 11;                          // the layer of the player cars' drawn bodywork

    // Whether the camera manager shows the in-car view now.
    bool in_car() const;

    static void reflect(platform::TypeBuilder<CockpitView>& t);
    void on_late_frame() override;
};
