/*
 * Keeps the player's coin balance in the settings store and answers questions about level rewards
 * and item prices. The first live instance is shared through storeScript and marked to survive
 * scene loads. Balance reads and writes go through getTotalEarnedCoins and setTotalEarnedCoins,
 * which also refresh the totalEarnedCoins field.
 */
#include "progress/StoreScriptHandler.hpp"

#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

#include <cassert>

void StoreScriptHandler::reflect(platform::TypeBuilder<StoreScriptHandler>& t) {
    t.field("totalEarnedCoins", &StoreScriptHandler::totalEarnedCoins)
        .field("rewardPerLevels", &StoreScriptHandler::rewardPerLevels)
        .field("costOfProduct", &StoreScriptHandler::costOfProduct)
        .op("getTotalEarnedCoins", &StoreScriptHandler::getTotalEarnedCoins)
        .op("setTotalEarnedCoins", &StoreScriptHandler::setTotalEarnedCoins)
        .op("returnCostOfProduct", &StoreScriptHandler::returnCostOfProduct)
        .op("buyCurrentProduct", &StoreScriptHandler::buyCurrentProduct)
        .op("getRewardOfLevel", &StoreScriptHandler::getRewardOfLevel)
        .op("firstTimeComing", &StoreScriptHandler::firstTimeComing);
}

void StoreScriptHandler::on_create() {
    // Exactly one live instance from the first scene that has one; later copies remove themselves
    // and leave storeScript to the first. An object already being removed never takes it over.
    if (!storeScript && !object().is_removed()) storeScript = platform::Ref<StoreScriptHandler>(this);
    else if (storeScript.get() != this) engine().destroy(object());
    engine().dont_destroy_on_load(object());
}

int StoreScriptHandler::getTotalEarnedCoins() {
    // The stored value wins over the field, so a balance assigned straight to totalEarnedCoins is
    // lost here.
    totalEarnedCoins = Prefs::GetInt(Keys::TotalCoinsEarned, 0);
    return totalEarnedCoins;
}

void StoreScriptHandler::setTotalEarnedCoins(int coins) {
    totalEarnedCoins = coins;
    Prefs::SetInt(Keys::TotalCoinsEarned, coins);
}

int StoreScriptHandler::returnCostOfProduct(int index) {
    // A bad index stops a build with asserts enabled; with NDEBUG defined the assert vanishes and
    // the check below returns 0.
    assert(index >= 0 && index < static_cast<int>(costOfProduct.size()));
    if (index < 0 || index >= static_cast<int>(costOfProduct.size())) return 0;
    return costOfProduct[static_cast<std::size_t>(index)];
}

// Only tells whether the balance covers the price; taking the coins is left to the caller. With
// 500 coins, a price of 500 gives true and 501 gives false.
bool StoreScriptHandler::buyCurrentProduct(int index) {
    getTotalEarnedCoins();
    return returnCostOfProduct(index) <= totalEarnedCoins;
}

int StoreScriptHandler::getRewardOfLevel(int index) {
    assert(index >= 0 && index < static_cast<int>(rewardPerLevels.size()));
    if (index < 0 || index >= static_cast<int>(rewardPerLevels.size())) return 0;
    return rewardPerLevels[static_cast<std::size_t>(index)];
}

void StoreScriptHandler::firstTimeComing(int grant) {
    // A non-zero flag means the grant was already made, so later calls leave the balance alone.
    if (Prefs::GetInt(Keys::FirstTimeComing_1, 0) != 0) return;
    Prefs::SetInt(Keys::FirstTimeComing_1, 1);
    // The grant replaces the balance rather than adding to it.
    setTotalEarnedCoins(grant);
}
