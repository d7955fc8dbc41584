/*
 * Declares the one call that registers the pedestrian types.
 */
#pragma once

void register_pedestrian_types();
