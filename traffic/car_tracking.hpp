#pragma once
// The per-car measurements the driver relies on once per physics step: distances to the
// steering target, the player and the detected object, the speed in the game's unit, the
// steering angle towards the target, and the velocity capped at the speed limit. Plain data in
// and out, so a batched job over many cars can run it as well as a car on its own.
#include "platform/core/math.hpp"

// Metres per second to the game's speed unit (1.15 * pi).
inline constexpr float kSpeedFactor = 3.6128316f;

struct CarTrack {
    platform::Vec3 targetnodepos{0, 0, 0};  // in: the steering target, zero without a target node
    platform::Vec3 velocity{0, 0, 0};       // in / out: capped on output
    platform::Vec3 relativevec{0, 0, 0};    // in / out: normalised on output
    platform::Vec3 playerpos{0, 0, 0};      // in
    platform::Vec3 triggerpos{1, 1, 1};     // in: (1, 1, 1) when nothing is detected
    float checkfirstdist = 0;               // in / out
    float magnitude = 0;                    // in: speed, metres per second
    float currentspeed = 0;                 // out: speed in the game's unit
    float topspeed = 0;                     // in: speed limit in the game's unit
    float newsteer = 0;                     // out: degrees, -50..50
    float turnspeed = 0;                    // in: the car's turnspeed (not used by the measurement)
    float playerdist = 0;                   // out
    float triggerdist = 0;                  // out
};

// Measures one car at `position`; with `measure_target` the distance to the target too.
void track_car(CarTrack& car, const platform::Vec3& position, bool measure_target);
