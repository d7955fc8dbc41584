#include "ads/register.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "ads/RewardedAdController.hpp"

void register_ads_types() {
    platform::register_type<RewardedAdController>("RewardedAdController");
    platform::register_type<InterstitialAdController>("InterstitialAdController");
    platform::register_type<FirebaseAnalyticsManager>("FirebaseAnalyticsManager");
}
