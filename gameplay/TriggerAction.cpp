/*
 * Deactivates its own object once a collider tagged Tags::Car leaves it.
 */
#include "gameplay/TriggerAction.hpp"

#include "platform/physics/physics.hpp"
#include "shared/Tags.hpp"

void TriggerAction::on_trigger_exit(platform::Collider& other) {
    if (other.object().compare_tag(Tags::Car)) object().set_active(false);
}
