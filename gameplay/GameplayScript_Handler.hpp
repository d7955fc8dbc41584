#pragma once
// The one controller of the gameplay scene: activates the chosen level, car and character,
// runs the loading screen, hands over to the cut scene or the objective, and while the level
// is played measures the car's speed and serves the heads-up display and its panels.
#include "platform/core/core.hpp"
#include "platform/render/sky.hpp"

#include <string>
#include <vector>

namespace platform {
class UiImage;
class Text;
class Slider;
}  // namespace platform

class LevelModel_Handler;
class InputSystem;
class ModesSelection;

class GameplayScript_Handler : public platform::Component {
public:
    // Level content and selection
    std::vector<platform::ObjectRef> Levels;
    std::vector<platform::ObjectRef> ParkingLevels;
    std::vector<platform::ObjectRef> players;
    std::vector<platform::ObjectRef> characters;
    int selectedLevel = 0;
    int parkingSelectedLevel = 0;
    int unlockedLevel = 0;
    int unlockedparkinglevel = 0;
    int selectedPlayer = 0;
    int selectedCharacter = 0;
    std::vector<platform::Asset<platform::SkyMaterial>> skyBoxes;
    platform::ObjectRef env;
    platform::ObjectRef envAI;
    platform::ObjectRef cityModeLevels;
    platform::ObjectRef parkingModeLevels;
    platform::ObjectRef freeMode;
    platform::ObjectRef carSpawnPoint;
    platform::ObjectRef playerSpawnPoint;
    std::vector<platform::ObjectRef> petrolPumpParticles;
    std::vector<platform::ObjectRef> SoundObjects;

    // Speed measurement and brake assist
    float forwardSpeed = 0;
    bool isCarBreak = false;
    float breakForce = 0;

    // Countdown
    float timeRemaining = 21;
    bool timerIsRunning = false;
    platform::Ref<platform::Text> countdownText;

    // Loading, objective and cut scene
    platform::ObjectRef loadingScreen;
    float loadingScreenDisplayTime = 3;
    platform::Ref<platform::UiImage> LoadingImage;
    bool Isloading = false;
    platform::ObjectRef objDialoug;
    platform::Ref<platform::Text> objText;
    platform::ObjectRef ObjectiveOkbtn;
    platform::ObjectRef instructionPanel;
    platform::ObjectRef trafficInstructions;
    platform::ObjectRef btnSkipCutScene;
    std::vector<platform::ObjectRef> skipCutScenes;
    int totalNumberofCutScnes = 0;
    platform::ObjectRef cutScenesText;

    // Heads-up display and panels
    std::vector<platform::ObjectRef> gpButtons;
    platform::ObjectRef speedoMeter;
    platform::ObjectRef seatBeltMessage;
    platform::ObjectRef engineStartMessage;
    platform::ObjectRef carSpeedoMeter;
    platform::ObjectRef warningImage;
    platform::ObjectRef engineOffPanel;
    platform::Ref<platform::Slider> fuelRefillLoading;
    platform::ObjectRef fingerImage;
    platform::ObjectRef levelFiveFinish;
    platform::ObjectRef pauseScreen;
    platform::ObjectRef settingPanel;
    platform::ObjectRef pauseBtn;
    platform::ObjectRef thirdspersonController;
    platform::ObjectRef walkerCanvasControl;
    platform::ObjectRef vexCanvasControl;
    platform::ObjectRef walkerCamera;
    platform::ObjectRef vexCamera;
    platform::ObjectRef carEnterbtn;
    platform::ObjectRef carExitbtn;
    platform::ObjectRef fadeImage;
    platform::ObjectRef followLineMessage;
    platform::ObjectRef carHealth;  // its child 0 is an image whose fill (0..1) is the car's health
    platform::ObjectRef sadReaction;
    platform::ObjectRef happyReaction;
    platform::ObjectRef coinsParticles;
    platform::ObjectRef leftIndicatorOnImage;
    platform::ObjectRef rightIndicatorOnImage;
    platform::ObjectRef leftIndicatorBtn;
    platform::ObjectRef rightIndicatorBtn;
    platform::ObjectRef steerWheelControllerBtn;
    platform::ObjectRef leftRightControllersBtn;
    platform::ObjectRef timeBar;
    platform::Ref<platform::Text> timerText;

    // Indicator and mechanic flags
    bool isleftIndicatorOn = false;
    bool isRightIndicatorOn = false;
    bool isFuelRefillLoadingOn = false;
    bool isCarPark = false;
    platform::ObjectRef parkingLading;
    std::vector<platform::ObjectRef> cutSceneParking;

