/*
 * Steps small scenes and checks how rigid bodies fall, rest, collide, change layers and hang from
 * a joint. Each test builds its own world, places objects, steps the world and reads the outcome
 * back from the body or its object, so no state passes between tests. A push is made between two
 * steps and shows in the velocity only after the next one. The expected numbers follow from a step
 * of 0.02 s.
 */
#include "tests/physics/fixture.hpp"

#include <cmath>

using platform::ForceMode;
using test::Vec3;

namespace {

TEST(Body, FreeFallMatchesGravityAndABoxRestsStill) {
    test::World w;
    w.ground();
    auto& faller = w.box("faller", Vec3(10, 100, 0));
    auto& rester = w.box("rester", Vec3(0, 0.5f, 0));
    w.seconds(1);
    // After 50 steps of 0.02 s the body has fallen for exactly 1 s.
    float v = -faller.velocity().y;
    // Over 50 steps semi-implicit Euler gives 9.81 * 0.02 * 0.02 * (1 + 2 + ... + 50) = 5.003 m
    // against the exact 4.905 m, well within the 5 % allowed.
    float dropped = 100 - faller.object().position().y;
    EXPECT_NEAR(v, 9.81f, 0.0981f);
    EXPECT_NEAR(dropped, 0.5f * 9.81f, 0.05f * 9.81f);  // semi-implicit Euler drops a little more than g t^2 / 2

    // Taken after the first second, so the box may settle onto the ground before its drift is
    // measured.
    Vec3 start = rester.object().position();
    float worst = 0;
    // Keeps the largest distance seen on any of the 500 steps, so a box that wanders off and comes
    // back still fails.
    for (int i = 0; i < 500; ++i) {
        w.step();
        worst = std::max(worst, glm::length(rester.object().position() - start));
    }
    EXPECT_LT(worst, 0.001f) << "a resting box stays within 1 mm for 10 s";
    EXPECT_TRUE(rester.is_sleeping());
}

TEST(Body, ForceModesChangeVelocityByTheirUnits) {
    struct Case {
        ForceMode mode;
        float mass;
        float expected;  // velocity after one step from a push of 10 along x
    };
    // With mass 2 and a push of 10: Force gives 10 / 2 * 0.02 = 0.1, Acceleration leaves out the
    // mass and gives 0.2, Impulse leaves out the time and gives 5, VelocityChange leaves out both
    // and gives 10. A mass of 1 would hide the difference between the first two.
    for (auto [mode, mass, expected] : {Case{ForceMode::Force, 2, 10.0f / 2 * 0.02f}, Case{ForceMode::Acceleration, 2, 10 * 0.02f},
                                        Case{ForceMode::Impulse, 2, 10.0f / 2}, Case{ForceMode::VelocityChange, 2, 10}}) {
        test::World w;
        auto& rb = w.box("b", Vec3(0, 10, 0), Vec3(1), mass);
        rb.use_gravity = false;
        w.step();
        rb.add_force(Vec3(10, 0, 0), mode);
        w.step();
        EXPECT_NEAR(rb.velocity().x, expected, 1e-4f) << "mode " << static_cast<int>(mode);
    }
}

TEST(Body, RelativeForceAndTorqueUseTheBodysFrame) {
    test::World w;
    auto& rb = w.box("b", Vec3(0, 10, 0));
    rb.use_gravity = false;
    // Drag would take a share of the spin within the measured step, and the check below allows
    // only 1e-4.
    rb.angular_drag = 0;
    rb.object().set_euler_angles(Vec3(0, 90, 0));  // local forward is world +x
    w.step();
    // A push taken in world axes by mistake would end up in z and leave x at 0.
    rb.add_relative_force(Vec3(0, 0, 1), ForceMode::VelocityChange);
    rb.add_relative_torque(Vec3(0, 1, 0), ForceMode::VelocityChange);
    w.step();
    EXPECT_NEAR(rb.velocity().x, 1, 1e-4f);
    EXPECT_NEAR(rb.velocity().z, 0, 1e-4f);
    EXPECT_NEAR(rb.angular_velocity().y, 1, 1e-4f);
}

TEST(Body, KinematicBodiesIgnoreForcesAndFollowTheirObject) {
    test::World w;
    auto& rb = w.box("k", Vec3(0, 5, 0));
    rb.is_kinematic = true;
    w.step();
    rb.add_force(Vec3(0, 1000, 0), ForceMode::Impulse);
    w.seconds(1);
    EXPECT_EQ(rb.object().position(), Vec3(0, 5, 0)) << "no gravity, no force";

    // A kinematic paddle moved into a resting ball pushes it.
    auto& ball = w.object("ball", Vec3(2, 5, 0));
    ball.add_component<platform::SphereCollider>().radius = 0.5f;
    auto& ball_rb = ball.add_component<platform::Rigidbody>();
    ball_rb.use_gravity = false;
    w.step();
    // The paddle advances 2 m in 20 steps, which is 5 m/s. Its front face goes from x 0.5 to 2.5
    // and meets the near side of the ball, at 1.5, about halfway.
    for (int i = 0; i < 20; ++i) {
        rb.move_position(rb.object().position() + Vec3(0.1f, 0, 0));
        w.step();
    }
    EXPECT_GT(ball.position().x, 2.5f);
    // The ball must have taken up speed, not just been shifted out of the overlap.
    EXPECT_GT(ball_rb.velocity().x, 1);
}

TEST(Body, DetectCollisionsOffLetsBodiesPassThrough) {
    for (bool detect : {true, false}) {
        test::World w;
        w.ground();
        auto& rb = w.box("b", Vec3(0, 3, 0));
        rb.detect_collisions = detect;
        w.seconds(2);
        // Two seconds of free fall cover about 19.6 m, so without contacts the box ends near y
        // -16.6, far below the limit of -5.
        if (detect) EXPECT_NEAR(rb.object().position().y, 0.5f, 0.02f);
        else EXPECT_LT(rb.object().position().y, -5) << "it falls through the ground";
    }
}

TEST(Body, LeavesTheWorldWhileSwitchedOffAndComesBackWithItsVelocity) {
    test::World w;
    auto& rb = w.box("b", Vec3(0, 10, 0));
    rb.use_gravity = false;
    rb.set_velocity(Vec3(3, 0, 0));
    w.step(5);
    Vec3 at = rb.object().position();
    rb.object().set_active(false);
    w.step(5);
    // The switched-off box was the only body, so the world must be empty.
    EXPECT_EQ(w.physics->body_count(), 0u);
    EXPECT_EQ(rb.object().position(), at) << "nothing moves it while it is off";
    rb.object().set_position(Vec3(0, 10, 20));  // pooled things are placed while off
    rb.object().set_active(true);
    w.step();
    EXPECT_NEAR(rb.velocity().x, 3, 1e-4f);
    // One step at the kept 3 m/s from x 0 gives 0.06, so the body starts from the place set while
    // it was off and not from where it left.
    EXPECT_NEAR(rb.object().position().x, 0.06f, 1e-4f);
    EXPECT_NEAR(rb.object().position().z, 20, 1e-4f);
}

TEST(Body, MovingTheObjectTeleportsTheBodyKeepingItsVelocity) {
    test::World w;
    auto& rb = w.box("b", Vec3(0, 10, 0));
    rb.use_gravity = false;
    rb.set_velocity(Vec3(0, 0, 1));
    w.step();
    rb.object().set_position(Vec3(50, 10, 0));
    w.step();
    EXPECT_NEAR(rb.object().position().x, 50, 1e-4f);
    // One step at 1 m/s after the teleport gives 0.02; a teleport that cleared the velocity would
    // leave z at 0.
    EXPECT_NEAR(rb.object().position().z, 0.02f, 1e-4f);
}

TEST(Body, DragAndFrozenAxes) {
    test::World w;
    auto& rb = w.box("b", Vec3(0, 10, 0));
    rb.use_gravity = false;
    rb.drag = 50;
    rb.set_velocity(Vec3(10, 0, 0));
    w.step();
    // The speed is divided by 1 + 50 * 0.02 = 2. Multiplying by 1 - 50 * 0.02 instead would stop
    // the body dead.
    EXPECT_NEAR(rb.velocity().x, 5, 1e-3f) << "drag 50 halves the speed in a 0.02 s step";

    auto& frozen = w.box("f", Vec3(5, 10, 0));
    // Gravity stays on for this body, so the check on y covers the fall as well as the push.
    frozen.freeze_position_y = true;
    frozen.freeze_rotation_x = frozen.freeze_rotation_y = frozen.freeze_rotation_z = true;
    w.step();
    frozen.add_force(Vec3(1, 1, 0), ForceMode::VelocityChange);
    frozen.add_torque(Vec3(3, 3, 3), ForceMode::VelocityChange);
    w.step(10);
    EXPECT_NEAR(frozen.object().position().y, 10, 1e-5f) << "no fall, no push along y";
    EXPECT_GT(frozen.object().position().x, 5.1f);
    EXPECT_EQ(frozen.angular_velocity(), Vec3(0));
}

TEST(Body, CentreOfMassIsComputedAndCanBeOffset) {
    test::World w;
    auto& o = w.object("b", Vec3(0, 10, 0));
    auto& box = o.add_component<platform::BoxCollider>();
    box.center = Vec3(0, 1, 0);
    auto& rb = o.add_component<platform::Rigidbody>();
    EXPECT_NEAR(rb.center_of_mass().y, 1, 1e-5f);
    // Moves the centre from 1 to 0.5 above the object's origin. The step that follows must keep
    // the value set here and not compute it from the collider again.
    rb.set_center_of_mass(rb.center_of_mass() + Vec3(0, -0.5f, 0));
    w.step();
    EXPECT_NEAR(rb.center_of_mass().y, 0.5f, 1e-5f);
    EXPECT_NEAR(rb.world_center_of_mass().y, o.position().y + 0.5f, 1e-4f);
    // A push at the centre of mass does not spin the body.
    rb.use_gravity = false;
    // The push passes 0.5 m below the middle of the box collider, so it would spin a body that
    // still turned about that middle.
    rb.add_force_at_position(Vec3(100, 0, 0), rb.world_center_of_mass(), ForceMode::Impulse);
    w.step();
    EXPECT_LT(glm::length(rb.angular_velocity()), 1e-4f);
}

TEST(Body, CollidersBelowABodyMakeOneCompoundBody) {
    test::World w;
    w.ground();
    auto& root = w.object("dumbbell", Vec3(0, 3, 0));
    auto& rb = root.add_component<platform::Rigidbody>();
    // The positions are relative to the root, which has a body but no collider of its own. The
    // spheres sit evenly on both sides, so the centre of mass stays at x 0.
    for (float x : {-2.0f, 2.0f}) w.object("end", Vec3(x, 0, 0), &root).add_component<platform::SphereCollider>();
    w.seconds(3);
    EXPECT_EQ(w.physics->body_count(), 1u);
    EXPECT_NEAR(root.position().y, 0.5f, 0.02f) << "it lands on both spheres";
    EXPECT_NEAR(rb.center_of_mass().x, 0, 1e-5f);
}

TEST(Body, TheLayerMatrixKeepsLayersApartSetByCodeOrByTheScene) {
    for (bool by_scene : {false, true}) {
        test::World w;
        if (by_scene) {
            ASSERT_FALSE(w.engine.add_scene_text(
                R"({"objects": [{"name": "settings", "components": [{"type": "PhysicsSettings", "fields": {"ignored_layer_pairs": [8, 9]}}]}]})",
                "level.json"));
        } else {
            w.physics->set_layers_collide(8, 9, false);
        }
        // The pair was given as 8, 9 and is asked for as 9, 8: the order must not matter.
        EXPECT_FALSE(w.physics->layers_collide(9, 8));
        w.ground().object().set_layer(9);
        auto& ghost = w.box("ghost", Vec3(0, 2, 0));
        ghost.object().set_layer(8);
        auto& solid = w.box("solid", Vec3(3, 2, 0));
        // A control on a layer outside the pair: the ground must still stop it.
        solid.object().set_layer(7);
        w.seconds(2);
        EXPECT_LT(ghost.object().position().y, -5) << (by_scene ? "scene" : "code");
        EXPECT_NEAR(solid.object().position().y, 0.5f, 0.02f);
        // Queries are not bound by the matrix, only by their mask.
        EXPECT_TRUE(w.physics->raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), 10, platform::layer_bit(9)));
    }
}

