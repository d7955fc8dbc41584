#include "app/quit_key.hpp"

#include "utilities/SceneUtilities.hpp"

namespace app {

// The same check as the scenes' exit component, so both quit the one way, once a frame.
void QuitKey::begin_frame() { ExitKey::quit_on_page_up(engine_); }

}  // namespace app
