/*
 * Steps an animated figure through an engine frame by frame and compares its state names,
 * parameters, pose and position with values worked out by hand from the clips. Rig ties the parts
 * together: it writes and reads back the fixture model, parses a controller text and puts both on
 * an Animator before the first frame. A test then sets parameters or calls play, and the effect
 * shows once frames have been stepped. The last test needs no engine and checks the messages the
 * controller parser gives for faulty texts.
 */
#include "platform/animation/animation.hpp"
#include "platform/core/core.hpp"
#include "tests/animation/gltf_fixture.hpp"

#include <gtest/gtest.h>

using platform::Animator;
using platform::AnimatorController;
using platform::Engine;
using platform::SkinnedModel;

namespace {

// Uses EXPECT because ASSERT needs a function returning void; a failed read is therefore recorded
// and null goes back to the caller.
std::shared_ptr<SkinnedModel> figure_model() {
    auto file = fixture::temp_file("animator-figure.gltf");
    fixture::figure().write(file);
    std::string error;
    auto m = SkinnedModel::read_file(file.string(), error);
    EXPECT_TRUE(m) << error;
    return m;
}

// The name "test.json" only labels messages, since the text comes from memory.
std::shared_ptr<AnimatorController> controller(const std::string& text) {
    std::string error;
    auto c = AnimatorController::parse(text, "test.json", error);
    EXPECT_TRUE(c) << error;
    return c;
}

// Forward runs from idle at 0 to walk at 1. OnGround is true by default, so a jump returns by
// itself once its clip has played through (exit_time 1), and with duration 0 it returns without a
// blend.
const char* kLocomotion = R"({
  "parameters": [{"name": "Forward", "type": "float"}, {"name": "Jump", "type": "trigger"},
                 {"name": "OnGround", "type": "bool", "default": true}],
  "layers": [{"name": "Base", "default": "Grounded", "states": [
      {"name": "Grounded", "blend": {"parameter": "Forward", "points": [[0, "idle"], [1, "walk"]]}},
      {"name": "Airborne", "clip": "jump"}],
    "transitions": [
      {"from": "Grounded", "to": "Airborne", "when": [["Jump"]], "duration": 0.1},
      {"from": "Airborne", "to": "Grounded", "when": [["OnGround"]], "exit_time": 1, "duration": 0}]}]
})";

struct Rig {
    Engine engine;
    platform::SceneObject* object = nullptr;
    Animator* animator = nullptr;

    explicit Rig(const char* text) {
        // A function-local static runs its initialiser once, so the types are registered by the
        // first Rig and not again by later ones; the comma expression only supplies a value to
        // store.
        static bool registered = (platform::register_animation_types(), true);
        (void)registered;
        object = &engine.create_object("Figure");
        animator = &object->add_component<Animator>();
        animator->model = platform::Asset<SkinnedModel>("figure", figure_model());
        animator->controller = platform::Asset<AnimatorController>("test", controller(text));
    }
    void run(float seconds, float dt = 0.02f) {
        // The small margin keeps rounding in the summed t from adding a frame: 0.1 s at 0.02 s is
        // 5 steps, even if the fifth sum falls a hair below 0.1.
        for (float t = 0; t < seconds - 1e-4f; t += dt) engine.step_frame(dt);
    }
};

TEST(AnimatorTest, TriggersFireOneTransitionAndAOneShotReturnsAtItsExitTime) {
    Rig rig(kLocomotion);
    rig.run(0.1f);
    EXPECT_EQ(rig.animator->current_state_name(), "Grounded");
    rig.animator->set_trigger("Jump");
    // Two frames are 0.04 s, inside the 0.1 s transition, so both the current and the next state
    // can be seen. The next 0.1 s takes it past its end.
    rig.run(0.04f);
    EXPECT_TRUE(rig.animator->is_in_transition());
    EXPECT_EQ(rig.animator->next_state_name(), "Airborne");
    EXPECT_FALSE(rig.animator->get_bool("Jump"));  // consumed by the transition it fired
    rig.run(0.1f);
    EXPECT_EQ(rig.animator->current_state_name(), "Airborne");
    EXPECT_FALSE(rig.animator->is_in_transition());
    float nt = rig.animator->normalized_time();
    // At most 0.34 s have passed since the trigger by the end of this run, 0.68 of the jump clip,
    // so the exit time of 1 is not reached and the difference is measured within one state.
    rig.run(0.2f);
    EXPECT_NEAR(rig.animator->normalized_time() - nt, 0.4f, 1e-3f);  // a 0.5 s clip: 0.2 s is 0.4
    rig.run(0.4f);  // past its end, OnGround holds: back on the ground
    EXPECT_EQ(rig.animator->current_state_name(), "Grounded");
}

