#pragma once
// The first lesson in the car: a chain of steps, each started by its button, that shows an
// illustration of one control for a fixed time and then reveals the button of the next step:
// forward, hand brake, reverse, right turn, left turn, and at last the objective panel.
#include "platform/core/core.hpp"

class CarTutorial : public platform::Component {
public:
    platform::ObjectRef upperRightPanel;
    platform::ObjectRef engineOnOffPanel;  // hidden when the tutorial starts
    platform::ObjectRef carForward;
    platform::ObjectRef carhandBreak;
    platform::ObjectRef carsLight;
    platform::ObjectRef carReverse;
    platform::ObjectRef carTurnRight;
    platform::ObjectRef carTurnLeft;
    platform::ObjectRef handBreak;
    platform::ObjectRef carBreakbtn;
    platform::ObjectRef turnRightbtn;
    platform::ObjectRef turnleftbtn;
    platform::ObjectRef objectiveDialogue;

    // How long each illustration shows, in seconds.
    static constexpr float kForwardSeconds = 1.42f;
    static constexpr float kHandBrakeSeconds = 2;
    static constexpr float kReverseSeconds = 2.59f;
    static constexpr float kTurnSeconds = 4.5f;

    void CarMove();
    void CarBreak();
    void CarMoveBack();
    void CarTurnRight_Func();
    void CarTurnLeft_Func();
    // Leaves the lesson at any point: every step stops, its illustrations and buttons go, and
    // the engine panel the first step hid comes back, so the level can be driven at once.
    void SkipTutorial();

    static void reflect(platform::TypeBuilder<CarTutorial>& t);

private:
    // Shows `illustration` for `seconds`, then hides it and reveals `next`.
    platform::Sequence show_step(platform::ObjectRef illustration, float seconds, platform::ObjectRef next);
};
