#include "gameplay/GreenLightTrigger.hpp"

#include "gameplay/SignalReactions.hpp"
#include "gameplay/StopLine.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

void GreenLightTrigger::on_enable() {
    // A car standing on the line when the phase begins has not crossed in it.
    judged_ = gameplay::is_car_inside(object());
}

void GreenLightTrigger::on_trigger_enter(platform::Collider& other) {
    if (judged_ || !gameplay::is_counted_crossing(object(), other)) return;
    judged_ = true;
    gameplay::pay_green_light();
}

void GreenLightTrigger::on_trigger_exit(platform::Collider& other) {
    if (other.object().compare_tag(Tags::Car)) gameplay::start_stop_line_exit();
}
