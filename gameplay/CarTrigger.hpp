#pragma once
// The volume round the car in which the on-foot character is offered the enter-car button.
#include "platform/core/core.hpp"

class CarTrigger : public platform::Component {
public:
    platform::ObjectRef carExitSpawn;     // where the character stands after leaving the car
    platform::ObjectRef carEnterTrigger;  // the volume itself, switched off while driving
    // When set, this object keeps to the selected car (at its start, when switched on and after
    // every frame), so the volume waits wherever the car was left, even if it rolled on.
    bool stayWithCar = false;

    static inline platform::Ref<CarTrigger> instance;

    static void reflect(platform::TypeBuilder<CarTrigger>& t);
    void on_enable() override;
    void on_start() override;
    void on_late_frame() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

    // With stayWithCar, moves this object to the selected car (upright, keeping its heading).
    void move_to_car();
};
