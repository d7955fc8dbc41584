#pragma once
// The mini game's plain records. The engine reflects fields of components only, so each record
// is a data-only component that a list field references: one per touch reaction of a block, per
// item of the item draw and per entry of the shop.
#include "platform/core/core.hpp"

#include <string>

namespace Zigzag::Types {

class TouchFunction : public platform::Component {
public:
    std::string functionName = "ChangeScore";
    std::string targetTag = "GameController";
    float functionParameter = 100;

    static void reflect(platform::TypeBuilder<TouchFunction>& t);
};

class ItemDrop : public platform::Component {
public:
    platform::ObjectRef droppedObject;
    int dropChance = 1;

    static void reflect(platform::TypeBuilder<ItemDrop>& t);
};

class ShopItem : public platform::Component {
public:
    platform::ObjectRef itemButton;
    int lockState = 0;  // 1 or more: unlocked
    int costToUnlock = 10000;
    std::string lockKey = "Van1Unlock";

    static void reflect(platform::TypeBuilder<ShopItem>& t);
};

}  // namespace Zigzag::Types
