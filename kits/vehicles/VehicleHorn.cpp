/*
 * Loops a clip on the assigned audio source, or on this object's own, until told to stop; without
 * a source the calls do nothing and is_sounding is false.
 */
#include "kits/vehicles/VehicleHorn.hpp"

#include "platform/audio/audio.hpp"

void VehicleHorn::reflect(platform::TypeBuilder<VehicleHorn>& t) {
    t.field("hornSource", &VehicleHorn::hornSource).op("HornOn", &VehicleHorn::HornOn).op("HornOff", &VehicleHorn::HornOff);
}

platform::AudioSource* VehicleHorn::source() {
    if (auto* s = hornSource.get()) return s;
    return object().get_component<platform::AudioSource>();
}

void VehicleHorn::HornOn() {
    // A repeated HornOn leaves a sounding horn alone rather than restarting its clip.
    if (auto* s = source(); s && !s->is_playing()) {
        s->loop = true;
        s->play();
    }
}

void VehicleHorn::HornOff() {
    if (auto* s = source()) s->stop();
}

bool VehicleHorn::is_sounding() const {
    auto* self = const_cast<VehicleHorn*>(this);
    auto* s = self->source();
    return s && s->is_playing();
}
