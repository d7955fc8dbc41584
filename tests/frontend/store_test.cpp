/*
 * Drives the store scene through its buttons and checks what is shown, what is charged and what
 * ends up in the settings. A fresh test::FrontEnd per case keeps the cases apart: the services
 * come up first, then the mode flags and balance a case needs are written, and the scene is loaded
 * last so that it starts from them. Purchases and choices are read back through Keys entries, and
 * two tests follow them into the gameplay scene. Both panels share one layout under Canvas, so
 * object paths can be built from a panel name.
 */
#include "tests/frontend/fixture.hpp"
#include "tests/settings/temp_dir.hpp"

#include "frontend/PlayerSelection.hpp"
#include "frontend/SelectionStoreHandler.hpp"
#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"

#include <gtest/gtest.h>

namespace {

// The store opened in city mode, as the level selection opens it.
void open_store(test::FrontEnd& fe, int coins) {
    // Has to run before the next line, which dereferences ModesSelection::instance.
    fe.services();
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
    fe.settings().set_int(Keys::TotalCoinsEarned, coins);
    fe.load("store");
}

TEST(Store, FreshStoreOwnsItemZeroAndPricesTheRest) {
    test::FrontEnd fe;
    open_store(fe, 0);
    auto& cars = fe.component<SelectionStoreHandler>("Canvas/CarPanel");
    EXPECT_TRUE(fe.active("Canvas/CarPanel/Select"));
    EXPECT_FALSE(fe.active("Canvas/CarPanel/Buy"));
    EXPECT_FALSE(fe.active("Canvas/CarPanel/Left")) << "no previous car at car 0";
    // Starts at 1 because the store opens on car 0, checked above. Each press moves one car on, so
    // after the loop the last car is showing.
    for (int i = 1; i < static_cast<int>(cars.objectSelected.size()); ++i) {
        fe.press("Canvas/CarPanel/Right");
        EXPECT_EQ(cars.currentSelected, i);
        EXPECT_TRUE(fe.active("Canvas/CarPanel/Buy"));
        EXPECT_TRUE(fe.active("Canvas/CarPanel/Price"));
        EXPECT_FALSE(fe.active("Canvas/CarPanel/Select"));
        EXPECT_TRUE(cars.objectSelected[static_cast<std::size_t>(i)]->active_in_hierarchy());
        EXPECT_FALSE(cars.objectSelected[static_cast<std::size_t>(i - 1)]->active_in_hierarchy());
        EXPECT_TRUE(cars.carSelection[static_cast<std::size_t>(i)]->active_in_hierarchy()) << "the name shows with the car";
    }
    EXPECT_FALSE(fe.active("Canvas/CarPanel/Right")) << "no next car at the last car";
    // The last car is still selected here, so 3000 is its price.
    EXPECT_EQ(fe.component<platform::Text>("Canvas/CarPanel/Price/Value").text, "3000");
    // Nothing was bought, so opening the store alone must leave car 0 stored as owned, not just
    // drawn that way.
    EXPECT_EQ(fe.settings().get_int(Keys::UnlockedPlayer(0), 0), 1);
}

// 1500 and 1499 lie on either side of the price, so an exact match must be enough, and -20 shows
// that a negative balance buys nothing. The character case with 2000 coins must leave 500, which
// tells a subtraction from a cleared balance.
TEST(Store, BuyingTakesThePriceOnlyWhenTheCoinsCoverIt) {
    struct Case {
        const char* panel;
        int coins;
        bool bought;
    };
    // Item 2 costs 1500 on either panel.
    for (Case c : {Case{"CarPanel", 1500, true}, Case{"CarPanel", 1499, false}, Case{"CarPanel", -20, false},
                   Case{"CharacterPanel", 2000, true}, Case{"CharacterPanel", 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.panel << " with " << c.coins);
        test::FrontEnd fe;
        open_store(fe, c.coins);
        bool car = std::string(c.panel) == "CarPanel";
        std::string p = std::string("Canvas/") + c.panel;
        // The character panel opens from the car panel's Select, so car 0 is marked as owned and
        // chosen first. The frame lets the new panel run before its buttons are pressed.
        if (!car) {
            fe.settings().set_int(Keys::UnlockedPlayer(0), 1);
            fe.press("Canvas/CarPanel/Select");
            ASSERT_TRUE(fe.active(p));
            fe.frames(1);
        }
        // Two steps from item 0 lead to item 2, the one whose price the cases are built on.
        fe.press(p + "/Right");
        fe.press(p + "/Right");
        fe.press(p + "/Buy");
        std::string owned = car ? Keys::UnlockedPlayer(2) : Keys::UnlockedCarPlayer(2);
        std::string other = car ? Keys::UnlockedCarPlayer(2) : Keys::UnlockedPlayer(2);
        EXPECT_EQ(fe.settings().get_int(owned, 0), c.bought ? 1 : 0);
        EXPECT_EQ(fe.settings().get_int(other, 0), 0) << "car i and character i are owned apart";
        EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, 0), c.bought ? c.coins - 1500 : c.coins);
        EXPECT_EQ(fe.active(p + "/NotEnoughCoins"), !c.bought);
        EXPECT_EQ(fe.active(p + "/Select"), c.bought);
        EXPECT_EQ(fe.component<platform::Text>(p + "/Coins/Value").text, std::to_string(c.bought ? c.coins - 1500 : c.coins));
        if (!c.bought) {
            fe.press(p + "/NotEnoughCoins/Box/Ok");
            EXPECT_FALSE(fe.active(p + "/NotEnoughCoins"));
        }
    }
}

