/*
 * Decides once, at scene start, whether the ambient source plays; with nothing stored the setting
 * reads 0, so the source is stopped.
 */
#include "frontend/SettingsLoader.hpp"

#include "platform/audio/audio.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

void SettingsLoader::reflect(platform::TypeBuilder<SettingsLoader>& t) {
    t.field("AmbiantSound", &SettingsLoader::AmbiantSound);
}

void SettingsLoader::on_start() {
    platform::AudioSource* source = AmbiantSound.get();
    if (!source) return;
    if (Prefs::GetInt(Keys::AmbientSound, 0) == kAmbientOn) source->play();
    else source->stop();
}
