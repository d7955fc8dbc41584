#pragma once
// The desktop's quit key: Page Up quits the game in every scene, whichever scene is loaded.
#include "platform/core/module.hpp"

namespace platform {
class Engine;
}

namespace app {

class QuitKey final : public platform::EngineModule {
public:
    explicit QuitKey(platform::Engine& engine) : engine_(engine) {}
    // Add after the input module, so that the key is read in the frame it goes down.
    void begin_frame() override;

private:
    platform::Engine& engine_;
};

}  // namespace app
