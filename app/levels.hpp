#pragma once
// How many levels each play mode has, read from the gameplay scene in the content, so that the
// command line can refuse a level the scene does not have.
#include <optional>
#include <string>

namespace platform {
class Engine;
struct DataError;
}  // namespace platform

namespace app {

// The build index of the gameplay scene in the scene table.
inline constexpr int kGameplaySceneIndex = 7;

// The number of city levels (`parking` false) or parking levels (true) that the gameplay scene's
// GameplayScript_Handler lists; nullopt, with `error`, when the scene cannot be read or has none.
std::optional<int> level_count(const platform::Engine& engine, bool parking, platform::DataError& error);

// Empty when `level` can be played in `mode` (an option value of --mode; empty plays city), else
// the message saying why not, such as "city mode has 4 levels (0-3)".
std::string level_problem(const platform::Engine& engine, const std::string& mode, int level);

}  // namespace app