TEST(Body, HingeJointSwingsWithinLimitsAndCanBeUncoupled) {
    test::World w;
    auto& head = w.box("head", Vec3(0, 10, 0));
    head.is_kinematic = true;
    auto& arm = w.box("arm", Vec3(0, 10, 2), Vec3(0.2f, 0.2f, 2));
    auto& hinge = arm.object().add_component<platform::HingeJoint>();
    // In the arm's own space. The arm is 2 m long with its middle at z 2, so the hinge sits at
    // world (0, 10, 1) and the free end is 2 m from it.
    hinge.anchor = Vec3(0, 0, -1);  // the end touching the head
    hinge.axis = Vec3(1, 0, 0);
    hinge.use_limits = true;
    hinge.min_limit = -30;
    hinge.max_limit = 30;
    hinge.connected_body = &head;
    w.seconds(3);
    // Gravity swings the free end down about x; the limit stops it at 30 degrees.
    EXPECT_NEAR(std::fabs(hinge.angle()), 30, 2);
    Vec3 end = arm.object().transform_point(Vec3(0, 0, 1));
    // At the limit the free end has dropped 2 * sin(30) = 1 m, to y 9.
    EXPECT_NEAR(end.y, 10 - 2 * std::sin(glm::radians(30.0f)), 0.1f);

    hinge.connected_body = nullptr;  // cleared while playing: the arm now hangs from the world
    hinge.use_limits = false;
    // Hanging straight down, the free end is at 10 - 2 = 8. The lowest point over 4 s is kept
    // because the arm may be anywhere in its swing at the last step.
    float lowest = 10;
    for (int i = 0; i < 200; ++i) {
        w.step();
        lowest = std::min(lowest, arm.object().transform_point(Vec3(0, 0, 1)).y);
    }
    // Uncoupling must leave the hinge at the same point in the world, since the head never moved.
    Vec3 pivot = arm.object().transform_point(Vec3(0, 0, -1));
    EXPECT_NEAR(glm::length(pivot - Vec3(0, 10, 1)), 0, 0.05f);
    EXPECT_LT(lowest, 8.1f) << "free of limits it swings through the vertical";
}

}  // namespace
