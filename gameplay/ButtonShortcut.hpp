#pragma once
// Presses the on-screen button it sits on when a named input button is pressed (a key or a
// gamepad button, from the bindings table), so a player with a keyboard or a gamepad reaches
// the driving screen's buttons, which the UI focus skips. Only a button that is shown can be
// pressed: switched on, interactable and not hidden by a scale of 0 on the way up. A dialog's
// main button may answer "Submit" (Return, gamepad A), which the UI focus otherwise takes only
// once it is shown.
#include "platform/core/core.hpp"

#include <string>

class ButtonShortcut : public platform::Component {
public:
    std::string button;  // a named input button, e.g. "Enter Exit"

    static void reflect(platform::TypeBuilder<ButtonShortcut>& t);
    void on_frame() override;

    // Whether the element and every parent up to its canvas have a non-zero scale.
    static bool shown(const platform::SceneObject& element);
};
