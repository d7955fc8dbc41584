/*
 * Keeps its lasting state in preferences: the balance under moneyKey, the choice under
 * selectionKey and ownership under each item's lockKey. The public fields hold the working copies
 * and the defaults for missing entries.
 */
#pragma once
// The mini game's shop: its money unlocks cars and selects the one the game drives.
#include "minigame/Types.hpp"
#include "platform/core/core.hpp"

#include <string>
#include <vector>

namespace platform {
class Text;
}

namespace Zigzag {

class ZIRShop : public platform::Component {
public:
    int moneyLeft = 0;
    platform::Ref<platform::Text> moneyText;
    std::string moneyTextSuffix = "$";
    // Must match the game controller's key for money earned in runs to be spendable here.
    std::string moneyKey = "Money";
    std::vector<platform::Ref<Types::ShopItem>> shopItems;
    int currentItem = 0;
    std::string selectionKey = "CurrentPlayer";
    platform::Color unselectedColor{0.6f, 0.6f, 0.6f, 1};
    platform::Color selectedColor{1, 1, 1, 1};
    platform::Color errorColor{1, 0, 0, 1};

    void UpdateItems();
    void BuyItem(int itemNumber);
    void SelectItem(int itemNumber);

    static void reflect(platform::TypeBuilder<ZIRShop>& t);
    void on_start() override;

private:
    // Returns nullptr for an index out of range.
    Types::ShopItem* item(int index) const;
    void select(int itemNumber);
    void show_money();
};

}  // namespace Zigzag
