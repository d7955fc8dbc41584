#pragma once
// Full-screen advertisements between screens: two units kept loaded, high shown before medium;
// with neither ready the mediation package's own interstitial is asked for and both reload.
#include "platform/core/core.hpp"

#include <memory>
#include <string>

namespace platform {
class InterstitialAd;
}

class InterstitialAdController : public platform::Component {
public:
    std::string _adUnitId_High = "kerbside-interstitial";
    std::string _adUnitId_Medium = "kerbside-interstitial";

    // The first live controller; a copy that comes with a later scene removes itself.
    static inline platform::Ref<InterstitialAdController> instance;

    virtual void ShowAd();
    void LoadAd_High();
    void LoadAd_Medium();
    void DestroyAd_High();
    void DestroyAd_Medium();
    platform::Sequence ReloadAgain();

    bool high_ready() const;
    bool medium_ready() const;

    static void reflect(platform::TypeBuilder<InterstitialAdController>& t);
    void on_create() override;
    void on_start() override;

private:
    std::shared_ptr<platform::InterstitialAd> _interstitialAd_High;
    std::shared_ptr<platform::InterstitialAd> _interstitialAd_Medium;

    platform::Sequence start_loading();
    void load(bool high);
    void RegisterEventHandlers(platform::InterstitialAd& ad, bool high);
};