    // Result handles
    platform::ObjectRef failedScreen;
    platform::ObjectRef completeScreen;
    platform::ObjectRef nextLevel;
    platform::ObjectRef restartBtn;
    platform::ObjectRef watchVideoTemp;
    platform::ObjectRef watcgVideoBtn;
    platform::Ref<platform::Text> coinsTextField;
    platform::ObjectRef characterUnlockPanel;
    platform::ObjectRef carUnlockPanel;
    platform::ObjectRef coinsRewardPanel;
    platform::ObjectRef watchVideoPanel;
    platform::ObjectRef rewardedAd;
    platform::Ref<platform::UiImage> spinnerImage;
    float timeToBeAlotedAfterRewardedVideo = 60;
    // Shown when a result-screen button leads to a scene this build does not have yet.
    platform::Ref<platform::Text> comingSoonText;

    static inline platform::Ref<GameplayScript_Handler> gsh;

    // Operations
    void hideButtons();
    void showButtons();
    void EngineStartMessage();
    void SeatBeltStartMessage();
    void ObjectiveDialoug();
    void InstructionsPanelOff();
    void skipButtonPressed();
    void displayTimerScript();
    LevelModel_Handler* returnLevelModelHandler() const;
    void playButtonSound();
    void LeftIndicator();
    void RightIndicator();
    void ParkingLights();
    void EngineOff();
    void CarParkingLoadingFill();
    void carParkingLoadingExit();
    void CarBreakPressedDown();
    void CarBreakPressedUp();
    void pauseGameDialoug();
    void resumeGameplay();
    void OpenSettingPanel();
    // The settings panel's close button: back to the pause screen it was opened from, or to play.
    void CloseSettingPanel();
    void SteerWheelControllers();
    void LeftRightControllers();
    void TiltModeController();
    void SoundOn();
    void SoundOff();
    void RespawnCar();
    void showWalkerControls();
    void showVEXControls();

    // Level outcome and rewards (gameplay/LevelOutcome.cpp)
    void MyLevelComplete(float seconds);
    void MyLevelFailed(float seconds);
    void levelFail_CompleteStatusEvent(bool complete);
    void levelCompleteDialoug();
    void levelFailedDialoug();
    void OnCompleteRewardsPanels();
    void next();
    void restartGame();
    void home();
    void UnlockCharacter();
    void UnlockCar();
    void VideoRewarded();
    void onComplete();
    void RewardedVideoCoins();
    void onCompleted();
    // The parking spot was reached: the sound, the cut-scene objects, completion 6 s later.
    void parking_completion();
    int total_coins() const { return totalCoins; }
    // Whether the scene at `build_index` exists; when not, shows `notice` and logs one line.
    bool scene_available(int build_index, const char* scene, const char* notice);
    static void reflect_outcome(platform::TypeBuilder<GameplayScript_Handler>& t);

    // Which city or parking level is active; -1 when none.
    int active_city_level() const;
    bool is_city_level_active(int index) const;
    // The on-foot rig is running: the character walks and the car waits.
    bool is_on_foot() const;
    // The selected car (players at selectedPlayer), or nullptr.
    platform::SceneObject* selected_car() const;

    static void reflect(platform::TypeBuilder<GameplayScript_Handler>& t);
    void on_create() override;
    void on_start() override;
    void on_frame() override;
    void on_late_frame() override;
    void on_physics_step() override;

private:
    platform::Ref<LevelModel_Handler> currentLevelModel;
    float reverseSpeed = 0;
    platform::Vec3 oldPosition{0, 0, 0};
    platform::Vec3 oldPositionReverse{0, 0, 0};
    bool hasOldPosition = false;  // the first sample only records where the car is
    bool primaryObjectives = false;
    platform::Ref<InputSystem> inputSystem;
    int totalCoins = 0;
    bool settingsOverPause = false;  // the settings panel hid the pause screen and gives it back

    // The mode flags to play by (city by day when none is set) and the set-up of each mode.
    ModesSelection& chosen_modes();
    void start_city_mode(const ModesSelection& modes);
    void start_parking_mode(const ModesSelection& modes);
    void start_free_mode();
    // Free and parking mode: the walker rig, its camera and controls; the vehicle input off.
    void start_on_foot();
    void activate_level(const std::vector<platform::ObjectRef>& levels, int index);

    platform::Sequence loading_sequence();
    // Once every start of the first frame has run (the vehicle input's writes "ControlType" 1):
    // the player's stored scheme, through the settings panel's scheme operations.
    platform::Sequence apply_stored_control_scheme();
    platform::Sequence type_text(std::string text);
    platform::Sequence engine_start_message();
    platform::Sequence seat_belt_message();
    platform::Sequence sample_speed(bool forward);
    void set_sky(int index);
    void set_car_upright_raised();
    void vex_controls_scale(float scale);
    void set_time_scale(float scale);
    // Escape (input button "Cancel"): closes the topmost panel, or pauses where the pause
    // button could.
    void answer_cancel_button();

    // Level outcome sequences (gameplay/LevelOutcome.cpp)
    platform::Sequence completion_sequence(float seconds);
    platform::Sequence failure_sequence(float seconds);
    platform::Sequence status_event_sequence(bool complete);
    platform::Sequence reload_sequence();
    platform::Sequence menu_sequence();
};
