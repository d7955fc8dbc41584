/*
 * Runs a level from scene start to its objective and answers the screen's buttons. on_start reads
 * the stored choices, activates car, character and level for the chosen mode, then starts two
 * sequences: one takes the loading screen on to the cut scene or objective, the other applies the
 * stored control scheme. Some operations only raise a flag, such as isCarBreak or
 * isFuelRefillLoadingOn, and the frame callbacks do the work while it is up. currentLevelModel
 * links the active level to its objective text, timer and cut scene.
 */
#include "gameplay/GameplayScript_Handler.hpp"

#include "ads/FirebaseAnalyticsManager.hpp"
#include "ads/InterstitialAdController.hpp"
#include "frontend/GameSettings.hpp"
#include "gameplay/CarsSetting.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/LevelCheck.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "gameplay/TiltController.hpp"
#include "gameplay/TimerScript.hpp"
#include "platform/audio/audio.hpp"
#include "platform/input/input.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/day_night.hpp"
#include "platform/render/renderer.hpp"
#include "platform/ui/ui.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "progress/SoundManager.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "shared/Prefs.hpp"

#include <cmath>

using platform::ObjectRef;
using platform::Sequence;

using gameplay::set_active;
using gameplay::set_scale;

void GameplayScript_Handler::reflect(platform::TypeBuilder<GameplayScript_Handler>& t) {
    using G = GameplayScript_Handler;
    t.field("Levels", &G::Levels)
        .field("ParkingLevels", &G::ParkingLevels)
        .field("players", &G::players)
        .field("characters", &G::characters)
        .field("selectedLevel", &G::selectedLevel)
        .field("parkingSelectedLevel", &G::parkingSelectedLevel)
        .field("unlockedLevel", &G::unlockedLevel)
        .field("unlockedparkinglevel", &G::unlockedparkinglevel)
        .field("selectedPlayer", &G::selectedPlayer)
        .field("selectedCharacter", &G::selectedCharacter)
        .field("skyBoxes", &G::skyBoxes)
        .field("env", &G::env)
        .field("envAI", &G::envAI)
        .field("cityModeLevels", &G::cityModeLevels)
        .field("parkingModeLevels", &G::parkingModeLevels)
        .field("freeMode", &G::freeMode)
        .field("carSpawnPoint", &G::carSpawnPoint)
        .field("playerSpawnPoint", &G::playerSpawnPoint)
        .field("petrolPumpParticles", &G::petrolPumpParticles)
        .field("SoundObjects", &G::SoundObjects)
        .field("forwardSpeed", &G::forwardSpeed)
        .field("isCarBreak", &G::isCarBreak)
        .field("breakForce", &G::breakForce)
        .field("timeRemaining", &G::timeRemaining)
        .field("timerIsRunning", &G::timerIsRunning)
        .field("countdownText", &G::countdownText)
        .field("loadingScreen", &G::loadingScreen)
        .field("loadingScreenDisplayTime", &G::loadingScreenDisplayTime)
        .field("LoadingImage", &G::LoadingImage)
        .field("Isloading", &G::Isloading)
        .field("objDialoug", &G::objDialoug)
        .field("objText", &G::objText)
        .field("ObjectiveOkbtn", &G::ObjectiveOkbtn)
        .field("instructionPanel", &G::instructionPanel)
        .field("trafficInstructions", &G::trafficInstructions)
        .field("btnSkipCutScene", &G::btnSkipCutScene)
        .field("skipCutScenes", &G::skipCutScenes)
        .field("totalNumberofCutScnes", &G::totalNumberofCutScnes)
        .field("cutScenesText", &G::cutScenesText)
        .field("gpButtons", &G::gpButtons)
        .field("speedoMeter", &G::speedoMeter)
        .field("seatBeltMessage", &G::seatBeltMessage)
        .field("engineStartMessage", &G::engineStartMessage)
        .field("carSpeedoMeter", &G::carSpeedoMeter)
        .field("warningImage", &G::warningImage)
        .field("engineOffPanel", &G::engineOffPanel)
        .field("fuelRefillLoading", &G::fuelRefillLoading)
        .field("fingerImage", &G::fingerImage)
        .field("levelFiveFinish", &G::levelFiveFinish)
        .field("pauseScreen", &G::pauseScreen)
        .field("settingPanel", &G::settingPanel)
        .field("pauseBtn", &G::pauseBtn)
        .field("thirdspersonController", &G::thirdspersonController)
        .field("walkerCanvasControl", &G::walkerCanvasControl)
        .field("vexCanvasControl", &G::vexCanvasControl)
        .field("walkerCamera", &G::walkerCamera)
        .field("vexCamera", &G::vexCamera)
        .field("carEnterbtn", &G::carEnterbtn)
        .field("carExitbtn", &G::carExitbtn)
        .field("fadeImage", &G::fadeImage)
        .field("followLineMessage", &G::followLineMessage)
        .field("carHealth", &G::carHealth)
        .field("sadReaction", &G::sadReaction)
        .field("happyReaction", &G::happyReaction)
        .field("coinsParticles", &G::coinsParticles)
        .field("leftIndicatorOnImage", &G::leftIndicatorOnImage)
        .field("rightIndicatorOnImage", &G::rightIndicatorOnImage)
        .field("leftIndicatorBtn", &G::leftIndicatorBtn)
        .field("rightIndicatorBtn", &G::rightIndicatorBtn)
        .field("steerWheelControllerBtn", &G::steerWheelControllerBtn)
        .field("leftRightControllersBtn", &G::leftRightControllersBtn)
        .field("timeBar", &G::timeBar)
        .field("timerText", &G::timerText)
        .field("isleftIndicatorOn", &G::isleftIndicatorOn)
        .field("isRightIndicatorOn", &G::isRightIndicatorOn)
        .field("isFuelRefillLoadingOn", &G::isFuelRefillLoadingOn)
        .field("isCarPark", &G::isCarPark)
        .field("parkingLading", &G::parkingLading)
        .field("cutSceneParking", &G::cutSceneParking)
        .field("failedScreen", &G::failedScreen)
        .field("completeScreen", &G::completeScreen)
        .field("nextLevel", &G::nextLevel)
        .field("restartBtn", &G::restartBtn)
        .field("watchVideoTemp", &G::watchVideoTemp)
        .field("watcgVideoBtn", &G::watcgVideoBtn)
        .field("coinsTextField", &G::coinsTextField)
        .field("characterUnlockPanel", &G::characterUnlockPanel)
        .field("carUnlockPanel", &G::carUnlockPanel)
        .field("coinsRewardPanel", &G::coinsRewardPanel)
        .field("watchVideoPanel", &G::watchVideoPanel)
        .field("rewardedAd", &G::rewardedAd)
        .field("spinnerImage", &G::spinnerImage)
        .field("timeToBeAlotedAfterRewardedVideo", &G::timeToBeAlotedAfterRewardedVideo)
        .op("hideButtons", &G::hideButtons)
        .op("showButtons", &G::showButtons)
        .op("EngineStartMessage", &G::EngineStartMessage)
        .op("SeatBeltStartMessage", &G::SeatBeltStartMessage)
        .op("ObjectiveDialoug", &G::ObjectiveDialoug)
        .op("InstructionsPanelOff", &G::InstructionsPanelOff)
        .op("skipButtonPressed", &G::skipButtonPressed)
        .op("displayTimerScript", &G::displayTimerScript)
        .op("playButtonSound", &G::playButtonSound)
        .op("LeftIndicator", &G::LeftIndicator)
        .op("RightIndicator", &G::RightIndicator)
        .op("ParkingLights", &G::ParkingLights)
        .op("EngineOff", &G::EngineOff)
        .op("CarParkingLoadingFill", &G::CarParkingLoadingFill)
        .op("carParkingLoadingExit", &G::carParkingLoadingExit)
        .op("CarBreakPressedDown", &G::CarBreakPressedDown)
        .op("CarBreakPressedUp", &G::CarBreakPressedUp)
        .op("pauseGameDialoug", &G::pauseGameDialoug)
        .op("resumeGameplay", &G::resumeGameplay)
        .op("OpenSettingPanel", &G::OpenSettingPanel)
        .op("CloseSettingPanel", &G::CloseSettingPanel)
        .op("SteerWheelControllers", &G::SteerWheelControllers)
        .op("LeftRightControllers", &G::LeftRightControllers)
        .op("TiltModeController", &G::TiltModeController)
        .op("SoundOn", &G::SoundOn)
        .op("SoundOff", &G::SoundOff)
        .op("RespawnCar", &G::RespawnCar)
        .op("showWalkerControls", &G::showWalkerControls)
        .op("showVEXControls", &G::showVEXControls);
    // The same builder is passed on, so what is added there belongs to this type as well.
    reflect_outcome(t);
}

