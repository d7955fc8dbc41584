#include "app/runtime.hpp"

#include "platform/audio/audio.hpp"
#include "platform/core/core.hpp"
#include "platform/render/renderer.hpp"
#include "platform/ui/ui.hpp"
#include "shared/register.hpp"

namespace app {

void register_all_types() {
    // Each folder's register function is added here as the folder lands.
    register_shared_types();
    platform::register_render_types();
    platform::register_ui_types();
    platform::register_audio_types();
}

}  // namespace app
