/*
 * Exposes the mode flags to the type system under their own names and decides which copy of the
 * component holds them. The copy kept by on_create lives on across scenes, so its flags outlast
 * the scene that set them until ResetFlags clears them.
 */
#include "shared/ModesSelection.hpp"

void ModesSelection::reflect(platform::TypeBuilder<ModesSelection>& t) {
    t.field("isCityMode", &ModesSelection::isCityMode)
        .field("isParkingMode", &ModesSelection::isParkingMode)
        .field("isFreeMode", &ModesSelection::isFreeMode)
        .field("isCityDayMode", &ModesSelection::isCityDayMode)
        .field("isCityNightMode", &ModesSelection::isCityNightMode)
        .field("isParkingDayMode", &ModesSelection::isParkingDayMode)
        .field("isParkingNightMode", &ModesSelection::isParkingNightMode)
        .field("isCharacterUnlock", &ModesSelection::isCharacterUnlock)
        .field("isCarUnlock", &ModesSelection::isCarUnlock);
}

void ModesSelection::on_create() {
    // One live instance from the first scene that has it onward; later copies remove themselves.
    if (instance && instance.get() != this) {
        // Leaving before the assignment keeps instance on the first copy, so flags chosen earlier
        // are not swapped for the newcomer's.
        engine().destroy(object());
        return;
    }
    instance = platform::Ref<ModesSelection>(this);
    engine().dont_destroy_on_load(object());
}

void ModesSelection::ResetFlags() {
    isCityMode = isParkingMode = isFreeMode = false;
    isCityDayMode = isCityNightMode = isParkingDayMode = isParkingNightMode = false;
    isCharacterUnlock = isCarUnlock = false;
}