// Helpers

LevelModel_Handler* GameplayScript_Handler::returnLevelModelHandler() const { return currentLevelModel.get(); }

// Returns the first active level in list order, or -1 when there is none. The hierarchy is asked,
// so a level under a switched-off root does not count.
int GameplayScript_Handler::active_city_level() const {
    for (std::size_t i = 0; i < Levels.size(); ++i)
        if (Levels[i] && Levels[i]->active_in_hierarchy()) return static_cast<int>(i);
    return -1;
}

// The index counts from 0. An index past the list or an empty entry answers false, so callers can
// ask for level 6 without checking how many levels there are.
bool GameplayScript_Handler::is_city_level_active(int index) const {
    return index >= 0 && index < static_cast<int>(Levels.size()) && Levels[static_cast<std::size_t>(index)] &&
           Levels[static_cast<std::size_t>(index)]->active_in_hierarchy();
}

// selectedPlayer comes from stored preferences and may not fit the list, hence the range test.
// Callers must expect null, both for a bad index and for an empty entry.
platform::SceneObject* GameplayScript_Handler::selected_car() const {
    if (selectedPlayer < 0 || selectedPlayer >= static_cast<int>(players.size())) return nullptr;
    return players[static_cast<std::size_t>(selectedPlayer)].get();
}

