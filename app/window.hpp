#pragma once
// The windowed frame loop, and the screenshot rule both loops share.
#include "app/options.hpp"

#include <filesystem>
#include <string>

namespace platform {
class Engine;
}

namespace app {

// Opens the window and runs frames until the game quits (or --frames are done): every SDL event
// goes to every engine module; F11 toggles full screen (kept as the player's setting), F12
// writes a screenshot to the data folder; while minimised no frame runs. The window follows the
// application's screen mode and frame pacing. Returns the process exit code.
int run_windowed(platform::Engine& engine, const Options& options);

// Empty when there is a display a window can open on; else the message that says there is none
// and how to run without one. SDL would otherwise fall back to an invisible offscreen window and
// the game would run unseen. Call before the window opens; a display chosen with SDL_VIDEODRIVER
// is taken as it is.
std::string display_problem();

// With --screenshot the run ends after --frames frames (one without --frames).
int frames_to_run(const Options& options);
// Asks the renderer to write --screenshot at the last frame; call before each frame.
void capture_if_last_frame(platform::Engine& engine, const Options& options, int frame);
// 1 when --screenshot was asked for and not written, else 0.
int screenshot_exit_code(platform::Engine& engine, const Options& options);

}  // namespace app
