#include "frontend/GameSettings.hpp"

#include "frontend/MenuHelpers.hpp"
#include "platform/audio/audio.hpp"
#include "platform/render/renderer.hpp"
#include "progress/SoundManager.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

namespace {

int stored_in_range(const char* key, int fallback, int count, std::string_view what) {
    return menus::nearest_index(Prefs::GetInt(key, fallback), count, what);
}

}  // namespace

void GameSettings::reflect(platform::TypeBuilder<GameSettings>& t) {
    t.op("apply_volumes", &GameSettings::apply_volumes);
}

int GameSettings::music_volume() { return stored_in_range(kMusicVolumeKey, kMaxVolume, kMaxVolume + 1, "stored music volume"); }

int GameSettings::effects_volume() {
    return stored_in_range(kEffectsVolumeKey, kMaxVolume, kMaxVolume + 1, "stored effects volume");
}

GameSettings::ControlScheme GameSettings::control_scheme() {
    return static_cast<ControlScheme>(stored_in_range(kControlSchemeKey, Buttons, 3, "stored control scheme"));
}

int GameSettings::control_type() {
    switch (control_scheme()) {
        case Wheel: return 0;
        case Buttons: return 1;
        case Tilt: return 3;
    }
    return 1;
}

std::optional<platform::RenderQuality> GameSettings::graphics_quality() {
    if (!Prefs::HasKey(kGraphicsQualityKey)) return std::nullopt;
    return static_cast<platform::RenderQuality>(stored_in_range(kGraphicsQualityKey, 0, 3, "stored graphics quality"));
}

void GameSettings::set_music_volume(int volume) {
    Prefs::SetInt(kMusicVolumeKey, std::clamp(volume, 0, kMaxVolume));
    if (GameSettings* s = instance.get()) s->apply_volumes();
}

void GameSettings::set_effects_volume(int volume) {
    Prefs::SetInt(kEffectsVolumeKey, std::clamp(volume, 0, kMaxVolume));
    if (GameSettings* s = instance.get()) s->apply_volumes();
}

void GameSettings::set_control_scheme(int scheme) { Prefs::SetInt(kControlSchemeKey, std::clamp(scheme, 0, 2)); }

void GameSettings::set_graphics_quality(int quality) {
    Prefs::SetInt(kGraphicsQualityKey, std::clamp(quality, 0, 2));
    apply_quality(true);
}

void GameSettings::apply_quality(bool over_a_chosen_level) {
    std::optional<platform::RenderQuality> quality = graphics_quality();
    if (!quality || !platform::Engine::exists()) return;
    auto* renderer = platform::engine().module<platform::Renderer>();
    if (!renderer || (!over_a_chosen_level && renderer->quality_chosen())) return;
    renderer->set_quality(*quality);
}

void GameSettings::on_create() {
    // The first live instance keeps the settings for the rest of the run; a copy in a later scene
    // tells it that a scene started (so the stored values are read again) and removes itself.
    if (GameSettings* live = instance.get(); live && live != this) {
        live->apply_volumes();
        engine().destroy(object());
        return;
    }
    if (object().is_removed()) return;
    instance = platform::Ref<GameSettings>(this);
    engine().dont_destroy_on_load(object());
    // A level given on the command line holds for the run; the stored one applies otherwise.
    apply_quality(false);
    apply_volumes();
}

void GameSettings::apply_volumes() {
    read_volumes();
    scale_sources(true);
}

void GameSettings::on_late_frame() { scale_sources(false); }

void GameSettings::read_volumes() {
    music_ = static_cast<float>(music_volume()) / kMaxVolume;
    effects_ = static_cast<float>(effects_volume()) / kMaxVolume;
}

void GameSettings::scale_sources(bool rewrite) {
    SoundManager* sm = SoundManager::_SoundManager.get();
    std::array<platform::AudioSource*, 3> sources{};
    if (sm) sources = {sm->musicSource.get(), sm->sfxSource.get(), sm->levelFail_CompleteSource.get()};
    for (std::size_t i = 0; i < scaled_.size(); ++i) {
        Scaled& s = scaled_[i];
        platform::AudioSource* source = sources[i];
        if (source != s.source) s = Scaled{source, source ? source->volume : 1.0f, -1};
        if (!source) continue;
        bool changed_by_scene = source->volume != s.applied;
        if (changed_by_scene) s.base = source->volume;
        if (!changed_by_scene && !rewrite) continue;
        s.applied = s.base * (i == 0 ? music_ : effects_);
        source->volume = s.applied;
    }
}
