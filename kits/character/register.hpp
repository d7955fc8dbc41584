#pragma once
namespace kits {
// Registers ThirdPersonWalker.
void register_character_types();
}  // namespace kits
