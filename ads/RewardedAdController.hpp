#pragma once
// Rewarded videos: the caller clears OnRewardedGiven, adds its own listener and calls ShowAd;
// the listeners run once when a video pays out. Until an ad network is wired in nothing is ever
// loaded, so ShowAd shows nothing and pays nothing.
#include "platform/core/core.hpp"

#include <functional>
#include <string>
#include <vector>

class RewardedAdController : public platform::Component {
public:
    std::string _adUnitId_High = "kerbside-rewarded";
    std::string _adUnitId_Medium = "kerbside-rewarded";
    std::vector<std::function<void()>> OnRewardedGiven;

    // The first live controller; a copy that comes with a later scene removes itself.
    static inline platform::Ref<RewardedAdController> instance;

    virtual void ShowAd();

    // Runs the reward listeners once; a listener may change the list while it runs.
    void give_reward();

    static void reflect(platform::TypeBuilder<RewardedAdController>& t);
    void on_create() override;
    void on_start() override;
};