// Two FrontEnd objects share one directory. The first is destroyed at the end of its block, and
// the second reads the same settings as a new run of the game would. Car 1 and character 3 have
// different numbers, so mixed-up keys would fail.
TEST(Store, ChoicesPersistAndTheGameplayDrivesThem) {
    test::TempDir dir;
    {
        test::FrontEnd fe(dir.path());
        open_store(fe, 600);
        fe.press("Canvas/CarPanel/Right");
        fe.press("Canvas/CarPanel/Buy");
        fe.press("Canvas/CarPanel/Select");
        EXPECT_FALSE(fe.active("Canvas/CarPanel"));
        fe.frames(1);
        // Character 3 is given, not bought: 600 coins less 500 for car 1 leave 100. The key is set
        // after the panel has opened, so the test relies on ownership being read as the player
        // steps along.
        fe.settings().set_int(Keys::UnlockedCarPlayer(3), 1);
        for (int i = 0; i < 3; ++i) fe.press("Canvas/CharacterPanel/Right");
        fe.press("Canvas/CharacterPanel/Select");
        fe.frames(2);
        EXPECT_EQ(fe.scene(), "gameplay");
    }
    test::FrontEnd fe(dir.path());
    EXPECT_EQ(fe.settings().get_int(Keys::currentSelectedPlayer, -1), 1);
    EXPECT_EQ(fe.settings().get_int(Keys::currentSelectedCharacter, -1), 3);
    EXPECT_EQ(fe.settings().get_int(Keys::UnlockedPlayer(1), 0), 1);
    EXPECT_EQ(fe.settings().get_int(Keys::TotalCoinsEarned, 0), 100);
    fe.services();
    // The flags belong to this FrontEnd's own ModesSelection and are set again, while the car and
    // the character have to come from the settings.
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
    fe.load("gameplay");
    auto* g = GameplayScript_Handler::gsh.get();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->selectedPlayer, 1);
    EXPECT_EQ(g->selectedCharacter, 3);
    EXPECT_TRUE(g->players[1]->active_self());
    EXPECT_TRUE(g->characters[3]->active_self());
}

// The flag set before the load decides which panel opens: isCarUnlock the car panel,
// isCharacterUnlock the character panel. Item 1 must then be owned with no purchase, and Select
// leads to level 2 for the car or level 1 for the character.
TEST(Store, GiftFlowsOwnTheSecondItemAndGoStraightToTheirLevel) {
    struct Case {
        bool car_gift;
        const char* panel;
        int level;
    };
    for (Case c : {Case{true, "CarPanel", 2}, Case{false, "CharacterPanel", 1}}) {
        SCOPED_TRACE(c.panel);
        test::FrontEnd fe;
        fe.services();
        ModesSelection* m = ModesSelection::instance.get();
        m->isCityMode = true;
        (c.car_gift ? m->isCarUnlock : m->isCharacterUnlock) = true;
        fe.load("store");
        fe.frames(1);
        std::string p = std::string("Canvas/") + c.panel;
        ASSERT_TRUE(fe.active(p));
        EXPECT_EQ(fe.settings().get_int(c.car_gift ? Keys::UnlockedPlayer(1) : Keys::UnlockedCarPlayer(1), 0), 1);
        fe.press(p + "/Right");
        EXPECT_TRUE(fe.active(p + "/Select")) << "the gift is owned";
        fe.press(p + "/Select");
        fe.frames(2);
        EXPECT_EQ(fe.scene(), "gameplay") << "no stop at the character panel";
        EXPECT_EQ(fe.settings().get_int(Keys::SelectedLevel, -1), c.level);
    }
}

TEST(Store, BackReloadsTheStoreOrReturnsToTheLevelsInFreeMode) {
    struct Case {
        bool free_mode;
        const char* scene_after;
    };
    for (Case c : {Case{false, "store"}, Case{true, "levelselection"}}) {
        test::FrontEnd fe;
        fe.services();
        ModesSelection* m = ModesSelection::instance.get();
        m->isFreeMode = c.free_mode;
        m->isCarUnlock = true;
        fe.load("store");
        fe.press("Canvas/CarPanel/Back");
        // Read through the pointer taken before the load, so the ModesSelection has to outlive the
        // scene change.
        EXPECT_FALSE(m->isCarUnlock) << "the gift flags go at once";
        EXPECT_TRUE(fe.active("Canvas/LoadingPanel"));
        // Long enough to get past the loading panel. In the first case the scene is called "store"
        // before and after, so the panel checked above is the sign that Back did something.
        fe.seconds(3.1f);
        EXPECT_EQ(fe.scene(), c.scene_after);
    }
}

TEST(MenuScenes, OpenedDirectlyTheyBringUpOneSetOfSharedServices) {
    for (const char* scene : {"mainmenu", "levelselection", "store"}) {
        SCOPED_TRACE(scene);
        test::FrontEnd fe;
        fe.load(scene);
        // The second load would leave two of each service if a newcomer did not give way. The
        // frame after it lets a removal finish before the counting.
        fe.load(scene);
        fe.frames(1);
        EXPECT_EQ(fe.engine.find_components<StoreScriptHandler>().size(), 1u);
        EXPECT_EQ(fe.engine.find_components<ModesSelection>().size(), 1u);
        EXPECT_TRUE(StoreScriptHandler::storeScript);
        EXPECT_TRUE(RewardedAdController::instance);
    }
}

}  // namespace
