/*
 * Registers the route's fields by name and measures its line by summing the straight segments;
 * fewer than two points give 0.
 */
#include "gameplay/LevelRoute.hpp"

void LevelRoute::reflect(platform::TypeBuilder<LevelRoute>& t) {
    t.field("points", &LevelRoute::points).field("reverseFrom", &LevelRoute::reverseFrom);
}

float LevelRoute::length() const {
    float total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += glm::distance(points[i - 1], points[i]);
    return total;
}
