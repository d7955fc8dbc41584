// The end of a level: completion and failure, the unlock and reward bookkeeping, the result and
// reward panels, their buttons, and the two rewarded videos.
#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/RewardedAdController.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "gameplay/TimerScript.hpp"
#include "platform/ui/ui.hpp"
#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

using platform::Sequence;
using gameplay::set_active;

namespace {

// Build index, used both to ask whether the scene exists and to load it, so the check and the load
// cannot disagree.
constexpr int kLevelSelectionScene = 2;
constexpr int kStoreScene = 3;
constexpr const char* kMenuComingSoon = "The level menu is coming soon. Play on from here!";
constexpr const char* kGarageComingSoon = "The garage is coming soon. Carry on with CONTINUE!";

// False when no ModesSelection exists. With parking_mode() false too, levelCompleteDialoug()
// unlocks nothing and next() only hides the panels.
bool city_mode() {
    ModesSelection* m = ModesSelection::instance.get();
    return m && m->isCityMode;
}

bool parking_mode() {
    ModesSelection* m = ModesSelection::instance.get();
    return m && m->isParkingMode;
}

}  // namespace

void GameplayScript_Handler::reflect_outcome(platform::TypeBuilder<GameplayScript_Handler>& t) {
    using G = GameplayScript_Handler;
    t.field("totalCoins", &G::totalCoins)
        .field("comingSoonText", &G::comingSoonText)
        .op("MyLevelComplete", &G::MyLevelComplete)
        .op("MyLevelFailed", &G::MyLevelFailed)
        .op("levelFail_CompleteStatusEvent", &G::levelFail_CompleteStatusEvent)
        .op("levelCompleteDialoug", &G::levelCompleteDialoug)
        .op("levelFailedDialoug", &G::levelFailedDialoug)
        .op("OnCompleteRewardsPanels", &G::OnCompleteRewardsPanels)
        .op("next", &G::next)
        .op("restartGame", &G::restartGame)
        .op("home", &G::home)
        .op("UnlockCharacter", &G::UnlockCharacter)
        .op("UnlockCar", &G::UnlockCar)
        .op("VideoRewarded", &G::VideoRewarded)
        .op("onComplete", &G::onComplete)
        .op("RewardedVideoCoins", &G::RewardedVideoCoins)
        .op("onCompleted", &G::onCompleted);
}

// Completion and failure

void GameplayScript_Handler::MyLevelComplete(float seconds) {
    // The delay runs as a sequence on this handler, so the call returns without waiting and the
    // caller can go on setting up the scene, as parking_completion() does.
    start_sequence("MyLevelComplete", completion_sequence(seconds));
}

Sequence GameplayScript_Handler::completion_sequence(float seconds) {
    if (auto* v = vexCanvasControl.get()) {
        // The canvas is both scaled to 0 and switched off, so switching it on alone would not
        // bring it back into view.
        v->set_local_scale({0, 0, 0});
        v->set_active(false);
    }
    hideButtons();
    co_await platform::wait(seconds);
    levelCompleteDialoug();
}

void GameplayScript_Handler::MyLevelFailed(float seconds) {
    start_sequence("MyLevelFailed", failure_sequence(seconds));
}

Sequence GameplayScript_Handler::failure_sequence(float seconds) {
    hideButtons();
    co_await platform::wait(seconds);
    levelFailedDialoug();
}

void GameplayScript_Handler::levelFail_CompleteStatusEvent(bool complete) {
    start_sequence("levelFail_CompleteStatusEvent", status_event_sequence(complete));
}

// TimerScript asks for this with false and then switches its own object off. The wait belongs to
// this handler, so it does not end with the timer.
Sequence GameplayScript_Handler::status_event_sequence(bool complete) {
    hideButtons();
    co_await platform::wait(2);
    if (complete) levelCompleteDialoug();
    else levelFailedDialoug();
}

void GameplayScript_Handler::levelFailedDialoug() { set_active(failedScreen, true); }

