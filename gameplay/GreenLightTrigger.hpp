#pragma once
// The stop line while the light is green: a player car crossing it from the front side earns
// 50 coins, once per green phase, so driving back and forth over the line earns nothing more;
// a car already standing on the line when green comes on earns nothing.
#include "platform/core/core.hpp"

class GreenLightTrigger : public platform::Component {
public:
    // Whether a crossing was paid since this trigger was last switched on.
    bool judged() const { return judged_; }

    void on_enable() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    bool judged_ = false;
};
