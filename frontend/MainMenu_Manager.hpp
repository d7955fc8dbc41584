#pragma once
// The main menu: resets the mode choice, plays the menu music, makes the first-run coin grant,
// shows the balance and runs the menu's own buttons (play, settings, sound, rewarded video,
// policy page, rating, more games, quit). The mode buttons are ModeButtons.
#include "frontend/MenuHelpers.hpp"
#include "platform/core/core.hpp"

#include <string>

namespace platform {
class Text;
class UiImage;
}  // namespace platform

class MainMenu_Manager : public platform::Component {
public:
    platform::ObjectRef loadingPanel;
    platform::Ref<platform::UiImage> LoadingBar;
    bool isLoading = false;
    platform::ObjectRef settingsDialoug;
    platform::ObjectRef Shop;
    platform::Ref<platform::UiImage> soundButton;
    std::string soundOn = "circle";  // a filled disc while the sound is on
    std::string SoundOff = "ring";   // an empty ring while it is off
    platform::ObjectRef parkingModeDayNight;
    platform::ObjectRef unlockLevelsMessage;
    platform::ObjectRef unlockOneTouchMessage;
    platform::Ref<platform::Text> UserCoinsText;
    platform::Ref<platform::Text> UserCoinsModesSelection;
    platform::Ref<platform::Text> UserCoinsStore;
    // The sound button's caption, when it has one ("SOUND ON" / "SOUND OFF").
    platform::Ref<platform::Text> soundCaption;
    // The city's day-or-night panel, closed by Escape like the other dialogs.
    platform::ObjectRef cityModeDayNight;

    static inline platform::Ref<MainMenu_Manager> mmsh;

    static constexpr int kFirstRunCoins = 350;
    static constexpr int kRewardedVideoCoins = 50;

    void Play();
    void settingsDialougStatus(bool temp);
    void SoundToggle();
    void GotoShop();
    void RewardedVideo();
    void OpenPrivacyLink();
    void OpenMoreapps();
    void rateUsApp();
    void Exitbtn();
    void PlayButtonClickSound();
    void updateCoins();
    void OnStart();
    platform::Sequence LoadScene();

    bool sound_state() const { return soundState; }
    // Shows `build_index` loading behind loadingPanel: parsed in the background while the panel's
    // wait of `wait` seconds runs, LoadingBar showing both; load_parsed() once the files are read.
    void track_load(int build_index, float wait);
    bool load_parsed() const { return panelLoad_.parsed(); }

    static void reflect(platform::TypeBuilder<MainMenu_Manager>& t);
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;

private:
    bool soundState = true;
    menus::PanelLoad panelLoad_;
    void onRewardedVideoComplete();
};