void GameplayScript_Handler::levelCompleteDialoug() {
    OnCompleteRewardsPanels();

    // The result screen of a timed level keeps its clock running, with room to spare.
    LevelModel_Handler* model = currentLevelModel.get();
    if (model) {
        // TimerScript raises its extra-time offer once 0.5 s or less is left. A win with 3 s left
        // goes to 253 s, which keeps the offer off the result screen.
        if (TimerScript* timer = model->timerScript.get()) timer->time += 250;
        model->isTimeOn = false;
        model->timeAloted = 50;
        model->CoinsCounter();
    }

    // Only winning the highest unlocked level opens the next one; the last level opens nothing.
    if (city_mode()) {
        int unlocked = Prefs::GetInt(Keys::TotalLevelsUnlocked, 0);
        // With 10 levels, winning level 4 while 4 is the highest unlocked stores 5 and reports 4,
        // the level just finished. Replaying level 2 changes nothing, and at 9 the test 9 < 9
        // fails. The size is cast before subtracting, so an empty list gives -1 instead of
        // wrapping to a huge unsigned value.
        if (Prefs::GetInt(Keys::SelectedLevel, 0) == unlocked && unlocked < static_cast<int>(Levels.size()) - 1) {
            Prefs::SetInt(Keys::TotalLevelsUnlocked, unlocked + 1);
            unlockedLevel = unlocked + 1;
            FirebaseAnalyticsManager::Event("gameplay", "city_mode_gameplay_levelfinish",
                                            static_cast<float>(unlockedLevel - 1));
        }
    } else if (parking_mode()) {
        int unlocked = Prefs::GetInt(Keys::TotalLevelsUnlockedParking, 0);
        // The same rule on the parking keys and list, so progress in one mode never opens levels
        // in the other.
        if (Prefs::GetInt(Keys::SelectedLevelParking, 0) == unlocked &&
            unlocked < static_cast<int>(ParkingLevels.size()) - 1) {
            Prefs::SetInt(Keys::TotalLevelsUnlockedParking, unlocked + 1);
            unlockedparkinglevel = unlocked + 1;
            FirebaseAnalyticsManager::Event("gameplay", "parking_mode_gameplay_levelfinish",
                                            static_cast<float>(unlockedparkinglevel - 1));
        }
    }

    // The reward is looked up by the city level index in every mode, as the reward table is.
    if (StoreScriptHandler* store = StoreScriptHandler::storeScript.get()) {
        // Added outside the unlock checks, so a replayed level goes through here as well. Without
        // a store, totalCoins keeps its former value.
        int balance = store->getTotalEarnedCoins() + store->getRewardOfLevel(selectedLevel);
        store->setTotalEarnedCoins(balance);
        totalCoins = balance;
    }
}

void GameplayScript_Handler::OnCompleteRewardsPanels() {
    // Indices count from 0, and the first match wins. A level with its own panel shows that in
    // place of the complete screen, so each branch must also switch the complete screen off.
    if (is_city_level_active(0)) {
        set_active(characterUnlockPanel, true);
        set_active(completeScreen, false);
    } else if (is_city_level_active(1)) {
        set_active(carUnlockPanel, true);
        set_active(completeScreen, false);
    } else if (is_city_level_active(2)) {
        set_active(coinsRewardPanel, true);
        set_active(completeScreen, false);
    } else if (is_city_level_active(3) || is_city_level_active(8) || is_city_level_active(9)) {
        platform::log_info("Else call");
        set_active(watchVideoPanel, true);
        set_active(completeScreen, false);
    } else {
        set_active(completeScreen, true);
    }
}

void GameplayScript_Handler::parking_completion() {
    if (SoundObjects.size() > 2) set_active(SoundObjects[2], true);
    // The result follows 6 seconds later, while the lines below run now, so the parking cut scene
    // plays in between.
    MyLevelComplete(6);
    // Shows at most the first four objects; the size check allows a scene with fewer, or none.
    for (std::size_t i = 0; i < 4 && i < cutSceneParking.size(); ++i) set_active(cutSceneParking[i], true);
    set_active(parkingLading, false);
    vex_controls_scale(0);
    isCarPark = false;
}

// Result screen buttons

void GameplayScript_Handler::next() {
    playButtonSound();
    set_time_scale(1);
    if (city_mode()) {
        // Moves on from the level being played, not from the highest unlocked one. With 10 levels,
        // 8 becomes 9 and the scene reloads, while 9 leads to the level menu.
        int level = Prefs::GetInt(Keys::SelectedLevel, 0);
        if (level < static_cast<int>(Levels.size()) - 1) {
            Prefs::SetInt(Keys::SelectedLevel, level + 1);
            start_sequence("reload", reload_sequence());
        } else {
            // Checked here although home() checks again: home() would only return to this method,
            // and the lines below would then hide the result screen with nothing to replace it.
            if (!scene_available(kLevelSelectionScene, "level selection", kMenuComingSoon)) return;
            home();
        }
    } else if (parking_mode()) {
        int level = Prefs::GetInt(Keys::SelectedLevelParking, 0);
        if (level < static_cast<int>(ParkingLevels.size()) - 1) {
            Prefs::SetInt(Keys::SelectedLevelParking, level + 1);
            start_sequence("reload", reload_sequence());
        } else {
            if (!scene_available(kLevelSelectionScene, "level selection", kMenuComingSoon)) return;
            home();
        }
    }
    set_active(failedScreen, false);
    set_active(pauseScreen, false);
    set_active(completeScreen, false);
}

void GameplayScript_Handler::restartGame() {
    set_time_scale(1);
    playButtonSound();
    set_time_scale(1);
    set_active(failedScreen, false);
    set_active(pauseScreen, false);
    set_active(completeScreen, false);
    // The selected level is left as stored, and the same scene is loaded again.
    start_sequence("reload", reload_sequence());
}

