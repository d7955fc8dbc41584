#pragma once
// Starts the gameplay controller's on-screen countdown (21 down to 1, then "GO") each time it
// is enabled.
#include "platform/core/core.hpp"

class GameplayScript_Handler;

class SignalTimer : public platform::Component {
public:
    static constexpr float kCountdownSeconds = 21;

    void on_enable() override;

private:
    platform::Ref<GameplayScript_Handler> gameplayController;
};
