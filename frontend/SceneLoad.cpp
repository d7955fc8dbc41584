#include "frontend/SceneLoad.hpp"

void SceneLoad::reflect(platform::TypeBuilder<SceneLoad>&) {}

void SceneLoad::on_start() { start_sequence("LoadScene", LoadScene()); }

platform::Sequence SceneLoad::LoadScene() {
    co_await platform::wait(2);
    engine().load_scene(4);
}
