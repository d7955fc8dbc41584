/*
 * Declares the registration of the shared coin and sound components.
 */
#pragma once
void register_progress_types();
