#include "gameplay/TrafficSignalsSystem.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"

#include <glm/geometric.hpp>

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

void TrafficSignalsSystem::link_junction() {
    ESTrafficControlPoint* nearest = nullptr;
    float best = kJunctionReach;
    for (ESTrafficControlPoint* point : engine().find_components<ESTrafficControlPoint>()) {
        const float d = glm::distance(point->object().position(), object().position());
        if (d < best) {
            best = d;
            nearest = point;
        }
    }
    if (nearest) junction_ = platform::Ref<ESTrafficControlPoint>(nearest);
}

void TrafficSignalsSystem::on_late_frame() {
    // Runs after the cycle has moved on this frame, so the lights change with the lamps.
    ESTrafficControlPoint* point = junction_.get();
    if (!point) return;
    const float in_phase = static_cast<float>(engine().time().time - phase_since_);
    const bool cross = phase_ == Phase::Red && in_phase >= kCrossStartSeconds && in_phase < kRedSeconds - kCrossClearSeconds;
    // The signal faces the cars it stops; its approach runs the other way along the same street.
    point->follow(object().forward(), phase_ == Phase::Green, cross);
}

void TrafficSignalsSystem::on_disable() {
    // A signal switched off with its level hands the junction back to its own cycle.
    if (ESTrafficControlPoint* point = junction_.get()) point->release();
}

platform::Sequence TrafficSignalsSystem::cycle() {
    updateOn = false;
    if (!junction_) link_junction();
    phase_ = Phase::Red;
    phase_since_ = engine().time().time;
    set_active(redLight, true);
    redLightOn = true;
    set_active(yellowLight, false);
    set_active(greenLight, false);
    co_await platform::wait(kRedSeconds);
    set_active(redLight, false);
    redLightOn = false;
    phase_ = Phase::Yellow;
    phase_since_ = engine().time().time;
    set_active(yellowLight, true);
    co_await platform::wait(kYellowSeconds);
    phase_ = Phase::Green;
    phase_since_ = engine().time().time;
    set_active(yellowLight, false);
    set_active(greenLight, true);
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get()) set_active(g->warningImage, false);
    co_await platform::wait(kGreenSeconds);
    updateOn = true;
}
