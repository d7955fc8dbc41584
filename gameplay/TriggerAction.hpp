#pragma once
// A zone that disappears once the car has passed through it.
#include "platform/core/core.hpp"

class TriggerAction : public platform::Component {
public:
    void on_trigger_exit(platform::Collider& other) override;
};