void GameplayScript_Handler::set_time_scale(float scale) { engine().set_time_scale(scale); }

void GameplayScript_Handler::set_sky(int index) {
    // An index without a sky changes nothing at all, so the lamps below stay in step with the sky
    // on show.
    if (index < 0 || index >= static_cast<int>(skyBoxes.size())) return;
    if (auto* r = engine().module<platform::Renderer>()) r->set_sky(skyBoxes[static_cast<std::size_t>(index)]);
    // The city and the cars light their windows, lamps and headlights under the night sky.
    for (auto* look : engine().find_components<platform::DayNight>(true)) look->set_night(index == 1);
}

void GameplayScript_Handler::set_car_upright_raised() {
    platform::SceneObject* car = selected_car();
    if (!car) return;
    // Upright: keep only the heading about the vertical axis.
    float yaw = car->euler_angles().y;
    // Pitch and roll are dropped and the car is then lifted by 3: angles of (10, 90, 170) at
    // height 1 become (0, 90, 0) at height 4, which leaves it room above the ground to settle on
    // its wheels.
    car->set_euler_angles({0, yaw, 0});
    car->set_position(car->position() + platform::Vec3(0, 3, 0));
}

void GameplayScript_Handler::vex_controls_scale(float scale) {
    // The controls belong to CarsSetting, so nothing happens until its instance is set. Scaling
    // leaves their active state alone.
    if (auto* cs = CarsSetting::instance.get()) set_scale(cs->vexControllerBtn, scale);
}

// Engine callbacks

void GameplayScript_Handler::on_create() {
    // The scale belongs to the engine, not to this object: without the reset, a scene loaded from
    // the pause screen could begin at 0.01 of normal speed.
    set_time_scale(1);
    // The first handler keeps the slot; another one created while the reference is still filled
    // does not replace it.
    if (!gsh) gsh = platform::Ref<GameplayScript_Handler>(this);
    hideButtons();
}

void GameplayScript_Handler::on_start() {
    selectedPlayer = Prefs::GetInt(Keys::currentSelectedPlayer, 0);
    // Only entries 0 to 3 that exist in the list are switched on. With any other stored value no
    // car is activated here.
    if (selectedPlayer >= 0 && selectedPlayer <= 3 && selectedPlayer < static_cast<int>(players.size()))
        set_active(players[static_cast<std::size_t>(selectedPlayer)], true);
    selectedCharacter = Prefs::GetInt(Keys::currentSelectedCharacter, 0);
    if (selectedCharacter >= 0 && selectedCharacter <= 3 && selectedCharacter < static_cast<int>(characters.size()))
        set_active(characters[static_cast<std::size_t>(selectedCharacter)], true);

    // The on-foot controls shrink but stay active; the driving controls go until the level asks.
    set_scale(walkerCanvasControl, 0);
    // This hiding has to come before the modes start: parking and free mode call
    // showWalkerControls, and a later reset to scale 0 would hide the walking controls again.
    set_active(vexCanvasControl, false);

    // Both level numbers must be read before the modes start, since activate_level takes them as
    // its index.
    parkingSelectedLevel = Prefs::GetInt(Keys::SelectedLevelParking, 0);
    selectedLevel = Prefs::GetInt(Keys::SelectedLevel, 0);
    ModesSelection& modes = chosen_modes();
    // Cleared on the shared instance, so that flags left from an earlier level do not carry over
    // into this one.
    modes.isCharacterUnlock = false;
    modes.isCarUnlock = false;
    // Each mode is tested on its own, as the menus may set more than one.
    if (modes.isCityMode) start_city_mode(modes);
    // chosen_modes has made sure that at least one of the three flags is set. Parking and free
    // mode both put the player on foot; city mode does not.
    if (modes.isParkingMode) start_parking_mode(modes);
    if (modes.isFreeMode) start_free_mode();

    // The fuel pumps of the levels that do not use them.
    if (is_city_level_active(4) && !petrolPumpParticles.empty()) set_active(petrolPumpParticles[0], false);
    // These tests look at which level is active, so they must follow the mode starts above. The
    // size test protects the second entry.
    if (is_city_level_active(1) && petrolPumpParticles.size() > 1) set_active(petrolPumpParticles[1], false);

    if (auto* sm = SoundManager::_SoundManager.get()) sm->playGameplaySounds(0.12f);
    if (Prefs::GetInt(Keys::ComingFromGP, 0) == 0) Prefs::SetInt(Keys::ComingFromGP, 1);
    // Levels whose content cannot be played show in the log, one line per fault, not in play.
    for (const std::string& fault : check_levels(*this)) platform::log_error("{}", fault);
    // The two sequences run side by side: the control scheme is applied one frame later, while the
    // loading screen is still counting down its own time.
    start_sequence("loading", loading_sequence());
    start_sequence("controlScheme", apply_stored_control_scheme());
}

