#pragma once
#include <cstdint>
#include <random>

namespace platform {

// Seeded random numbers; one per engine so that a seed reproduces a run.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) : gen_(seed) {}
    void seed(std::uint64_t seed) { gen_.seed(seed); }
    // Uniform integer in [a, b); a when b <= a.
    int range(int a, int b);
    // Uniform float in [a, b].
    float range(float a, float b);
    float value() { return range(0.0f, 1.0f); }

private:
    std::mt19937_64 gen_;
};

}  // namespace platform
