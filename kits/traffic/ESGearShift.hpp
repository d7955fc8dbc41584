#pragma once
// The gear box readout of a vehicle driven by ESVehicleController: the engine speed from the
// driven wheels' spin through the gear that fits it, and how much the wheels slip.
#include "platform/core/core.hpp"

class ESVehicleController;

class ESGearShift : public platform::Component {
public:
    float EngineRpm = 0;     // revolutions per minute, idle to red line
    float forwardSlip = 0;   // largest forward slip of the driven wheels in the last step
    float sliplimit = 0.4f;  // slip above which the wheels count as spinning

    static void reflect(platform::TypeBuilder<ESGearShift>& t);
    void on_physics_step() override;
    bool is_slipping() const { return forwardSlip > sliplimit; }

private:
    platform::SiblingLookup<ESVehicleController> controller_;
};
