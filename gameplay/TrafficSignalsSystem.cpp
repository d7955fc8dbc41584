#include "gameplay/TrafficSignalsSystem.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"

using gameplay::set_active;

void TrafficSignalsSystem::reflect(platform::TypeBuilder<TrafficSignalsSystem>& t) {
    using S = TrafficSignalsSystem;
    t.field("redLight", &S::redLight)
        .field("yellowLight", &S::yellowLight)
        .field("greenLight", &S::greenLight)
        .field("redLightOn", &S::redLightOn)
        .field("updateOn", &S::updateOn);
}

void TrafficSignalsSystem::on_start() {
    instance = platform::Ref<TrafficSignalsSystem>(this);
    updateOn = true;
}

void TrafficSignalsSystem::on_enable() {
    // Switching the signal off ends its cycle part way; switched on again it starts afresh with
    // red instead of standing dark for good.
    if (!is_sequence_running("SignalCycle")) updateOn = true;
}

void TrafficSignalsSystem::on_frame() {
    if (updateOn) start_sequence("SignalCycle", cycle());
}

platform::Sequence TrafficSignalsSystem::cycle() {
    updateOn = false;
    set_active(redLight, true);
    redLightOn = true;
    set_active(yellowLight, false);
    set_active(greenLight, false);
    co_await platform::wait(kRedSeconds);
    set_active(redLight, false);
    redLightOn = false;
    set_active(yellowLight, true);
    co_await platform::wait(kYellowSeconds);
    set_active(yellowLight, false);
    set_active(greenLight, true);
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get()) set_active(g->warningImage, false);
    co_await platform::wait(kGreenSeconds);
    updateOn = true;
}
