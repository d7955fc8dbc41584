#pragma once
// Registers the road traffic components: the node network, the AI driver and the light group.
void register_traffic_types();
