#pragma once
// Sets up the engine for a run of the game and runs it.
#include "app/options.hpp"

#include <filesystem>

namespace platform {
class Application;
class Engine;
class Renderer;
}  // namespace platform

namespace app {

// Registers every component type of every folder (idempotent).
void register_all_types();
// Adds the engine modules (physics, rendering, UI, input, audio, services) for this run.
void install_modules(platform::Engine& engine, const Options& options);
// Makes the renderer follow the application's quality levels (install_modules does this).
void follow_quality_levels(platform::Application& application, platform::Renderer& renderer);
// The content folder: --content-dir, $KERBSIDE_CONTENT, next to the executable, or the source tree.
std::filesystem::path find_content_dir(const Options& options);
// The whole run; returns the process exit code.
int run(const Options& options);

}  // namespace app
