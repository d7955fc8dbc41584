#include "kits/character/register.hpp"

#include "kits/character/ThirdPersonWalker.hpp"

namespace kits {

void register_character_types() { platform::register_type<ThirdPersonWalker>("ThirdPersonWalker"); }

}  // namespace kits
