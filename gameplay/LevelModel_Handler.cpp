/*
 * Prepares a level when it starts and later runs its cut scene and coin count. on_start fires the
 * level's own calls first, then puts the selected car and character on their spawn points and sets
 * up the timer. The cut scene and the coin count are sequences started by name, and they show
 * their results through the interface objects held by GameplayScript_Handler. The controller is
 * optional throughout: without it the parts that need it are skipped.
 */
#include "gameplay/LevelModel_Handler.hpp"

#include "gameplay/CarsSetting.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/TimerScript.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

#include <algorithm>

void LevelModel_Handler::reflect(platform::TypeBuilder<LevelModel_Handler>& t) {
    using L = LevelModel_Handler;
    t.field("primaryObjective", &L::primaryObjective)
        .field("containsCutScene", &L::containsCutScene)
        .field("cutSceneDuration", &L::cutSceneDuration)
        .field("skipCutScene", &L::skipCutScene)
        .field("isTimeOn", &L::isTimeOn)
        .field("timeAloted", &L::timeAloted)
        .field("timerScript", &L::timerScript)
        .field("playerSpawn", &L::playerSpawn)
        .field("characterSpawn", &L::characterSpawn)
        .field("targetScore", &L::targetScore)
        .field("scoreSpeed", &L::scoreSpeed)
        .field("currentDisplayScore", &L::currentDisplayScore)
        .field("OnLevelStart", &L::OnLevelStart)
        .op("cutSceneCalled", &L::cutSceneCalled)
        .op("skipCutSceneHandler", &L::skipCutSceneHandler)
        .op("CoinsCounter", &L::CoinsCounter);
}

// Published at creation, before on_start, so others can reach the level early. A model created
// later replaces this one.
void LevelModel_Handler::on_create() { instance = platform::Ref<LevelModel_Handler>(this); }

void LevelModel_Handler::on_start() {
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    engine().run_calls(OnLevelStart);
    // City level 0 is the exception: while it is active, CarsSetting is left as it is.
    if (g && !g->is_city_level_active(0))
        if (auto* cs = CarsSetting::instance.get()) cs->set_enabled(true);
    if (g) {
        int car = Prefs::GetInt(Keys::currentSelectedPlayer, 0);
        // The stored index must be within 0 to 3 and also inside the list: with two cars, a stored
        // 2 moves nothing. Without a spawn point the car stays where it stands.
        if (car >= 0 && car <= 3 && car < static_cast<int>(g->players.size()) && playerSpawn)
            if (auto* o = g->players[static_cast<std::size_t>(car)].get())
                o->set_position_and_rotation(playerSpawn->position(), playerSpawn->rotation());
        int ch = Prefs::GetInt(Keys::currentSelectedCharacter, 0);
        if (ch >= 0 && ch <= 3 && ch < static_cast<int>(g->characters.size()) && characterSpawn)
            if (auto* o = g->characters[static_cast<std::size_t>(ch)].get())
                o->set_position_and_rotation(characterSpawn->position(), characterSpawn->rotation());
    }
    TimerScript* timer = timerScript.get();
    if (timer) {
        // The time is filled in before the timer's object is switched on below, so it starts from
        // this level's allowance.
        timer->time = timeAloted;
        if (g) timer->timerText = g->timerText;
    }
    if (isTimeOn) {
        if (timer) {
            timer->object().set_active(true);
            timer->stopTimer = false;
            timer->stopSpinner = false;
        }
        if (g && g->timeBar) g->timeBar->set_active(true);
    } else {
        // An untimed level both hides the timer and sets its stop flags, so it doesn't depend on
        // the object being off.
        if (timer) {
            timer->object().set_active(false);
            timer->stopTimer = true;
            timer->stopSpinner = true;
        }
        if (g && g->timeBar) g->timeBar->set_active(false);
    }
}

void LevelModel_Handler::cutSceneCalled() { start_sequence("cutScene", cut_scene()); }

platform::Sequence LevelModel_Handler::cut_scene() {
    co_await platform::wait(cutSceneDuration);
    // Checked after the wait, because the player may skip while it runs. skipCutSceneHandler has
    // then already shown the buttons and the objective, and going on would open them a second
    // time.
    if (skipCutScene) co_return;
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get()) {
        g->showButtons();
        g->ObjectiveDialoug();
        if (g->btnSkipCutScene) g->btnSkipCutScene->set_active(false);
    }
}

void LevelModel_Handler::skipCutSceneHandler() {
    skipCutScene = true;
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get()) {
        g->showButtons();
        g->ObjectiveDialoug();
    }
}

void LevelModel_Handler::CoinsCounter() { start_sequence("CoinsCounter", coins_counter()); }

platform::Sequence LevelModel_Handler::coins_counter() {
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    while (currentDisplayScore < targetScore) {
        // The step follows the frame time: 100 coins at a scoreSpeed of 50 take about two seconds.
        // The clamp lands exactly on targetScore, which is what ends the loop; scoreSpeed has to
        // be above 0 for that.
        currentDisplayScore = std::clamp(currentDisplayScore + scoreSpeed * engine().delta_time(), 0.0f, targetScore);
        if (g && g->coinsTextField) g->coinsTextField->set_text(fmt::format("{}", currentDisplayScore));
        co_await platform::next_frame();
    }
    co_await platform::wait(0.2);
    // Looked up again, since the controller may have gone during the waits.
    g = GameplayScript_Handler::gsh.get();
    if (g) {
        if (g->watchVideoTemp) g->watchVideoTemp->set_active(false);
        if (g->restartBtn) g->restartBtn->set_active(true);
        if (g->watcgVideoBtn) g->watcgVideoBtn->set_active(true);
        if (g->nextLevel) g->nextLevel->set_active(true);
    }
    // The saved total changes only here, once the count has finished, and by the whole target
    // instead of the displayed steps. The cast drops any fraction, so 150.7 adds 150.
    Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + static_cast<int>(targetScore));
}
