#include "app/runtime.hpp"

#include "app/quit_key.hpp"

#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"
#include "platform/input/input_system.hpp"
#include "platform/jobs/jobs.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/renderer.hpp"
#include "platform/services/ads.hpp"
#include "platform/services/analytics.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui_system.hpp"

namespace app {

void follow_quality_levels(platform::Application& application, platform::Renderer& renderer) {
    // The renderer draws at the level the application's quality levels name, so that whoever
    // picks one there (the command line, the player's settings) changes the picture in a window too.
    application.add_quality_listener([&renderer](int level, bool) { renderer.set_quality(platform::quality_for_level(level)); });
}

void install_modules(platform::Engine& engine, const Options& options) {
    // In the order of their frame hooks: physics steps first, the renderer draws what they moved.
    engine.add_module<platform::PhysicsWorld>();
    engine.add_module<platform::JobSystem>(options.threads);
    engine.add_module<platform::NavigationSystem>(engine);
    auto& renderer = engine.add_module<platform::Renderer>();
    platform::install_input(engine, !options.headless);  // before the UI, which reads its touches
    // Before the UI: while a full-screen ad is up it takes Enter / Escape before a focused button can.
    engine.add_module<platform::Ads>(engine);
    engine.add_module<platform::UiSystem>();
    engine.add_module<platform::AudioSystem>(options.headless ? platform::AudioBackendKind::Silent
                                                              : platform::AudioBackendKind::Device);
    engine.add_module<platform::Settings>();  // opened by run() once the data folder is known
    auto& application = engine.add_module<platform::Application>(platform::ApplicationConfig{.headless = options.headless});
    follow_quality_levels(application, renderer);
    if (auto quality = platform::parse_quality(options.quality)) application.set_quality_level(platform::application_level(*quality));
    engine.add_module<platform::Analytics>(engine);  // its queue follows the settings store into the data folder
    engine.add_module<QuitKey>(engine);  // after the input module, which it reads
}

}  // namespace app
