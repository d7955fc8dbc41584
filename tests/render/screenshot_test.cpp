// The demo street drawn offscreen at 640 x 360, by day and by night, checked by its pixels.
#include "tests/render/render_fixture.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace {

using platform::Vec3;

// Draws real frames offscreen and judges them by pixel colours, counts and brightness rather than
// by stored reference pictures. Most tests open a world, request a capture, step one frame and
// read the captured image, whose row 0 is the top. Quality must be chosen before drawing starts
// where a test compares levels, and overlay triangles must be queued before the frame that shows
// them. Thresholds are loose on purpose where lighting decides the colour, and tight where the
// overlay does.
constexpr int kWidth = 640, kHeight = 360;

struct Demo : test::RenderWorld {
    // Loads the demo scene; false when GL is missing here.
    bool open(std::string& why) {
        // Nothing is loaded without a context, so the caller can pass the reason straight to
        // GL_MISSING, which has to sit in the test body because it returns from the function it is
        // in.
        if (!start_gpu(kWidth, kHeight, why)) return false;
        auto err = engine.load_scene_file_now(std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "scenes/demo.json", "demo");
        // A fatal ASSERT cannot be used in a function that returns bool, so a load error is
        // recorded as a failure and the function still returns true.
        EXPECT_FALSE(err) << err->message();
        return true;
    }
    platform::PixelImage frame() {
        // The request comes before the step because it is the stepped frame that gets captured.
        renderer->request_capture();
        engine.step_frame(1.0f / 30);
        return renderer->captured();
    }
};

// The weights add up to 1, so the result stays on the 0 to 255 scale of the channels.
double luminance(test::Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

// Averages each channel over one row, truncating to whole numbers. The image must not be empty,
// since its width is the divisor.
test::Rgb average_row(const platform::PixelImage& img, int y) {
    long r = 0, g = 0, b = 0;
    for (int x = 0; x < img.width; ++x) {
        auto p = test::pixel(img, x, y);
        r += p.r, g += p.g, b += p.b;
    }
    return {static_cast<int>(r / img.width), static_cast<int>(g / img.width), static_cast<int>(b / img.width)};
}

TEST(Screenshot, DemoStreetByDayAndByNight) {
    Demo demo;
    std::string why;
    if (!demo.open(why)) GL_MISSING(why);
    auto* switcher = demo.engine.find("Street")->get_component<platform::DayNight>();
    ASSERT_TRUE(switcher);

    demo.engine.run_frames(2, 1.0f / 30);
    platform::PixelImage day = demo.frame();
    switcher->set_night();
    platform::PixelImage night = demo.frame();
    // The size is asserted before any pixel is read, because test::pixel does no bounds check.
    ASSERT_EQ(day.width, kWidth);
    ASSERT_EQ(day.height, kHeight);

    // Sky at the top centre: a bright blue by day, nearly black at night.
    test::Rgb day_sky = test::pixel(day, kWidth / 2, 3), night_sky = test::pixel(night, kWidth / 2, 3);
    EXPECT_GT(day_sky.b, 150) << "day sky";
    EXPECT_GT(day_sky.b, day_sky.r) << "day sky is blue";
    EXPECT_LT(luminance(night_sky), 40) << "night sky";
    EXPECT_GT(luminance(day_sky) - luminance(night_sky), 100);

    // The night is darker overall but not black: lamps, windows and headlights glow.
    double day_sum = 0, night_sum = 0;
    // Counts pixels brighter than 180. The 200 asked for below are under a tenth of a percent of
    // the 230400 in the frame, so a few small lights are enough.
    int night_bright = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            day_sum += luminance(test::pixel(day, x, y));
            double l = luminance(test::pixel(night, x, y));
            night_sum += l;
            night_bright += l > 180;
        }
    EXPECT_LT(night_sum, day_sum * 0.6);
    EXPECT_GT(night_bright, 200) << "lit windows and lamps";

    for (const platform::PixelImage* img : {&day, &night}) {
        std::set<std::uint32_t> colours;
        // Samples every seventh pixel, four values each. As 640 is not a multiple of 7, the
        // sampled columns shift from row to row instead of forming fixed stripes. Each sample is
        // packed into one number, with alpha left out.
        for (std::size_t i = 0; i < img->rgba.size(); i += 4 * 7)
            colours.insert(img->rgba[i] << 16 | img->rgba[i + 1] << 8 | img->rgba[i + 2]);
        EXPECT_GT(colours.size(), 500u) << "the image is not uniform";
        // The top and bottom of the picture differ: sky above, street below.
        EXPECT_GT(std::abs(luminance(average_row(*img, 2)) - luminance(average_row(*img, kHeight - 3))), 10);
    }
}

