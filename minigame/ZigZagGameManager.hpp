#pragma once
// Joins the mini game scene's reward and exit buttons to the rest of the game: a rewarded video
// pays the main game's coins, the exit goes back to the level selection.
#include "platform/core/core.hpp"

class ZigZagGameManager : public platform::Component {
public:
    static constexpr int kRewardedVideoCoins = 50;

    void RewardedVideo();
    void MainMenuLoad();

    static void reflect(platform::TypeBuilder<ZigZagGameManager>& t);

private:
    void onRewardedVideoComplete();
};
