/*
 * Declares the single call that registers the front-end component types.
 */
#pragma once
void register_frontend_types();
