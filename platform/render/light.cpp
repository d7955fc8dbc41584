/*
 * Describes a light's fields for reflection, with ranges for intensity, reach and cone angle, and
 * keeps the shared roster of lights in step as each one is enabled, disabled or destroyed.
 */
#include "platform/render/light.hpp"

namespace platform {

void Light::reflect(TypeBuilder<Light>& t) {
    t.field("type", &Light::type)
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .range(0, 100)
        .field("range", &Light::range)
        .range(0, 1e5f)
        .field("spot_angle", &Light::spot_angle)
        .range(1, 179)
        .field("shadows", &Light::shadows);
}

void Light::on_enable() { detail::Roster<Light>::add(this); }
void Light::on_disable() { detail::Roster<Light>::remove(this); }
Light::~Light() { detail::Roster<Light>::remove(this); }

}  // namespace platform
