#pragma once
// A banner view on screen while this object is enabled: requested 0.05 s after each enabling,
// shown once the network filled it, destroyed when the object is disabled. The first request
// marks the object to survive scene loads, so place it on an object of its own.
#include "platform/core/core.hpp"
#include "platform/services/ads.hpp"

#include <memory>
#include <string>

class NativeBannerAdd : public platform::Component {
public:
    bool IsSimpleBanner = false;                    // true: the standard 320 x 50 banner
    platform::Vec2 BannerSize{300, 250};            // width x height when not simple; a medium rectangle
    platform::AdPosition bannerPos = platform::AdPosition::Bottom;
    std::string adUnitId = "kerbside-banner";

    platform::Sequence _Start();
    void RequestBanner();
    void DestroyBanner();
    const platform::BannerView* banner_view() const { return bannerView.get(); }

    static void reflect(platform::TypeBuilder<NativeBannerAdd>& t);
    void on_enable() override;
    void on_disable() override;

private:
    std::unique_ptr<platform::BannerView> bannerView;
};
