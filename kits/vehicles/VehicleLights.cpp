/*
 * Works out in each late frame what a car's lamps should show, then writes it as emissive
 * intensity. on_late_frame settles night, braking and the blinking side first, and the glow calls
 * at its end use those results. Night comes from the active state of the night group, braking from
 * wheel torque, and the side from the driver's request or, failing that, the steering angle. Each
 * lamp list has its own renderer cache, which glow keeps in step with the list.
 */
#include "kits/vehicles/VehicleLights.hpp"

#include "kits/vehicles/FlashLight.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/renderer.hpp"

#include <cmath>

void VehicleLights::reflect(platform::TypeBuilder<VehicleLights>& t) {
    using V = VehicleLights;
    t.field("headLamps", &V::headLamps)
        .field("tailLamps", &V::tailLamps)
        .field("brakeLamps", &V::brakeLamps)
        .field("leftIndicators", &V::leftIndicators)
        .field("rightIndicators", &V::rightIndicators)
        .field("wheels", &V::wheels)
        .field("nightLights", &V::nightLights)
        .field("followSky", &V::followSky)
        .field("dayGlow", &V::dayGlow)
        .field("headGlow", &V::headGlow)
        .field("tailGlow", &V::tailGlow)
        .field("brakeGlow", &V::brakeGlow)
        .field("indicatorGlow", &V::indicatorGlow)
        .field("brakeTorque", &V::brakeTorque)
        .field("flashTime", &V::flashTime).range(0.05f, 5)
        .field("indicator", &V::indicator).range(-1, 1)
        .field("autoIndicate", &V::autoIndicate)
        .field("indicateAngle", &V::indicateAngle)
        .field("indicateHold", &V::indicateHold)
        .field("braking", &V::braking)
        .field("night", &V::night)
        .field("indicating", &V::indicating);
}

// Runs one full update so the lamps match the car's state from the start.
void VehicleLights::on_start() { on_late_frame(); }

bool VehicleLights::wheels_braking() const {
    // A switched-off player car holds its wheels with the brakes; that is parking, not braking.
    if (auto* c = controller_.get(object()); c && !c->enabled()) return false;
    // One wheel at the threshold is enough. With the defaults, the drive model's 60 of engine
    // braking stays under 100 and leaves the lamps unlit, while its standstill hold of 450 lights
    // them.
    for (const auto& w : wheels)
        if (auto* wc = w.get(); wc && wc->brake_torque >= brakeTorque) return true;
    return false;
}

// Takes the larger deflection of the first two wheels, so angles of 12 and 15 count as 15 and pass
// the default 14. A positive angle means right.
int VehicleLights::steered_side() const {
    float angle = 0;
    for (std::size_t i = 0; i < wheels.size() && i < 2; ++i)
        if (auto* wc = wheels[i].get(); wc && std::abs(wc->steer_angle) > std::abs(angle)) angle = wc->steer_angle;
    if (angle >= indicateAngle) return 1;
    if (angle <= -indicateAngle) return -1;
    return 0;
}

bool VehicleLights::indicator_lit(int side) const {
    // The player's rig blinks its own lamps; the ones listed here follow its lights.
    if (auto* rig = rig_.get(object()); rig && !rig->flashLights.empty())
        return rig->light(side < 0 ? 0 : 1) > 0;
    if (indicating != side) return false;
    // One cycle lasts two phases: at 0.4 s each, a clock of 1.0 wraps to 0.2 and is lit, while 0.5
    // is dark.
    return std::fmod(blink_clock_, 2 * flashTime) < flashTime;
}

void VehicleLights::on_late_frame() {
    float dt = engine().time().delta;
    if (followSky)
        if (auto* r = platform::renderer())
            if (const auto& sky = r->sky())
                if (auto* group = nightLights.get(); group && group->active_self() != sky->moon) group->set_active(sky->moon);
    auto* group = nightLights.get();
    night = group ? group->active_self() : false;
    braking = wheels_braking();

    int side = indicator < 0 ? -1 : (indicator > 0 ? 1 : 0);
    if (side == 0 && autoIndicate) {
        int steered = steered_side();
        if (steered != 0) {
            held_side_ = steered;
            // Refilled on each steered frame and drained once the steer eases: a hold of 1 s with
            // 0.25 s frames blinks for three more frames and ends on the fourth.
            hold_left_ = indicateHold;
        } else if (hold_left_ > 0) {
            hold_left_ -= dt;
        }
        side = hold_left_ > 0 ? held_side_ : 0;
    }
    // A fresh blink starts lit, so a short turn shows at least one flash.
    if (side != indicating) blink_clock_ = 0;
    else blink_clock_ += dt;
    // Must be set before the glow calls, because indicator_lit compares its side with it.
    indicating = side;

    glow(headLamps, head_, night ? headGlow : dayGlow);
    glow(tailLamps, tail_, braking ? brakeGlow : (night ? tailGlow : dayGlow));
    glow(brakeLamps, brake_, braking ? brakeGlow : dayGlow * 0.5f);
    glow(leftIndicators, left_, indicator_lit(-1) ? indicatorGlow : 0.0f);
    glow(rightIndicators, right_, indicator_lit(1) ? indicatorGlow : 0.0f);
}

void VehicleLights::glow(const std::vector<platform::ObjectRef>& lamps, LampRenderers& found, float intensity) {
    found.lamps.resize(lamps.size(), nullptr);
    found.renderers.resize(lamps.size());
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        const void* lamp = lamps[i].life().get();
        // The cached renderer counts only while this slot still points at the same lamp;
        // otherwise, or once the renderer is gone, r is null and the search below runs.
        platform::MeshRenderer* r = found.lamps[i] == lamp ? found.renderers[i].get() : nullptr;
        if (!r) {
            platform::SceneObject* o = lamps[i].get();
            if (!o) continue;
            r = o->get_component<platform::MeshRenderer>();
            found.lamps[i] = lamp;
            found.renderers[i] = r;
        }
        // Written only when it differs: most frames a lamp keeps its glow.
        if (r && r->emissive_intensity != intensity) r->emissive_intensity = intensity;
    }
}
