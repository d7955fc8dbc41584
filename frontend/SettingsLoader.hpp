#pragma once
// Plays the ambient sound when "AmbientSound" is 3, and silences it otherwise.
#include "platform/core/core.hpp"

namespace platform {
class AudioSource;
}

class SettingsLoader : public platform::Component {
public:
    platform::Ref<platform::AudioSource> AmbiantSound;

    static constexpr int kAmbientOn = 3;

    static void reflect(platform::TypeBuilder<SettingsLoader>& t);
    void on_start() override;
};
