#include "ads/RewardedAdController.hpp"

void RewardedAdController::reflect(platform::TypeBuilder<RewardedAdController>& t) {
    t.field("_adUnitId_High", &RewardedAdController::_adUnitId_High)
        .field("_adUnitId_Medium", &RewardedAdController::_adUnitId_Medium)
        .op("ShowAd", &RewardedAdController::ShowAd);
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
    if (instance.get() == this) engine().dont_destroy_on_load(object());
}

void RewardedAdController::ShowAd() {
    // A video that cannot be shown grants nothing; the caller's offer stays up.
    platform::log_info("No rewarded video is loaded for {}; nothing was shown", _adUnitId_High);
}

void RewardedAdController::give_reward() {
    std::vector<std::function<void()>> listeners = OnRewardedGiven;
    for (auto& listener : listeners)
        if (listener) listener();
}
