/*
 * Makes the character kit's component types known to the platform under their class names, with no
 * order argument for any of them.
 */
#include "kits/character/register.hpp"

#include "kits/character/ESRagDollHelper.hpp"
#include "kits/character/RagdollRig.hpp"
#include "kits/character/ThirdPersonWalker.hpp"

namespace kits {

void register_character_types() {
    platform::register_type<ThirdPersonWalker>("ThirdPersonWalker");
    platform::register_type<RagdollRig>("RagdollRig");
    platform::register_type<ESRagDollHelper>("ESRagDollHelper");
}

}  // namespace kits