TEST(Screenshot, RedBoxInFrontOfTheCameraCoversItsProjectedRegion) {
    Demo demo;
    std::string why;
    if (!demo.open(why)) GL_MISSING(why);
    platform::Camera* camera = platform::Camera::main();
    ASSERT_TRUE(camera);
    const platform::SceneObject& eye = camera->object();
    // The box sits 5 ahead and 0.8 to the right. Being off centre, it would miss its computed
    // region if the picture were mirrored left to right.
    Vec3 centre = eye.position() + eye.forward() * 5.0f + eye.right() * 0.8f;
    auto& box = demo.engine.create_object("RedBox");
    box.set_position(centre);
    box.set_rotation(eye.rotation());
    auto& mr = box.add_component<platform::MeshRenderer>();
    mr.color = {1, 0, 0, 1};
    // The emissive part adds red that does not depend on how the street's light falls on the box.
    mr.emissive = {0.6f, 0, 0, 1};

    platform::PixelImage img = demo.frame();
    ASSERT_TRUE(mr.is_visible());
    // The box faces the camera squarely, so its screen region is the box around its corners.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    // Goes through the eight corners of the unit cube in the box's own space and keeps the
    // smallest and largest screen coordinates.
    for (float sx : {-0.5f, 0.5f})
        for (float sy : {-0.5f, 0.5f})
            for (float sz : {-0.5f, 0.5f}) {
                Vec3 p = camera->world_to_screen_point(box.transform_point({sx, sy, sz}));
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
    ASSERT_GT(x1 - x0, 40) << "a box 5 m ahead is large on screen";
    int inside = 0, inside_red = 0, ring = 0, ring_red = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Compares pixel centres, hence the half: pixel 10 covers 10 to 11 and is tested at
            // 10.5.
            float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            // Leaves a margin at the border, where rasterising and smoothing may go either way.
            // With x1 at 400, pixel centres below 398 count as inside and those from 403 up to 430
            // as the ring; the strip between belongs to neither.
            bool in = px > x0 + 2 && px < x1 - 2 && py > y0 + 2 && py < y1 - 2;
            bool near_out = !(px > x0 - 3 && px < x1 + 3 && py > y0 - 3 && py < y1 + 3) &&
                            px > x0 - 30 && px < x1 + 30 && py > y0 - 30 && py < y1 + 30;
            bool red = test::reddish(test::pixel(img, x, y));
            if (in) ++inside, inside_red += red;
            if (near_out) ++ring, ring_red += red;
        }
    // The counts are compared in whole-number percent, multiplying before dividing so the fraction
    // is not lost. At most 2% of the inside may be another colour, and under 5% of the ring may be
    // red.
    EXPECT_GT(inside_red, inside * 98 / 100) << "the projected region is red";
    EXPECT_LT(ring_red, ring * 5 / 100) << "around it the street shows";
}

TEST(Screenshot, InstancedAndOneByOneDrawTheSamePicture) {
    Demo demo;
    std::string why;
    if (!demo.open(why)) GL_MISSING(why);
    demo.engine.find("Street")->get_component<platform::DayNight>()->set_night();
    demo.engine.set_time_scale(0);  // smoke stands still between the two frames
    // One night frame is drawn and dropped, so neither compared picture is the first after the
    // switch.
    demo.frame();
    demo.renderer->set_instancing(true);
    platform::PixelImage batched = demo.frame();
    // Read before the next step, since the stats checked further down belong to the one-by-one
    // frame.
    int batched_calls = demo.renderer->stats().draw_calls;
    demo.renderer->set_instancing(false);
    platform::PixelImage single = demo.frame();
    EXPECT_GT(demo.renderer->stats().draw_calls, batched_calls * 10);
    int differing = 0;
    // Compares single channel values, not pixels, so a pixel off in red, green and blue counts
    // three times. Differences of up to 2 are let through as rounding, and fewer than 50 of the
    // 921600 values may differ by more.
    for (std::size_t i = 0; i < batched.rgba.size(); ++i) differing += std::abs(batched.rgba[i] - single.rgba[i]) > 2;
    EXPECT_LT(differing, 50) << "the same picture either way";
}