platform::Sequence GameplayScript_Handler::apply_stored_control_scheme() {
    co_await platform::next_frame();
    // Must be found before the switch, because the scheme operations change the input flags
    // through this reference and skip them when it is empty.
    inputSystem = platform::Ref<InputSystem>(engine().find_component<InputSystem>(true));
    // The scheme operations also end a panel's slow motion; here nothing of the time may change.
    float time_scale = engine().time_scale();
    // Any value other than 0 or 3 gives the left and right buttons. A stored 2, for example, lands
    // there, and that operation then writes 1 under Keys::ControlType.
    switch (GameSettings::control_type()) {
        case 0: SteerWheelControllers(); break;
        case 3: TiltModeController(); break;
        default: LeftRightControllers(); break;
    }
    set_time_scale(time_scale);
}

ModesSelection& GameplayScript_Handler::chosen_modes() {
    // The scene started on its own (no menus, no services): the mode flags get their one live
    // instance here, and it survives the reloads of restart and next as the menus' would.
    if (!ModesSelection::instance) engine().create_object("ModesSelection").add_component<ModesSelection>();
    // A reference to the shared instance, not a copy: what on_start or the lines below write is
    // seen by whoever reads the instance later.
    ModesSelection& modes = *ModesSelection::instance;
    if (!modes.isCityMode && !modes.isParkingMode && !modes.isFreeMode) {
        // Nothing chosen would leave an empty scene with the car falling: play city by day.
        platform::log_info("gameplay: no mode chosen; playing city mode by day");
        modes.isCityMode = true;
        // Set together with the mode, because start_city_mode leaves the sky as it is when neither
        // day nor night is chosen.
        modes.isCityDayMode = true;
    }
    return modes;
}

void GameplayScript_Handler::start_city_mode(const ModesSelection& modes) {
    if (modes.isCityDayMode) set_sky(0);
    else if (modes.isCityNightMode) set_sky(1);
    set_active(env, true);
    set_active(envAI, true);
    // The root of the city levels has to be on as well: is_city_level_active asks the hierarchy,
    // so a level under an inactive root would count as off.
    set_active(cityModeLevels, true);
    activate_level(Levels, selectedLevel);
    // Read again once the level is on, so the member and the event below carry the number stored
    // at this point.
    selectedLevel = Prefs::GetInt(Keys::SelectedLevel, 0);
    unlockedLevel = Prefs::GetInt(Keys::TotalLevelsUnlocked, 0);
    FirebaseAnalyticsManager::Event("gameplay", "city_mode_gameplay_levelnumber", static_cast<float>(selectedLevel));
}

void GameplayScript_Handler::start_parking_mode(const ModesSelection& modes) {
    if (modes.isParkingDayMode) set_sky(0);
    else if (modes.isParkingNightMode) set_sky(1);
    // Only the parking root goes on here; the city surroundings, env and envAI, are left to the
    // other two modes.
    set_active(parkingModeLevels, true);
    // The player walks to the car from the level's character spawn.
    start_on_foot();
    activate_level(ParkingLevels, parkingSelectedLevel);
    parkingSelectedLevel = Prefs::GetInt(Keys::SelectedLevelParking, 0);
    unlockedparkinglevel = Prefs::GetInt(Keys::TotalLevelsUnlockedParking, 0);
    FirebaseAnalyticsManager::Event("gameplay", "parking_mode_gameplay_levelnumber",
                                    static_cast<float>(parkingSelectedLevel));
}

void GameplayScript_Handler::start_on_foot() {
    showWalkerControls();
    // On foot the vehicle input is off, so the walking keys do not reach the car; getting in
    // switches it on (CarEnterExit).
    if (auto* input = engine().find_component<InputSystem>(true)) input->set_enabled(false);
    set_active(thirdspersonController, true);
    // The walker's camera takes over from the car's.
    set_active(vexCamera, false);
    // Both cameras change in the same call, so no frame is left without one. CarEnterExit makes
    // the opposite swap when the player gets in.
    set_active(walkerCamera, true);
}

// The walking rig itself is the mark of being on foot, so there is no separate flag to keep in
// step when CarEnterExit switches the rig.
bool GameplayScript_Handler::is_on_foot() const {
    return thirdspersonController && thirdspersonController->active_in_hierarchy();
}

