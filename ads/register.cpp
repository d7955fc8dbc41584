/*
 * Registers the advertising and analytics components with the platform, each under a string equal
 * to its class name, and then the types of the platform's own ads service.
 */
#include "ads/register.hpp"

#include "ads/AnalyticsSwitch.hpp"
#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "ads/IntersialAddCalling.hpp"
#include "ads/NativeBannerAdd.hpp"
#include "ads/RewardedAdController.hpp"
#include "platform/services/ads.hpp"

void register_ads_types() {
    platform::register_type<RewardedAdController>("RewardedAdController");
    platform::register_type<InterstitialAdController>("InterstitialAdController");
    platform::register_type<FirebaseAnalyticsManager>("FirebaseAnalyticsManager");
    platform::register_type<NativeBannerAdd>("NativeBannerAdd");
    platform::register_type<IntersialAddCalling>("IntersialAddCalling");
    platform::register_type<AnalyticsSwitch>("AnalyticsSwitch");
    // These types belong to the platform's ads service; registering them here lets one call cover
    // both groups.
    platform::register_ads_sdk_types();
}
