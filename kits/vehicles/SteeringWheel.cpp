/*
 * Reads the drag control's value, clamped to -1..1, and gives 0, straight ahead, when no control
 * is found.
 */
#include "kits/vehicles/SteeringWheel.hpp"

#include "platform/ui/ui.hpp"

#include <algorithm>

void SteeringWheel::reflect(platform::TypeBuilder<SteeringWheel>& t) { t.field("wheel", &SteeringWheel::wheel); }

float SteeringWheel::GetClampedValue() const {
    const platform::DragArea* d = wheel.get();
    if (!d) d = object().get_component<platform::DragArea>();
    return d ? std::clamp(d->value(), -1.0f, 1.0f) : 0.0f;
}
