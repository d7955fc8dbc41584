#include "frontend/LevelLoader.hpp"

#include "frontend/MenuHelpers.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

void LevelLoader::reflect(platform::TypeBuilder<LevelLoader>& t) { t.field("Levels", &LevelLoader::Levels); }

void LevelLoader::on_start() {
    for (auto& level : Levels) menus::set_active(level, false);
    if (Levels.empty()) return;
    int id = Prefs::GetInt(Keys::LevelID, 0);
    int count = static_cast<int>(Levels.size());
    // At or beyond the end: the last entry. A negative index has no rule of its own: the first.
    int shown = id >= count ? count - 1 : menus::nearest_index(id, count, "stored LevelID");
    menus::set_active(Levels[static_cast<std::size_t>(shown)], true);
}