TEST(AnimatorTest, ABlendFollowsItsParameterAndDampingApproachesTheTarget) {
    Rig rig(kLocomotion);
    rig.animator->apply_root_motion = true;
    rig.animator->set_float("Forward", 0.5f);
    rig.engine.step_frame(0.25f);
    // Half idle (still), half walk (0.25 m in a quarter of its loop).
    EXPECT_NEAR(rig.object->position().z, 0.125f, 1e-4f);

    // Without damping arguments the value is written at once, which brings Forward from 0.5 back
    // to 0 for the damped approach.
    rig.animator->set_float("Forward", 0);
    float previous = 0;
    for (int i = 0; i < 10; ++i) {
        // The last two arguments are the damping time and the time step. No frame is run here, so
        // each call itself moves the value on by 0.02 s; it must rise every time and never
        // overshoot 1.
        rig.animator->set_float("Forward", 1, 0.1f, 0.02f);
        float v = rig.animator->get_float("Forward");
        EXPECT_GT(v, previous);
        EXPECT_LE(v, 1);
        previous = v;
    }
    EXPECT_GT(previous, 0.9f);  // 0.2 s of a 0.1 s damping is most of the way
    // Unknown names and wrong types are ignored.
    rig.animator->set_float("Nope", 3);
    rig.animator->set_bool("Forward", true);
    EXPECT_FLOAT_EQ(rig.animator->get_float("Nope"), 0);
}

TEST(AnimatorTest, RootMotionMovesTheObjectAlongItsFacingAndLeavesThePoseInPlace) {
    Rig rig(kLocomotion);
    rig.animator->apply_root_motion = true;
    // The walk clip travels along +z, and a yaw of 90 degrees turns that into +x. At 1 m a second,
    // 2 s give 2 m.
    rig.object->set_euler_angles({0, 90, 0});  // facing +x
    rig.animator->set_float("Forward", 1);
    rig.run(2.0f);
    EXPECT_NEAR(rig.object->position().x, 2.0f, 0.03f);
    EXPECT_NEAR(rig.object->position().z, 0, 1e-3f);
    // The hips stay at z 0 because their travel has gone to the object; left in the pose as well,
    // it would count twice.
    EXPECT_NEAR(rig.animator->pose()[0].position.z, 0, 1e-5f);
    // Movement of the last frame alone, in world axes: 1 m/s for 0.02 s is 0.02 m along x.
    EXPECT_NEAR(rig.animator->delta_position().x, 0.02f, 1e-3f);
}

TEST(AnimatorTest, PlayJumpsToAStateAtANormalisedTime) {
    Rig rig(kLocomotion);
    rig.engine.step_frame(0.02f);
    // Layer 0, normalised time 1: the state is entered at the end of its clip, and the new name
    // can be read without another frame.
    rig.animator->play("Airborne", 0, 1);
    EXPECT_EQ(rig.animator->current_state_name(), "Airborne");
    // Must come before the next frame: with OnGround true and the exit time already met, the
    // figure would go straight back to Grounded, with its hips at 1 m instead of 1.5 m.
    rig.animator->set_bool("OnGround", false);
    rig.engine.step_frame(0.02f);
    EXPECT_NEAR(rig.animator->pose()[0].position.y, 1.5f, 1e-5f);  // held at the end of the jump
}

TEST(AnimatorControllerTest, FaultsNameThePlaceAndTheProblem) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // Each text must give null and a message that holds the file name and the given words. The
    // "colour" case has an empty layer list too, yet its parameter fault has to be named. "F"
    // fails because a float cannot stand alone as a condition, and the last transition fails
    // because it has neither conditions nor an exit time.
    const Case cases[] = {
        {R"({"layers": []})", "/layers: expected a non-empty list"},
        {R"({"layers": [{"name": "B", "states": [{"name": "S"}]}]})", "/layers/0/states/0: a state needs"},
        {R"({"parameters": [{"name": "X", "type": "colour"}], "layers": []})", "/parameters/0/type: unknown parameter type"},
        {R"({"layers": [{"name": "B", "states": [{"name": "S", "clip": "c"}],
             "transitions": [{"from": "S", "to": "T", "when": []}]}]})", "/layers/0/transitions/0/to: no state named \"T\""},
        {R"({"parameters": [{"name": "F", "type": "float"}], "layers": [{"name": "B", "states": [{"name": "S", "clip": "c"}],
             "transitions": [{"from": "*", "to": "S", "when": [["F"]]}]}]})", "\"F\" is a number"},
        {R"({"layers": [{"name": "B", "states": [{"name": "S", "clip": "c"}],
             "transitions": [{"from": "S", "to": "S"}]}]})", "needs conditions"},
        {"{", "not valid JSON"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the message of one case cannot satisfy the next.
        std::string error;
        EXPECT_FALSE(AnimatorController::parse(c.text, "bad.json", error));
        EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

}  // namespace
