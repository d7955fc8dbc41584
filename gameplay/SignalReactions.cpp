/*
 * Changes the stored coins and times the reaction panels for the stop-line triggers. The timed
 * parts run as named sequences on the gameplay controller. Without a controller the coins still
 * change, but no panel shows.
 */
#include "gameplay/SignalReactions.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

namespace gameplay {
namespace {

constexpr int kGreenReward = 50;
constexpr double kSadSeconds = 1.5;
constexpr double kExitSeconds = 1.0;

GameplayScript_Handler* controller() { return GameplayScript_Handler::gsh.get(); }

void add_coins(int delta) { Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + delta); }

platform::Sequence sad_reaction() {
    add_coins(-1);
    if (auto* g = controller()) set_active(g->sadReaction, true);
    co_await platform::wait(kSadSeconds);
    // Looked up again because the controller may have gone during the wait.
    if (auto* g = controller()) set_active(g->sadReaction, false);
}

platform::Sequence exit_reaction() {
    co_await platform::wait(kExitSeconds);
    if (auto* g = controller()) {
        // May come before the sad reaction's own end: a car that crosses at 0 s and leaves at 0.2
        // s loses the panel at 1.2 s, not 1.5 s.
        set_active(g->sadReaction, false);
        set_active(g->happyReaction, false);
    }
}

}  // namespace

void start_red_light_reaction() {
    if (auto* g = controller()) g->start_sequence("RedLightReaction", sad_reaction());
    else add_coins(-1);
}

void pay_green_light() { add_coins(kGreenReward); }

void start_stop_line_exit() {
    if (auto* g = controller()) g->start_sequence("StopLineExit", exit_reaction());
}

}  // namespace gameplay
