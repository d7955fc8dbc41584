#pragma once
// The player's current choice of mode: nine flags held by one live instance that survives
// scene loads and is never stored.
#include "platform/core/core.hpp"

class ModesSelection : public platform::Component {
public:
    bool isCityMode = false;
    bool isParkingMode = false;
    bool isFreeMode = false;
    bool isCityDayMode = false;
    bool isCityNightMode = false;
    bool isParkingDayMode = false;
    bool isParkingNightMode = false;
    bool isCharacterUnlock = false;
    bool isCarUnlock = false;

    static inline platform::Ref<ModesSelection> instance;

    // Clears every flag (the main menu does this when it starts).
    void ResetFlags();

    static void reflect(platform::TypeBuilder<ModesSelection>& t);
    void on_create() override;
};
