/*
 * Starts a short timed sequence on each enabling, which then asks the live interstitial
 * controller, if there is one, for an ad.
 */
#include "ads/IntersialAddCalling.hpp"

#include "ads/InterstitialAdController.hpp"

void IntersialAddCalling::reflect(platform::TypeBuilder<IntersialAddCalling>&) {}

void IntersialAddCalling::on_enable() { start_sequence("show_soon", show_soon()); }

platform::Sequence IntersialAddCalling::show_soon() {
    co_await platform::wait(0.2f);
    if (auto* ads = InterstitialAdController::instance.get()) ads->ShowAd();
}
