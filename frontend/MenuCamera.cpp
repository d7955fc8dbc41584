/*
 * On start, disables its whole object, not just this component; matching is case-sensitive.
 */
#include "frontend/MenuCamera.hpp"

void MenuCamera::reflect(platform::TypeBuilder<MenuCamera>&) {}

void MenuCamera::on_start() {
    if (engine().active_scene().name().find("Garage") != std::string::npos) object().set_active(false);
}
