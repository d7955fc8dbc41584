#pragma once
// The volume round the car in which the on-foot character is offered the enter-car button.
#include "platform/core/core.hpp"

class CarTrigger : public platform::Component {
public:
    platform::ObjectRef carExitSpawn;     // where the character stands after leaving the car
    platform::ObjectRef carEnterTrigger;  // the volume itself, switched off while driving
    // When set, this object moves to the selected car each time it starts or is switched on, so
    // the volume waits wherever the car was left.
    bool stayWithCar = false;

    static inline platform::Ref<CarTrigger> instance;

    static void reflect(platform::TypeBuilder<CarTrigger>& t);
    void on_enable() override;
    void on_start() override;
    void on_trigger_enter(platform::Collider& other) override;
    void on_trigger_exit(platform::Collider& other) override;

private:
    void move_to_car();
};
