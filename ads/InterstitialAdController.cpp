#include "ads/InterstitialAdController.hpp"

void InterstitialAdController::reflect(platform::TypeBuilder<InterstitialAdController>& t) {
    t.field("_adUnitId_High", &InterstitialAdController::_adUnitId_High)
        .field("_adUnitId_Medium", &InterstitialAdController::_adUnitId_Medium)
        .op("ShowAd", &InterstitialAdController::ShowAd);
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
    if (instance.get() == this) engine().dont_destroy_on_load(object());
}

void InterstitialAdController::ShowAd() {
    platform::log_info("No interstitial is loaded for {}; nothing was shown", _adUnitId_High);
}
