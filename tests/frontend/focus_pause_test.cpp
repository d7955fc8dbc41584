// The window's focus: losing it (or minimising) stops time and sounds; getting it back resumes
// the menus as they were and brings a level back on its pause screen. Events are SDL window
// events passed through the engine, as the window loop passes them.
#include "tests/frontend/fixture.hpp"

#include "app/focus_pause.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/audio/audio.hpp"
#include "shared/ModesSelection.hpp"

#include <SDL.h>

namespace {

void send(platform::Engine& engine, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    engine.dispatch_event(&e);
}

std::vector<platform::AudioSource*> playing(platform::Engine& engine) {
    std::vector<platform::AudioSource*> out;
    for (auto* s : engine.find_components<platform::AudioSource>(true))
        if (s->is_playing()) out.push_back(s);
    return out;
}

struct Case {
    const char* what;
    Uint8 away, back;
};
const Case kCases[] = {{"focus", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
                       {"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}};

TEST(FocusPause, MenusStopWhileAwayAndResumeAsTheyWere) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        test::FrontEnd fe;
        fe.engine.add_module<app::FocusPause>(fe.engine);
        fe.services();
        fe.load("mainmenu");
        fe.frames(5);
        auto music = playing(fe.engine);
        ASSERT_FALSE(music.empty()) << "the menu music plays";

        send(fe.engine, c.away);
        EXPECT_EQ(fe.engine.time_scale(), 0);
        for (auto* s : music) EXPECT_TRUE(s->is_paused()) << s->object().path();
        fe.frames(30);
        send(fe.engine, c.away);  // a second "away" (focus lost after minimising) changes nothing

        send(fe.engine, c.back);
        EXPECT_EQ(fe.engine.time_scale(), 1);
        for (auto* s : music) EXPECT_TRUE(s->is_playing()) << s->object().path();
        EXPECT_EQ(fe.scene(), "mainmenu");
    }
}

TEST(FocusPause, ALevelComesBackOnItsPauseScreen) {
    test::FrontEnd fe;
    auto& focus = fe.engine.add_module<app::FocusPause>(fe.engine);
    fe.services();
    ModesSelection::instance->isCityMode = ModesSelection::instance->isCityDayMode = true;
    fe.load("gameplay");
    fe.frames(200);  // past the loading screen, to the objective being typed
    GameplayScript_Handler& gsh = *GameplayScript_Handler::gsh;
    // While the objective is up the level cannot be paused: coming back simply resumes.
    ASSERT_FALSE(gsh.pauseBtn->active_in_hierarchy());
    float before = fe.engine.time_scale();
    send(fe.engine, SDL_WINDOWEVENT_FOCUS_LOST);
    send(fe.engine, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(gsh.pauseScreen->active_in_hierarchy());
    EXPECT_EQ(fe.engine.time_scale(), before);

    fe.frames(240);
    fe.press("HUD/ObjectiveDialog/Ok");
    fe.frames(1);
    ASSERT_TRUE(gsh.pauseBtn->active_in_hierarchy()) << "the level can be paused";
    ASSERT_FALSE(gsh.pauseScreen->active_in_hierarchy());

    send(fe.engine, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(focus.paused());
    EXPECT_EQ(fe.engine.time_scale(), 0);
    send(fe.engine, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(gsh.pauseScreen->active_in_hierarchy()) << "the pause screen shows on return";
    EXPECT_FLOAT_EQ(fe.engine.time_scale(), 0.01f);

    // Away and back again while paused: the pause screen stays, at its own time scale.
    send(fe.engine, SDL_WINDOWEVENT_MINIMIZED);
    send(fe.engine, SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(gsh.pauseScreen->active_in_hierarchy());
    EXPECT_FLOAT_EQ(fe.engine.time_scale(), 0.01f);
}

}  // namespace
