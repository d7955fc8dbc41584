#pragma once
// The immediate-mode interface pass: inside a component's on_gui, these calls draw simple
// controls in window pixels (origin top left) and report presses at once. The UI module runs
// the pass every frame, after the frame's updates, on top of the canvases.
//
//     void on_gui() override {
//         platform::gui::begin_vertical({10, 10, 220, 0});
//         for (int i = 0; i < n; ++i)
//             if (platform::gui::button(names[i])) choose(i);
//         platform::gui::end_vertical();
//     }
#include "platform/core/math.hpp"

#include <string_view>

namespace platform::gui {

struct Rect {
    float x = 0, y = 0;           // top left corner, window pixels
    float width = 0, height = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

struct Style {
    float font_size = 18;       // pixels per em
    float line_height = 34;     // height of a button or label in a column
    float spacing = 6;          // gap between entries of a column
    Color text{1, 1, 1, 1};
    Color box{0.12f, 0.13f, 0.16f, 0.85f};
    Color button{0.25f, 0.28f, 0.34f, 0.95f};
    Color button_pressed{0.42f, 0.47f, 0.56f, 1};
};
Style& style();

// True in the frame a press that began on the button is released on it.
bool button(const Rect& rect, std::string_view label);
void label(const Rect& rect, std::string_view text);
void box(const Rect& rect);

// A vertical column: entries stack downwards from the area's top, each as wide as the area.
void begin_vertical(const Rect& area);
bool button(std::string_view label);
void label(std::string_view text);
void space(float pixels);
void end_vertical();

}  // namespace platform::gui
