#include "ads/InterstitialAdController.hpp"

void InterstitialAdController::reflect(platform::TypeBuilder<InterstitialAdController>& t) {
    t.field("_adUnitId_High", &InterstitialAdController::_adUnitId_High)
        .field("_adUnitId_Medium", &InterstitialAdController::_adUnitId_Medium)
        .op("ShowAd", &InterstitialAdController::ShowAd);
}

void InterstitialAdController::on_create() { instance = platform::Ref<InterstitialAdController>(this); }

void InterstitialAdController::on_start() { engine().dont_destroy_on_load(object()); }

void InterstitialAdController::ShowAd() {
    platform::log_info("No interstitial is loaded for {}; nothing was shown", _adUnitId_High);
}
