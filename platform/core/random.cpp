#include "platform/core/random.hpp"

namespace platform {

int Random::range(int a, int b) {
    if (b <= a) return a;
    return std::uniform_int_distribution<int>(a, b - 1)(gen_);
}

float Random::range(float a, float b) {
    if (b <= a) return a;
    // uniform_real_distribution is half-open; the closed upper end matters only at b itself.
    float v = std::uniform_real_distribution<float>(a, b)(gen_);
    return v > b ? b : v;
}

}  // namespace platform
