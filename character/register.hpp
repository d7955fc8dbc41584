/*
 * Declares the call that registers the character component type.
 */
#pragma once

void register_character_types();
