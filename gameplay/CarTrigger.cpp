/*
 * Offers the enter-car button while a collider tagged as the player is inside the volume, and
 * moves the volume along with the selected car. Both jobs go through the gameplay controller's
 * shared reference and do nothing while it is empty.
 */
#include "gameplay/CarTrigger.hpp"

#include "gameplay/GameplayScript_Handler.hpp"
#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

namespace {
void show_enter_button(bool on) {
    if (GameplayScript_Handler* g = GameplayScript_Handler::gsh.get())
        if (auto* button = g->carEnterbtn.get()) button->set_active(on);
}
}  // namespace

void CarTrigger::reflect(platform::TypeBuilder<CarTrigger>& t) {
    t.field("carExitSpawn", &CarTrigger::carExitSpawn)
        .field("carEnterTrigger", &CarTrigger::carEnterTrigger)
        .field("stayWithCar", &CarTrigger::stayWithCar);
}

void CarTrigger::on_enable() { move_to_car(); }

void CarTrigger::on_start() {
    // Set at start rather than at creation, so code that uses the instance has to test it first,
    // as CarEnterExit does.
    instance = platform::Ref<CarTrigger>(this);
    // The gameplay controller starts first and has placed the car by now.
    move_to_car();
}

void CarTrigger::on_late_frame() { move_to_car(); }

void CarTrigger::move_to_car() {
    if (!stayWithCar) return;
    GameplayScript_Handler* g = GameplayScript_Handler::gsh.get();
    // Only the heading is taken over: a car rolled onto its side with a yaw of 90 still gives an
    // upright volume turned by 90 degrees.
    if (platform::SceneObject* car = g ? g->selected_car() : nullptr)
        object().set_position_and_rotation(car->position(), glm::angleAxis(glm::radians(car->euler_angles().y), platform::kUp));
}

void CarTrigger::on_trigger_enter(platform::Collider& other) {
    if (other.object().compare_tag(Tags::Player)) show_enter_button(true);
}

void CarTrigger::on_trigger_exit(platform::Collider& other) {
    if (other.object().compare_tag(Tags::Player)) show_enter_button(false);
}
