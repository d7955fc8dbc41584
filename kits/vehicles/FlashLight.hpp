#pragma once
// The car's indicator lights: two lights whose intensity the blinking sequences set.
#include "platform/core/core.hpp"

#include <vector>

namespace platform {
class Light;
}

class FlashLight : public platform::Component {
public:
    std::vector<platform::Ref<platform::Light>> flashLights;  // 0 left, 1 right
    float flashTime = 0.4f;                                   // seconds of each on and off phase
    bool fLeft = false;                                       // which side blinks
    bool fRight = false;

    // Sets the intensity of light `index` (0 left, 1 right); the lamp's glowing mesh follows.
    void set_light(int index, float intensity);
    float light(int index) const;

    static void reflect(platform::TypeBuilder<FlashLight>& t);
};
