#pragma once
// The game's access to the settings store: read a key at the moment it is needed, write it
// back at once. Without a store (a bare test engine) reads give the default and writes are lost.
#include <string>
#include <string_view>

namespace Prefs {

int GetInt(std::string_view key, int fallback = 0);
float GetFloat(std::string_view key, float fallback = 0.0f);
std::string GetString(std::string_view key, std::string_view fallback = {});
bool HasKey(std::string_view key);
void SetInt(std::string_view key, int value);
void SetFloat(std::string_view key, float value);
void SetString(std::string_view key, std::string_view value);
void Save();

}  // namespace Prefs
