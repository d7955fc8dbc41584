/*
 * Plays the driving lesson as separate timed steps that share one sequence, show_step. Each
 * operation starts it with its own picture, duration and follow-up object; the player's next
 * press, not the code, continues the chain. SkipTutorial can cut in at any moment and puts the
 * screen into its after-lesson state.
 */
#include "gameplay/CarTutorial.hpp"

#include "gameplay/ObjectSwitch.hpp"

using gameplay::set_active;

void CarTutorial::reflect(platform::TypeBuilder<CarTutorial>& t) {
    using T = CarTutorial;
    t.field("upperRightPanel", &T::upperRightPanel)
        .field("engineOnOffPanel", &T::engineOnOffPanel)
        .field("carForward", &T::carForward)
        .field("carhandBreak", &T::carhandBreak)
        .field("carsLight", &T::carsLight)
        .field("carReverse", &T::carReverse)
        .field("carTurnRight", &T::carTurnRight)
        .field("carTurnLeft", &T::carTurnLeft)
        .field("handBreak", &T::handBreak)
        .field("carBreakbtn", &T::carBreakbtn)
        .field("turnRightbtn", &T::turnRightbtn)
        .field("turnleftbtn", &T::turnleftbtn)
        .field("objectiveDialogue", &T::objectiveDialogue)
        .op("CarMove", &T::CarMove)
        .op("CarBreak", &T::CarBreak)
        .op("CarMoveBack", &T::CarMoveBack)
        .op("CarTurnRight_Func", &T::CarTurnRight_Func)
        .op("CarTurnLeft_Func", &T::CarTurnLeft_Func)
        .op("SkipTutorial", &T::SkipTutorial);
}

// The references are taken by value because the sequence outlives the call that starts it; its own
// copies are still there after the wait.
platform::Sequence CarTutorial::show_step(platform::ObjectRef illustration, float seconds, platform::ObjectRef next) {
    set_active(illustration, true);
    co_await platform::wait(seconds);
    set_active(illustration, false);
    set_active(next, true);
}

void CarTutorial::CarMove() {
    set_active(upperRightPanel, false);
    set_active(engineOnOffPanel, false);
    // carForward shows for 1.42 seconds, then handBreak appears for the next step.
    start_sequence("CarMove", show_step(carForward, kForwardSeconds, handBreak));
}

void CarTutorial::CarBreak() {
    // The brake lights stay on after the hand-brake picture goes.
    set_active(carsLight, true);
    // carsLight is not handed to show_step, so it outlasts the 2 seconds; in this class only
    // SkipTutorial switches it off.
    start_sequence("CarBreak", show_step(carhandBreak, kHandBrakeSeconds, carBreakbtn));
}

void CarTutorial::CarMoveBack() { start_sequence("CarMoveBack", show_step(carReverse, kReverseSeconds, turnRightbtn)); }

void CarTutorial::CarTurnRight_Func() {
    start_sequence("CarTurnRight_Func", show_step(carTurnRight, kTurnSeconds, turnleftbtn));
}

void CarTutorial::CarTurnLeft_Func() {
    start_sequence("CarTurnLeft_Func", show_step(carTurnLeft, kTurnSeconds, objectiveDialogue));
}

void CarTutorial::SkipTutorial() {
    // Stopping comes first: a step still waiting in show_step would otherwise reveal its next
    // button after everything was hidden.
    stop_all_sequences();
    for (auto* o : {&upperRightPanel, &carForward, &carhandBreak, &carsLight, &carReverse, &carTurnRight, &carTurnLeft,
                    &handBreak, &carBreakbtn, &turnRightbtn, &turnleftbtn, &objectiveDialogue})
        set_active(*o, false);
    // Undoes what CarMove did to this panel; upperRightPanel, which CarMove hides too, stays off.
    set_active(engineOnOffPanel, true);
}
