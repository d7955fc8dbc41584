#pragma once
// The fuel tank of a vehicle driven by ESVehicleController; an empty tank cuts the drive of a
// controller that uses fuel.
#include "platform/core/core.hpp"

class ESFuelManager : public platform::Component {
public:
    bool Empty = false;

    static void reflect(platform::TypeBuilder<ESFuelManager>& t) { t.field("Empty", &ESFuelManager::Empty); }
};
