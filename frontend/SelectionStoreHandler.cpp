/*
 * Drives the car half of the store: currentSelected picks the model, arrows, presentation and
 * ownership controls, and choosing an owned car normally opens the character panel. Two flags on
 * the shared ModesSelection change that path: at start they grant items and choose the panel, and
 * with the car flag set a selection goes straight to gameplay. Leaving clears both flags and runs
 * a timed sequence behind the loading panel, while the frame step moves its bar. The four direct
 * car calls change what is displayed without moving currentSelected.
 */
#include "frontend/SelectionStoreHandler.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "frontend/MenuHelpers.hpp"
#include "platform/ui/ui.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

namespace {

// The new rotation is multiplied on the right, so the axis is the object's own: once the object is
// tilted, its up axis tilts with it. An empty reference is skipped.
void turn(const platform::ObjectRef& o, const platform::Vec3& axis, float degrees) {
    if (platform::SceneObject* p = o.get())
        p->set_local_rotation(p->local_rotation() * platform::Quat(glm::angleAxis(glm::radians(degrees), axis)));
}

}  // namespace

void SelectionStoreHandler::reflect(platform::TypeBuilder<SelectionStoreHandler>& t) {
    using S = SelectionStoreHandler;
    t.field("env", &S::env)
        .field("carSelectPanel", &S::carSelectPanel)
        .field("playerSelectPanel", &S::playerSelectPanel)
        .field("carSelection", &S::carSelection)
        .field("objectSelected", &S::objectSelected)
        .field("currentSelected", &S::currentSelected)
        .field("leftButton", &S::leftButton)
        .field("rightButton", &S::rightButton)
        .field("selectPlayer", &S::selectPlayer)
        .field("buyPlayer", &S::buyPlayer)
        .field("costOfPlayer", &S::costOfPlayer)
        .field("costOfPlayerText", &S::costOfPlayerText)
        .field("notEnoughCoins", &S::notEnoughCoins)
        .field("rotateObject", &S::rotateObject)
        .field("speed", &S::speed)
        .field("UserCoinsText", &S::UserCoinsText)
        .field("loadingPanel", &S::loadingPanel)
        .field("spawnPoint", &S::spawnPoint)
        .field("loadingBar", &S::loadingBar)
        .op("leftRightState", &S::leftRightState)
        .op("buyProduct", &S::buyProduct)
        .op("selectedPlayer", &S::selectedPlayer)
        .op("BackBtn", &S::BackBtn)
        .op("CarOne", &S::CarOne)
        .op("CarTwo", &S::CarTwo)
        .op("CarThree", &S::CarThree)
        .op("CarFour", &S::CarFour)
        .op("PlayButtonClickSound", &S::PlayButtonClickSound)
        .op("updateCoins", &S::updateCoins)
        .op("delayedLeftRightState", &S::delayedLeftRightState)
        .op("checkUnlockedState", &S::checkUnlockedState);
}

void SelectionStoreHandler::on_start() {
    menus::ensure_services();
    menus::set_active(env, true);
    if (Prefs::GetInt(Keys::UnlockedPlayer(0), 0) == 0) Prefs::SetInt(Keys::UnlockedPlayer(0), 1);
    if (car_count() > 0) {
        // currentSelected can be set from outside through its registered field, so it is fitted to
        // the list before it is used as an index. An empty list has no valid index and skips the
        // step.
        currentSelected = menus::nearest_index(currentSelected, car_count(), "car on show");
        for (int i = 0; i < car_count(); ++i) menus::set_active(objectSelected[static_cast<std::size_t>(i)], i == currentSelected);
    }
    delayedLeftRightState();
    updateCoins();
    ModesSelection* modes = ModesSelection::instance.get();
    if (modes && modes->isCharacterUnlock) {
        menus::set_active(carSelectPanel, false);
        menus::set_active(playerSelectPanel, true);
        // Characters (UnlockedCarPlayer) and cars (UnlockedPlayer) have separate ownership keys
        // despite the similar names; this gift sets the character ones for indexes 0 and 1.
        for (int i = 0; i <= 1; ++i) Prefs::SetInt(Keys::UnlockedCarPlayer(i), 1);
    }
    if (modes && modes->isCarUnlock) {
        menus::set_active(carSelectPanel, true);
        for (int i = 0; i <= 1; ++i) Prefs::SetInt(Keys::UnlockedPlayer(i), 1);
        // delayedLeftRightState above already drew the ownership controls, before these flags were
        // set. Without this refresh a car granted just now could still be shown as unowned.
        checkUnlockedState();
    }
    FirebaseAnalyticsManager::Event("car_selection", "car_selection_started", "car_selection_started");
}

void SelectionStoreHandler::on_frame() {
    if (menus::back_pressed()) {
        if (notEnoughCoins && notEnoughCoins->active_in_hierarchy()) notEnoughCoins->set_active(false);
        else BackBtn();
    }
    const platform::Vec3 up{0, 1, 0}, across{1, 0, 0};
    // Per frame, not per second: the display turns at the frame rate.
    if (rotateObject.size() > 0) turn(rotateObject[0], up, speed);
    if (rotateObject.size() > 1) turn(rotateObject[1], across, 7);
    if (rotateObject.size() > 2) turn(rotateObject[2], across, 7);
    if (rotateObject.size() > 3) turn(rotateObject[3], up, 0.5f);
    if (panelLoad_.running()) {
        panelLoad_.advance(engine().delta_time());
        panelLoad_.show(loadingBar);
    }
}

