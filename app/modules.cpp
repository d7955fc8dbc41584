#include "app/runtime.hpp"

#include "platform/core/core.hpp"

namespace app {

void install_modules(platform::Engine& engine, const Options& options) {
    (void)engine;
    (void)options;
    // Each engine module is added here as it lands, in the order of its frame hooks.
}

}  // namespace app
