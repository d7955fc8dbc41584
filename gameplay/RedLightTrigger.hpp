#pragma once
// The stop line while the light is red: a player car crossing it from the front side is charged
// a coin and shown the sad reaction. It judges one crossing per red phase (it lives under the
// red lamp, so each phase switches it on afresh): rocking over the line is not a new offence,
// and a car already standing on the line when red comes on has not crossed on red.
#include "platform/core/core.hpp"

class RedLightTrigger : public platform::Component {
public:
    // Whether a crossing was judged since this trigger was last switched on.
    bool judged() const { return judged_; }

    void on_enable() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    bool judged_ = false;
};