void SelectionStoreHandler::delayedLeftRightState() {
    int n = car_count();
    int i = currentSelected;
    // With four cars, index 0 ends with the right arrow alone, 1 and 2 with both, and 3 with the
    // right one hidden and the left one as it was. Showing comes first because the later tests
    // hide again.
    if (i < n - 1) {
        menus::set_active(leftButton, true);
        menus::set_active(rightButton, true);
    }
    // Presentations are switched for the first four cars; at a higher index the list keeps its
    // last state.
    if (i >= 0 && i <= 3) {
        for (int k = 0; k < static_cast<int>(carSelection.size()); ++k)
            menus::set_active(carSelection[static_cast<std::size_t>(k)], k == i);
        if (i == 0) menus::set_active(leftButton, false);
    }
    if (i == n - 1) menus::set_active(rightButton, false);
    checkUnlockedState();
}

void SelectionStoreHandler::checkUnlockedState() {
    menus::show_ownership(currentSelected, Keys::UnlockedPlayer(currentSelected),
                          {notEnoughCoins, costOfPlayer, buyPlayer, selectPlayer}, costOfPlayerText);
}

void SelectionStoreHandler::show_car(int car) {
    if (car < 0 || car >= car_count()) return;
    menus::set_active(objectSelected[static_cast<std::size_t>(car)], true);
}

void SelectionStoreHandler::leftRightState(bool temp_) {
    int next = currentSelected + (temp_ ? 1 : -1);
    // The arrows are hidden at both ends; a call past an end (a script, a key) changes nothing.
    if (next < 0 || next >= car_count()) return;
    // The outgoing model is hidden and put back at the spawn point's pose, so turning or movement
    // from its time on show does not carry over to its next showing. Without a spawn point it
    // keeps its pose.
    if (platform::SceneObject* model = objectSelected[static_cast<std::size_t>(currentSelected)].get()) {
        model->set_active(false);
        if (platform::SceneObject* spot = spawnPoint.get())
            model->set_position_and_rotation(spot->position(), spot->rotation());
    }
    currentSelected = next;
    delayedLeftRightState();
    show_car(currentSelected);
}

void SelectionStoreHandler::buyProduct() {
    std::optional<int> left = menus::buy_product(currentSelected, Keys::UnlockedPlayer(currentSelected),
                                                 {notEnoughCoins, costOfPlayer, buyPlayer, selectPlayer});
    // An empty result means no purchase went through, so the coin label needs no refresh. A value
    // counts as success even when it is 0, because the test is on the optional and not on the
    // number.
    if (!left) return;
    temp = *left;
    updateCoins();
}

void SelectionStoreHandler::selectedPlayer() {
    // Only an owned car can be chosen (the select button shows only for those).
    if (Prefs::GetInt(Keys::UnlockedPlayer(currentSelected), 0) != 1) return;
    ModesSelection* modes = ModesSelection::instance.get();
    Prefs::SetInt(Keys::currentSelectedPlayer, currentSelected);
    if (modes && modes->isCarUnlock) {
        if (menus::scene_available(menus::kGameplayScene, {})) engine().load_scene(menus::kGameplayScene);
        Prefs::SetInt(Keys::SelectedLevel, 2);
        return;
    }
    menus::set_active(carSelectPanel, false);
    menus::set_active(playerSelectPanel, true);
}

void SelectionStoreHandler::BackBtn() {
    // Leaving ends a gift flow. The flags sit on the shared object, which outlasts this scene, so
    // if left set they would steer the next visit to the store as well.
    if (ModesSelection* modes = ModesSelection::instance.get()) modes->isCharacterUnlock = modes->isCarUnlock = false;
    // Repeated presses during the wait must not start a second load.
    if (!is_sequence_running("LoadScene")) start_sequence("LoadScene", LoadScene());
}

int SelectionStoreHandler::back_target() const {
    ModesSelection* modes = ModesSelection::instance.get();
    return modes && modes->isFreeMode ? menus::kLevelSelectionScene : menus::kStoreScene;
}

platform::Sequence SelectionStoreHandler::LoadScene() {
    menus::set_active(loadingPanel, true);
    panelLoad_.start(back_target(), 3);
    co_await platform::wait(3);
    co_await platform::wait_until([this] { return panelLoad_.parsed(); });
    // Worked out again after the wait of at least 3 seconds, since isFreeMode is shared state and
    // may have changed since the parse began.
    int target = back_target();
    if (menus::scene_available(target, loadingPanel)) engine().load_scene(target);
}

// An index outside a list hides everything in it: with three cars, CarFour passes 3 and no model
// matches.
void SelectionStoreHandler::show_only(int car) {
    for (int k = 0; k < static_cast<int>(carSelection.size()); ++k)
        menus::set_active(carSelection[static_cast<std::size_t>(k)], k == car);
    for (int k = 0; k < car_count(); ++k) menus::set_active(objectSelected[static_cast<std::size_t>(k)], k == car);
}

void SelectionStoreHandler::CarOne() { show_only(0); }
void SelectionStoreHandler::CarTwo() { show_only(1); }
void SelectionStoreHandler::CarThree() { show_only(2); }
void SelectionStoreHandler::CarFour() { show_only(3); }

void SelectionStoreHandler::PlayButtonClickSound() {
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->playButtonClickSound();
}

void SelectionStoreHandler::updateCoins() {
    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    menus::set_number(UserCoinsText, store ? store->getTotalEarnedCoins() : Prefs::GetInt(Keys::TotalCoinsEarned, 0));
}
