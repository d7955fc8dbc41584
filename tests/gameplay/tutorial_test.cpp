/*
 * Steps through the driving tutorial and checks which pictures and buttons show at what time.
 * Calling a step's method shows its picture at once; when the picture's time is up it is hidden
 * and the button for the next step appears, ending with the objective panel. The first test
 * follows that chain to its end, and the second breaks it off with a skip at several points and
 * makes sure that no running step brings anything back.
 */
#include "tests/gameplay/fixture.hpp"

#include "gameplay/CarTutorial.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tutorial with every panel it switches: the start panel and the engine panel shown, the
// illustrations, step buttons and objective panel hidden.
const char* kTutorialScene = R"({"objects": [
  {"name": "Tutorial", "components": [{"type": "CarTutorial", "fields": {
    "upperRightPanel": "start", "engineOnOffPanel": "engine", "carForward": "forward", "carhandBreak": "handPicture",
    "carsLight": "lights", "carReverse": "reverse", "carTurnRight": "right", "carTurnLeft": "left",
    "handBreak": "handBtn", "carBreakbtn": "reverseBtn", "turnRightbtn": "rightBtn", "turnleftbtn": "leftBtn",
    "objectiveDialogue": "objective"}}]},
  {"id": "start", "name": "Start"}, {"id": "engine", "name": "Engine"},
  {"id": "forward", "name": "Forward", "active": false}, {"id": "handPicture", "name": "HandPicture", "active": false},
  {"id": "lights", "name": "Lights", "active": false}, {"id": "reverse", "name": "Reverse", "active": false},
  {"id": "right", "name": "Right", "active": false}, {"id": "left", "name": "Left", "active": false},
  {"id": "handBtn", "name": "HandBtn", "active": false}, {"id": "reverseBtn", "name": "ReverseBtn", "active": false},
  {"id": "rightBtn", "name": "RightBtn", "active": false}, {"id": "leftBtn", "name": "LeftBtn", "active": false},
  {"id": "objective", "name": "Objective", "active": false}
]})";

struct TutorialTest : ::testing::Test {
    test::GameWorld world;
    CarTutorial* tutorial = nullptr;

    // The frame after loading lets the tutorial component start before a test calls its steps.
    void SetUp() override {
        world.load(kTutorialScene);
        tutorial = &world.component<CarTutorial>("Tutorial");
        world.frames(1);
    }
    bool active(const std::string& name) { return world.find_any(name)->active_self(); }
    // Rounds to the nearest frame at 60 per second: 1.42 s is 85.2 frames, so 85.
    int frames_of(float s) { return static_cast<int>(s * 60 + 0.5f); }
};

TEST_F(TutorialTest, EachStepShowsItsPictureForItsTimeThenRevealsTheNextButton) {
    struct Step {
        void (CarTutorial::*op)();
        const char* picture;
        float seconds;
        const char* next;
    };
    const std::vector<Step> chain = {
        {&CarTutorial::CarMove, "Forward", 1.42f, "HandBtn"},
        {&CarTutorial::CarBreak, "HandPicture", 2, "ReverseBtn"},
        {&CarTutorial::CarMoveBack, "Reverse", 2.59f, "RightBtn"},
        {&CarTutorial::CarTurnRight_Func, "Right", 4.5f, "LeftBtn"},
        {&CarTutorial::CarTurnLeft_Func, "Left", 4.5f, "Objective"},
    };
    int total = 0;
    CarTutorial& t = *tutorial;
    for (const Step& step : chain) {
        SCOPED_TRACE(step.picture);
        // The next button must still be hidden here, or finding it shown later would not prove
        // that this step revealed it.
        ASSERT_FALSE(active(step.next));
        (t.*step.op)();
        EXPECT_TRUE(active(step.picture));
        int n = frames_of(step.seconds);
        // Stops two frames early, when the picture must still show; the three frames after the
        // check end one frame past the nominal time, when it must be gone.
        world.frames(n - 2);
        EXPECT_TRUE(active(step.picture)) << "still shown just before " << step.seconds << " s";
        EXPECT_FALSE(active(step.next));
        world.frames(3);
        total += n + 1;
        EXPECT_FALSE(active(step.picture));
        EXPECT_TRUE(active(step.next));
    }
    EXPECT_FALSE(active("Start"));
    EXPECT_FALSE(active("Engine")) << "the first step hides the engine panel";
    EXPECT_TRUE(active("Lights")) << "the brake lights stay on after the hand-brake step";
    // Each button pressed at once: 15.01 s of pictures before the objective.
    EXPECT_NEAR(total / 60.0, 15.01, 5.0 / 60);
}

TEST_F(TutorialTest, SkippingAtAnyPointLeavesOnlyTheEnginePanel) {
    // All runs share one world, so each begins with what the previous skip left. Only the start
    // panel has to be shown again by hand.
    for (int steps_before_skip : {0, 1, 3, 5}) {
        SCOPED_TRACE(testing::Message() << steps_before_skip << " steps before skipping");
        world.find_any("Start")->set_active(true);
        CarTutorial& t = *tutorial;
        const std::vector<void (*)(CarTutorial&)> ops = {
            [](CarTutorial& c) { c.CarMove(); }, [](CarTutorial& c) { c.CarBreak(); }, [](CarTutorial& c) { c.CarMoveBack(); },
            [](CarTutorial& c) { c.CarTurnRight_Func(); }, [](CarTutorial& c) { c.CarTurnLeft_Func(); }};
        // The steps are called without a frame between them, so up to five pictures are being
        // timed at once when the skip comes.
        for (int i = 0; i < steps_before_skip; ++i) ops[static_cast<std::size_t>(i)](t);
        // Ten frames are about 0.17 s, well under the shortest picture time of 1.42 s, so any step
        // called is still running.
        world.frames(10);  // mid-picture
        tutorial->SkipTutorial();
        // Five seconds outlast the longest picture, 4.5 s, so a step that survived the skip would
        // have revealed its button by now.
        world.frames(frames_of(5));  // no step left running brings anything back
        for (const char* name : {"Start", "Forward", "HandPicture", "Lights", "Reverse", "Right", "Left", "HandBtn",
                                 "ReverseBtn", "RightBtn", "LeftBtn", "Objective"})
            EXPECT_FALSE(active(name)) << name;
        // From one step on, the first step has hidden this panel, so the skip has to bring it
        // back.
        EXPECT_TRUE(active("Engine")) << "the engine can be started at once";
    }
}

}  // namespace
