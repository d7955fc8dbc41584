#pragma once
// The car's horn: sounds from HornOn until HornOff.
#include "platform/core/core.hpp"

namespace platform {
class AudioSource;
}

class VehicleHorn : public platform::Component {
public:
    platform::Ref<platform::AudioSource> hornSource;  // a looping horn clip; this object's source when empty

    void HornOn();
    void HornOff();
    bool is_sounding() const;

    static void reflect(platform::TypeBuilder<VehicleHorn>& t);

private:
    platform::AudioSource* source();
};
