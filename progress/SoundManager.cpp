/*
 * Plays music, button clicks and result jingles through three audio sources and applies the stored
 * volumes. The first live instance is shared through _SoundManager and marked to survive scene
 * loads. The play methods pass a clip and its source to play_on, while the volume methods read the
 * settings store afresh each time they are called.
 */
#include "progress/SoundManager.hpp"

#include "platform/audio/audio.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

void SoundManager::reflect(platform::TypeBuilder<SoundManager>& t) {
    using S = SoundManager;
    // The two music operations are each registered twice under one name; the casts pick the
    // overload with or without a volume.
    t.field("mainMenuSound", &S::mainMenuSound)
        .field("gamePlaySound", &S::gamePlaySound)
        .field("buttonClick", &S::buttonClick)
        .field("levelFailed", &S::levelFailed)
        .field("levelComplete", &S::levelComplete)
        .field("musicSource", &S::musicSource)
        .field("sfxSource", &S::sfxSource)
        .field("levelFail_CompleteSource", &S::levelFail_CompleteSource)
        .field("CurrentAudioListener", &S::CurrentAudioListener)
        .field("RewardedPanel", &S::RewardedPanel)
        .op("playMainMenuSounds", static_cast<void (S::*)()>(&S::playMainMenuSounds))
        .op("playMainMenuSounds", static_cast<void (S::*)(float)>(&S::playMainMenuSounds))
        .op("playGameplaySounds", static_cast<void (S::*)()>(&S::playGameplaySounds))
        .op("playGameplaySounds", static_cast<void (S::*)(float)>(&S::playGameplaySounds))
        .op("playButtonClickSound", &S::playButtonClickSound)
        .op("playLevelFailedSound", &S::playLevelFailedSound)
        .op("playLevelCompleteSound", &S::playLevelCompleteSound)
        .op("sfxVolume", &S::sfxVolume)
        .op("changeVolume", &S::changeVolume)
        .op("verifyAudioSources", &S::verifyAudioSources);
}

void SoundManager::on_create() {
    // The first live instance keeps playing; a later copy removes its object and leaves
    // _SoundManager to the first. An object already being removed never takes it over.
    if (!_SoundManager && !object().is_removed()) _SoundManager = platform::Ref<SoundManager>(this);
    else if (_SoundManager.get() != this) engine().destroy(object());
    engine().dont_destroy_on_load(object());
    verifyAudioSources();
}

platform::SceneObject* SoundManager::spawn_rewarded_panel() {
    platform::SceneObject* panel = RewardedPanel.get();
    if (!panel) return nullptr;
    platform::SceneObject& copy = engine().instantiate(*panel);
    copy.set_active(true);
    return &copy;
}

// The clip is set before play() so that the new sound is the one started. Menu and gameplay music
// share musicSource, so starting one replaces the other's clip; the two result jingles share a
// source in the same way.
void SoundManager::play_on(platform::AudioSource* source, const platform::Asset<platform::AudioClip>& clip) {
    if (!source) return;
    source->clip = clip;
    source->play();
}

void SoundManager::playMainMenuSounds() { play_on(musicSource.get(), mainMenuSound); }

void SoundManager::playMainMenuSounds(float volume) {
    playMainMenuSounds();
    // The volume stays on the source: after a call with 0.3, a later call without a volume plays
    // at 0.3 too.
    if (auto* s = musicSource.get()) s->volume = volume;
}

void SoundManager::playGameplaySounds() { play_on(musicSource.get(), gamePlaySound); }

void SoundManager::playGameplaySounds(float volume) {
    playGameplaySounds();
    if (auto* s = musicSource.get()) s->volume = volume;
}

void SoundManager::playButtonClickSound() { play_on(sfxSource.get(), buttonClick); }
void SoundManager::playLevelFailedSound() { play_on(levelFail_CompleteSource.get(), levelFailed); }
void SoundManager::playLevelCompleteSound() { play_on(levelFail_CompleteSource.get(), levelComplete); }

void SoundManager::sfxVolume() {
    // A missing key counts as full volume, 1.0. Changing the stored value has no effect on the
    // source until this runs again.
    if (auto* s = sfxSource.get()) s->volume = Prefs::GetFloat(Keys::SFXVol, 1.0f);
}

void SoundManager::changeVolume() {
    if (auto* audio = engine().module<platform::AudioSystem>()) audio->set_listener_volume(Prefs::GetFloat(Keys::Vol, 1.0f));
}

// Music repeats until replaced or stopped, while clicks and jingles play once. Play on awake is
// turned off so that sources wait for a play call.
void SoundManager::verifyAudioSources() {
    if (auto* s = musicSource.get()) {
        s->play_on_awake = false;
        s->loop = true;
    }
    for (auto* s : {sfxSource.get(), levelFail_CompleteSource.get()})
        if (s) {
            s->play_on_awake = false;
            s->loop = false;
        }
}
