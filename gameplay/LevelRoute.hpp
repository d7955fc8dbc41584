#pragma once
// The line a level's car is meant to take, from its spawn to its finish or bay, as world
// positions on the road. From point `reverseFrom` on (when it is not -1) the car backs along
// the line instead of driving forwards. The level check tests it against the walls; drivers
// other than the player can follow it.
#include "platform/core/core.hpp"

#include <vector>

class LevelRoute : public platform::Component {
public:
    std::vector<platform::Vec3> points;
    int reverseFrom = -1;

    // Metres along the whole line.
    float length() const;

    static void reflect(platform::TypeBuilder<LevelRoute>& t);
};
