// A shipped character drawn offscreen: the GPU skinning follows the animator's pose.
#include "platform/animation/animation.hpp"
#include "tests/render/render_fixture.hpp"

namespace {

using namespace platform;

// The highest image row (0 at the top) with a pixel brighter than the black background.
int top_row(const PixelImage& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            test::Rgb p = test::pixel(img, x, y);
            if (p.r + p.g + p.b > 60) return y;
        }
    return img.height;
}

TEST(SkinningTest, AFigureIsDrawnInItsAnimatedPose) {
    test::RenderWorld world;
    static bool registered = (register_animation_types(), true);
    (void)registered;
    START_GPU_OR_SKIP(world, 160, 240);
    world.add(R"({"objects": [
        {"name": "Camera", "position": [0, 1, -3.5], "components": [
            {"type": "Camera", "fields": {"clear": "color", "background": "#000000", "fov": 45}}]},
        {"name": "Sun", "rotation": [40, 180, 0], "components": [{"type": "Light", "fields": {"type": "directional"}}]},
        {"name": "Figure", "rotation": [0, 180, 0], "components": [
            {"type": "Animator", "fields": {"controller": "humanoid", "model": "characters/man"}},
            {"type": "SkinnedMeshRenderer"}]}]})");
    auto frame = [&] {
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 30);
        return world.renderer->captured();
    };
    world.engine.run_frames(5, 1.0f / 30);
    auto* figure = world.engine.find("Figure");
    ASSERT_TRUE(figure->get_component<SkinnedMeshRenderer>()->is_visible());
    int standing = top_row(frame());
    ASSERT_LT(standing, 120) << "the standing figure's head is in the upper half";
    figure->get_component<Animator>()->set_bool("Sit", true);
    world.engine.run_frames(30, 1.0f / 30);
    int sitting = top_row(frame());
    // Sitting lowers the head by about 0.4 m: a good number of rows at this distance.
    EXPECT_GT(sitting - standing, 15) << standing << " -> " << sitting;
}

// Two figures animated alike, one in view and one behind the camera: the one out of view leaves
// its pose for later, and whoever reads it, and the renderer once it comes into view, get the
// pose its updates stand for, bit for bit. Its root motion still walks it as far.
TEST(SkinningTest, AFigureOutOfViewGetsThePoseOfItsUpdatesWhenReadOrSeenAgain) {
    test::RenderWorld world;
    static bool registered = (register_animation_types(), true);
    (void)registered;
    world.add(R"({"objects": [
        {"name": "Camera", "components": [{"type": "Camera", "fields": {"fov": 45}}]},
        {"name": "Seen", "position": [0, 0, 6], "components": [
            {"type": "Animator", "fields": {"controller": "humanoid", "model": "characters/man"}},
            {"type": "SkinnedMeshRenderer"}]},
        {"name": "Behind", "position": [0, 0, -6], "components": [
            {"type": "Animator", "fields": {"controller": "humanoid", "model": "characters/man"}},
            {"type": "SkinnedMeshRenderer"}]}]})");
    auto* seen = world.engine.find("Seen")->get_component<Animator>();
    auto* behind = world.engine.find("Behind")->get_component<Animator>();
    auto* behind_mesh = behind->get_component<SkinnedMeshRenderer>();
    auto both = [&](auto&& f) {
        f(*seen);
        f(*behind);
    };
    world.engine.run_frames(5, 1.0f / 30);
    both([](Animator& a) {
        a.apply_root_motion = true;
        a.set_float("Forward", 0.8f);
    });
    const Vec3 seen_from = seen->object().position(), behind_from = behind->object().position();
    world.engine.run_frames(20, 1.0f / 30);
    const Vec3 seen_walk = seen->object().position() - seen_from;
    ASSERT_GT(glm::length(seen_walk), 0.1f);
    EXPECT_LT(glm::distance(behind->object().position() - behind_from, seen_walk), 1e-4f);
    ASSERT_TRUE(behind_mesh->is_culled());
    EXPECT_TRUE(behind->pose_deferred());
    EXPECT_FALSE(seen->pose_deferred());
    EXPECT_NE(behind_mesh->bones, seen->get_component<SkinnedMeshRenderer>()->bones) << "left behind while out of view";

    // A parameter set after the update does not leak into the pose read for that update.
    both([](Animator& a) { a.set_float("Forward", 0.0f); });
    EXPECT_EQ(behind->bone_matrices(), seen->bone_matrices());
    EXPECT_FALSE(behind->pose_deferred());

    world.engine.run_frames(3, 1.0f / 30);
    world.engine.find("Camera")->set_rotation(quat_from_euler({0, 180, 0}));
    world.engine.step_frame(1.0f / 30);
    EXPECT_TRUE(behind_mesh->is_visible());
    EXPECT_EQ(behind_mesh->bones, seen->skin_matrices()) << "brought up to date in the frame it came into view";
}

}  // namespace
