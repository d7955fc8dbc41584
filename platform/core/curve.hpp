#pragma once
// A curve of (time, value) keys evaluated by linear interpolation and clamped at its ends;
// tuning tables such as tyre slip-to-force or an engine's torque by speed.
#include <vector>

namespace platform {

struct CurveKey {
    float time = 0;
    float value = 0;
    bool operator==(const CurveKey&) const = default;
};

struct Curve {
    std::vector<CurveKey> keys;  // sorted by time

    float evaluate(float t) const;
    bool operator==(const Curve&) const = default;
};

}  // namespace platform
