/*
 * Estimates engine speed and wheel slip each physics step from the wheels listed by the sibling
 * ESVehicleController, as a readout that writes to neither the controller nor the wheels.
 */
#include "kits/traffic/ESGearShift.hpp"

#include "kits/traffic/ESVehicleController.hpp"
#include "platform/physics/physics.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr float kIdleRpm = 800;
constexpr float kShiftUpRpm = 6000;
constexpr float kRedLineRpm = 7000;
// Overall ratios (engine turns per wheel turn) of the five gears.
constexpr std::array<float, 5> kRatios{13.5f, 8.2f, 5.8f, 4.5f, 3.6f};
}  // namespace

void ESGearShift::reflect(platform::TypeBuilder<ESGearShift>& t) {
    t.field("EngineRpm", &ESGearShift::EngineRpm)
        .field("forwardSlip", &ESGearShift::forwardSlip)
        .field("sliplimit", &ESGearShift::sliplimit).range(0, 100);
}

void ESGearShift::on_physics_step() {
    const ESVehicleController* controller = controller_.get(object());
    if (!controller) return;
    float wheel_rpm = 0, slip = 0;
    int n = 0;
    for (const auto* list : {&controller->frontWheels, &controller->rearWheels})
        for (const auto& ref : *list)
            if (const platform::WheelCollider* w = ref.get()) {
                wheel_rpm += std::abs(w->rpm());
                slip = std::max(slip, std::abs(w->ground_hit().forward_slip));
                ++n;
            }
    forwardSlip = slip;
    // With no wheels the sum stays 0 and the reading falls to idle.
    if (n) wheel_rpm /= static_cast<float>(n);
    // The highest gear that keeps the engine below the shift point.
    float rpm = wheel_rpm * kRatios.front();
    // Wheels at 600 rpm give 8100 in first gear, so second is taken at 4920. At 2000 rpm even
    // fifth gives 7200, the loop ends without a break and the clamp below holds the reading at
    // 7000.
    for (float ratio : kRatios) {
        rpm = wheel_rpm * ratio;
        if (rpm < kShiftUpRpm) break;
    }
    EngineRpm = std::clamp(rpm, kIdleRpm, kRedLineRpm);
}
