#include "gameplay/RedLightTrigger.hpp"

#include "gameplay/SignalReactions.hpp"
#include "gameplay/StopLine.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

void RedLightTrigger::on_enable() {
    // A car standing on the line when the phase begins has not crossed in it.
    judged_ = gameplay::is_car_inside(object());
}

void RedLightTrigger::on_trigger_enter(platform::Collider& other) {
    if (judged_ || !gameplay::is_counted_crossing(object(), other)) return;
    judged_ = true;
    gameplay::start_red_light_reaction();
}

void RedLightTrigger::on_trigger_exit(platform::Collider& other) {
    if (other.object().compare_tag(Tags::Car)) gameplay::start_stop_line_exit();
}