void GameplayScript_Handler::start_free_mode() {
    start_on_foot();
    // Free mode roams the city on foot; the car waits parked, engine off.
    set_active(env, true);
    set_active(envAI, true);
    set_active(freeMode, true);
    // Free mode leaves loading_sequence before any objective appears, so the pause button is
    // switched on here.
    set_active(pauseBtn, true);
    // The car's health is no matter on foot.
    set_active(carHealth, false);
    // The car is moved only when both it and its spawn point exist; otherwise it stays where the
    // scene put it. The character below follows the same rule.
    if (auto* car = selected_car(); car && carSpawnPoint)
        car->set_position_and_rotation(carSpawnPoint->position(), carSpawnPoint->rotation());
    if (selectedCharacter >= 0 && selectedCharacter < static_cast<int>(characters.size()) && playerSpawnPoint)
        if (auto* ch = characters[static_cast<std::size_t>(selectedCharacter)].get())
            ch->set_position_and_rotation(playerSpawnPoint->position(), playerSpawnPoint->rotation());
    FirebaseAnalyticsManager::Event("gameplay", "free_mode_gameplay", "free_mode_gameplay");
}

void GameplayScript_Handler::activate_level(const std::vector<platform::ObjectRef>& levels, int index) {
    // With a bad index currentLevelModel stays as it was, normally empty, and loading_sequence
    // then ends after the loading screen without an objective.
    if (index < 0 || index >= static_cast<int>(levels.size())) return;
    const platform::ObjectRef& level = levels[static_cast<std::size_t>(index)];
    set_active(level, true);
    // A level without a LevelModel_Handler leaves the reference empty, which the users of
    // currentLevelModel test for.
    if (level) currentLevelModel = platform::Ref<LevelModel_Handler>(level->get_component<LevelModel_Handler>());
}

Sequence GameplayScript_Handler::loading_sequence() {
    set_active(loadingScreen, true);
    co_await platform::wait(loadingScreenDisplayTime);
    set_active(loadingScreen, false);
    // Fetched after the wait rather than before it, because the instance could have gone in the
    // meantime.
    ModesSelection* modes = ModesSelection::instance.get();
    // Free mode counts only when it is the sole mode: with city and free both set, the level still
    // gets its cut scene or objective.
    bool free_mode = modes && modes->isFreeMode && !modes->isCityMode && !modes->isParkingMode;
    if (free_mode) co_return;
    LevelModel_Handler* model = currentLevelModel.get();
    if (!model) co_return;
    if (model->containsCutScene) {
        // The driving buttons go before the scene starts, so they do not lie over the film.
        hideButtons();
        model->cutSceneCalled();
        // The skip button appears halfway: a scene of 10 seconds can be skipped after 5. The
        // sequence ends there, and the objective follows from skipButtonPressed.
        co_await platform::wait(model->cutSceneDuration / 2);
        set_active(btnSkipCutScene, true);
    } else {
        set_active(btnSkipCutScene, false);
        ObjectiveDialoug();
    }
}

void GameplayScript_Handler::on_frame() {
    answer_cancel_button();
    // The signal countdown.
    if (timerIsRunning) {
        // The shown number is rounded, not cut: 3.4 shows 3 and 0.6 shows 1, while anything below
        // 0.5 already counts as 0 and brings up "GO".
        int n = static_cast<int>(std::lround(timeRemaining));
        if (n <= 0) {
            if (auto* t = countdownText.get()) t->set_text("GO");
            platform::log_info("Time has run out!");
            // Lowering the flag makes "GO" and the log line happen once instead of in each later
            // frame.
            timerIsRunning = false;
        } else {
            if (auto* t = countdownText.get()) {
                t->object().set_active(true);
                t->set_text(std::to_string(n));
            }
            timeRemaining -= engine().delta_time();
        }
    }
    // A new pair of speed samples every frame, each 0.1 s late.
    if (selected_car()) {
        start_sequence("speed", sample_speed(true));
        start_sequence("speed", sample_speed(false));
    }
    // Brake assist.
    if (isCarBreak) {
        platform::SceneObject* car = selected_car();
        auto* body = car ? car->get_component<platform::Rigidbody>() : nullptr;
        if (body) {
            platform::Vec3 push = object().forward() * breakForce;
            // No impulse is given at a speed of 8 or less, since pushing on could set a slow car
            // moving the other way.
            if (forwardSpeed > 8) body->add_relative_force(-push, platform::ForceMode::Impulse);
            if (reverseSpeed > 8) body->add_relative_force(push, platform::ForceMode::Impulse);
        }
    }
}

// One body serves both directions. Each direction has its own earlier position and its own result,
// so the two samples of a frame do not overwrite each other's starting point.
Sequence GameplayScript_Handler::sample_speed(bool forward) {
    co_await platform::wait(0.1);
    platform::SceneObject* car = selected_car();
    float dt = engine().delta_time();
    // The car is looked up again after the wait, and a frame without length would mean dividing by
    // zero.
    if (!car || dt <= 0) co_return;
    platform::Vec3 p = car->position();
    platform::Vec3 f = car->forward();
    platform::Vec3& old = forward ? oldPosition : oldPositionReverse;
    // The first sample to arrive fills both positions and reports no speed.
    if (!hasOldPosition) {
        // Measuring from the origin would report the car's distance from it as a speed.
        oldPosition = oldPositionReverse = p;
        hasOldPosition = true;
        co_return;
    }
    platform::Vec3 v = (p - old) / dt;
    // The sign tells the direction of travel: positive along the car's nose, negative backwards. A
    // car that moved 0.5 forwards in a frame of 0.02 seconds gets a forwardSpeed of 25, and the
    // reverse sample leaves its own value alone.
    float along = glm::dot(v, f);
    if (forward && along > 0) forwardSpeed = glm::length(p - old) / dt;
    if (!forward && along < 0) reverseSpeed = glm::length(p - old) / dt;
    // Moved on even when the direction did not match, so the next sample measures from here and
    // not from some older place.
    old = p;
}

