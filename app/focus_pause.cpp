/*
 * Turns SDL window events into one pause and one resume, with paused_ as the latch between them.
 * Losing the focus saves the time scale and the sources that are sounding, then stops both;
 * regaining it restores them from what was saved, and may then open the pause screen.
 */
#include "app/focus_pause.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/audio/audio.hpp"

#include <SDL.h>

namespace app {

void FocusPause::handle_event(const void* sdl_event) {
    const auto& e = *static_cast<const SDL_Event*>(sdl_event);
    if (e.type != SDL_WINDOWEVENT) return;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED: lose_focus(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED: regain_focus(); break;
        default: break;
    }
}

void FocusPause::lose_focus() {
    // Minimising can bring both a minimised and a focus-lost event. A second pass would save 0 as
    // the time scale and leave the game stopped after the return.
    if (paused_) return;
    paused_ = true;
    time_scale_ = engine_.time_scale();
    engine_.set_time_scale(0);
    paused_sources_.clear();
    for (platform::AudioSource* s : engine_.find_components<platform::AudioSource>(true))
        if (s->is_playing() || s->one_shots_playing() > 0) {
            s->pause();
            paused_sources_.emplace_back(s);
        }
}

void FocusPause::regain_focus() {
    if (!paused_) return;
    paused_ = false;
    // Only sources paused by lose_focus are listed, so one that was already silent stays so; a
    // source destroyed meanwhile is skipped.
    for (const auto& s : paused_sources_)
        if (platform::AudioSource* source = s.get()) source->unpause();
    paused_sources_.clear();
    engine_.set_time_scale(time_scale_);
    // In a level, the player comes back to the pause screen rather than to a car already moving.
    GameplayScript_Handler* gameplay = GameplayScript_Handler::gsh.get();
    if (!gameplay || !gameplay->is_active_and_enabled()) return;
    bool open = gameplay->pauseScreen && gameplay->pauseScreen->active_in_hierarchy();
    bool could_pause = gameplay->pauseBtn && gameplay->pauseBtn->active_in_hierarchy();
    if (!open && could_pause) gameplay->pauseGameDialoug();
}

}  // namespace app
