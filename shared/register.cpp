/*
 * Registers two shared types with the platform by name, the way scene data refers to components.
 */
#include "shared/register.hpp"

#include "shared/ESCrossPlatformInputManager.hpp"
#include "shared/ModesSelection.hpp"

void register_shared_types() {
    platform::register_type<ModesSelection>("ModesSelection", -100);
    platform::register_type<ESCrossPlatformInputManager>("ESCrossPlatformInputManager");
}
