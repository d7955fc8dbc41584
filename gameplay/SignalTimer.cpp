/*
 * Looks up the gameplay controller on each enable and restarts its countdown; with no controller
 * it does nothing.
 */
#include "gameplay/SignalTimer.hpp"

#include "gameplay/GameplayScript_Handler.hpp"

void SignalTimer::on_enable() {
    gameplayController = platform::Ref<GameplayScript_Handler>(engine().find_component<GameplayScript_Handler>());
    if (GameplayScript_Handler* g = gameplayController.get()) {
        g->timeRemaining = kCountdownSeconds;
        g->timerIsRunning = true;
    }
}
