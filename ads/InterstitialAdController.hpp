#pragma once
// Full-screen advertisements between screens. Until an ad network is wired in nothing is ever
// loaded, so ShowAd shows nothing.
#include "platform/core/core.hpp"

#include <string>

class InterstitialAdController : public platform::Component {
public:
    std::string _adUnitId_High = "kerbside-interstitial";
    std::string _adUnitId_Medium = "kerbside-interstitial";

    // The first live controller; a copy that comes with a later scene removes itself.
    static inline platform::Ref<InterstitialAdController> instance;

    virtual void ShowAd();

    static void reflect(platform::TypeBuilder<InterstitialAdController>& t);
    void on_create() override;
    void on_start() override;
};
