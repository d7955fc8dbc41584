#pragma once
// The game's one shared audio component: menu and driving music, the button click, the level
// result jingles and the reward panel template spawned by rewarded-video callbacks.
#include "platform/core/core.hpp"

namespace platform {
class AudioSource;
struct AudioClip;
}  // namespace platform

class SoundManager : public platform::Component {
public:
    platform::Asset<platform::AudioClip> mainMenuSound;
    platform::Asset<platform::AudioClip> gamePlaySound;
    platform::Asset<platform::AudioClip> buttonClick;
    platform::Asset<platform::AudioClip> levelFailed;
    platform::Asset<platform::AudioClip> levelComplete;
    platform::Ref<platform::AudioSource> musicSource;
    platform::Ref<platform::AudioSource> sfxSource;
    platform::Ref<platform::AudioSource> levelFail_CompleteSource;
    platform::ObjectRef CurrentAudioListener;
    platform::ObjectRef RewardedPanel;

    static inline platform::Ref<SoundManager> _SoundManager;

    void playMainMenuSounds();
    void playMainMenuSounds(float volume);
    void playGameplaySounds();
    void playGameplaySounds(float volume);
    void playButtonClickSound();
    void playLevelFailedSound();
    void playLevelCompleteSound();
    void sfxVolume();
    void changeVolume();
    void verifyAudioSources();

    // Shows the reward-received panel: a copy of RewardedPanel, switched on, at the root of the
    // running scene, so the template itself may be kept switched off inside the services object.
    // nullptr when no panel is set.
    platform::SceneObject* spawn_rewarded_panel();

    static void reflect(platform::TypeBuilder<SoundManager>& t);
    void on_create() override;

private:
    static void play_on(platform::AudioSource* source, const platform::Asset<platform::AudioClip>& clip);
};
