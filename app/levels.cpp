/*
 * Reads the gameplay scene's JSON straight from the content folder to learn how many levels a mode
 * has, without loading the scene. level_count finds the scene file through the engine's scene
 * table, finds the handler's fields in the object tree and measures one of its lists.
 * level_problem turns that count, or the error, into a message for the player.
 */
#include "app/levels.hpp"

#include "platform/core/engine.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <vector>

namespace app {
namespace {

using nlohmann::json;

// The fields of the first GameplayScript_Handler in the scene's object tree, walked without
// recursion; nullptr when there is none.
const json* handler_fields(const json& scene) {
    std::vector<const json*> pending{&scene};
    while (!pending.empty()) {
        // The reference points into the scene document, not into `pending`, so the pop and the
        // pushes below leave it valid.
        const json& node = *pending.back();
        pending.pop_back();
        if (!node.is_object()) continue;
        if (node.value("type", "") == "GameplayScript_Handler" && node.contains("fields")) return &node["fields"];
        for (const char* list : {"objects", "children", "components"})
            if (node.contains(list) && node[list].is_array())
                for (const json& child : node[list]) pending.push_back(&child);
    }
    return nullptr;
}

}  // namespace

std::optional<int> level_count(const platform::Engine& engine, bool parking, platform::DataError& error) {
    const platform::SceneEntry* entry = engine.scene_entry(std::to_string(kGameplaySceneIndex));
    if (!entry) {
        error = {"scenes.json", "", fmt::format("no gameplay scene (build index {})", kGameplaySceneIndex)};
        return std::nullopt;
    }
    std::filesystem::path file = engine.content_dir() / entry->file;
    std::ifstream in(file, std::ios::binary);
    json scene = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
    // The buffer iterators do not touch the stream's state, so a failed stream here means the file
    // did not open. Broken JSON comes back as a discarded value, since parse is told not to throw.
    if (!in || scene.is_discarded()) {
        error = {file.string(), "", "cannot read the gameplay scene"};
        return std::nullopt;
    }
    const char* name = parking ? "ParkingLevels" : "Levels";
    // The pointer leads into `scene`, so it is good only while that document lives.
    const json* fields = handler_fields(scene);
    if (!fields || !fields->contains(name) || !(*fields)[name].is_array()) {
        error = {file.string(), "", fmt::format("the GameplayScript_Handler has no {} list", name)};
        return std::nullopt;
    }
    return static_cast<int>((*fields)[name].size());
}

std::string level_problem(const platform::Engine& engine, const std::string& mode, int level) {
    if (mode == "free") return "free mode has no level choice";
    // A prefix test: parking-day and parking-night both match, and other modes, the empty one
    // included, count as city.
    bool parking = mode.rfind("parking", 0) == 0;
    platform::DataError error;
    std::optional<int> count = level_count(engine, parking, error);
    if (!count) return "cannot count the levels: " + error.message();
    // Indices start at 0, so with 4 levels 3 passes and 4 does not. Only the upper end is tested;
    // --level itself accepts 0 or more.
    if (level < *count) return {};
    const char* kind = parking ? "parking" : "city";
    if (*count == 0) return fmt::format("{} mode has no levels", kind);
    if (*count == 1) return fmt::format("{} mode has 1 level (0)", kind);
    return fmt::format("{} mode has {} levels (0-{})", kind, *count, *count - 1);
}

}  // namespace app