void GameplayScript_Handler::on_late_frame() {
    // The parking spot was reached in this frame.
    if (isCarPark) parking_completion();
    // Fuel refill.
    if (isFuelRefillLoadingOn) {
        // The effect of pump 0 and the driving controls are held off for as long as the refill
        // flag is up; EngineOff raises it.
        if (!petrolPumpParticles.empty()) set_active(petrolPumpParticles[0], false);
        vex_controls_scale(0);
        if (auto* slider = fuelRefillLoading.get()) {
            slider->object().set_active(true);
            // With a maximum of 1 the bar needs about 334 frames from empty to full.
            slider->set_value(slider->value + 0.003f);
            if (slider->value >= slider->max_value) {
                slider->object().set_active(false);
                vex_controls_scale(1);
                // Gives back the vehicle controller that EngineOff disabled. This runs only once
                // the bar is full, so the car cannot drive off during the refill.
                if (auto* car = selected_car())
                    if (auto* vc = car->get_component<VehicleController2017>()) vc->set_enabled(true);
                isFuelRefillLoadingOn = false;
                set_active(fingerImage, true);
                // Index 4 is the fifth level; elsewhere the refill ends without opening a finish.
                if (is_city_level_active(4)) set_active(levelFiveFinish, true);
            }
        }
    }
    // The speed warning of city level 6.
    if (is_city_level_active(6)) {
        platform::log_info("CarSpeed {}", forwardSpeed);
        // The speed comes from sample_speed in world units per second, not km/h. Exactly 20
        // already counts as fast, and dropping below it hides both warnings again.
        bool fast = forwardSpeed >= 20;
        set_active(carSpeedoMeter, fast);
        set_active(warningImage, fast);
    }
}

void GameplayScript_Handler::on_physics_step() {
    if (!Isloading) return;
    if (auto* img = LoadingImage.get()) {
        // Done in the physics step, so with a fixed step the fill does not depend on the frame
        // rate. An empty image takes about 334 steps to fill, and then the flag ends the work.
        img->set_fill_amount(img->fill_amount + 0.003f);
        if (img->fill_amount >= 1) Isloading = false;
    }
}

// Operations

void GameplayScript_Handler::hideButtons() {
    for (auto& b : gpButtons) set_active(b, false);
}

// Switches on the whole list, so a button from it that was hidden for a reason of its own comes
// back too.
void GameplayScript_Handler::showButtons() {
    for (auto& b : gpButtons) set_active(b, true);
}

void GameplayScript_Handler::EngineStartMessage() { start_sequence("EngineStartMessage", engine_start_message()); }

// Three seconds in all: the speedometer for 2, then the message for 1. The car is set upright
// before the first wait, so it has that time to settle.
Sequence GameplayScript_Handler::engine_start_message() {
    set_active(speedoMeter, true);
    set_car_upright_raised();
    co_await platform::wait(2);
    set_active(speedoMeter, false);
    set_active(engineStartMessage, true);
    co_await platform::wait(1);
    set_active(engineStartMessage, false);
}

void GameplayScript_Handler::SeatBeltStartMessage() { start_sequence("SeatBeltStartMessage", seat_belt_message()); }

Sequence GameplayScript_Handler::seat_belt_message() {
    set_active(seatBeltMessage, true);
    co_await platform::wait(2);
    set_active(seatBeltMessage, false);
}

void GameplayScript_Handler::ObjectiveDialoug() {
    // The objective opens once per run. Both loading_sequence and skipButtonPressed can ask for
    // it, and a second call would type the text again from the start.
    if (primaryObjectives) return;
    primaryObjectives = true;
    set_active(objDialoug, true);
    // Without a level model the text is empty; type_text then ends at once and simply shows the OK
    // button.
    std::string text = currentLevelModel ? currentLevelModel->primaryObjective : std::string();
    if (auto* t = objText.get()) t->set_text(text);
    // The sequence takes the string over and owns it while it types, because this function's local
    // copy is gone by then.
    start_sequence("typeText", type_text(std::move(text)));
}

