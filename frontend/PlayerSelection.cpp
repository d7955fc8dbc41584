/*
 * Runs the character panel: one index into the list of models decides which model is on show,
 * which arrows are visible and which ownership controls apply. Stepping with the arrows moves that
 * index and then refreshes the rest from it. Buying and selecting act on the same index, with
 * ownership and the final choice kept in Prefs. The gameplay scene starts parsing when the panel
 * starts, before a choice is made.
 */
#include "frontend/PlayerSelection.hpp"

#include "frontend/MenuHelpers.hpp"
#include "platform/ui/ui.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

void PlayerSelection::reflect(platform::TypeBuilder<PlayerSelection>& t) {
    using P = PlayerSelection;
    t.field("objectSelected", &P::objectSelected)
        .field("currentSelected", &P::currentSelected)
        .field("leftButton", &P::leftButton)
        .field("rightButton", &P::rightButton)
        .field("selectPlayer", &P::selectPlayer)
        .field("buyPlayer", &P::buyPlayer)
        .field("costOfPlayer", &P::costOfPlayer)
        .field("costOfPlayerText", &P::costOfPlayerText)
        .field("notEnoughCoins", &P::notEnoughCoins)
        .field("rotateObject", &P::rotateObject)
        .field("speed", &P::speed)
        .field("UserCoinsText", &P::UserCoinsText)
        .field("loadingPanel", &P::loadingPanel)
        .field("loadingBar", &P::loadingBar)
        .op("leftRightState", &P::leftRightState)
        .op("buyProduct", &P::buyProduct)
        .op("selectedPlayer", &P::selectedPlayer)
        .op("BackBtn", &P::BackBtn)
        .op("PlayButtonClickSound", &P::PlayButtonClickSound)
        .op("updateCoins", &P::updateCoins)
        .op("delayedLeftRightState", &P::delayedLeftRightState)
        .op("checkUnlockedState", &P::checkUnlockedState);
}

void PlayerSelection::on_start() {
    instamce = platform::Ref<PlayerSelection>(this);
    // Character 0 is free: an absent flag reads 0 and is set to 1 here, so there is a character
    // that passes the ownership check in selectedPlayer without a purchase.
    if (Prefs::GetInt(Keys::UnlockedCarPlayer(0), 0) == 0) Prefs::SetInt(Keys::UnlockedCarPlayer(0), 1);
    if (character_count() > 0) {
        // The starting index comes from a registered field and may not fit the list, so it is
        // brought into range before it is used as a subscript. An empty list has no valid index
        // and skips this.
        currentSelected = menus::nearest_index(currentSelected, character_count(), "character on show");
        for (int i = 0; i < character_count(); ++i)
            menus::set_active(objectSelected[static_cast<std::size_t>(i)], i == currentSelected);
    }
    updateCoins();
    delayedLeftRightState();
    gameplayLoad_.start(menus::kGameplayScene, 0);
}

void PlayerSelection::on_frame() {
    if (menus::back_pressed()) {
        // Back closes the not-enough-coins notice first if it is visible; a press made without it
        // leaves the panel.
        if (notEnoughCoins && notEnoughCoins->active_in_hierarchy()) notEnoughCoins->set_active(false);
        else BackBtn();
    }
    // Multiplying on the right turns the object about its own axis. The amount is per frame: at
    // the default speed of 0.5 degrees a full turn takes 720 frames.
    auto turn = [](const platform::ObjectRef& o, const platform::Vec3& axis, float degrees) {
        if (platform::SceneObject* p = o.get())
            p->set_local_rotation(p->local_rotation() * platform::Quat(glm::angleAxis(glm::radians(degrees), axis)));
    };
    if (rotateObject.size() > 0) turn(rotateObject[0], {0, 1, 0}, speed);
    if (rotateObject.size() > 1) turn(rotateObject[1], {1, 0, 0}, 7);
    if (rotateObject.size() > 2) turn(rotateObject[2], {1, 0, 0}, 7);
}

void PlayerSelection::delayedLeftRightState() {
    int n = character_count();
    int i = currentSelected;
    // With four characters, index 0 shows the right arrow alone, 1 and 2 show both, and 3 hides
    // the right one while the left keeps the state it already had. The hiding tests must come
    // after this block, or index 0 would end up with a left arrow.
    if (i < n - 1) {
        menus::set_active(leftButton, true);
        menus::set_active(rightButton, true);
    }
    if (i == 0) menus::set_active(leftButton, false);
    if (i == n - 1) menus::set_active(rightButton, false);
    checkUnlockedState();
}

void PlayerSelection::checkUnlockedState() {
    menus::show_ownership(currentSelected, Keys::UnlockedCarPlayer(currentSelected),
                          {notEnoughCoins, costOfPlayer, buyPlayer, selectPlayer}, costOfPlayerText);
}

void PlayerSelection::leftRightState(bool temp_) {
    int next = currentSelected + (temp_ ? 1 : -1);
    // Checked before anything is hidden, so a step past either end leaves the current model on
    // show.
    if (next < 0 || next >= character_count()) return;
    menus::set_active(objectSelected[static_cast<std::size_t>(currentSelected)], false);
    currentSelected = next;
    delayedLeftRightState();
    menus::set_active(objectSelected[static_cast<std::size_t>(currentSelected)], true);
}

void PlayerSelection::buyProduct() {
    std::optional<int> left = menus::buy_product(currentSelected, Keys::UnlockedCarPlayer(currentSelected),
                                                 {notEnoughCoins, costOfPlayer, buyPlayer, selectPlayer});
    if (!left) return;
    temp = *left;
    updateCoins();
}

void PlayerSelection::selectedPlayer() {
    if (Prefs::GetInt(Keys::UnlockedCarPlayer(currentSelected), 0) != 1) return;
    Prefs::SetInt(Keys::currentSelectedCharacter, currentSelected);
    menus::set_active(loadingPanel, true);
    gameplayLoad_.show(loadingBar);
    if (menus::scene_available(menus::kGameplayScene, loadingPanel)) engine().load_scene(menus::kGameplayScene);
    ModesSelection* modes = ModesSelection::instance.get();
    if (modes && modes->isCharacterUnlock) Prefs::SetInt(Keys::SelectedLevel, 1);
}

void PlayerSelection::BackBtn() {
    ModesSelection* modes = ModesSelection::instance.get();
    // Free mode goes back to level selection; with the flag off, or without a ModesSelection, the
    // target is the store scene.
    int target = modes && modes->isFreeMode ? menus::kLevelSelectionScene : menus::kStoreScene;
    if (menus::scene_available(target, {})) engine().load_scene(target);
}

void PlayerSelection::PlayButtonClickSound() {
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->playButtonClickSound();
}

void PlayerSelection::updateCoins() {
    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    // The live store's total is preferred; the saved total serves when there is no store object.
    menus::set_number(UserCoinsText, store ? store->getTotalEarnedCoins() : Prefs::GetInt(Keys::TotalCoinsEarned, 0));
}
