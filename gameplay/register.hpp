/*
 * Declares the one call that registers the gameplay component types.
 */
#pragma once
void register_gameplay_types();
