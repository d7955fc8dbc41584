/*
 * Binds the fields of three data-only records to the names the engine knows them by; there is no
 * behaviour here. A range applies to the field named just before it, so dropChance is bounded by 0
 * and 1000.
 */
#include "minigame/Types.hpp"

namespace Zigzag::Types {

void TouchFunction::reflect(platform::TypeBuilder<TouchFunction>& t) {
    t.field("functionName", &TouchFunction::functionName)
        .field("targetTag", &TouchFunction::targetTag)
        .field("functionParameter", &TouchFunction::functionParameter);
}

void ItemDrop::reflect(platform::TypeBuilder<ItemDrop>& t) {
    t.field("droppedObject", &ItemDrop::droppedObject).field("dropChance", &ItemDrop::dropChance).range(0, 1000);
}

void ShopItem::reflect(platform::TypeBuilder<ShopItem>& t) {
    t.field("itemButton", &ShopItem::itemButton)
        .field("lockState", &ShopItem::lockState)
        .field("costToUnlock", &ShopItem::costToUnlock).range(0, 1e9f)
        .field("lockKey", &ShopItem::lockKey);
}

}  // namespace Zigzag::Types
