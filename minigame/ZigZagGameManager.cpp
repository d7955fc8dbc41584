/*
 * Connects two scene buttons to services outside the mini game. RewardedVideo queues a callback
 * and starts the ad; only when that callback fires does onRewardedVideoComplete open the reward
 * panel and add coins to the saved total. MainMenuLoad is separate and just changes scene.
 */
#include "minigame/ZigZagGameManager.hpp"

#include "ads/RewardedAdController.hpp"
#include "progress/SoundManager.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

void ZigZagGameManager::reflect(platform::TypeBuilder<ZigZagGameManager>& t) {
    t.op("RewardedVideo", &ZigZagGameManager::RewardedVideo).op("MainMenuLoad", &ZigZagGameManager::MainMenuLoad);
}

void ZigZagGameManager::RewardedVideo() {
    RewardedAdController* ads = RewardedAdController::instance.get();
    if (!ads) {
        platform::log_info("mini game: no rewarded video service");
        return;
    }
    platform::Ref<ZigZagGameManager> self(this);
    // Dropping earlier callbacks first means two taps on the button still leave one callback, so
    // one video pays once. It also drops whatever other code had put in the list.
    ads->OnRewardedGiven.clear();
    ads->OnRewardedGiven.push_back([self] {
        if (auto* m = self.get()) m->onRewardedVideoComplete();
    });
    ads->ShowAd();
}

void ZigZagGameManager::onRewardedVideoComplete() {
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->spawn_rewarded_panel();
    // The main game's coins, not the mini game's money.
    Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + kRewardedVideoCoins);
}

void ZigZagGameManager::MainMenuLoad() { engine().load_scene(2); }
