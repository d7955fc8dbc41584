/*
 * Declares the one call that registers the mini game's types.
 */
#pragma once

void register_minigame_types();
