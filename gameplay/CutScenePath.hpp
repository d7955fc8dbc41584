#pragma once
// A level's cut scene: its camera glides through a few points while looking at a target, then
// switches its own object off. Skipping switches the object off early.
#include "platform/core/core.hpp"

#include <vector>

class CutScenePath : public platform::Component {
public:
    float delay = 0;                      // seconds the camera holds the first point first (under the loading screen)
    float duration = 5;                   // seconds from the first point to the last
    std::vector<platform::Vec3> points;   // world positions the camera passes, in order
    platform::Vec3 target{0, 0, 0};       // where the camera looks

    // The camera position `t` seconds in: a smooth curve through the points.
    platform::Vec3 position_at(float t) const;

    static void reflect(platform::TypeBuilder<CutScenePath>& t);
    void on_enable() override;
    void on_frame() override;

private:
    float elapsed_ = 0;
};
