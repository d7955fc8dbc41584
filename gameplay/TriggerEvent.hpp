#pragma once
// The player car's reactions to the driving-rule zones it meets, chosen by the other collider's
// tag: barriers wear the health down, indicator zones are judged when the car leaves them, the
// line zone charges for entering it, the spot tagged "LevelComplete" ends a parking level. Placed
// on a zone, the same component runs its TriggerEnter and TriggerExit lists when the car passes.
#include "platform/core/core.hpp"

class InputSystem;

class TriggerEvent : public platform::Component {
public:
    platform::CallList TriggerEnter;
    platform::CallList TriggerExit;

    static void reflect(platform::TypeBuilder<TriggerEvent>& t);
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_stay(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;
    void on_collision_enter(const platform::Collision& collision) override;

private:
    platform::Ref<InputSystem> carInputSystem;

    void barrier_hit();
    void indicator_zone_left(bool left);
    platform::Sequence happy_reaction();
    platform::Sequence sad_reaction();
    platform::Sequence hint(bool left);
    platform::Sequence freeze();
};
