// The mini game's shop in its real panel: unlocking with the mini game's money, selecting, and
// stored values out of range.
#include "tests/frontend/fixture.hpp"

#include "minigame/Types.hpp"
#include "minigame/ZIRShop.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"

#include <gtest/gtest.h>

namespace {

using Zigzag::ZIRShop;

// Money and current car go into the store before the scene is loaded, because the shop takes its
// values from there; the panel is then opened through its menu button.
struct Shop : test::FrontEnd {
    explicit Shop(int money, int current = 0) {
        settings().set_int(Keys::Money, money);
        settings().set_int(Keys::CurrentPlayer, current);
        load("minigame");
        press("MenuCanvas/Buttons/Shop");
        frames(1);
    }
    ZIRShop& shop() { return component<ZIRShop>("ShopCanvas"); }
    bool price_shown(int item) { return active("ShopCanvas/Item" + std::to_string(item) + "/TextPrice"); }
};

TEST(ZigzagShop, BuyingUnlocksWithEnoughMoneyAndChangesNothingWithTooLittle) {
    // The cases sit on both sides of each price: 300 buys the van and 299 does not, 800 is taken
    // from 5000 to leave 4200, and 799 is too little.
    struct Case {
        int money;
        int item;
        bool unlocked;
        int left;
        int selected;
    };
    // The van costs 300, the taxi 800; the first car is owned from the start.
    for (Case c : {Case{300, 1, true, 0, 1}, Case{299, 1, false, 299, 0}, Case{5000, 2, true, 4200, 2},
                   Case{799, 2, false, 799, 0}, Case{0, 0, true, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "money " << c.money << " item " << c.item);
        Shop s(c.money);
        ASSERT_TRUE(s.active("ShopCanvas"));
        EXPECT_EQ(s.component<platform::Text>("ShopCanvas/Money").text, std::to_string(c.money) + "$");
        s.press("ShopCanvas/Item" + std::to_string(c.item));
        // Item 0 needs no unlock flag in the store, so it counts as unlocked by its index.
        EXPECT_EQ(s.settings().get_int("Van" + std::to_string(c.item) + "Unlock", 0) >= 1 || c.item == 0, c.unlocked);
        EXPECT_EQ(s.shop().moneyLeft, c.left);
        EXPECT_EQ(s.settings().get_int(Keys::Money, -1), c.left);
        EXPECT_EQ(s.settings().get_int(Keys::CurrentPlayer, -1), c.selected);
        EXPECT_EQ(s.price_shown(c.item), !c.unlocked);
        EXPECT_EQ(s.component<platform::UiImage>("ShopCanvas/Item" + std::to_string(c.item)).color,
                  c.unlocked ? s.shop().selectedColor : s.shop().unselectedColor);
    }
}

TEST(ZigzagShop, BuyingAnOwnedCarOnlySelectsIt) {
    Shop s(1000);
    s.settings().set_int("Van1Unlock", 1);
    // The flag was written behind the open shop's back, so the items are refreshed before the
    // press. With 1000 in hand the van could be paid for again, which makes the unchanged balance
    // meaningful.
    s.shop().UpdateItems();
    s.press("ShopCanvas/Item1");
    EXPECT_EQ(s.shop().moneyLeft, 1000);
    EXPECT_EQ(s.settings().get_int(Keys::CurrentPlayer, -1), 1);
}

TEST(ZigzagShop, SelectingALockedCarDoesNotGiveItAway) {
    Shop s(0);
    s.shop().SelectItem(2);
    EXPECT_EQ(s.shop().currentItem, 0);
    EXPECT_EQ(s.settings().get_int(Keys::CurrentPlayer, -1), 0);
    s.settings().set_int("Van2Unlock", 1);
    // Works without a call to UpdateItems(), so SelectItem() has to see the new flag by itself.
    s.shop().SelectItem(2);
    EXPECT_EQ(s.settings().get_int(Keys::CurrentPlayer, -1), 2);
}

TEST(ZigzagShop, StoredValuesOutOfRangeReadAsTheNearestValidOne) {
    struct Case {
        int money, current;
        int money_read, current_read;
    };
    // Negative money reads as 0, and the current car is held to 0 to 2: 9 becomes 2 and -4 becomes
    // 0.
    for (Case c : {Case{-50, 0, 0, 0}, Case{10, 9, 10, 2}, Case{10, -4, 10, 0}}) {
        Shop s(c.money, c.current);
        EXPECT_EQ(s.shop().moneyLeft, c.money_read);
        EXPECT_EQ(s.shop().currentItem, c.current_read);
        s.shop().BuyItem(99);  // no such item: nothing happens
        s.shop().BuyItem(-1);
        EXPECT_EQ(s.shop().moneyLeft, c.money_read);
    }
}

}  // namespace
