/*
 * Immediate-mode controls working on one shared Context: begin opens a pass with the frame's
 * touches, the control functions hit-test against them and append draw commands, and end closes
 * the pass. Outside a pass the controls add nothing and buttons return false. The column versions
 * take a rectangle from a moving cursor and hand it to the versions with a rectangle.
 */
#include "platform/ui/gui.hpp"

#include "platform/core/log.hpp"
#include "platform/ui/gui_context.hpp"

namespace platform::gui {

namespace {
Context* g_context = nullptr;
}

Context* current() { return g_context; }
void set_current(Context* context) { g_context = context; }

Style& style() {
    static Style s;
    return s;
}

void Context::begin(const std::vector<Touch>& frame_touches) {
    touches = frame_touches;
    commands.clear();
    // Press positions outlive the pass, since the release may come many frames later and button
    // must know where that finger started.
    for (const auto& t : touches)
        if (t.phase == TouchPhase::Began) press_at[t.finger] = t.position;
    in_pass = true;
    in_column = false;
}

// Released fingers are forgotten only here, after the controls ran, because button looks up the
// start position in the very frame of the release.
void Context::end() {
    for (const auto& t : touches)
        if (t.phase == TouchPhase::Ended) press_at.erase(t.finger);
    if (in_column) log_error("gui: begin_vertical without end_vertical in this frame's pass");
    in_pass = false;
    in_column = false;
}

bool button(const Rect& rect, std::string_view label) {
    Context* c = current();
    if (!c || !c->in_pass) return false;
    bool clicked = false, pressed = false;
    for (const auto& t : c->touches) {
        auto start = c->press_at.find(t.finger);
        bool began_here = start != c->press_at.end() && rect.contains(start->second);
        // A finger that slides off neither presses nor clicks, and one that slides on from
        // elsewhere is ignored.
        if (!began_here || !rect.contains(t.position)) continue;
        if (t.phase == TouchPhase::Ended) clicked = true;
        else pressed = true;
    }
    c->commands.push_back({Command::Kind::Button, rect, std::string(label), pressed});
    return clicked;
}

void label(const Rect& rect, std::string_view text) {
    Context* c = current();
    if (!c || !c->in_pass) return;
    c->commands.push_back({Command::Kind::Label, rect, std::string(text), false});
}

void box(const Rect& rect) {
    Context* c = current();
    if (!c || !c->in_pass) return;
    c->commands.push_back({Command::Kind::Box, rect, {}, false});
}

void begin_vertical(const Rect& area) {
    Context* c = current();
    if (!c || !c->in_pass) return;
    c->in_column = true;
    c->column = area;
    c->cursor = area.y;
}

namespace {
// With the default style a column at y 10 gives rows at 10, 50 and 90: height 34 plus spacing 6.
// The area's height is not read.
Rect next_row(Context& c) {
    Rect r{c.column.x, c.cursor, c.column.width, style().line_height};
    c.cursor += style().line_height + style().spacing;
    return r;
}
}  // namespace

bool button(std::string_view text) {
    Context* c = current();
    if (!c || !c->in_column) return false;
    return button(next_row(*c), text);
}

void label(std::string_view text) {
    Context* c = current();
    if (!c || !c->in_column) return;
    label(next_row(*c), text);
}

void space(float pixels) {
    if (Context* c = current(); c && c->in_column) c->cursor += pixels;
}

void end_vertical() {
    if (Context* c = current()) c->in_column = false;
}

}  // namespace platform::gui
