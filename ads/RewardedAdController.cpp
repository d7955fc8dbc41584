/*
 * Keeps two rewarded slots filled, plays one on request and runs the reward listeners when the
 * viewer has earned it. As loaded ads close or fail, their handlers load the same slot again.
 * ShowAd has two ways to a reward: a loaded ad's own reward callback, or the mediation package's
 * yes or no through CompleteMethod. Both end in give_reward, the one place where OnRewardedGiven
 * is run.
 */
#include "ads/RewardedAdController.hpp"

#include "platform/services/ads.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

namespace {
platform::Ads* sdk() { return platform::Engine::exists() ? platform::engine().module<platform::Ads>() : nullptr; }
}  // namespace

void RewardedAdController::reflect(platform::TypeBuilder<RewardedAdController>& t) {
    t.field("_adUnitId_High", &RewardedAdController::_adUnitId_High)
        .field("_adUnitId_Medium", &RewardedAdController::_adUnitId_Medium)
        .field("noVideoMessage", &RewardedAdController::noVideoMessage)
        .op("ShowAd", &RewardedAdController::ShowAd)
        .op("LoadAd_High", &RewardedAdController::LoadAd_High)
        .op("LoadAd_Medium", &RewardedAdController::LoadAd_Medium)
        .op("DestroyAd_High", &RewardedAdController::DestroyAd_High)
        .op("DestroyAd_Medium", &RewardedAdController::DestroyAd_Medium)
        .op("CompleteMethod", &RewardedAdController::CompleteMethod);
}

void RewardedAdController::on_create() {
    // The first live controller keeps running with its loaded ads: a copy that arrives with a
    // later scene (or on an object already being removed) leaves `instance` alone and goes.
    if ((instance && instance.get() != this) || object().is_removed()) {
        engine().destroy(*this);
        return;
    }
    instance = platform::Ref<RewardedAdController>(this);
}

void RewardedAdController::on_start() {
    // Only the controller that on_create accepted goes on; a refused copy would otherwise load ads
    // of its own and persist.
    if (instance.get() != this) return;
    engine().dont_destroy_on_load(object());
    start_sequence("start_loading", start_loading());
}

platform::Sequence RewardedAdController::start_loading() {
    // High is requested 3 s after the start and medium at 3.5 s, so the two requests do not go out
    // together.
    co_await platform::wait(3);
    LoadAd_High();
    co_await platform::wait(0.5f);
    LoadAd_Medium();
}

void RewardedAdController::LoadAd_High() { load(true); }
void RewardedAdController::LoadAd_Medium() { load(false); }

void RewardedAdController::DestroyAd_High() {
    if (_rewardedAd_High) _rewardedAd_High->destroy();
    _rewardedAd_High.reset();
}

void RewardedAdController::DestroyAd_Medium() {
    if (_rewardedAd_Medium) _rewardedAd_Medium->destroy();
    _rewardedAd_Medium.reset();
}

void RewardedAdController::load(bool high) {
    // Emptying the slot first means high_ready() or medium_ready() is false from here until the
    // callback delivers a new ad.
    if (high) DestroyAd_High();
    else DestroyAd_Medium();
    auto* ads = sdk();
    if (!ads) return;
    // The load may finish after this controller is destroyed, so the callback holds a Ref and
    // gives up when it no longer resolves.
    platform::Ref<RewardedAdController> self(this);
    ads->load_rewarded(high ? _adUnitId_High : _adUnitId_Medium, platform::AdRequest{},
                       [self, high](std::shared_ptr<platform::RewardedAd> ad, std::optional<platform::AdError> error) {
                           auto* me = self.get();
                           // A failed load leaves the unit empty until the next reload.
                           if (!me || !ad || error) return;
                           // Must come before the move below, which empties `ad`.
                           me->RegisterEventHandlers(*ad, high);
                           (high ? me->_rewardedAd_High : me->_rewardedAd_Medium) = std::move(ad);
                       });
}

void RewardedAdController::RegisterEventHandlers(platform::RewardedAd& ad, bool high) {
    platform::Ref<RewardedAdController> self(this);
    ad.on_paid = [](std::int64_t value, const std::string& currency) {
        platform::log_info("Rewarded ad paid {0} {1}.", value, currency);
    };
    // Closing only refills the slot and pays nothing; the reward has its own callback, given in
    // show(). The captured flag keeps the refill in the slot the ad came from.
    auto reload = [self, high] {
        if (auto* me = self.get()) me->load(high);
    };
    ad.on_closed = reload;
    ad.on_failed = [reload](const platform::AdError&) { reload(); };
}

// The null test comes first because a slot is empty before its first load, during a reload and
// after a failed one.
bool RewardedAdController::high_ready() const { return _rewardedAd_High && _rewardedAd_High->can_show(); }
bool RewardedAdController::medium_ready() const { return _rewardedAd_Medium && _rewardedAd_Medium->can_show(); }

void RewardedAdController::show(platform::RewardedAd& ad) {
    // Taken from the store just before playing, so the ad follows the current effects setting, or
    // full volume when none is stored.
    if (auto* ads = sdk()) ads->set_effects_volume(Prefs::GetFloat(Keys::SFXVol, 1.0f));
    platform::Ref<RewardedAdController> self(this);
    // The reward itself is ignored: its kind and amount do not reach the listeners, which decide
    // what to give.
    ad.show([self](const platform::AdReward&) {
        if (auto* me = self.get()) me->give_reward();
    });
}

void RewardedAdController::ShowAd() {
    // With high empty and medium loaded, the medium ad plays and no reload of high is started
    // here. Only when neither can be shown does the code below run.
    if (high_ready()) return show(*_rewardedAd_High);
    if (medium_ready()) return show(*_rewardedAd_Medium);
    // One reload at a time: a player who presses the button repeatedly does not start the sequence
    // again, but each press still asks mediation.
    if (!is_sequence_running("ReloadAgain")) start_sequence("ReloadAgain", ReloadAgain());
    auto* ads = sdk();
    if (!ads) return;
    ads->set_effects_volume(Prefs::GetFloat(Keys::SFXVol, 1.0f));
    platform::Ref<RewardedAdController> self(this);
    // Two separate answers: the returned value says whether the package had a video to show, while
    // `val` says later whether the reward is due.
    bool shown = ads->mediation_show_rewarded([self](bool val) {
        if (auto* me = self.get()) me->CompleteMethod(val);
    });
    // Nothing to show anywhere: the player hears so, the game carries on, nothing is paid.
    if (!shown) ads->show_message(noVideoMessage);
}

platform::Sequence RewardedAdController::ReloadAgain() {
    // High is requested about 1 s after the press and medium about 2 s after it.
    co_await platform::wait_realtime(1);
    LoadAd_High();
    co_await platform::wait_realtime(1);
    LoadAd_Medium();
}

void RewardedAdController::CompleteMethod(bool val) {
    // False, a video that earned nothing, ends here without a call to the listeners.
    if (val) give_reward();
}

void RewardedAdController::give_reward() {
    // The loop runs over a copy, because a listener that clears or extends OnRewardedGiven would
    // otherwise invalidate the iteration. A listener added during the run waits for the next
    // reward. The list is not cleared here, so what is left in it runs again next time.
    std::vector<std::function<void()>> listeners = OnRewardedGiven;
    for (auto& listener : listeners)
        if (listener) listener();
}