TEST(Screenshot, OverlayIsDrawnOnTopOfTheScene) {
    Demo demo;
    std::string why;
    if (!demo.open(why)) GL_MISSING(why);
    const std::uint8_t green[4] = {0, 255, 0, 255};
    platform::TextureId tex = demo.renderer->create_texture(1, 1, green);
    // Builds a rectangle from two triangles that share the diagonal from (x0, y0) to (x1, y1).
    // Positions are window pixels with y growing downwards.
    auto quad = [](float x0, float y0, float x1, float y1, platform::Color c) {
        using V = platform::OverlayVertex;
        return std::vector<V>{{{x0, y0}, {0, 0}, c}, {{x1, y0}, {1, 0}, c}, {{x1, y1}, {1, 1}, c},
                              {{x0, y0}, {0, 0}, c}, {{x1, y1}, {1, 1}, c}, {{x0, y1}, {0, 1}, c}};
    };
    // A white tint leaves the texture's colour as it is, so the green of the single texel should
    // arrive unchanged.
    auto tinted = quad(10, 10, 60, 40, {1, 1, 1, 1});
    auto half = quad(100, 10, 150, 40, {1, 1, 1, 0.5f});
    demo.renderer->request_capture();
    // Both batches are queued before the step, because the next frame draws what has been queued
    // by then.
    demo.renderer->draw_triangles(tex, tinted);
    demo.renderer->draw_triangles(0, half);  // plain white, half transparent
    demo.engine.step_frame(1.0f / 30);
    const platform::PixelImage& img = demo.renderer->captured();
    auto c = test::pixel(img, 30, 25);
    EXPECT_TRUE(c.g > 240 && c.r < 15 && c.b < 15) << "texture at the top-left pixel position";
    // The first point is the middle of the half-transparent quad, the second lies 15 pixels below
    // its lower edge in the same column, so the background behind the two is about the same.
    auto w = test::pixel(img, 125, 25), beside = test::pixel(img, 125, 55);
    EXPECT_GT(luminance(w), luminance(beside) + 20) << "white at half opacity lightens the sky";
    // Captures a second frame with nothing queued, to show that the earlier triangles are not
    // drawn again.
    demo.renderer->request_capture();
    demo.engine.step_frame(1.0f / 30);
    auto after = test::pixel(demo.renderer->captured(), 30, 25);
    EXPECT_FALSE(after.g > 240 && after.r < 15) << "overlay triangles last one frame";
}

TEST(Screenshot, EveryQualityLevelDrawsAReadableStreet) {
    using platform::RenderQuality;
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High}) {
        SCOPED_TRACE(std::string(platform::quality_name(quality)));
        test::RenderWorld world;
        // Set before the context starts, because starting is when a default level would otherwise
        // be picked.
        world.renderer->set_quality(quality);
        // A skip or failure here returns from the whole test, so the remaining levels are not
        // tried either.
        START_GPU_OR_SKIP(world, 320, 180);
        EXPECT_EQ(world.renderer->quality(), quality) << "a chosen level is kept when the context starts";
        auto err = world.engine.load_scene_file_now(std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "scenes/demo.json", "demo");
        ASSERT_FALSE(err) << err->message();
        world.engine.run_frames(2, 1.0f / 30);
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 30);
        const platform::PixelImage& img = world.renderer->captured();
        ASSERT_EQ(img.width, 320);
        EXPECT_GT(test::pixel(img, 160, 2).b, 150) << "a blue day sky";
        EXPECT_GT(std::abs(luminance(average_row(img, 2)) - luminance(average_row(img, 177))), 10) << "sky above, street below";
        world.engine.find("Street")->get_component<platform::DayNight>()->set_night();
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 30);
        int bright = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) bright += luminance(test::pixel(world.renderer->captured(), x, y)) > 180;
        // The frame has 57600 pixels, a quarter of the full-size test's, so the bar is lowered
        // from 200 to 50.
        EXPECT_GT(bright, 50) << "lamps and windows glow at night";
    }
}

