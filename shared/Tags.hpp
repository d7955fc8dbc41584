/*
 * Gives each scene tag one compile-time constant, so code that compares tags shares a single
 * spelling. The text has to equal the tag on the scene object letter for letter; changing a value
 * here alone breaks the match. The constants are plain C strings: == between two of them compares
 * addresses, so one side of a comparison must be a std::string or std::string_view.
 */
#pragma once
// The scene tags the game's code compares.
namespace Tags {

inline constexpr const char* Player = "Player";            // the on-foot player character
inline constexpr const char* Car = "Car";                  // the player car
inline constexpr const char* AICar = "AICar";
inline constexpr const char* AIBike = "AIBike";
inline constexpr const char* AIVehicle = "AIVehicle";
inline constexpr const char* AIRider = "AIRider";
inline constexpr const char* Nodes = "Nodes";
inline constexpr const char* TrafficLight = "TrafficLight";
inline constexpr const char* CommonTrigger = "CommonTrigger";
inline constexpr const char* IgnoreTrigger = "IgnoreTrigger";
inline constexpr const char* DeathZone = "DeathZone";
inline constexpr const char* DeathImmidiate = "DeathImmidiate";
inline constexpr const char* Barrier = "Barrier";
inline constexpr const char* FollowLine = "FollowLine";
inline constexpr const char* FuelRifill = "FuelRifill";
inline constexpr const char* LevelComplete = "LevelComplete";
inline constexpr const char* LeftIndicator = "LeftIndicator";
inline constexpr const char* RightIndicator = "RightIndicator";
inline constexpr const char* CheckPoints = "CheckPoints";
inline constexpr const char* GameController = "GameController";
inline constexpr const char* MainCamera = "MainCamera";
inline constexpr const char* Sound = "Sound";
inline constexpr const char* Music = "Music";
// The one value here that starts with a small letter; a case-sensitive comparison depends on it.
inline constexpr const char* racecontroller = "racecontroller";
inline constexpr const char* Untagged = "Untagged";

}  // namespace Tags
