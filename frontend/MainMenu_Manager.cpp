/*
 * Drives the main menu from its buttons and two per-frame hooks. Starting it publishes the
 * component through mmsh, brings up the shared services, clears the mode choice and refreshes
 * music and coins. A load runs on two tracks: a sequence shows the panel, waits and changes scene,
 * while on_late_frame moves the bar as long as isLoading is set; both look at panelLoad_.
 * ModeButtons reaches the same tracking and panels through mmsh for its own loads. The balance
 * comes from the coin service when it is live and from the settings store otherwise.
 */
#include "frontend/MainMenu_Manager.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/RewardedAdController.hpp"
#include "frontend/MenuHelpers.hpp"
#include "platform/audio/audio.hpp"
#include "platform/services/application.hpp"
#include "platform/ui/ui.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

void MainMenu_Manager::reflect(platform::TypeBuilder<MainMenu_Manager>& t) {
    using M = MainMenu_Manager;
    t.field("loadingPanel", &M::loadingPanel)
        .field("LoadingBar", &M::LoadingBar)
        .field("isLoading", &M::isLoading)
        .field("settingsDialoug", &M::settingsDialoug)
        .field("Shop", &M::Shop)
        .field("soundButton", &M::soundButton)
        .field("soundOn", &M::soundOn)
        .field("SoundOff", &M::SoundOff)
        .field("parkingModeDayNight", &M::parkingModeDayNight)
        .field("unlockLevelsMessage", &M::unlockLevelsMessage)
        .field("unlockOneTouchMessage", &M::unlockOneTouchMessage)
        .field("UserCoinsText", &M::UserCoinsText)
        .field("UserCoinsModesSelection", &M::UserCoinsModesSelection)
        .field("UserCoinsStore", &M::UserCoinsStore)
        .field("soundCaption", &M::soundCaption)
        .field("cityModeDayNight", &M::cityModeDayNight)
        .op("Play", &M::Play)
        .op("settingsDialougStatus", &M::settingsDialougStatus)
        .op("SoundToggle", &M::SoundToggle)
        .op("GotoShop", &M::GotoShop)
        .op("RewardedVideo", &M::RewardedVideo)
        .op("OpenPrivacyLink", &M::OpenPrivacyLink)
        .op("OpenMoreapps", &M::OpenMoreapps)
        .op("rateUsApp", &M::rateUsApp)
        .op("Exitbtn", &M::Exitbtn)
        .op("PlayButtonClickSound", &M::PlayButtonClickSound)
        .op("updateCoins", &M::updateCoins)
        .op("OnStart", &M::OnStart);
}

void MainMenu_Manager::on_start() {
    // Set only while mmsh is empty, so a second menu does not displace the one ModeButtons reaches
    // through it.
    if (!mmsh) mmsh = platform::Ref<MainMenu_Manager>(this);
    // Comes first because the mode reset, the music and the coin grant are each skipped when their
    // service is not found.
    menus::ensure_services();
    if (ModesSelection* modes = ModesSelection::instance.get()) modes->ResetFlags();
    OnStart();
    FirebaseAnalyticsManager::Event("main_menu", "main_menu_started", "main_menu_started");
}

void MainMenu_Manager::OnStart() {
    engine().set_time_scale(1);
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->playMainMenuSounds(1.0f);
    if (Prefs::GetInt(Keys::ComingFromGP, 0) == 1) Prefs::SetInt(Keys::ComingFromGP, 0);
    if (StoreScriptHandler* store = StoreScriptHandler::storeScript.get()) store->firstTimeComing(kFirstRunCoins);
    // Follows firstTimeComing so that the texts show a balance read after the first-run grant.
    updateCoins();
}

void MainMenu_Manager::on_frame() {
    if (!menus::back_pressed()) return;
    // Escape closes the dialog on top; the mode panels forget the half-made choice as their back button does.
    if (settingsDialoug && settingsDialoug->active_in_hierarchy()) {
        settingsDialougStatus(false);
        return;
    }
    // Settings are tested first and each branch returns, so one press closes one layer: with
    // settings open over a mode panel, the panel needs a second press.
    for (const platform::ObjectRef* panel : {&parkingModeDayNight, &cityModeDayNight})
        if (*panel && (*panel)->active_in_hierarchy()) {
            (*panel)->set_active(false);
            if (ModesSelection* modes = ModesSelection::instance.get()) modes->ResetFlags();
            return;
        }
}

// Starts the tracking and nothing else: the caller shows the panel, times its own wait and changes
// scene.
void MainMenu_Manager::track_load(int build_index, float wait) {
    panelLoad_.start(build_index, wait);
    if (auto* bar = LoadingBar.get()) bar->set_fill_amount(0);
    isLoading = true;
}

