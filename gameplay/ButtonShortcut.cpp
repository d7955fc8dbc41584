#include "gameplay/ButtonShortcut.hpp"

#include "platform/input/input.hpp"
#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"

void ButtonShortcut::reflect(platform::TypeBuilder<ButtonShortcut>& t) {
    t.field("button", &ButtonShortcut::button);
}

bool ButtonShortcut::shown(const platform::SceneObject& element) {
    for (const platform::SceneObject* o = &element; o; o = o->parent())
        if (o->local_scale().x == 0 || o->local_scale().y == 0) return false;
    return true;
}

void ButtonShortcut::on_frame() {
    platform::Input* in = engine().module<platform::Input>();
    auto* b = get_component<platform::Button>();
    if (!in || !b || button.empty()) return;
    // "Submit" is the UI focus's own press: while the focus is shown it presses what it is on.
    if (button == "Submit")
        if (const auto* ui = engine().module<platform::UiSystem>(); ui && ui->focus_shown()) return;
    // The press is taken, so a button shown by this click (the next step of the car's set-up)
    // waits for the next press.
    if (in->button_down(button) && shown(object()) && b->click()) in->consume_button(button);
}

