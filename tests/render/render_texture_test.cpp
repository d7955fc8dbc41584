// A camera drawing into a render texture that a UI image shows: the pixels land in the image's
// rect the right way up, follow what the camera sees, and leave the window's own view alone;
// headless nothing is drawn but the camera still decides what is on screen.
#include "tests/render/render_fixture.hpp"

#include "platform/ui/ui.hpp"
#include "platform/ui/ui_system.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace {

constexpr int kWidth = 320, kHeight = 180;

// A glowing red box the preview camera looks at from above its centre line, so the box shows in
// the upper half of the preview; the window's camera looks the other way over blue. The canvas
// shows the preview in the left half of the window (a 160 x 180 rect of a 1280 x 720 layout
// scaled by a quarter).
std::string scene(float box_x) {
    return fmt::format(R"({{ "objects": [
        {{ "name": "Main", "tag": "MainCamera", "rotation": [0, 180, 0], "components": [ {{ "type": "Camera",
          "fields": {{ "clear": "color", "background": "#0000ff" }} }} ] }},
        {{ "name": "PreviewCamera", "position": [0, -1.2, 0], "components": [ {{ "type": "Camera", "fields": {{
          "clear": "color", "background": "#00ff00", "fov": 40, "target_texture": "preview", "target_size": [80, 90] }} }} ] }},
        {{ "name": "Box", "position": [{}, 0, 8], "components": [ {{ "type": "MeshRenderer", "fields": {{ "mesh": "box",
          "color": "#ff0000", "emissive": "#ff0000", "cast_shadows": false }} }} ] }},
        {{ "name": "Canvas", "components": [ {{ "type": "Canvas" }} ], "children": [
          {{ "name": "Preview", "components": [ {{ "type": "UiRect", "fields": {{ "anchor_min": [0, 0], "anchor_max": [0.5, 1],
             "size_delta": [0, 0] }} }}, {{ "type": "Image", "fields": {{ "render_texture": "preview" }} }} ] }} ] }} ] }})",
                       box_x);
}

struct PreviewWorld : test::RenderWorld {
    PreviewWorld() {
        platform::register_ui_types();
        engine.add_module<platform::UiSystem>();
    }
    platform::PixelImage frame() {
        renderer->request_capture();
        engine.step_frame(1.0f / 30);
        return renderer->captured();
    }
};

bool green(test::Rgb c) { return c.g > 200 && c.r < 60 && c.b < 60; }
bool blue(test::Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }

TEST(RenderTexture, ImageShowsWhatItsCameraSeesTheRightWayUp) {
    PreviewWorld w;
    START_GPU_OR_SKIP(w, kWidth, kHeight);
    w.add(scene(0));
    w.engine.step_frame(1.0f / 30);  // the texture has pixels from the first drawn frame on
    platform::PixelImage img = w.frame();
    ASSERT_EQ(img.width, kWidth);

    // Upper half of the preview (rows from the top): the box; lower half: the preview's clear colour.
    EXPECT_TRUE(test::reddish(test::pixel(img, 80, 55))) << "box in the upper half of the preview";
    EXPECT_TRUE(green(test::pixel(img, 80, 160))) << "preview background below the box";
    EXPECT_TRUE(green(test::pixel(img, 5, 5))) << "the preview fills its rect";
    // The right half is the window camera's, which sees no box.
    EXPECT_TRUE(blue(test::pixel(img, 240, 90))) << "window view";
    EXPECT_EQ(w.renderer->stats().render_textures, 1);

    // Moving the box out of the preview camera's view empties the preview.
    w.engine.find("Box")->set_position({40, 0, 8});
    platform::PixelImage moved = w.frame();
    EXPECT_TRUE(green(test::pixel(moved, 80, 55))) << "box gone from the preview";

    // The next scene does not inherit the texture's last picture.
    auto err = w.engine.load_scene_file_now(std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "scenes/demo.json", "demo");
    ASSERT_FALSE(err) << err->message();
    EXPECT_FALSE(w.renderer->render_texture("preview"));
}

TEST(RenderTexture, HeadlessTheCameraStillDecidesWhatIsOnScreen) {
    PreviewWorld w;
    w.add(scene(0));
    w.engine.step_frame(1.0f / 30);
    auto* box = w.engine.find("Box")->get_component<platform::MeshRenderer>();
    EXPECT_TRUE(box->is_visible()) << "seen by the preview camera alone";
    EXPECT_FALSE(w.renderer->render_texture("preview")) << "no pixels without GL";
    // The preview camera's aspect is its texture's, not the window's: a box just outside a
    // 16:9 view's edge but inside an 8:9 one stays out.
    w.engine.find("Box")->set_position({3.6f, -1.2f, 8});
    w.engine.step_frame(1.0f / 30);
    EXPECT_FALSE(box->is_visible()) << "outside the narrow texture's view";
}

}  // namespace
