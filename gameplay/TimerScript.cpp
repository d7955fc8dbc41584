#include "gameplay/TimerScript.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/ui/ui.hpp"

#include <algorithm>
#include <cmath>

void TimerScript::reflect(platform::TypeBuilder<TimerScript>& t) {
    t.field("time", &TimerScript::time)
        .field("timerText", &TimerScript::timerText)
        .field("stopTimer", &TimerScript::stopTimer)
        .field("stopSpinner", &TimerScript::stopSpinner);
}

std::string TimerScript::format_time(float seconds) {
    // Whole seconds left, rounded up, then split into minutes and seconds: rounding the two
    // parts apart showed "01:60" for the half second before each minute.
    double whole = std::isfinite(seconds) && seconds > 0 ? std::ceil(static_cast<double>(seconds)) : 0.0;
    auto total = static_cast<long long>(std::min(whole, 1e9));
    return fmt::format("Time Left: {:02}:{:02}", total / 60, total % 60);
}

void TimerScript::on_start() { start_sequence("countdown", countdown()); }

void TimerScript::on_disable() { lastStepTime = -1; }

platform::Sequence TimerScript::countdown() {
    if (stopTimer) {
        lastStepTime = -1;
        co_return;
    }
    // The game time since the previous step, which is one frame's time up to 100 frames a
    // second; above that a step's 0.01 s wait spans several frames, and taking one frame's time
    // would slow the clock down (to half at 144 frames a second).
    double now = engine().time().time;
    time -= lastStepTime >= 0 ? static_cast<float>(now - lastStepTime) : engine().delta_time();
    lastStepTime = now;
    co_await platform::wait(0.01);
    if (auto* t = timerText.get()) {
        t->set_text(format_time(time));
        if (time < 10) t->color = platform::Color{1, 0, 0, 1};
    }
    // The next step runs as a sequence of its own, so stopping one step ends the chain.
    if (object().active_in_hierarchy()) start_sequence("countdown", countdown());
}

void TimerScript::on_late_frame() {
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    if (time <= 0.5f && !stopTimer) {
        stopTimer = true;
        if (g && g->rewardedAd) g->rewardedAd->set_active(true);
    }
    platform::UiImage* ring = g && stopTimer ? g->spinnerImage.get() : nullptr;
    if (!ring) return;
    if (!stopSpinner) ring->set_fill_amount(ring->fill_amount + 0.004f);
    if (ring->fill_amount > 0.99f) {
        g->levelFail_CompleteStatusEvent(false);
        // Switching itself off ends these checks, so the failure is asked for once.
        object().set_active(false);
    }
}
