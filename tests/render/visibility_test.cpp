// Whether a mesh renderer is on screen: the same answer headless and when drawing, and the
// drawn image agrees with it.
#include "tests/render/render_fixture.hpp"

#include <fmt/format.h>

namespace {

using platform::Vec3;

struct Case {
    const char* what;
    Vec3 box;
    int layer = 0;
    bool camera_on = true;
    bool renderer_on = true;
    bool rear_camera = false;  // a second, enabled camera looking backwards
    bool visible = false;
};

const Case kCases[] = {
    {"inside the view", {0, 0, 10}, 0, true, true, false, true},
    {"to the side, outside the view", {40, 0, 10}, 0, true, true, false, false},
    {"behind the camera", {0, 0, -10}, 0, true, true, false, false},
    {"beyond the far plane", {0, 0, 150}, 0, true, true, false, false},
    {"straddling the left edge", {-10.0f, 0, 10}, 0, true, true, false, true},
    {"on a layer the camera leaves out", {0, 0, 10}, 5, true, true, false, false},
    {"camera disabled", {0, 0, 10}, 0, false, true, false, false},
    {"renderer disabled", {0, 0, 10}, 0, true, false, false, false},
    {"behind the first camera, seen by a second", {0, 0, -10}, 0, true, true, true, true},
};

// One red glowing box and a camera at the origin looking along +z over a black background.
std::string scene_for(const Case& c) {
    std::string rear = c.rear_camera ? R"(, { "name": "Rear", "rotation": [0, 180, 0], "components": [
        { "type": "Camera", "fields": { "clear": "color", "background": "#000000", "depth": 1,
          "viewport_position": [0.5, 0], "viewport_size": [0.5, 1] } } ] })"
                                     : "";
    return fmt::format(R"({{ "objects": [
        {{ "name": "Eye", "components": [ {{ "type": "Camera", "enabled": {}, "fields": {{
            "fov": 60, "near": 0.3, "far": 100, "clear": "color", "background": "#000000", "culling_mask": {} }} }} ] }},
        {{ "name": "Box", "layer": {}, "position": [{}, {}, {}], "components": [ {{ "type": "MeshRenderer", "enabled": {},
            "fields": {{ "color": "#ff0000", "emissive": "#ff0000", "cast_shadows": false }} }} ] }} {} ] }})",
                       c.camera_on, ~(1 << 5), c.layer, c.box.x, c.box.y, c.box.z, c.renderer_on, rear);
}

bool any_red(const platform::PixelImage& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (test::reddish(test::pixel(img, x, y))) return true;
    return false;
}

TEST(Visibility, HeadlessFollowsTheCamerasOfTheLastFrame) {
    for (const Case& c : kCases) {
        test::RenderWorld world;
        world.engine.screen() = {320, 180, 1};
        world.add(scene_for(c));
        auto* box = world.engine.find("Box")->get_component<platform::MeshRenderer>();
        EXPECT_FALSE(box->is_visible()) << c.what << ": nothing was evaluated yet";
        world.engine.step_frame(1.0f / 60);
        EXPECT_EQ(box->is_visible(), c.visible) << c.what;
    }
}

TEST(Visibility, DrawingAgreesWithHeadless) {
    for (const Case& c : kCases) {
        test::RenderWorld world;
        START_GPU_OR_SKIP(world, 320, 180);
        world.add(scene_for(c));
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 60);
        auto* box = world.engine.find("Box")->get_component<platform::MeshRenderer>();
        EXPECT_EQ(box->is_visible(), c.visible) << c.what;
        EXPECT_EQ(any_red(world.renderer->captured()), c.visible) << c.what << ": the box on screen";
    }
}

TEST(Visibility, LeavingTheViewClearsTheFlagNextFrame) {
    test::RenderWorld world;
    world.add(scene_for(kCases[0]));
    auto* box = world.engine.find("Box");
    world.engine.step_frame(1.0f / 60);
    ASSERT_TRUE(box->get_component<platform::MeshRenderer>()->is_visible());
    box->set_position({0, 0, -10});
    EXPECT_TRUE(box->get_component<platform::MeshRenderer>()->is_visible()) << "the flag describes the last frame";
    world.engine.step_frame(1.0f / 60);
    EXPECT_FALSE(box->get_component<platform::MeshRenderer>()->is_visible());
    box->set_position({0, 0, 10});
    box->set_active(false);
    world.engine.step_frame(1.0f / 60);
    box->set_active(true);
    EXPECT_FALSE(box->get_component<platform::MeshRenderer>()->is_visible()) << "switched off, it was not drawn";
}

}  // namespace
