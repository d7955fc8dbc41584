/*
 * Stateless arithmetic helpers, plus an empty drawing call.
 */
#include "shared/UCTMath.hpp"

// Skips the square root: (0,0,0) and (3,4,0) give 25, not 5.
float UCTMath::CalculateVector3Distance(const platform::Vec3& currentposition, const platform::Vec3& targetposition) {
    platform::Vec3 d = currentposition - targetposition;
    return glm::dot(d, d);
}

float UCTMath::PI(float value) { return value * 3.1415927f; }

void UCTMath::DrawAWireCube(const platform::Vec3&, const platform::Quat&, const platform::Vec3&) {}
