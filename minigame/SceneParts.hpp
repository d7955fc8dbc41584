#pragma once
// The mini game's small scene-set-up components: each works on its own when created, started,
// enabled or every frame, and its public operations are bound to controls of the scene.
#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace Zigzag {

class ZIRAnimation;

// Plays clips on the sound source of a tagged object, and asks for an interstitial each start.
class ZIRPlaySound : public platform::Component {
public:
    std::vector<platform::Asset<platform::AudioClip>> audioList;
    std::string audioSourceTag = "Sound";
    bool playOnStart = true;

    void PlaySound();
    void PlaySound(int index);
    void PlaySound(const platform::Asset<platform::AudioClip>& clip);
    void MainMenuLoad();

    static void reflect(platform::TypeBuilder<ZIRPlaySound>& t);
    void on_start() override;

private:
    void PlaySoundAt(int index) { PlaySound(index); }
};

// Removes its object once removeAfter seconds of game time have passed.
class ZIRRemoveAfterTime : public platform::Component {
public:
    float removeAfter = 1;

    static void reflect(platform::TypeBuilder<ZIRRemoveAfterTime>& t);
    void on_frame() override;
};

// Removes its object once it is more than `distance` behind the camera along x.
class ZIRRemoveAfterDistance : public platform::Component {
public:
    float distance = 10;

    static void reflect(platform::TypeBuilder<ZIRRemoveAfterDistance>& t);
    void on_start() override;
    void on_frame() override;

private:
    platform::ObjectRef camera_;
};

// Keeps the world orientation it had at start, whatever its parent does.
class ZIRLockRotation : public platform::Component {
public:
    static void reflect(platform::TypeBuilder<ZIRLockRotation>& t);
    void on_start() override;
    void on_late_frame() override;

private:
    platform::Quat rotation_{1, 0, 0, 0};
};

// Gives decoration a random turn, size and colour at start.
class ZIRRandomizeTransform : public platform::Component {
public:
    platform::Vec2 rotationRangeX{0, 360};
    platform::Vec2 rotationRangeY{0, 360};
    platform::Vec2 rotationRangeZ{0, 360};
    platform::Vec2 scaleRangeX{1, 1.3f};
    platform::Vec2 scaleRangeY{1, 1.3f};
    platform::Vec2 scaleRangeZ{1, 1.3f};
    bool uniformScale = true;
    std::vector<platform::Color> colorList;

    static void reflect(platform::TypeBuilder<ZIRRandomizeTransform>& t);
    void on_start() override;
};

// Shows one of its objects per visit, the next one each time the scene starts.
class ZIRSwitchObjects : public platform::Component {
public:
    std::vector<platform::ObjectRef> switchObjects;
    std::string keyName = "TimesOfDay";
    int currentIndex = 0;

    static void reflect(platform::TypeBuilder<ZIRSwitchObjects>& t);
    void on_start() override;
};

// Lets the player skip the menu's intro: the skip button, or the intro ending, shows the menu.
class ZIRSkipIntro : public platform::Component {
public:
    platform::Ref<ZIRAnimation> introAnimation;
    platform::Ref<ZIRAnimation> menuAnimation;
    std::string skipButton = "Fire1";

    void SkipIntro();
    void MainMenuLoad();

    static void reflect(platform::TypeBuilder<ZIRSkipIntro>& t);
    void on_frame() override;

private:
    bool skipped_ = false;
};

// Shows the start prompt that fits the device: click, tap or press A.
class ZIRTextByPlatform : public platform::Component {
public:
    std::string computerText = "CLICK TO START";
    std::string mobileText = "TAP TO START";
    std::string consoleText = "PRESS 'A' TO START";

    static void reflect(platform::TypeBuilder<ZIRTextByPlatform>& t);
    void on_start() override;
};

}  // namespace Zigzag

namespace ZigZag {

// Buttons that load a scene, restart this one or open an address after a short delay.
class ZIRLoadLevel : public platform::Component {
public:
    float loadDelay = 1;
    std::string urlName;
    std::string levelName;
    platform::Asset<platform::AudioClip> soundLoad;
    std::string soundSourceTag = "GameController";
    platform::ObjectRef soundSource;
    platform::ObjectRef transition;

    void LoadLevel();
    void RestartLevel();
    void LoadURL();
    void ExecuteLoadLevel();
    void ExecuteRestartLevel();
    void ExecuteLoadURL();

    static void reflect(platform::TypeBuilder<ZIRLoadLevel>& t);
    void on_start() override;

private:
    void begin(const char* op, bool with_transition);
};

// The mini game's sound switch, remembered in the settings store.
class ZIRToggleSound : public platform::Component {
public:
    std::string soundObjectTag = "Sound";
    platform::ObjectRef soundObject;
    std::string keyName = "SoundVolume";
    float currentState = 1;

    void SetSound();
    void ToggleSound();
    void StartSound();

    static void reflect(platform::TypeBuilder<ZIRToggleSound>& t);
    void on_create() override;
};

// The music object that keeps playing while its scene restarts: a second copy removes itself.
// Once a different scene is loaded it removes itself too, so the mini game's music does not
// play on under the main menu's.
class ZIRGlobalMusic : public platform::Component {
public:
    std::string musicTag = "Music";

    static void reflect(platform::TypeBuilder<ZIRGlobalMusic>& t);
    void on_create() override;
    void on_start() override;
    void on_frame() override;

private:
    std::string scene_;
};

// Gives a button the keyboard and gamepad focus when its panel opens.
class ZIRSelectButton : public platform::Component {
public:
    platform::ObjectRef selectedButton;

    static void reflect(platform::TypeBuilder<ZIRSelectButton>& t);
    void on_enable() override;
};

// Plays a panel's entrance in real time, so it runs while the game is paused.
class ZIRAnimateUI : public platform::Component {
public:
    platform::Ref<Zigzag::ZIRAnimation> introAnimation;
    bool playOnEnabled = true;

    static void reflect(platform::TypeBuilder<ZIRAnimateUI>& t);
    void on_enable() override;
    void on_frame() override;

private:
    bool running_ = false;
    float time_ = 0;
};

}  // namespace ZigZag
