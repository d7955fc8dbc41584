#pragma once
// The main menu's mode buttons. They set the flags of the live ModesSelection (which survives
// scene loads, so the buttons of each main menu scene reach it through this component) and
// show the main menu's panels through MainMenu_Manager::mmsh. Parking opens once city level 3
// is unlocked, the mini game once parking level 2 is.
#include "platform/core/core.hpp"

class ModesSelection;

class ModeButtons : public platform::Component {
public:
    // Lock badges on the parking and mini game buttons, shown while those modes are locked.
    platform::ObjectRef parkingLock;
    platform::ObjectRef miniGameLock;

    static constexpr int kParkingUnlocksAt = 3;   // "TotalLevelsUnlocked"
    static constexpr int kMiniGameUnlocksAt = 2;  // "TotalLevelsUnlockedParking"
    static bool parking_unlocked();
    static bool mini_game_unlocked();

    void CityModeSelect();
    void ParkingModeSelect();
    void CityDayMode();
    void CityNightMode();
    void ParkingDayMode();
    void ParkingNightMode();
    void FreeModeSelect();
    void OneTouhGame();
    void LoadScene();
    void LoadCharacterScene();
    void BackBtn();

    platform::Sequence LoadSceneLevelSelection();
    platform::Sequence LoadSceneLevelCarScene();
    platform::Sequence CS_StartMenu();
    platform::Sequence UnlockMessageOff();
    platform::Sequence UnlockParkingModeMessageOff();

    static void reflect(platform::TypeBuilder<ModeButtons>& t);
    void on_start() override;

private:
    ModesSelection* modes();
    // One scene change at a time: while the loading panel shows, the mode buttons change nothing.
    bool loading() const;
    platform::Sequence load_after_wait(int build_index);
    void start_load(int build_index);
};
