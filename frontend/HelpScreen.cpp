/*
 * Returns to the main menu on a back press or through BackBtn, starting that load only once.
 */
#include "frontend/HelpScreen.hpp"

#include "frontend/MenuHelpers.hpp"

void HelpScreen::reflect(platform::TypeBuilder<HelpScreen>& t) { t.op("BackBtn", &HelpScreen::BackBtn); }

void HelpScreen::on_start() { menus::ensure_services(); }

void HelpScreen::on_frame() {
    if (menus::back_pressed()) BackBtn();
}

void HelpScreen::BackBtn() {
    if (leaving_) return;
    if (!menus::scene_available(menus::kMainMenuScene, {})) return;
    // Set only once the scene is found, so a failed attempt can be repeated.
    leaving_ = true;
    engine().load_scene_async(menus::kMainMenuScene);
}
