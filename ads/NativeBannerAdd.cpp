/*
 * Ties a banner view to the component's enabled state. Enabling starts a short sequence that
 * creates and loads a view when none is held and otherwise shows the held one. Disabling destroys
 * the view, so the next enabling requests a new banner.
 */
#include "ads/NativeBannerAdd.hpp"

void NativeBannerAdd::reflect(platform::TypeBuilder<NativeBannerAdd>& t) {
    t.field("IsSimpleBanner", &NativeBannerAdd::IsSimpleBanner)
        .field("BannerSize", &NativeBannerAdd::BannerSize)
        .field("bannerPos", &NativeBannerAdd::bannerPos)
        .field("adUnitId", &NativeBannerAdd::adUnitId)
        .op("DestroyBanner", &NativeBannerAdd::DestroyBanner);
}

void NativeBannerAdd::on_enable() { start_sequence("_Start", _Start()); }

void NativeBannerAdd::on_disable() { DestroyBanner(); }

platform::Sequence NativeBannerAdd::_Start() {
    co_await platform::wait(0.05f);
    if (!bannerView) {
        RequestBanner();
        engine().dont_destroy_on_load(object());
    } else {
        bannerView->show();
    }
}

void NativeBannerAdd::RequestBanner() {
    // The casts drop fractions, so a width of 300.9 asks for 300.
    platform::AdSize size = IsSimpleBanner ? platform::AdSize::banner()
                                           : platform::AdSize{static_cast<int>(BannerSize.x), static_cast<int>(BannerSize.y)};
    bannerView = std::make_unique<platform::BannerView>(adUnitId, size, bannerPos);
    bannerView->load(platform::AdRequest{});
}

void NativeBannerAdd::DestroyBanner() {
    // With no view held this does nothing, so it may be called again or before the first request.
    if (bannerView) bannerView->destroy();
    bannerView.reset();
}
