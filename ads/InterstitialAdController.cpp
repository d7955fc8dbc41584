/*
 * Keeps two interstitial slots filled and shows one on request. Loading runs through load(), which
 * empties a slot, asks the ads module for a new ad and fills the slot when the callback brings
 * one. Each loaded ad carries handlers that load its slot again once it closes or fails, so
 * showing an ad leads to the next load. ShowAd picks a ready slot, or falls back to mediation and
 * starts a delayed reload of both.
 */
#include "ads/InterstitialAdController.hpp"

#include "platform/services/ads.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

namespace {
platform::Ads* sdk() { return platform::Engine::exists() ? platform::engine().module<platform::Ads>() : nullptr; }
}  // namespace

void InterstitialAdController::reflect(platform::TypeBuilder<InterstitialAdController>& t) {
    t.field("_adUnitId_High", &InterstitialAdController::_adUnitId_High)
        .field("_adUnitId_Medium", &InterstitialAdController::_adUnitId_Medium)
        .op("ShowAd", &InterstitialAdController::ShowAd)
        .op("LoadAd_High", &InterstitialAdController::LoadAd_High)
        .op("LoadAd_Medium", &InterstitialAdController::LoadAd_Medium)
        .op("DestroyAd_High", &InterstitialAdController::DestroyAd_High)
        .op("DestroyAd_Medium", &InterstitialAdController::DestroyAd_Medium);
}

void InterstitialAdController::on_create() {
    // The first live controller keeps running with its loaded ads: a copy that arrives with a
    // later scene (or on an object already being removed) leaves `instance` alone and goes.
    if ((instance && instance.get() != this) || object().is_removed()) {
        engine().destroy(*this);
        return;
    }
    instance = platform::Ref<InterstitialAdController>(this);
}

void InterstitialAdController::on_start() {
    // A copy refused in on_create is not `instance`, so it must not persist or start loading.
    if (instance.get() != this) return;
    engine().dont_destroy_on_load(object());
    start_sequence("start_loading", start_loading());
}

platform::Sequence InterstitialAdController::start_loading() {
    // The loads are staggered: high is requested 2 s after the start, medium at 2.5 s.
    co_await platform::wait(2);
    LoadAd_High();
    co_await platform::wait(0.5f);
    LoadAd_Medium();
}

void InterstitialAdController::LoadAd_High() { load(true); }
void InterstitialAdController::LoadAd_Medium() { load(false); }

void InterstitialAdController::DestroyAd_High() {
    if (_interstitialAd_High) _interstitialAd_High->destroy();
    _interstitialAd_High.reset();
}

void InterstitialAdController::DestroyAd_Medium() {
    if (_interstitialAd_Medium) _interstitialAd_Medium->destroy();
    _interstitialAd_Medium.reset();
}

void InterstitialAdController::load(bool high) {
    // The old ad goes first, even if it could still be shown, so the slot is empty while the
    // request runs and stays empty when there is no ads module.
    if (high) DestroyAd_High();
    else DestroyAd_Medium();
    auto* ads = sdk();
    if (!ads) return;
    platform::Ref<InterstitialAdController> self(this);
    ads->load_interstitial(
        high ? _adUnitId_High : _adUnitId_Medium, platform::AdRequest{},
        [self, high](std::shared_ptr<platform::InterstitialAd> ad, std::optional<platform::AdError> error) {
            auto* me = self.get();
            // After a failed load the slot stays empty until another load, such as the one ShowAd
            // starts when neither unit is ready.
            if (!me || !ad || error) return;
            // The handlers go on before the move below, which leaves `ad` empty and no longer fit
            // to dereference.
            me->RegisterEventHandlers(*ad, high);
            (high ? me->_interstitialAd_High : me->_interstitialAd_Medium) = std::move(ad);
        });
}

void InterstitialAdController::RegisterEventHandlers(platform::InterstitialAd& ad, bool high) {
    platform::Ref<InterstitialAdController> self(this);
    // The flag is captured with the Ref, so a high ad is replaced by a high one and a medium by a
    // medium; nothing happens once the controller is gone.
    auto reload = [self, high] {
        if (auto* me = self.get()) me->load(high);
    };
    ad.on_closed = reload;
    ad.on_failed = [reload](const platform::AdError&) { reload(); };
}

bool InterstitialAdController::high_ready() const {
    return _interstitialAd_High && _interstitialAd_High->can_show();
}
bool InterstitialAdController::medium_ready() const {
    return _interstitialAd_Medium && _interstitialAd_Medium->can_show();
}

void InterstitialAdController::ShowAd() {
    auto* ads = sdk();
    // The volume is read from the store at each request, 1 when unset, so a changed setting
    // applies from the next ad.
    if (ads) ads->set_effects_volume(Prefs::GetFloat(Keys::SFXVol, 1.0f));
    if (high_ready()) return _interstitialAd_High->show();
    if (medium_ready()) return _interstitialAd_Medium->show();
    // Starting it again while it runs would put off and repeat the loads, so further calls in that
    // time only ask mediation.
    if (!is_sequence_running("ReloadAgain")) start_sequence("ReloadAgain", ReloadAgain());
    if (ads) ads->mediation_show_interstitial();
}

platform::Sequence InterstitialAdController::ReloadAgain() {
    // High is requested about 1 s after the failed show and medium about 2 s after it.
    co_await platform::wait_realtime(1);
    LoadAd_High();
    co_await platform::wait_realtime(1);
    LoadAd_Medium();
}
