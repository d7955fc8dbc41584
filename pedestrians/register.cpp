/*
 * Registers the pedestrian components with the engine under the names of their classes, in one
 * function. Only the spawner has an order number of its own.
 */
#include "pedestrians/register.hpp"

#include "pedestrians/ESHumanNode.hpp"
#include "pedestrians/ESPedestrainCtrl.hpp"
#include "pedestrians/ESSpawnHuman.hpp"

void register_pedestrian_types() {
    // The strings repeat the class names exactly, odd spellings included; scenes that refer to a
    // type by name depend on them.
    platform::register_type<ESHumanNode>("ESHumanNode");
    platform::register_type<ESHumanNodeSystem>("ESHumanNodeSystem");
    platform::register_type<ESPedestrainCtrl>("ESPedestrainCtrl");
    platform::register_type<ESPedestrainCrossing>("ESPedestrainCrossing");
    // After the nodes' creation, before the pedestrians' first walk.
    platform::register_type<ESSpawnHuman>("ESSpawnHuman", -10);
    platform::register_type<ESChatManager>("ESChatManager");
    platform::register_type<ESChatSpawnPoint>("ESChatSpawnPoint");
    platform::register_type<NavMeshAI>("NavMeshAI");
}
