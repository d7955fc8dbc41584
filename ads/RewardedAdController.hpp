#pragma once
// Rewarded videos: the caller clears OnRewardedGiven, adds its own listener and calls ShowAd;
// the listeners run once when a video is watched to the end. Two units are kept loaded, high
// tried before medium; with neither ready the mediation package's own video is asked for, both
// units reload, and when the package has nothing either the player is told so and nothing is paid.
#include "platform/core/core.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class RewardedAd;
}

class RewardedAdController : public platform::Component {
public:
    std::string _adUnitId_High = "kerbside-rewarded";
    std::string _adUnitId_Medium = "kerbside-rewarded";
    std::vector<std::function<void()>> OnRewardedGiven;
    // What a rewarded button with nothing to show tells the player.
    std::string noVideoMessage = "No video available right now";

    // The first live controller; a copy that comes with a later scene removes itself.
    static inline platform::Ref<RewardedAdController> instance;

    virtual void ShowAd();
    void LoadAd_High();
    void LoadAd_Medium();
    void DestroyAd_High();
    void DestroyAd_Medium();
    void CompleteMethod(bool val);
    platform::Sequence ReloadAgain();

    // Runs the reward listeners once; a listener may change the list while it runs.
    void give_reward();
    // Whether a unit holds an ad that can be shown now.
    bool high_ready() const;
    bool medium_ready() const;

    static void reflect(platform::TypeBuilder<RewardedAdController>& t);
    void on_create() override;
    void on_start() override;

private:
    std::shared_ptr<platform::RewardedAd> _rewardedAd_High;
    std::shared_ptr<platform::RewardedAd> _rewardedAd_Medium;

    platform::Sequence start_loading();
    void load(bool high);
    void RegisterEventHandlers(platform::RewardedAd& ad, bool high);
    void show(platform::RewardedAd& ad);
};
