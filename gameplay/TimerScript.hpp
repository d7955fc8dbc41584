#pragma once
// The level timer: counts down, shows "Time Left: mm:ss", offers extra time at 0.5 s and
// fails the level when the offer's ring has filled.
#include "platform/core/core.hpp"

namespace platform {
class Text;
}

class TimerScript : public platform::Component {
public:
    float time = 1200;
    platform::Ref<platform::Text> timerText;
    bool stopTimer = false;
    bool stopSpinner = false;

    // One step of the countdown; each step starts the next.
    platform::Sequence countdown();
    // The countdown text for `seconds` left, counting whole seconds up: 125 s and 124.2 s
    // both read "Time Left: 02:05"; nothing left (or no number) reads 00:00.
    static std::string format_time(float seconds);

    static void reflect(platform::TypeBuilder<TimerScript>& t);
    void on_start() override;
    void on_disable() override;
    void on_late_frame() override;

private:
    double lastStepTime = -1;  // game time of the last countdown step; -1 when none is running
};
