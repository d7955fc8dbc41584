/*
 * Turns the mode buttons into flags on the shared ModesSelection and then into a scene load. City
 * and parking take two taps, the mode and then day or night, while free mode and the mini game
 * need no second choice. The handlers funnel into start_load, which runs a sequence named "load";
 * that name doubles as the busy flag they test. The panels and bar belong to the main menu and are
 * reached through mmsh, so without a live menu the wait and the load still run, just unseen.
 */
#include "frontend/ModeButtons.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "frontend/MainMenu_Manager.hpp"
#include "frontend/MenuHelpers.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

namespace {

// The member pointer picks which of the menu's handles to read. With no menu live the result is an
// empty handle, which set_active ignores.
platform::ObjectRef menu_panel(platform::ObjectRef MainMenu_Manager::*panel) {
    MainMenu_Manager* menu = MainMenu_Manager::mmsh.get();
    return menu ? menu->*panel : platform::ObjectRef();
}

void mode_event(const char* parameter) { FirebaseAnalyticsManager::Event("mode_selection", parameter, parameter); }

}  // namespace

void ModeButtons::reflect(platform::TypeBuilder<ModeButtons>& t) {
    using M = ModeButtons;
    t.field("parkingLock", &M::parkingLock)
        .field("miniGameLock", &M::miniGameLock)
        .op("CityModeSelect", &M::CityModeSelect)
        .op("ParkingModeSelect", &M::ParkingModeSelect)
        .op("CityDayMode", &M::CityDayMode)
        .op("CityNightMode", &M::CityNightMode)
        .op("ParkingDayMode", &M::ParkingDayMode)
        .op("ParkingNightMode", &M::ParkingNightMode)
        .op("FreeModeSelect", &M::FreeModeSelect)
        .op("OneTouhGame", &M::OneTouhGame)
        .op("LoadScene", &M::LoadScene)
        .op("LoadCharacterScene", &M::LoadCharacterScene)
        .op("BackBtn", &M::BackBtn);
}

// City progress opens parking and parking progress opens the mini game. An unset count reads as 0.
bool ModeButtons::parking_unlocked() { return Prefs::GetInt(Keys::TotalLevelsUnlocked, 0) >= kParkingUnlocksAt; }
bool ModeButtons::mini_game_unlocked() { return Prefs::GetInt(Keys::TotalLevelsUnlockedParking, 0) >= kMiniGameUnlocksAt; }

void ModeButtons::on_start() {
    // The lock icons are set once, here. The button handlers test the stored counts again instead
    // of relying on the icons.
    menus::set_active(parkingLock, !parking_unlocked());
    menus::set_active(miniGameLock, !mini_game_unlocked());
}

ModesSelection* ModeButtons::modes() {
    ModesSelection* m = ModesSelection::instance.get();
    if (!m) platform::log_info("mode buttons: no mode selection service");
    return m;
}

void ModeButtons::CityModeSelect() {
    // Ignored during a load, so a late tap cannot change the flags the next scene is about to be
    // chosen by. The other mode handlers start with the same test.
    if (loading()) return;
    // Sets the flag and loads nothing; CityDayMode or CityNightMode adds the second flag and
    // starts the load.
    if (auto* m = modes()) m->isCityMode = true;
}

void ModeButtons::ParkingModeSelect() {
    if (loading()) return;
    if (!parking_unlocked()) {
        start_sequence("UnlockMessageOff", UnlockMessageOff());
        return;
    }
    // The flag is set before the day-or-night choice is made, which is why leaving that panel by
    // Escape has to reset the flags.
    if (auto* m = modes()) m->isParkingMode = true;
    menus::set_active(menu_panel(&MainMenu_Manager::parkingModeDayNight), true);
}

void ModeButtons::CityDayMode() {
    if (loading()) return;
    if (auto* m = modes()) m->isCityDayMode = true;
    mode_event("city_day_mode_selected");
    start_load(menus::kLevelSelectionScene);
}

void ModeButtons::CityNightMode() {
    if (loading()) return;
    if (auto* m = modes()) m->isCityNightMode = true;
    mode_event("city_night_mode_selected");
    start_load(menus::kLevelSelectionScene);
}

