#pragma once
// Switches the view between the car's cameras: chase, bonnet and in-car.
#include "platform/core/core.hpp"

#include <algorithm>

#include <vector>

class CameraManager : public platform::Component {
public:
    std::vector<platform::ObjectRef> cameras;  // camera objects in the order NextCam visits them
    int currentCam = 0;

    void NextCam();

    static void reflect(platform::TypeBuilder<CameraManager>& t);
    void on_start() override;

private:
    void show(int index);
};
