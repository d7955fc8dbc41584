#include "app/runtime.hpp"

#include "app/quit_key.hpp"

#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"
#include "platform/input/input_system.hpp"
#include "platform/jobs/jobs.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/renderer.hpp"
#include "platform/services/analytics.hpp"
#include "platform/services/application.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui_system.hpp"

namespace app {

void install_modules(platform::Engine& engine, const Options& options) {
    // In the order of their frame hooks: physics steps first, the renderer draws what they moved.
    engine.add_module<platform::PhysicsWorld>();
    engine.add_module<platform::JobSystem>(options.threads);
    auto& renderer = engine.add_module<platform::Renderer>();
    if (auto quality = platform::parse_quality(options.quality)) renderer.set_quality(*quality);
    platform::install_input(engine, !options.headless);  // before the UI, which reads its touches
    engine.add_module<platform::UiSystem>();
    engine.add_module<platform::AudioSystem>(options.headless ? platform::AudioBackendKind::Silent
                                                              : platform::AudioBackendKind::Device);
    engine.add_module<platform::Settings>();  // opened by run() once the data folder is known
    engine.add_module<platform::Application>(platform::ApplicationConfig{.headless = options.headless});
    engine.add_module<platform::Analytics>(engine);  // its queue follows the settings store into the data folder
    engine.add_module<QuitKey>(engine);  // after the input module, which it reads
}

}  // namespace app
