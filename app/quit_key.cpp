#include "app/quit_key.hpp"

#include "platform/core/engine.hpp"
#include "platform/input/input.hpp"
#include "platform/services/application.hpp"

namespace app {

void QuitKey::begin_frame() {
    auto* input = engine_.module<platform::Input>();
    if (!input || !input->key_down(platform::Key::PageUp)) return;
    // Through the application service, as the game's own quit buttons do.
    if (auto* application = engine_.module<platform::Application>()) application->quit();
    else engine_.request_quit();
}

}  // namespace app