// One-pixel white columns on black, drawn by the UI: each column must come out on its own pixel.
std::vector<platform::OverlayVertex> overlay_stripes(int x0, int y0, int columns, int rows) {
    using V = platform::OverlayVertex;
    std::vector<V> v;
    // Appends six vertices, two triangles, to the list being built.
    auto quad = [&](float x, float y, float w, float h, platform::Color c) {
        v.insert(v.end(), {V{{x, y}, {0, 0}, c}, V{{x + w, y}, {1, 0}, c}, V{{x + w, y + h}, {1, 1}, c},
                           V{{x, y}, {0, 0}, c}, V{{x + w, y + h}, {1, 1}, c}, V{{x, y + h}, {0, 1}, c}});
    };
    auto fx = static_cast<float>(x0), fy = static_cast<float>(y0);
    // The black backing goes in first so that the white columns, later in the list, are drawn over
    // it.
    quad(fx, fy, static_cast<float>(columns), static_cast<float>(rows), {0, 0, 0, 1});
    // Every second column is white, starting with the first: from x0 = 200 with 40 columns, those
    // are 200, 202 and so on up to 238.
    for (int c = 0; c < columns; c += 2) quad(fx + static_cast<float>(c), fy, 1, static_cast<float>(rows), {1, 1, 1, 1});
    return v;
}

TEST(Screenshot, LowQualityDrawsTheSceneSmallerAndTheUiAtFullSize) {
    using platform::RenderQuality;
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High}) {
        SCOPED_TRACE(std::string(platform::quality_name(quality)));
        Demo demo;
        // Has to come before open(), which starts the context.
        demo.renderer->set_quality(quality);
        std::string why;
        if (!demo.open(why)) GL_MISSING(why);
        demo.engine.run_frames(2, 1.0f / 30);
        auto stripes = overlay_stripes(200, 300, 40, 12);
        demo.renderer->request_capture();
        demo.renderer->draw_triangles(0, stripes);
        demo.engine.step_frame(1.0f / 30);
        const platform::PixelImage& img = demo.renderer->captured();
        ASSERT_EQ(img.width, kWidth) << "the screenshot is the whole window";
        ASSERT_EQ(img.height, kHeight);

        const auto& stats = demo.renderer->stats();
        float scale = platform::quality_settings(quality).render_scale;
        if (quality == RenderQuality::Low) {
            EXPECT_LT(scale, 1.0f) << "low draws the scene at a reduced size";
        }
        // The expected size is rounded to the nearest pixel. At a scale of 0.75, for example, the
        // scene would be 480 x 270 while the capture stays 640 x 360.
        EXPECT_EQ(stats.scene_width, static_cast<int>(std::lround(kWidth * scale)));
        EXPECT_EQ(stats.scene_height, static_cast<int>(std::lround(kHeight * scale)));

        int blurred = 0;
        // The stripes cover rows 300 to 311; two rows at the top and bottom are left out so only
        // the columns are judged.
        for (int y = 302; y < 310; ++y)
            for (int x = 200; x < 240; ++x) {
                test::Rgb c = test::pixel(img, x, y);
                bool want_white = (x - 200) % 2 == 0;
                // A white column must have every channel at 240 or more and a black one at 15 or
                // less. If the UI were scaled along with the scene, neighbouring columns would mix
                // to grey and fail either test.
                blurred += want_white ? c.r < 240 || c.g < 240 || c.b < 240 : c.r > 15 || c.g > 15 || c.b > 15;
            }
        EXPECT_EQ(blurred, 0) << "every UI column stays one sharp pixel wide";
        // The scene still fills the window: sky at the top, street at the bottom.
        EXPECT_GT(test::pixel(img, kWidth / 2, 2).b, 150) << "a blue day sky at the top";
        EXPECT_GT(std::abs(luminance(average_row(img, 2)) - luminance(average_row(img, kHeight - 3))), 10);
    }
}