void ModeButtons::ParkingDayMode() {
    if (loading()) return;
    if (auto* m = modes()) m->isParkingDayMode = true;
    mode_event("parking_day_mode_selected");
    start_load(menus::kLevelSelectionScene);
}

void ModeButtons::ParkingNightMode() {
    if (loading()) return;
    if (auto* m = modes()) m->isParkingNightMode = true;
    mode_event("parking_night_mode_selected");
    start_load(menus::kLevelSelectionScene);
}

void ModeButtons::FreeModeSelect() {
    if (loading()) return;
    if (auto* m = modes()) m->isFreeMode = true;
    // Free mode skips level selection and goes straight to the store scene.
    start_load(menus::kStoreScene);
}

void ModeButtons::OneTouhGame() {
    if (loading()) return;
    if (!mini_game_unlocked()) {
        start_sequence("UnlockParkingModeMessageOff", UnlockParkingModeMessageOff());
        return;
    }
    mode_event("mini_game_selected");
    start_load(menus::kMiniGameScene);
}

void ModeButtons::LoadScene() { start_load(menus::kLevelSelectionScene); }
void ModeButtons::LoadCharacterScene() { start_load(menus::kStoreScene); }

void ModeButtons::BackBtn() {
    if (auto* m = modes()) m->ResetFlags();
}

bool ModeButtons::loading() const { return is_sequence_running("load"); }

void ModeButtons::start_load(int build_index) {
    // Repeated here because LoadScene and LoadCharacterScene call in without testing loading()
    // themselves.
    if (loading()) return;
    switch (build_index) {
    case menus::kLevelSelectionScene: start_sequence("load", LoadSceneLevelSelection()); break;
    case menus::kStoreScene: start_sequence("load", LoadSceneLevelCarScene()); break;
    // An index other than the two above loads the mini game, whatever its value, since
    // CS_StartMenu takes no index. A new destination needs its own case.
    default: start_sequence("load", CS_StartMenu()); break;
    }
}

platform::Sequence ModeButtons::load_after_wait(int build_index) {
    // The handle is fetched once and kept across the waits, so the panel that was shown is the
    // same one scene_available hides if the scene is missing.
    platform::ObjectRef loading = menu_panel(&MainMenu_Manager::loadingPanel);
    menus::set_active(loading, true);
    if (MainMenu_Manager* menu = MainMenu_Manager::mmsh.get()) menu->track_load(build_index, 3.5f);
    co_await platform::wait(3.5);
    co_await platform::wait_until([] {
        MainMenu_Manager* menu = MainMenu_Manager::mmsh.get();
        // The menu is looked up afresh at each test. If it has gone, the wait ends at once instead
        // of hanging on a load nobody tracks.
        return !menu || menu->load_parsed();
    });
    if (menus::scene_available(build_index, loading)) engine().load_scene(build_index);
}

// These three only fix the build index and hand back the sequence made by load_after_wait; they
// contain no waits of their own.
platform::Sequence ModeButtons::LoadSceneLevelSelection() { return load_after_wait(menus::kLevelSelectionScene); }
platform::Sequence ModeButtons::LoadSceneLevelCarScene() { return load_after_wait(menus::kStoreScene); }
platform::Sequence ModeButtons::CS_StartMenu() { return load_after_wait(menus::kMiniGameScene); }

platform::Sequence ModeButtons::UnlockMessageOff() {
    // Held in a local so that the panel shown now is the one hidden four seconds later, even if
    // the menu handle changes meanwhile.
    platform::ObjectRef message = menu_panel(&MainMenu_Manager::unlockLevelsMessage);
    menus::set_active(message, true);
    co_await platform::wait(4);
    menus::set_active(message, false);
}

platform::Sequence ModeButtons::UnlockParkingModeMessageOff() {
    platform::ObjectRef message = menu_panel(&MainMenu_Manager::unlockOneTouchMessage);
    menus::set_active(message, true);
    co_await platform::wait(4);
    menus::set_active(message, false);
}
