/*
 * Reads and sets light intensities by position in flashLights; an index out of range or an empty
 * slot is skipped on writing and reads as 0.
 */
#include "platform/vehicles/FlashLight.hpp"

#include "platform/render/light.hpp"

void FlashLight::reflect(platform::TypeBuilder<FlashLight>& t) {
    t.field("flashLights", &FlashLight::flashLights)
        .field("flashTime", &FlashLight::flashTime)
        .field("fLeft", &FlashLight::fLeft)
        .field("fRight", &FlashLight::fRight);
}

void FlashLight::set_light(int index, float intensity) {
    if (index < 0 || index >= static_cast<int>(flashLights.size())) return;
    if (auto* l = flashLights[static_cast<std::size_t>(index)].get()) l->intensity = intensity;
}

float FlashLight::light(int index) const {
    if (index < 0 || index >= static_cast<int>(flashLights.size())) return 0;
    auto* l = flashLights[static_cast<std::size_t>(index)].get();
    // A result of 0 can therefore mean a dark light or none.
    return l ? l->intensity : 0;
}