// A row of white boxes in the dark, three of them each lit by its own coloured lamp just in front of
// it, more lamps than low quality lets one mesh have; the last box is out of every lamp's reach.
TEST(Screenshot, EachMeshIsLitByTheLightsThatReachItAtEveryLevel) {
    using platform::RenderQuality;
    struct Lamp {
        float x;
        const char* color;
        test::Rgb want;  // which channels must be bright (1) and which dark (0)
    };
    // Each lamp stands at z = 8, 1.5 in front of its box's face at z = 9.5 and within the range of
    // 2.5. The nearest edge of the next box is 2.5 across and 1.5 deep, about 2.9 away, so it
    // stays dark. Moving boxes, lamps or range must keep that gap.
    const Lamp lamps[] = {{-4.5f, "#ff0000", {1, 0, 0}}, {-1.5f, "#00ff00", {0, 1, 0}}, {1.5f, "#0000ff", {0, 0, 1}}};
    // One spacing of 3 beyond the last lamp, so it is out of range by the same 2.9.
    const float unlit_x = 4.5f;
    std::string objects = R"({ "name": "Eye", "components": [ { "type": "Camera", "fields": {
        "fov": 60, "clear": "color", "background": "#000000" } } ] })";
    auto box = [](float x) {
        // Starts with a comma because the camera object always precedes it in the list. The
        // doubled braces are how fmt writes literal ones.
        return fmt::format(R"(, {{ "name": "Box{}", "position": [{}, 0, 10], "components": [ {{ "type": "MeshRenderer",
            "fields": {{ "color": "#ffffff", "cast_shadows": false }} }} ] }})", x, x);
    };
    for (const Lamp& l : lamps)
        objects += box(l.x) + fmt::format(R"(, {{ "name": "Lamp{}", "position": [{}, 0, 8], "components": [ {{ "type": "Light",
            "fields": {{ "type": "point", "color": "{}", "intensity": 6, "range": 2.5 }} }} ] }})", l.x, l.x, l.color);
    objects += box(unlit_x);
    platform::SkyMaterial dark;
    // With no sun and black ambient light, whatever brightness a box shows must come from the
    // lamps.
    dark.sun_intensity = 0;
    dark.ambient_sky = dark.ambient_ground = {0, 0, 0, 1};
    dark.fog_end = dark.fog_start;

    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High}) {
        SCOPED_TRACE(std::string(platform::quality_name(quality)));
        test::RenderWorld world;
        world.renderer->set_quality(quality);
        START_GPU_OR_SKIP(world, kWidth, kHeight);
        world.add("{ \"objects\": [" + objects + "] }");
        // The sky is set after the scene is added and before the only captured frame. Each level
        // gets its own copy of the dark material.
        world.renderer->set_sky(platform::Asset<platform::SkyMaterial>("dark", std::make_shared<platform::SkyMaterial>(dark)));
        world.renderer->request_capture();
        world.engine.step_frame(1.0f / 30);
        const platform::PixelImage& img = world.renderer->captured();
        auto* camera = world.engine.find("Eye")->get_component<platform::Camera>();
        // Projects the middle of the box's front face, 0.5 nearer than its centre at z = 10, and
        // reads the pixel holding that point. The point must be on screen, as nothing here checks
        // it.
        auto face = [&](float x) {
            Vec3 p = camera->world_to_screen_point({x, 0, 9.5f});
            return test::pixel(img, static_cast<int>(p.x), static_cast<int>(p.y));
        };
        for (const Lamp& l : lamps) {
            test::Rgb c = face(l.x);
            SCOPED_TRACE(l.color);
            // Pairs each measured channel with its flag. For the red lamp, red must exceed 120
            // while green and blue stay under 20, so light leaking from a neighbour's lamp fails
            // as surely as a missing one.
            for (auto [got, want] : {std::pair{c.r, l.want.r}, std::pair{c.g, l.want.g}, std::pair{c.b, l.want.b}}) {
                if (want) EXPECT_GT(got, 120) << "lit by its own lamp";
                else EXPECT_LT(got, 20) << "and by no other";
            }
        }
        test::Rgb far = face(unlit_x);
        EXPECT_LT(far.r + far.g + far.b, 20) << "out of every lamp's reach";
    }
}

TEST(Screenshot, SoftwareGlStartsAtLowQualityUnlessOneWasChosen) {
    // These name checks need no context, so they come before the line that may skip the rest.
    EXPECT_EQ(platform::default_quality("llvmpipe (LLVM 15.0.6, 256 bits)"), platform::RenderQuality::Low);
    EXPECT_EQ(platform::default_quality("softpipe"), platform::RenderQuality::Low);
    // This hardware name also contains "LLVM", so that word alone must not be taken as a sign of
    // software drawing.
    EXPECT_EQ(platform::default_quality("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)"), platform::RenderQuality::High);
    test::RenderWorld world;
    START_GPU_OR_SKIP(world, 64, 64);
    // No level was set in this world, so it must have taken the default for whatever renderer the
    // machine reports.
    EXPECT_EQ(world.renderer->quality(), platform::default_quality(world.renderer->gl_renderer_name()))
        << world.renderer->gl_renderer_name();
    // Parsing a name and turning the level back into text must give the same name, so the two
    // functions have to change together.
    for (const char* name : {"low", "medium", "high"}) {
        auto q = platform::parse_quality(name);
        ASSERT_TRUE(q) << name;
        EXPECT_EQ(platform::quality_name(*q), name);
    }
    EXPECT_FALSE(platform::parse_quality("ultra"));
}

}  // namespace
