/*
 * Runs the level picker: it shows the button group for the current mode, unlocks the levels
 * reached, stores the one chosen and moves on to the store scene. on_start must fill the button
 * list before initLevelSelection, which opens locks by index in that list. A valid choice starts
 * the LoadScene sequence, whose progress on_late_frame draws. While that sequence runs, further
 * choices and back presses are ignored.
 */
#include "frontend/LevelSelection.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "frontend/MenuHelpers.hpp"
#include "platform/ui/ui.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

void LevelSelection::reflect(platform::TypeBuilder<LevelSelection>& t) {
    using L = LevelSelection;
    t.field("levelsParent", &L::levelsParent)
        .field("Levels", &L::Levels)
        .field("UserCoinsText", &L::UserCoinsText)
        .field("LevelSelectionPanel", &L::LevelSelectionPanel)
        .field("dummyImage", &L::dummyImage)
        .field("loadingPanel", &L::loadingPanel)
        .field("parkingLevelsParent", &L::parkingLevelsParent)
        .field("titleText", &L::titleText)
        .field("loadingBar", &L::loadingBar)
        .op("selectLevel", &L::selectLevel)
        .op("Playg", &L::Playg)
        .op("BackBtn", &L::BackBtn)
        .op("PlayButtonClickSound", &L::PlayButtonClickSound)
        .op("initLevelSelection", &L::initLevelSelection)
        .op("updateCoins", &L::updateCoins);
}

void LevelSelection::on_start() {
    instacne = platform::Ref<LevelSelection>(this);
    menus::ensure_services();
    ModesSelection* modes = ModesSelection::instance.get();
    // City mode wins when both flags are set, matching the order of the tests in
    // initLevelSelection and selectLevel.
    bool parking = modes && modes->isParkingMode && !modes->isCityMode;
    if (parking && parkingLevelsParent) {
        menus::set_active(levelsParent, false);
        // From here on levelsParent stands for the group in use, so the list below is built from
        // the parking buttons.
        levelsParent = parkingLevelsParent;
        menus::set_active(levelsParent, true);
    } else {
        menus::set_active(parkingLevelsParent, false);
    }
    if (auto* title = titleText.get()) title->set_text(parking ? "PARKING LEVELS" : "CITY LEVELS");
    // The list is rebuilt from the group's children, whatever it held before, so a button's place
    // among its siblings is its level number, counted from 0.
    Levels.clear();
    if (platform::SceneObject* parent = levelsParent.get())
        for (platform::SceneObject* child : parent->children()) Levels.emplace_back(child);
    initLevelSelection();
    updateCoins();
}

void LevelSelection::on_frame() {
    if (menus::back_pressed() && !is_sequence_running("LoadScene")) BackBtn();
}

// A level is locked while its button's first child is active. A button without children counts as
// open; a missing button or an index outside the list counts as locked.
bool LevelSelection::is_locked(int level) const {
    if (level < 0 || level >= static_cast<int>(Levels.size())) return true;
    platform::SceneObject* button = Levels[static_cast<std::size_t>(level)].get();
    platform::SceneObject* lock = button ? button->child(0) : nullptr;
    return !button || (lock && lock->active_self());
}

void LevelSelection::open_levels(int unlocked) {
    // An empty list has no valid index to bring the count to.
    if (Levels.empty()) return;
    // More unlocked levels than buttons, or a negative count, are brought to the nearest valid.
    totalLevelsUnlocked = menus::nearest_index(unlocked, static_cast<int>(Levels.size()), "stored unlocked level");
    // The bound is inclusive because the stored value is the highest open index: 0 opens the first
    // level and 3 opens four. Locks are only ever hidden here, not shown again.
    for (int i = 0; i <= totalLevelsUnlocked; ++i)
        if (platform::SceneObject* button = Levels[static_cast<std::size_t>(i)].get())
            if (platform::SceneObject* lock = button->child(0)) lock->set_active(false);
}

// Each mode keeps its own progress. With neither flag set, the locks stay as the scene has them.
void LevelSelection::initLevelSelection() {
    ModesSelection* modes = ModesSelection::instance.get();
    if (modes && modes->isCityMode) {
        open_levels(Prefs::GetInt(Keys::TotalLevelsUnlocked, 0));
        FirebaseAnalyticsManager::Event("level_selection", "city_mode_level_selection_started",
                                        "city_mode_level_selection_started");
    } else if (modes && modes->isParkingMode) {
        open_levels(Prefs::GetInt(Keys::TotalLevelsUnlockedParking, 0));
        FirebaseAnalyticsManager::Event("level_selection", "parking_mode_level_selection_started",
                                        "parking_mode_level_selection_started");
    }
}

void LevelSelection::updateCoins() {
    StoreScriptHandler* store = StoreScriptHandler::storeScript.get();
    // The store script's total is preferred; the saved total stands in when there is no such
    // script.
    menus::set_number(UserCoinsText, store ? store->getTotalEarnedCoins() : Prefs::GetInt(Keys::TotalCoinsEarned, 0));
}

void LevelSelection::selectLevel(int temp) {
    if (is_locked(temp)) return;
    // A second press during the wait would otherwise change the stored level after the load had
    // begun.
    if (is_sequence_running("LoadScene")) return;
    ModesSelection* modes = ModesSelection::instance.get();
    // Saved under the mode's own key before the sequence starts, so the choice is in place when
    // the next scene loads.
    if (modes && modes->isCityMode) Prefs::SetInt(Keys::SelectedLevel, temp);
    else if (modes && modes->isParkingMode) Prefs::SetInt(Keys::SelectedLevelParking, temp);
    menus::set_active(LevelSelectionPanel, false);
    menus::set_active(dummyImage, true);
    start_sequence("LoadScene", LoadScene());
}

void LevelSelection::on_late_frame() {
    // The bar moves only between the start and stop calls in LoadScene.
    if (!panelLoad_.running()) return;
    panelLoad_.advance(engine().delta_time());
    panelLoad_.show(loadingBar);
}

// Shows the loading panel for kLoadingWait, then checks that the store scene is available. If it
// isn't, the selection panel comes back so the player can choose again.
platform::Sequence LevelSelection::LoadScene() {
    menus::set_active(loadingPanel, true);
    panelLoad_.start(menus::kStoreScene, kLoadingWait);
    if (auto* bar = loadingBar.get()) bar->set_fill_amount(0);
    co_await platform::wait(kLoadingWait);
    // The asynchronous load takes over the files parsed during the wait and switches once built.
    if (menus::scene_available(menus::kStoreScene, loadingPanel)) {
        engine().load_scene_async(menus::kStoreScene);
    } else {
        // Without this, on_late_frame would keep advancing the bar after the failed attempt.
        panelLoad_.stop();
        menus::set_active(dummyImage, false);
        menus::set_active(LevelSelectionPanel, true);
    }
}

// Goes straight to the store scene, with no wait or progress bar and without storing a level.
// Availability is checked first, so the panel stays up when the scene can't be loaded.
void LevelSelection::Playg() {
    if (!menus::scene_available(menus::kStoreScene, {})) return;
    // Hidden first: outside a frame the load replaces this scene, and this component with it, at once.
    menus::set_active(LevelSelectionPanel, false);
    menus::set_active(dummyImage, true);
    engine().load_scene(menus::kStoreScene);
}

void LevelSelection::BackBtn() {
    if (menus::scene_available(menus::kMainMenuScene, {})) engine().load_scene_async(menus::kMainMenuScene);
}

void LevelSelection::PlayButtonClickSound() {
    if (SoundManager* sm = SoundManager::_SoundManager.get()) sm->playButtonClickSound();
}
