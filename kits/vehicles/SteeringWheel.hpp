#pragma once
// The on-screen steering wheel: turned by a drag, springs back when released.
#include "platform/core/core.hpp"

namespace platform {
class DragArea;
}

class SteeringWheel : public platform::Component {
public:
    platform::Ref<platform::DragArea> wheel;  // the drag control; this object's when empty

    // The wheel's turn as a steering value in -1..1 (right positive).
    float GetClampedValue() const;

    static void reflect(platform::TypeBuilder<SteeringWheel>& t);
};
