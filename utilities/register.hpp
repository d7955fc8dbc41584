/*
 * Declares the single call that registers the utility components.
 */
#pragma once

void register_utilities_types();
