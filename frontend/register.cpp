/*
 * Makes the front-end component classes known to the platform, each under a string equal to its
 * class name. It is one flat function that keeps no state of its own; the order value given to
 * MainMenu_Manager is the one ordering rule it sets.
 */
#include "frontend/register.hpp"

#include "frontend/LevelLoader.hpp"
#include "frontend/LevelSelection.hpp"
#include "frontend/GameSettings.hpp"
#include "frontend/HelpScreen.hpp"
#include "frontend/MainMenu.hpp"
#include "frontend/MainMenu_Manager.hpp"
#include "frontend/MenuCamera.hpp"
#include "frontend/ModeButtons.hpp"
#include "frontend/PlayerSelection.hpp"
#include "frontend/PolicyManager.hpp"
#include "frontend/SceneLoad.hpp"
#include "frontend/SelectionStoreHandler.hpp"
#include "frontend/SettingsLoader.hpp"
#include "frontend/SettingsPanel.hpp"
#include "frontend/ShowroomStand.hpp"

// A new front-end component needs both its include above and a line here. The string is separate
// from the type, so renaming a class does not rename what is registered.
void register_frontend_types() {
    // The main menu sets itself up before the mode buttons read its panels.
    platform::register_type<MainMenu_Manager>("MainMenu_Manager", -30);
    // From here on no order value is passed, so nothing in this list makes one of these types run
    // before another.
    platform::register_type<PolicyManager>("PolicyManager");
    platform::register_type<ModeButtons>("ModeButtons");
    platform::register_type<SceneLoad>("SceneLoad");
    platform::register_type<LevelLoader>("LevelLoader");
    platform::register_type<SettingsLoader>("SettingsLoader");
    platform::register_type<MenuCamera>("MenuCamera");
    platform::register_type<MainMenu>("MainMenu");
    platform::register_type<LevelSelection>("LevelSelection");
    platform::register_type<SelectionStoreHandler>("SelectionStoreHandler");
    platform::register_type<PlayerSelection>("PlayerSelection");
    platform::register_type<GameSettings>("GameSettings");
    platform::register_type<SettingsPanel>("SettingsPanel");
    platform::register_type<ShowroomStand>("ShowroomStand");
    platform::register_type<HelpScreen>("HelpScreen");
}
