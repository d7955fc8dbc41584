/*
 * Checks inverse kinematics on the fixture's one-legged figure, in two ways. The solver tests fill
 * a bind pose, let a solver change it in place and measure the result from the matrices or
 * rotations computed from that pose, all in model space. The animator test goes through a whole
 * engine frame instead: a component sets a world-space foot goal in the callback of the IK pass.
 * Bones are named by index: 0 hips, 1 thigh, 2 shin, 3 foot.
 */
#include "platform/animation/animation.hpp"
#include "platform/core/core.hpp"
#include "tests/animation/gltf_fixture.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::shared_ptr<SkinnedModel> leg() {
    auto file = fixture::temp_file("ik-figure.gltf");
    fixture::figure().write(file);
    std::string error;
    auto m = SkinnedModel::read_file(file.string(), error);
    EXPECT_TRUE(m) << error;
    return m;
}

// Bone 3 is the foot, and the fourth column of its model matrix is its position relative to the
// figure.
Vec3 foot_position(const Skeleton& s, const Pose& pose) {
    std::vector<Mat4> m;
    s.model_matrices(pose, m);
    return Vec3(m[3][3]);
}

TEST(IkTest, ALimbReachesATargetInReachAndStretchesTowardsOneOutOfReach) {
    auto model = leg();
    const Skeleton& s = model->skeleton;
    struct Case {
        Vec3 target;
        float weight;
    };
    // The hip joint sits at (0.1, 0.95, 0); the leg is 0.9 m long.
    for (const Case& c : {Case{{0.1f, 0.4f, 0.2f}, 1}, Case{{0.3f, 0.3f, -0.1f}, 1}, Case{{0.1f, 0.5f, 0.3f}, 0.5f}}) {
        // A fresh bind pose for each case, as the solver writes its result into the pose it is
        // given.
        Pose pose;
        s.bind_pose(pose);
        Vec3 before = foot_position(s, pose);
        solve_two_bone(s, pose, 1, 2, 3, c.target, c.weight);
        // The weight moves the foot part of the way: from (0.1, 0.05, 0) towards (0.1, 0.5, 0.3)
        // at 0.5 it should stop at (0.1, 0.275, 0.15).
        Vec3 wanted = glm::mix(before, c.target, c.weight);
        EXPECT_NEAR(glm::distance(foot_position(s, pose), wanted), 0, 1e-3f) << c.target.x << "," << c.target.z << " w" << c.weight;
    }
    Pose pose;
    s.bind_pose(pose);
    // At hip height and 3 m ahead, so the stretched leg must point along +z. Each bone is really
    // about 0.4504 m long because of the knee bend, 0.9009 m together, which the 2e-3 tolerance
    // below allows for.
    Vec3 far{0.1f, 0.95f, 3};
    solve_two_bone(s, pose, 1, 2, 3, far, 1);
    Vec3 foot = foot_position(s, pose);
    EXPECT_NEAR(glm::distance(foot, Vec3(0.1f, 0.95f, 0)), 0.9f, 2e-3f);                // straight
    EXPECT_GT(glm::dot(glm::normalize(foot - Vec3(0.1f, 0.95f, 0)), Vec3(0, 0, 1)), 0.999f);  // towards it
}

TEST(IkTest, TheAnimatorsIkPassPlacesAFootGoalSetByAComponent) {
    // Needs an Animator on the same object, whose IK pass calls it; position and weight are both
    // set on each call.
    struct FootPlanter : Component {
        Vec3 goal{0.1f, 0.4f, 0.25f};
        void on_animator_ik(int) override {
            auto* a = object().get_component<Animator>();
            a->set_ik_position(IkGoal::LeftFoot, goal);
            a->set_ik_position_weight(IkGoal::LeftFoot, 1);
        }
    };
    static bool registered = (register_animation_types(), true);
    (void)registered;
    Engine engine;
    SceneObject& o = engine.create_object("Figure");
    o.set_position({5, 0, 0});
    auto& a = o.add_component<Animator>();
    a.model = Asset<SkinnedModel>("figure", leg());
    std::string error;
    a.controller = Asset<AnimatorController>(
        "ik", AnimatorController::parse(R"({"layers": [{"name": "Base", "ik_pass": true, "states": [{"name": "Idle", "clip": "idle"}]}]})",
                                        "ik.json", error));
    ASSERT_TRUE(a.controller.get()) << error;
    auto& planter = o.add_component<FootPlanter>();
    // The goal is in world space: with the figure at x 5, 5.1 lies 0.1 m to its side, straight
    // below the hip joint.
    planter.goal = {5.1f, 0.4f, 0.25f};
    engine.step_frame(0.02f);
    EXPECT_NEAR(glm::distance(a.get_ik_position(IkGoal::LeftFoot), planter.goal), 0, 1e-3f);
    // The leg is solved without moving the hips, which stay 1 m above the object's own position.
    EXPECT_NEAR(glm::distance(a.bone_position(HumanBone::Hips), Vec3(5, 1, 0)), 0, 1e-4f);
}

TEST(IkTest, AimTurnsABoneTowardsAPointWithinItsLimit) {
    auto model = leg();
    const Skeleton& s = model->skeleton;
    Pose pose;
    s.bind_pose(pose);
    // Bone 0 at full weight with a limit of 45 degrees. The point is at the hips' own height, so
    // the turn is pure yaw and stops halfway to the 90 degrees it would need.
    aim_bone(s, pose, 0, Vec3(10, 1, 0), 1, 45);  // hips look +z; the point is 90 degrees to the right
    std::vector<Quat> rot;
    global_rotations(s, pose, rot);
    Vec3 f = rot[0] * kForward;
    EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 45, 0.01f);
}

}  // namespace
