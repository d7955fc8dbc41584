#pragma once
// The help screen (build index 4), opened from the main menu: how to drive by the rules, the
// controls on keyboard, gamepad and touch, and the credits. Its back button, Escape and the
// gamepad's B return to the main menu.
#include "platform/core/core.hpp"

class HelpScreen : public platform::Component {
public:
    void BackBtn();

    static void reflect(platform::TypeBuilder<HelpScreen>& t);
    void on_start() override;
    void on_frame() override;

private:
    bool leaving_ = false;
};
