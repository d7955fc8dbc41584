#pragma once
// What the window's focus does to the game: when the window loses the focus or is minimised the
// game stops (time scale 0, every sound paused); when the focus comes back the sounds go on and,
// in a level that could be paused, the pause screen shows, so the player resumes when ready. In
// the menus play simply resumes.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class AudioSource;
}

namespace app {

class FocusPause final : public platform::EngineModule {
public:
    explicit FocusPause(platform::Engine& engine) : engine_(engine) {}

    // SDL window events: focus lost or minimised pauses, focus gained or restored resumes.
    void handle_event(const void* sdl_event) override;
    void lose_focus();
    void regain_focus();
    bool paused() const { return paused_; }

private:
    platform::Engine& engine_;
    bool paused_ = false;
    float time_scale_ = 1;  // as it was when the focus went
    std::vector<platform::Ref<platform::AudioSource>> paused_sources_;
};

}  // namespace app