void MainMenu_Manager::on_late_frame() {
    platform::UiImage* bar = LoadingBar.get();
    // Without a bar the tracked wait does not advance, but the load is unaffected, since LoadScene
    // times its own wait and asks only load_parsed().
    if (!isLoading || !bar) return;
    if (panelLoad_.running()) {
        // A tracked load fills the bar with its wait and its files, rather than by frames.
        panelLoad_.advance(engine().delta_time());
        panelLoad_.show(LoadingBar);
        if (bar->fill_amount >= 1) isLoading = false;
        return;
    }
    // Reached when isLoading is set without track_load, as through the reflected field. The step
    // is per frame, not per second: an empty bar fills in about 167 frames.
    bar->set_fill_amount(bar->fill_amount + 0.006f);
    if (bar->fill_amount >= 1) isLoading = false;
}

void MainMenu_Manager::Play() {
    if (!is_sequence_running("LoadScene")) start_sequence("LoadScene", LoadScene());
}

platform::Sequence MainMenu_Manager::LoadScene() {
    menus::set_active(loadingPanel, true);
    track_load(menus::kLevelSelectionScene, 3.5f);
    co_await platform::wait(3.5);
    // Slow files extend the 3.5 seconds, quick ones do not shorten them. A scene missing from the
    // table counts as parsed, so the sequence goes on to scene_available, which hides the panel
    // again.
    co_await platform::wait_until([this] { return load_parsed(); });
    if (menus::scene_available(menus::kLevelSelectionScene, loadingPanel)) engine().load_scene(menus::kLevelSelectionScene);
}

void MainMenu_Manager::settingsDialougStatus(bool temp) { menus::set_active(settingsDialoug, temp); }

void MainMenu_Manager::SoundToggle() {
    soundState = !soundState;
    if (auto* image = soundButton.get()) image->sprite = soundState ? soundOn : SoundOff;
    if (auto* caption = soundCaption.get()) caption->set_text(soundState ? "SOUND ON" : "SOUND OFF");
    // Sound is switched through the listener volume, so nothing is started or stopped here and
    // playing sources need no bookkeeping.
    if (auto* audio = engine().module<platform::AudioSystem>()) audio->set_listener_volume(soundState ? 1.0f : 0.0f);
}

void MainMenu_Manager::GotoShop() { menus::set_active(Shop, true); }

void MainMenu_Manager::RewardedVideo() {
    RewardedAdController* ads = RewardedAdController::instance.get();
    if (!ads) {
        platform::log_info("main menu: no rewarded video service");
        return;
    }
    // The callback holds a handle instead of this, because the reward may arrive after the menu is
    // gone; get() is then null and nothing is paid.
    platform::Ref<MainMenu_Manager> self(this);
    // Clearing first leaves one callback however often the button is pressed. Without it, two
    // presses would leave two callbacks, and one video could pay 100 coins instead of 50.
    ads->OnRewardedGiven.clear();
    ads->OnRewardedGiven.push_back([self] {
        if (auto* m = self.get()) m->onRewardedVideoComplete();
    });
    ads->ShowAd();
}

// Adds the reward straight to the stored total, so 350 becomes 400. The reward panel is optional
// and its absence does not hold back the coins.
void MainMenu_Manager::onRewardedVideoComplete() {
    if (SoundManager* sm = SoundManager::_SoundManager.get())
        if (platform::SceneObject* panel = sm->RewardedPanel.get()) engine().instantiate(*panel);
    // The coin texts are left as they are until the next refresh.
    Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + kRewardedVideoCoins);
}

void MainMenu_Manager::OpenPrivacyLink() { menus::open_url(menus::privacy_policy_url()); }

void MainMenu_Manager::OpenMoreapps() {
    std::string address = Prefs::GetString(menus::kMoreGamesUrlKey, "#");
    // "#" is the placeholder of a build with no developer page: nothing to open.
    if (!platform::web_address_problem(address).empty()) {
        platform::log_info("main menu: no page of more games is set");
        return;
    }
    menus::open_url(address);
}

void MainMenu_Manager::rateUsApp() { menus::open_url(menus::store_page_url()); }

void MainMenu_Manager::Exitbtn() {
    if (auto* app = engine().module<platform::Application>()) app->quit();
    else engine().request_quit();
}

void MainMenu_Manager::PlayButtonClickSound() {
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->playButtonClickSound();
}

void MainMenu_Manager::updateCoins() {
    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    int coins = store ? store->getTotalEarnedCoins() : Prefs::GetInt(Keys::TotalCoinsEarned, 0);
    menus::set_number(UserCoinsText, coins);
    menus::set_number(UserCoinsModesSelection, coins);
    menus::set_number(UserCoinsStore, coins);
}
