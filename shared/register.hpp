/*
 * Declares the call that registers the shared types.
 */
#pragma once
void register_shared_types();