Sequence GameplayScript_Handler::type_text(std::string text) {
    if (auto* t = objText.get()) t->set_text("");
    // Characters, not bytes: a multi-byte UTF-8 character appears at once.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = 1;
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: an "é" is stored as 0xC3 0xA9, and 0xC3 gives 2. Plain
        // ASCII stays at 1.
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        // The text object is looked up for each character, since it may vanish between waits.
        // substr stops at the end of the string, so a last character cut short is not read past
        // it.
        if (auto* t = objText.get()) t->text += text.substr(i, len);
        i += len;
        // One character per 0.02 seconds: a text of 100 characters takes at least 2 seconds.
        co_await platform::wait(0.02);
    }
    // Comes after the loop, so the player can confirm only when the whole text is there; it
    // appears even without a text object.
    set_active(ObjectiveOkbtn, true);
}

void GameplayScript_Handler::InstructionsPanelOff() {
    set_active(instructionPanel, false);
    set_active(ObjectiveOkbtn, true);
}

void GameplayScript_Handler::skipButtonPressed() {
    playButtonSound();
    // The smaller of the set count and the list size applies: a count of 5 with three entries
    // switches off three, and a count of 0 none.
    for (int i = 0; i < totalNumberofCutScnes && i < static_cast<int>(skipCutScenes.size()); ++i)
        set_active(skipCutScenes[static_cast<std::size_t>(i)], false);
    // The first city level opens the traffic instructions in place of the objective; the other
    // levels go straight to the objective.
    if (is_city_level_active(0)) set_active(trafficInstructions, true);
    else ObjectiveDialoug();
    set_active(cutScenesText, false);
}

void GameplayScript_Handler::displayTimerScript() {
    LevelModel_Handler* m = currentLevelModel.get();
    // The timer starts by its object being switched on, and only in a level that asks for a time
    // limit and has a timer assigned.
    if (m && m->isTimeOn && m->timerScript) m->timerScript->object().set_active(true);
}

void GameplayScript_Handler::playButtonSound() {
    // With no sound manager, as when the scene is started without the menus, the click is simply
    // silent.
    if (auto* sm = SoundManager::_SoundManager.get()) sm->playButtonClickSound();
}

void GameplayScript_Handler::LeftIndicator() {
    // Both flags are written each time, so at most one side is on after any of these three
    // operations.
    isleftIndicatorOn = true;
    isRightIndicatorOn = false;
}

void GameplayScript_Handler::RightIndicator() {
    isleftIndicatorOn = false;
    isRightIndicatorOn = true;
}

void GameplayScript_Handler::ParkingLights() {
    // Clears both sides; no third flag is raised for parking.
    isleftIndicatorOn = false;
    isRightIndicatorOn = false;
}

void GameplayScript_Handler::EngineOff() {
    set_active(engineOffPanel, false);
    if (auto* car = selected_car())
        if (auto* vc = car->get_component<VehicleController2017>()) vc->set_enabled(false);
    // Hands over to on_late_frame, which fills the bar, restores the controls and the vehicle
    // controller, and lowers this flag.
    isFuelRefillLoadingOn = true;
    vex_controls_scale(0);
}

// From now on on_late_frame calls parking_completion once per frame until the flag is lowered, for
// instance by carParkingLoadingExit.
void GameplayScript_Handler::CarParkingLoadingFill() { isCarPark = true; }

void GameplayScript_Handler::carParkingLoadingExit() {
    isCarPark = false;
    set_active(parkingLading, false);
    // Progress goes back to 0, so leaving the spot and returning starts the parking bar from the
    // beginning.
    if (parkingLading)
        if (auto* slider = parkingLading->get_component_in_children<platform::Slider>(true)) slider->set_value(0);
}

// The flag holds for as long as the button is down, and on_frame pushes against the motion in each
// of those frames.
void GameplayScript_Handler::CarBreakPressedDown() { isCarBreak = true; }
void GameplayScript_Handler::CarBreakPressedUp() { isCarBreak = false; }

void GameplayScript_Handler::pauseGameDialoug() {
    playButtonSound();
    set_active(pauseScreen, true);
    // Time creeps rather than stops: one game second takes 100 real ones.
    set_time_scale(0.01f);
}

void GameplayScript_Handler::resumeGameplay() {
    playButtonSound();
    set_active(pauseScreen, false);
    set_active(settingPanel, false);
    // Must be dropped here, or closing the settings later would bring the pause screen back in the
    // middle of play.
    settingsOverPause = false;
    set_time_scale(1);
    if (auto* ads = InterstitialAdController::instance.get()) ads->ShowAd();
}

void GameplayScript_Handler::OpenSettingPanel() {
    // Looked up afresh, so the scheme buttons on this panel act on the input system present now,
    // even if the one found at start has gone.
    inputSystem = platform::Ref<InputSystem>(engine().find_component<InputSystem>(true));
    // One panel at a time: the pause screen's buttons would show through and stay pressable.
    if (pauseScreen && pauseScreen->active_in_hierarchy()) {
        // Remembers where the panel was opened from; CloseSettingPanel returns there.
        settingsOverPause = true;
        set_active(pauseScreen, false);
    }
    set_active(settingPanel, true);
    // Slow motion behind the panel: one game second lasts 5 real ones.
    set_time_scale(0.2f);
}

