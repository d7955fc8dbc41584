/*
 * Scans for the first key at or after t and blends from the one before.
 */
#include "platform/core/curve.hpp"

namespace platform {

float Curve::evaluate(float t) const {
    if (keys.empty()) return 0;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            const CurveKey& a = keys[i - 1];
            const CurveKey& b = keys[i];
            float span = b.time - a.time;
            if (span <= 0) return b.value;
            // Keys (0, 10) and (2, 20) at t = 0.5 give 12.5.
            return a.value + (b.value - a.value) * (t - a.time) / span;
        }
    }
    // A NaN t fails every comparison above and ends here.
    return keys.back().value;
}

}  // namespace platform
