/*
 * Loads the balance and the selection, draws the item buttons, and turns a press into a purchase
 * or a selection. BuyItem covers both cases, while SelectItem only stores a choice. Changes are
 * written to the preferences as they happen, and UpdateItems redraws the buttons from the stored
 * lock states.
 */
#include "minigame/ZIRShop.hpp"

#include "platform/ui/ui.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

namespace Zigzag {

void ZIRShop::reflect(platform::TypeBuilder<ZIRShop>& t) {
    using S = ZIRShop;
    t.field("moneyLeft", &S::moneyLeft)
        .field("moneyText", &S::moneyText)
        .field("moneyTextSuffix", &S::moneyTextSuffix)
        .field("moneyKey", &S::moneyKey)
        .field("shopItems", &S::shopItems)
        .field("currentItem", &S::currentItem)
        .field("selectionKey", &S::selectionKey)
        .field("unselectedColor", &S::unselectedColor)
        .field("selectedColor", &S::selectedColor)
        .field("errorColor", &S::errorColor)
        .op("UpdateItems", &S::UpdateItems)
        .op("BuyItem", &S::BuyItem)
        .op("SelectItem", &S::SelectItem);
}

Types::ShopItem* ZIRShop::item(int index) const {
    if (index < 0 || index >= static_cast<int>(shopItems.size())) return nullptr;
    return shopItems[static_cast<std::size_t>(index)].get();
}

void ZIRShop::on_start() {
    // Stored values out of range read as the nearest valid one: no debt, no car beyond the shop.
    moneyLeft = std::max(0, Prefs::GetInt(moneyKey, moneyLeft));
    show_money();
    int count = static_cast<int>(shopItems.size());
    currentItem = Prefs::GetInt(selectionKey, currentItem);
    currentItem = count > 0 ? std::clamp(currentItem, 0, count - 1) : 0;
    UpdateItems();
}

void ZIRShop::show_money() {
    if (platform::Text* text = moneyText.get()) text->set_text(std::to_string(moneyLeft) + moneyTextSuffix);
}

// Reads each lock state again, keeping the item's own value when none is stored. A state of 1 or
// more means owned: the price is hidden, and the current item gets the selected colour. Items
// without a button still get their state loaded.
void ZIRShop::UpdateItems() {
    for (int i = 0; i < static_cast<int>(shopItems.size()); ++i) {
        Types::ShopItem* it = item(i);
        if (!it) continue;
        it->lockState = Prefs::GetInt(it->lockKey, it->lockState);
        platform::SceneObject* button = it->itemButton.get();
        if (!button) continue;
        auto* image = button->get_component<platform::UiImage>();
        if (image) image->color = unselectedColor;
        platform::SceneObject* price = button->find_child("TextPrice");
        if (it->lockState >= 1) {
            if (price) price->set_active(false);
            if (i == currentItem && image) image->color = selectedColor;
        } else if (price) {
            price->set_active(true);
            if (auto* text = price->get_component<platform::Text>())
                text->set_text(std::to_string(it->costToUnlock) + moneyTextSuffix);
        }
    }
}

void ZIRShop::BuyItem(int itemNumber) {
    Types::ShopItem* it = item(itemNumber);
    if (!it) return;
    // An owned item is only selected, so pressing it again costs nothing.
    if (it->lockState >= 1) {
        select(itemNumber);
        return;
    }
    // A price equal to the balance is still affordable: with 50 left, an item at 50 sells and
    // leaves 0.
    if (it->costToUnlock > moneyLeft) {
        UpdateItems();
        return;
    }
    it->lockState = 1;
    Prefs::SetInt(it->lockKey, 1);
    moneyLeft -= it->costToUnlock;
    show_money();
    Prefs::SetInt(moneyKey, moneyLeft);
    select(itemNumber);
}

void ZIRShop::SelectItem(int itemNumber) {
    // Selecting is for cars already owned: a locked one would be driven without being paid for.
    Types::ShopItem* it = item(itemNumber);
    // Accepts ownership from either the loaded state or the stored one, so it also works before
    // UpdateItems has run.
    if (!it || std::max(it->lockState, Prefs::GetInt(it->lockKey, it->lockState)) < 1) return;
    currentItem = itemNumber;
    Prefs::SetInt(selectionKey, currentItem);
}

// Checks neither the index nor ownership; BuyItem has settled both before calling it.
void ZIRShop::select(int itemNumber) {
    currentItem = itemNumber;
    Prefs::SetInt(selectionKey, currentItem);
    UpdateItems();
}

}  // namespace Zigzag
