#include "gameplay/CarEnterExit.hpp"

#include "gameplay/CarTrigger.hpp"
#include "gameplay/CarsSetting.hpp"
#include "gameplay/GameplayScript_Handler.hpp"
#include "gameplay/InputSystem.hpp"
#include "gameplay/ObjectSwitch.hpp"
#include "kits/vehicles/VehicleController2017.hpp"
#include "shared/Keys.hpp"
#include "shared/Prefs.hpp"

using gameplay::set_active;
using gameplay::set_scale;

namespace {

GameplayScript_Handler* controller() { return GameplayScript_Handler::gsh.get(); }

VehicleController2017* car_controller() {
    GameplayScript_Handler* g = controller();
    platform::SceneObject* car = g ? g->selected_car() : nullptr;
    return car ? car->get_component<VehicleController2017>() : nullptr;
}

// The vehicle input drives only while someone sits in the car; switching it off keeps the
// walking keys (the same axes) from reaching the car, and dropping what was held keeps a stale
// throttle from coming back on the next entry.
void set_vehicle_input(platform::Engine& engine, bool on) {
    if (auto* input = engine.find_component<InputSystem>(true)) {
        input->release_all();
        input->set_enabled(on);
    }
}

}  // namespace

void CarEnterExit::reflect(platform::TypeBuilder<CarEnterExit>& t) {
    t.op("CarEnter", &CarEnterExit::CarEnter).op("CarExit", &CarEnterExit::CarExit);
}

// Each way stops the other's unfinished sequence: getting back in within a second of getting
// out must not have the engine switched off under the player afterwards.
void CarEnterExit::CarEnter() {
    stop_sequence("CarExit");
    start_sequence("CarEnter", entry_sequence());
}

void CarEnterExit::CarExit() {
    stop_sequence("CarEnter");
    start_sequence("CarExit", exit_sequence());
}

platform::Sequence CarEnterExit::entry_sequence() {
    GameplayScript_Handler* g = controller();
    if (!g) co_return;
    set_scale(g->vexCanvasControl, 1);
    set_active(g->vexCanvasControl, true);
    set_scale(g->walkerCanvasControl, 0);
    set_active(g->carEnterbtn, false);
    if (CarTrigger* trigger = CarTrigger::instance.get()) set_active(trigger->carEnterTrigger, false);
    for (auto& character : g->characters) set_active(character, false);
    set_active(g->walkerCamera, false);
    set_active(g->thirdspersonController, false);
    set_active(g->vexCamera, true);
    set_active(g->fadeImage, true);
    // The car stays off until the player starts the engine.
    if (CarsSetting* settings = CarsSetting::instance.get()) set_active(settings->engineStartbtn, true);
    set_vehicle_input(engine(), true);
    co_await platform::wait(kFadeSeconds);
    if ((g = controller())) {
        set_active(g->fadeImage, false);
        set_active(g->carExitbtn, true);
    }
}

platform::Sequence CarEnterExit::exit_sequence() {
    GameplayScript_Handler* g = controller();
    if (!g) co_return;
    CarTrigger* trigger = CarTrigger::instance.get();
    // The volume and its exit spot join the car where it stands now, before the character does.
    if (trigger) trigger->move_to_car();
    if (platform::SceneObject* spawn = trigger ? trigger->carExitSpawn.get() : nullptr)
        for (auto& character : g->characters)
            if (platform::SceneObject* c = character.get()) c->set_position(spawn->position());
    set_scale(g->vexCanvasControl, 0);
    set_active(g->vexCanvasControl, false);
    set_scale(g->walkerCanvasControl, 1);
    set_active(g->carEnterbtn, true);
    if (trigger) set_active(trigger->carEnterTrigger, true);
    int chosen = Prefs::GetInt(Keys::currentSelectedCharacter, 0);
    if (chosen >= 0 && chosen <= 3 && chosen < static_cast<int>(g->characters.size()))
        set_active(g->characters[static_cast<std::size_t>(chosen)], true);
    set_active(g->walkerCamera, true);
    set_active(g->thirdspersonController, true);
    // One camera and one listener at a time: the car's camera goes as the walker's comes back.
    set_active(g->vexCamera, false);
    set_active(g->carExitbtn, false);
    // The next entry runs the engine start, belt and drive buttons again from the beginning.
    if (CarsSetting* settings = CarsSetting::instance.get()) {
        set_active(settings->engineStartbtn, false);
        set_active(settings->seatBeltBtn, false);
        set_active(settings->engineKillVexBtn, false);
        set_active(settings->carSeatBelt, false);
        set_scale(settings->vexControllerBtn, 0);
    }
    // The driver lets go of everything and pulls the hand brake: the car does not roll on under
    // the last throttle and steering while the engine is switched off.
    set_vehicle_input(engine(), false);
    if (VehicleController2017* car = car_controller()) car->Move(0, 0, true);
    co_await platform::wait(kEngineOffDelay);
    if (VehicleController2017* car = car_controller()) car->set_enabled(false);
}
