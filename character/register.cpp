/*
 * Registers the on-foot character component under its class name.
 */
#include "character/register.hpp"

#include "character/ES_UniversalCharacterController.hpp"

void register_character_types() {
    platform::register_type<ES_UniversalCharacterController>("ES_UniversalCharacterController");
}