void GameplayScript_Handler::CloseSettingPanel() {
    playButtonSound();
    set_active(settingPanel, false);
    if (settingsOverPause) {
        settingsOverPause = false;
        set_active(pauseScreen, true);
        // The pause screen returns with its own time scale; play resumes at full speed only in the
        // other branch.
        set_time_scale(0.01f);
    } else {
        set_time_scale(1);
    }
}

void GameplayScript_Handler::answer_cancel_button() {
    const platform::Input* in = engine().module<platform::Input>();
    if (!in || !in->button_down("Cancel")) return;
    // One press closes one layer, innermost first: with the settings opened over the pause screen,
    // the first press returns to the pause screen and the second to the game. While the pause
    // button is hidden and no panel is open, the press does nothing.
    if (settingPanel && settingPanel->active_in_hierarchy()) CloseSettingPanel();
    else if (pauseScreen && pauseScreen->active_in_hierarchy()) resumeGameplay();
    else if (pauseBtn && pauseBtn->active_in_hierarchy()) pauseGameDialoug();
}

// Null when there is no car or it has no tilt control, so a scheme can be chosen either way.
static TiltController* tilt_of(platform::SceneObject* car) { return car ? car->get_component<TiltController>() : nullptr; }

// Each scheme operation also keeps the choice as the player's, so the next drive starts with it.
void GameplayScript_Handler::SteerWheelControllers() {
    Prefs::SetInt(Keys::ControlType, 0);
    GameSettings::set_control_scheme(GameSettings::Wheel);
    set_active(leftRightControllersBtn, false);
    // The on-screen controls and the steering flags live in the input system and change together.
    // Without it only the buttons below and the stored choice change.
    if (auto* in = inputSystem.get()) {
        set_active(in->sWheel, true);
        set_active(in->arrowKeys, false);
        in->sWheelControl = true;
        in->accelInput = false;
    }
    set_active(steerWheelControllerBtn, true);
    // Tilt is switched off on the car as well, or leaning the device would go on steering beside
    // the wheel.
    if (auto* tilt = tilt_of(selected_car())) tilt->set_enabled(false);
    // Choosing a scheme brings the settings panel's slow motion back to full speed;
    // apply_stored_control_scheme restores the earlier scale afterwards for this reason.
    set_time_scale(1);
}

void GameplayScript_Handler::LeftRightControllers() {
    // A stored 1 has no case of its own in apply_stored_control_scheme and comes back here through
    // its default branch.
    Prefs::SetInt(Keys::ControlType, 1);
    GameSettings::set_control_scheme(GameSettings::Buttons);
    if (auto* in = inputSystem.get()) {
        set_active(in->sWheel, false);
        set_active(in->arrowKeys, true);
        // Wheel and lean are both turned off, so the arrow keys are the one source of steering
        // left.
        in->sWheelControl = false;
        in->accelInput = false;
    }
    set_active(steerWheelControllerBtn, false);
    set_active(leftRightControllersBtn, true);
    if (auto* tilt = tilt_of(selected_car())) tilt->set_enabled(false);
    set_time_scale(1);
}

void GameplayScript_Handler::TiltModeController() {
    GameSettings::set_control_scheme(GameSettings::Tilt);
    // Tilt needs neither set of on-screen steering buttons, so both go.
    set_active(steerWheelControllerBtn, false);
    set_active(leftRightControllersBtn, false);
    // The lean steers; the wheel stops overwriting it.
    if (auto* in = inputSystem.get()) {
        in->accelInput = true;
        in->sWheelControl = false;
    }
    // The one scheme that enables the car's tilt control; the other two disable it.
    if (auto* tilt = tilt_of(selected_car())) tilt->set_enabled(true);
    set_time_scale(1);
}

void GameplayScript_Handler::SoundOn() {
    // The listener's volume acts on everything heard, so single sources need no change and their
    // own volumes survive a later SoundOff.
    if (auto* audio = engine().module<platform::AudioSystem>()) audio->set_listener_volume(1);
    set_time_scale(1);
}

void GameplayScript_Handler::SoundOff() {
    if (auto* audio = engine().module<platform::AudioSystem>()) audio->set_listener_volume(0);
    // Like the scheme operations, this ends the slow motion of an open settings panel.
    set_time_scale(1);
}

// Changes place and angle only; the body's velocity is not reset here.
void GameplayScript_Handler::RespawnCar() { set_car_upright_raised(); }

// Undoes the scale of 0 from on_start; the object itself was not switched off there.
void GameplayScript_Handler::showWalkerControls() { set_scale(walkerCanvasControl, 1); }

void GameplayScript_Handler::showVEXControls() {
    // On foot the driving controls wait until the car is entered, which shows them.
    if (is_on_foot()) return;
    // Scale and active state are both set, because on_start switches this canvas off and
    // CarEnterExit also shrinks it to 0; restoring one alone could leave it hidden.
    set_scale(vexCanvasControl, 1);
    set_active(vexCanvasControl, true);
}
