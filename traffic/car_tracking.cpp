#include "traffic/car_tracking.hpp"

#include "shared/UCTMath.hpp"

#include <cmath>

namespace {
// Below this length the steering target coincides with the car: it steers straight instead of
// dividing by zero.
constexpr float kMinRelativeLength = 1e-6f;
// The speed factor from the shared helper, worked out once rather than per car and step.
const float kFactor = UCTMath::PI(1.15f);
}  // namespace

void track_car(CarTrack& car, const platform::Vec3& position, bool measure_target) {
    car.triggerdist = car.triggerpos == platform::Vec3(1, 1, 1) ? 0.0f : glm::distance(position, car.triggerpos);
    if (measure_target) car.checkfirstdist = glm::distance(position, car.targetnodepos);
    car.playerdist = glm::distance(position, car.playerpos);
    float length = glm::length(car.relativevec);
    if (length > kMinRelativeLength && std::isfinite(length)) {
        car.relativevec /= length;
        car.newsteer = 50 * (car.relativevec.x / glm::length(car.relativevec));
    } else {
        car.newsteer = 0;
    }
    car.currentspeed = kFactor * car.magnitude;
    float speed = glm::length(car.velocity);
    if (car.currentspeed > car.topspeed && speed > 0) car.velocity = car.velocity / speed * (car.topspeed / kSpeedFactor);
}
