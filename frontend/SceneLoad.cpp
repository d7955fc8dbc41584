#include "frontend/SceneLoad.hpp"

void SceneLoad::reflect(platform::TypeBuilder<SceneLoad>&) {}

void SceneLoad::on_start() { start_sequence("LoadScene", LoadScene()); }

platform::Sequence SceneLoad::LoadScene() {
    // The help screen's files are parsed during the wait, so the load itself only builds it.
    load_.start(menus::kHelpScene, 2);
    co_await platform::wait(2);
    co_await platform::wait_until([this] { return load_.parsed(); });
    engine().load_scene(menus::kHelpScene);
}
