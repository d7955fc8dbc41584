/*
 * Looks up a light by index to write or read its intensity, and treats a missing light as dark; no
 * blink timing runs here.
 */
#include "kits/vehicles/FlashLight.hpp"

#include "platform/render/light.hpp"
#include "platform/render/mesh_renderer.hpp"

void FlashLight::reflect(platform::TypeBuilder<FlashLight>& t) {
    t.field("flashLights", &FlashLight::flashLights)
        .field("flashTime", &FlashLight::flashTime)
        .field("fLeft", &FlashLight::fLeft)
        .field("fRight", &FlashLight::fRight);
}

void FlashLight::set_light(int index, float intensity) {
    if (index < 0 || index >= static_cast<int>(flashLights.size())) return;
    platform::Light* l = flashLights[static_cast<std::size_t>(index)].get();
    if (!l) return;
    // The light takes the value itself and the glass twice that, so 1.5 gives a glow of 3, and 0
    // darkens both.
    l->intensity = intensity;
    // The lamp's glass glows with its light.
    if (auto* lamp = l->object().get_component<platform::MeshRenderer>()) lamp->emissive_intensity = intensity * 2;
}

float FlashLight::light(int index) const {
    if (index < 0 || index >= static_cast<int>(flashLights.size())) return 0;
    auto* l = flashLights[static_cast<std::size_t>(index)].get();
    return l ? l->intensity : 0;
}
