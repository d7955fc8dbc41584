#include "progress/register.hpp"

#include "progress/SoundManager.hpp"
#include "progress/StoreScriptHandler.hpp"

void register_progress_types() {
    // Shared services come up before the scene components that use them.
    platform::register_type<StoreScriptHandler>("StoreScriptHandler", -100);
    platform::register_type<SoundManager>("SoundManager", -100);
}
