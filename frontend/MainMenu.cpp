/*
 * Checks a scene name against the scene table before showing the loading panel, so an unknown name
 * leaves the menu in view; quitting falls back to the engine when there is no application service.
 */
#include "frontend/MainMenu.hpp"

#include "frontend/MenuHelpers.hpp"
#include "platform/services/application.hpp"

void MainMenu::reflect(platform::TypeBuilder<MainMenu>& t) {
    t.field("Loading", &MainMenu::Loading).op("LoadLevel", &MainMenu::LoadLevel).op("Exit", &MainMenu::Exit);
}

void MainMenu::LoadLevel(std::string name) {
    if (!engine().scene_entry(name)) {
        engine().load_scene(name);  // reports the missing entry; this screen stays
        return;
    }
    menus::set_active(Loading, true);
    engine().load_scene(name);
}

void MainMenu::Exit() {
    if (auto* app = engine().module<platform::Application>()) app->quit();
    else engine().request_quit();
}
