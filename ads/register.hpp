/*
 * Declares the single call that registers the advertising and analytics types.
 */
#pragma once
void register_ads_types();
