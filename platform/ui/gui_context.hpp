#pragma once
// The state of the immediate-mode pass between the UI module and the gui:: calls.
#include "platform/input/input.hpp"
#include "platform/ui/gui.hpp"

#include <map>
#include <string>
#include <vector>

namespace platform::gui {

struct Command {
    enum class Kind { Box, Button, Label } kind = Kind::Box;
    Rect rect;
    std::string text;
    bool pressed = false;
};

struct Context {
    std::vector<Touch> touches;     // this frame's
    std::map<int, Vec2> press_at;   // finger -> where it went down
    std::vector<Command> commands;  // drawn after the canvases
    bool in_pass = false;
    bool in_column = false;
    Rect column;
    float cursor = 0;

    // Called by the UI module around the pass.
    void begin(const std::vector<Touch>& frame_touches);
    void end();
};

// The context of the pass running now, or nullptr outside it.
Context* current();
void set_current(Context* context);

}  // namespace platform::gui
