#pragma once
// Steering by tilting the device: scales the car controller's steering by how far the device
// leans sideways, and gives the car back its own steering scale when the scheme ends.
#include "platform/core/core.hpp"

class VehicleController2017;

class TiltController : public platform::Component {
public:
    float tiltSensitivity = 2;

    static void reflect(platform::TypeBuilder<TiltController>& t);
    void on_enable() override;
    void on_disable() override;
    void on_frame() override;

private:
    platform::Ref<VehicleController2017> controller;
    float configuredMaxSteer = 1;  // the car's maxSteer when the scheme began
    bool holdsMaxSteer = false;    // maxSteer is ours until the scheme ends
};
