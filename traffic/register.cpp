/*
 * Enters the road traffic components in the platform's type registry, each under a string equal to
 * its class name. Control is one straight run of register_type calls with no branches and no state
 * kept here. Two of the types pass an explicit order number, and the rest take the default.
 */
#include "traffic/register.hpp"

#include "traffic/ESAIPath_Single.hpp"
#include "traffic/ESAIRaceManager.hpp"
#include "traffic/ESCheckForCrashState.hpp"
#include "traffic/ESGateWay.hpp"
#include "traffic/ESGateWaySpawnSetup.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESNodeSystem.hpp"
#include "traffic/ESPath.hpp"
#include "traffic/ESRaceSession.hpp"
#include "traffic/ESScenemanager.hpp"
#include "traffic/ESSpawnManager.hpp"
#include "traffic/ESSwitchCars.hpp"
#include "traffic/ESVehicleAI.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"
#include "traffic/TrafficManager.hpp"

void register_traffic_types() {
    // The string is separate from the C++ identifier, so renaming a class leaves its registered
    // name unchanged until the string is edited too.
    platform::register_type<ESNodeSystem>("ESNodeSystem");
    platform::register_type<ESNodeManager>("ESNodeManager");
    platform::register_type<ESPath>("ESPath");
    platform::register_type<ESAIPath_Single>("ESAIPath_Single");
    // The light group relays its control point's command to its lights in the same frame.
    platform::register_type<TrafficManager>("TrafficManager", -25);
    platform::register_type<ESVehicleAI>("ESVehicleAI");
    platform::register_type<ESGateWaySpawnSetup>("ESGateWaySpawnSetup");
    platform::register_type<ESSpawnManager>("ESSpawnManager");
    platform::register_type<ESGateWay>("ESGateWay");
    // ESGateWayManager, SpawnerDisableAngent and DestroyAi have no include named after them, and
    // neither do ESCheckFlip, ESRaceController and ESRaceUI below. Their definitions arrive
    // through the headers listed above, so check for them before dropping an include.
    platform::register_type<ESGateWayManager>("ESGateWayManager");
    platform::register_type<SpawnerDisableAngent>("SpawnerDisableAngent");
    platform::register_type<DestroyAi>("DestroyAi");
    platform::register_type<ESCheckForCrashState>("ESCheckForCrashState");
    platform::register_type<ESCheckFlip>("ESCheckFlip");
    platform::register_type<ESScenemanager>("ESScenemanager");
    platform::register_type<ESAIRaceManager>("ESAIRaceManager");
    platform::register_type<ESRaceController>("ESRaceController");
    platform::register_type<ESRaceUI>("ESRaceUI");
    platform::register_type<ESRaceSession>("ESRaceSession");
    platform::register_type<ESSwitchCars>("ESSwitchCars");
    // The tracker starts after the pedestrian spawner has filled its pool, and measures the cars
    // before their own physics steps read the results.
    platform::register_type<ES_AI_Multi_thread>("ES_AI_Multi_thread", -5);
}
