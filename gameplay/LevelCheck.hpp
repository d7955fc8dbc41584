#pragma once
// Checks that every level of the gameplay scene holds what playing it needs, and says what is
// missing, naming the level by its mode and index: a level model, a finish (a trigger whose
// entry calls MyLevelComplete) or, for a parking level, a spot tagged "LevelComplete"; trigger
// and level-start lists whose every call reaches an object with that operation; and a route
// whose line does not run through a solid box. The gameplay controller runs it at start and
// logs one error line per fault, so broken content shows in the log instead of in play.
#include <string>
#include <vector>

class GameplayScript_Handler;

std::vector<std::string> check_levels(const GameplayScript_Handler& controller);
