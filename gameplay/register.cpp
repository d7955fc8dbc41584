/*
 * Registers the gameplay component types with the platform in a single call, each under a string
 * name. Two types also pass an explicit order, which places them relative to each other in the
 * engine's passes; the rest take the default of register_type.
 */
#include "gameplay/register.hpp"

#include "gameplay/CarEnterExit.hpp"
#include "gameplay/ButtonShortcut.hpp"
#include "gameplay/CarTrigger.hpp"
#include "gameplay/CarTutorial.hpp"
#include "gameplay/CarsSetting.hpp"
#include "gameplay/CockpitView.hpp"
#include "gameplay/Cardown.hpp"
#include "gameplay/CutScenePath.hpp"
#include "gameplay/DrivingReadout.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/LevelModel_Handler.hpp"
#include "gameplay/LevelRoute.hpp"
#include "gameplay/TiltController.hpp"
#include "gameplay/GreenLightTrigger.hpp"
#include "gameplay/RedLightTrigger.hpp"
#include "gameplay/SignalTimer.hpp"
#include "gameplay/TimerScript.hpp"
#include "gameplay/TrafficSignalsSystem.hpp"
#include "gameplay/TriggerAction.hpp"
#include "gameplay/TriggerEvent.hpp"

void register_gameplay_types() {
    // The controller comes first in every pass: the others read its fields.
    platform::register_type<GameplayScript_Handler>("GameplayScript_Handler", -50);
    // The lower number goes first, so -40 puts this type after the controller's -50. Keep that gap
    // if either number changes.
    platform::register_type<LevelModel_Handler>("LevelModel_Handler", -40);
    platform::register_type<TimerScript>("TimerScript");
    platform::register_type<LevelRoute>("LevelRoute");
    platform::register_type<InputSystem>("InputSystem");
    platform::register_type<CarsSetting>("CarsSetting");
    platform::register_type<TiltController>("TiltController");
    platform::register_type<Cardown>("Cardown");
    // No header in the list above bears this type's name; its declaration arrives through one of
    // the others.
    platform::register_type<CarDownForce>("CarDownForce");
    platform::register_type<CutScenePath>("CutScenePath");
    platform::register_type<DrivingReadout>("DrivingReadout");
    // The name is a literal separate from the class, so renaming the class does not change it.
    // Code that compares type().name, as ESRagDollHelper does, depends on such strings.
    platform::register_type<TriggerEvent>("TriggerEvent");
    platform::register_type<TriggerAction>("TriggerAction");
    platform::register_type<CarTrigger>("CarTrigger");
    platform::register_type<ButtonShortcut>("ButtonShortcut");
    platform::register_type<CarEnterExit>("CarEnterExit");
    platform::register_type<CarTutorial>("CarTutorial");
    platform::register_type<CockpitView>("CockpitView");
    platform::register_type<TrafficSignalsSystem>("TrafficSignalsSystem");
    platform::register_type<RedLightTrigger>("RedLightTrigger");
    platform::register_type<GreenLightTrigger>("GreenLightTrigger");
    platform::register_type<SignalTimer>("SignalTimer");
}
