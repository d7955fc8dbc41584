#pragma once
// The coin service: one shared instance, kept alive across scene loads, through which the
// level rewards and store purchases go. Every operation re-reads or re-writes the key.
#include "platform/core/core.hpp"

#include <vector>

class StoreScriptHandler : public platform::Component {
public:
    int totalEarnedCoins = 0;            // last balance read or written; a cache only
    std::vector<int> rewardPerLevels;    // coins for completing a level, by level index
    std::vector<int> costOfProduct;      // price of store item i (car i and character i alike)

    static inline platform::Ref<StoreScriptHandler> storeScript;

    int getTotalEarnedCoins();
    void setTotalEarnedCoins(int coins);
    int returnCostOfProduct(int index);
    bool buyCurrentProduct(int index);
    int getRewardOfLevel(int index);
    void firstTimeComing(int grant);

    static void reflect(platform::TypeBuilder<StoreScriptHandler>& t);
    void on_create() override;
};
