#pragma once
// Drives one camera round the player car and switches between its views: a chase camera
// behind the car, a bonnet camera and an in-car camera.
#include "platform/core/core.hpp"

#include <algorithm>
#include <vector>

class VehicleController2017;

enum class CarView { Chase = 0, Bonnet = 1, InCar = 2 };

class CameraManager : public platform::Component {
public:
    platform::ObjectRef camera;          // the camera object it places each frame
    platform::ObjectRef target;          // the car followed; the player's car (tagged "Car") when empty
    int currentCam = 0;                  // index into the views: 0 chase, 1 bonnet, 2 in-car
    platform::Vec3 chaseOffset{0, 2.6f, -6.5f};   // metres behind and above the car
    platform::Vec3 bonnetOffset{0, 1.25f, 1.2f};
    platform::Vec3 inCarOffset{-0.35f, 1.15f, -0.1f};
    float chaseStiffness = 6;            // how quickly the chase camera catches up, per second

    void NextCam();
    int view_count() const { return 3; }

    static void reflect(platform::TypeBuilder<CameraManager>& t);
    void on_late_frame() override;

private:
    platform::SceneObject* followed();
    platform::SceneObject* player_car();
    platform::Ref<VehicleController2017> player_car_;  // found once, looked for again when it stops counting
    double next_search_ = 0;                           // unscaled time of the next search while none is found
    platform::ObjectRef last_followed_;
    platform::Vec3 chase_position_{0, 0, 0};
    bool placed_ = false;
};
