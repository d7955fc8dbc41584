#pragma once
// The reaction panels of the stop-line triggers. They run on the gameplay controller, not on the
// trigger: the lamp phase that holds the trigger may end mid-reaction, and a sequence owned by
// a switched-off object would stop before hiding its panel.
#include "platform/core/core.hpp"

namespace gameplay {

// Charges a coin, shows the sad reaction for 1.5 s.
void start_red_light_reaction();
// Pays 50 coins (no panel).
void pay_green_light();
// One second after the car leaves a stop line, both reaction panels go.
void start_stop_line_exit();

}  // namespace gameplay
