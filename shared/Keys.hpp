#pragma once
// The settings-store keys of the game: the persistent format of a player's progress.
// Names are stored exactly so, case and spelling included.
#include <string>

namespace Keys {

inline constexpr const char* TotalCoinsEarned = "TotalCoinsEarned";        // int, the coin balance
inline constexpr const char* FirstTimeComing_1 = "FirstTimeComing_1";      // int, 1 once the first-run grant was made
inline constexpr const char* SelectedLevel = "SelectedLevel";              // int, city level to play
inline constexpr const char* SelectedLevelParking = "SelectedLevelParking";
inline constexpr const char* TotalLevelsUnlocked = "TotalLevelsUnlocked";  // int, highest unlocked city level
inline constexpr const char* TotalLevelsUnlockedParking = "TotalLevelsUnlockedParking";
inline constexpr const char* currentSelectedPlayer = "currentSelectedPlayer";        // int, car 0..3
inline constexpr const char* currentSelectedCharacter = "currentSelectedCharacter";  // int, character 0..3
inline constexpr const char* ControlType = "ControlType";  // int, 0 wheel, 1 buttons, 3 tilt
inline constexpr const char* ComingFromGP = "ComingFromGP";
inline constexpr const char* PrivacyPolicy = "PrivacyPolicy";
inline constexpr const char* CarID = "CarID";
inline constexpr const char* LevelID = "LevelID";
inline constexpr const char* AmbientSound = "AmbientSound";
inline constexpr const char* Vol = "Vol";        // float, master volume
inline constexpr const char* SFXVol = "SFXVol";  // float, effects volume
inline constexpr const char* Money = "Money";    // int, the mini game's own money
inline constexpr const char* CurrentPlayer = "CurrentPlayer";
inline constexpr const char* TimesOfDay = "TimesOfDay";
inline constexpr const char* SoundVolume = "SoundVolume";

// "UnlockedPlayer" + i: car i owned.
inline std::string UnlockedPlayer(int car) { return "UnlockedPlayer" + std::to_string(car); }
// "UnlockedCarPlayer" + i: character i owned (despite the word car).
inline std::string UnlockedCarPlayer(int character) { return "UnlockedCarPlayer" + std::to_string(character); }
// "CarColor" + CarID: colour index chosen for that car.
inline std::string CarColor(int car) { return "CarColor" + std::to_string(car); }
// scene name + "_HighScore": the mini game's best score in that scene.
inline std::string HighScore(const std::string& scene) { return scene + "_HighScore"; }

}  // namespace Keys