void GameplayScript_Handler::home() {
    playButtonSound();
    // Comes before the time scale and the panels are touched, so a refusal leaves a paused game
    // paused with its screen still up.
    if (!scene_available(kLevelSelectionScene, "level selection", kMenuComingSoon)) return;
    set_time_scale(1);
    start_sequence("menu", menu_sequence());
    set_active(failedScreen, false);
    set_active(pauseScreen, false);
    set_active(completeScreen, false);
}

Sequence GameplayScript_Handler::reload_sequence() {
    set_active(loadingScreen, true);
    co_await platform::wait(3);
    // The level scene is loaded again by its own name, so moving to another level relies on the
    // index that next() stored before the wait.
    engine().load_scene(engine().active_scene().name());
}

Sequence GameplayScript_Handler::menu_sequence() {
    set_active(loadingScreen, true);
    co_await platform::wait(3.5);
    engine().load_scene(kLevelSelectionScene);
}

// Callers must return on false before they change any state. The scene table is searched by the
// index written as text, so 2 is looked up as "2".
bool GameplayScript_Handler::scene_available(int build_index, const char* scene, const char* notice) {
    if (engine().scene_entry(std::to_string(build_index))) return true;
    // Loading a scene the build does not have would leave the player on the loading screen for
    // good: the result screen stays, with a line saying why nothing happened.
    platform::log_info("gameplay: no {} scene (build index {}) in this build; staying on this screen", scene,
                       build_index);
    // The label is optional: without it the refusal shows only in the log. The text is set before
    // the object appears, so an earlier notice is not seen first.
    if (platform::Text* text = comingSoonText.get()) {
        text->set_text(notice);
        text->object().set_active(true);
    }
    return false;
}

void GameplayScript_Handler::UnlockCharacter() {
    if (!scene_available(kStoreScene, "store", kGarageComingSoon)) return;
    engine().load_scene(kStoreScene);
    // Set only after the scene check has passed, so a refused press leaves no unlock flag behind.
    if (ModesSelection* m = ModesSelection::instance.get()) m->isCharacterUnlock = true;
}

void GameplayScript_Handler::UnlockCar() {
    if (!scene_available(kStoreScene, "store", kGarageComingSoon)) return;
    engine().load_scene(kStoreScene);
    if (ModesSelection* m = ModesSelection::instance.get()) m->isCarUnlock = true;
}

// Rewarded videos

void GameplayScript_Handler::VideoRewarded() {
    RewardedAdController* ads = RewardedAdController::instance.get();
    if (!ads) return;
    platform::Ref<GameplayScript_Handler> self(this);
    // Both rewarded videos share this callback list. Without clearing it, a callback left by
    // RewardedVideoCoins() would pay its coins on top of the extra time.
    ads->OnRewardedGiven.clear();
    ads->OnRewardedGiven.push_back([self] {
        // The handler may be gone by the time the reward arrives, so the callback goes through a
        // Ref and does nothing if it is empty.
        if (auto* g = self.get()) g->onComplete();
    });
    ads->ShowAd();
}

void GameplayScript_Handler::onComplete() {
    LevelModel_Handler* model = currentLevelModel.get();
    if (TimerScript* timer = model ? model->timerScript.get() : nullptr) {
        // More time and a cleared stopTimer are both needed: countdown() ends at once while
        // stopTimer is set, and the timer's late-frame check would set it again if time were still
        // 0.5 s or less.
        timer->time += timeToBeAlotedAfterRewardedVideo;
        timer->stopTimer = false;
        timer->stopSpinner = false;
        // Owned here: the timer's own steps carry on from its next one.
        start_sequence("timerCountdown", timer->countdown());
    }
    set_active(rewardedAd, false);
    // The timer fails the level once the ring passes 0.99, so a later offer has to start from an
    // empty ring.
    if (auto* ring = spinnerImage.get()) ring->set_fill_amount(0);
}

void GameplayScript_Handler::RewardedVideoCoins() {
    RewardedAdController* ads = RewardedAdController::instance.get();
    if (!ads) return;
    platform::Ref<GameplayScript_Handler> self(this);
    // Drops the extra-time callback if VideoRewarded() left one, so this video pays coins only.
    ads->OnRewardedGiven.clear();
    ads->OnRewardedGiven.push_back([self] {
        if (auto* g = self.get()) g->onCompleted();
    });
    ads->ShowAd();
}

void GameplayScript_Handler::onCompleted() {
    // The template waits switched off with the services; its copy shows in this scene.
    if (SoundManager* sm = SoundManager::_SoundManager.get())
        if (platform::SceneObject* panel = sm->RewardedPanel.get()) engine().instantiate(*panel).set_active(true);
    // Paid even when no panel could be shown. A player with nothing stored yet counts from 0 and
    // ends with 50.
    Prefs::SetInt(Keys::TotalCoinsEarned, Prefs::GetInt(Keys::TotalCoinsEarned, 0) + 50);
    set_active(watchVideoPanel, false);
}
