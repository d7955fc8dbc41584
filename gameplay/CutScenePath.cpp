/*
 * Moves its object along a curve through the points while facing the target, timed from the moment
 * it is enabled.
 */
#include "gameplay/CutScenePath.hpp"

#include <algorithm>

void CutScenePath::reflect(platform::TypeBuilder<CutScenePath>& t) {
    t.field("delay", &CutScenePath::delay).field("duration", &CutScenePath::duration).field("points", &CutScenePath::points).field("target", &CutScenePath::target);
}

platform::Vec3 CutScenePath::position_at(float t) const {
    if (points.empty()) return object().position();
    if (points.size() == 1 || duration <= 0) return points.front();
    // With four points, a duration of 6 and t at 3, u is 1.5: halfway between points 1 and 2.
    float u = std::clamp(t / duration, 0.0f, 1.0f) * static_cast<float>(points.size() - 1);
    // At the very end u equals the last index; the cap keeps i + 1 valid and f becomes 1, which
    // yields the last point.
    std::size_t i = std::min(static_cast<std::size_t>(u), points.size() - 2);
    float f = u - static_cast<float>(i);
    // Catmull-Rom through the neighbours, so the camera does not jerk at the points.
    const platform::Vec3& p1 = points[i];
    const platform::Vec3& p2 = points[i + 1];
    // The first and last stretch have no outer neighbour, so the end point stands in for it.
    const platform::Vec3& p0 = i > 0 ? points[i - 1] : p1;
    const platform::Vec3& p3 = i + 2 < points.size() ? points[i + 2] : p2;
    float f2 = f * f, f3 = f2 * f;
    return 0.5f * ((2.0f * p1) + (-p0 + p2) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f2 +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * f3);
}

// Switching the object on again replays the path from its start.
void CutScenePath::on_enable() { elapsed_ = 0; }

void CutScenePath::on_frame() {
    elapsed_ += engine().delta_time();
    object().set_position(position_at(std::max(0.0f, elapsed_ - delay)));
    object().look_at(target);
    if (elapsed_ >= delay + duration) object().set_active(false);
}
