#pragma once
// Steering by tilting the device: scales the car controller's steering by the sideways tilt.
#include "platform/core/core.hpp"

class VehicleController2017;

class TiltController : public platform::Component {
public:
    float tiltSensitivity = 2;

    static void reflect(platform::TypeBuilder<TiltController>& t);
    void on_start() override;
    void on_frame() override;

private:
    platform::Ref<VehicleController2017> controller;
};
