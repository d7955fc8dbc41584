#pragma once
// An engine with the render types and a renderer, headless or drawing offscreen.
#include "platform/render/render.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace test {

struct RenderWorld {
    RenderWorld() {
        platform::log_set_echo(false);
        platform::register_render_types();
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        renderer = &engine.add_module<platform::Renderer>();
    }
    // Starts offscreen drawing; false (and the reason) when no GL context can be had here.
    bool start_gpu(int width, int height, std::string& why) {
        // Software GL uses every core unless told otherwise; the suite shares the machine.
        setenv("LP_NUM_THREADS", "4", 0);
        return renderer->start_offscreen(width, height, &why);
    }
    void add(const std::string& scene_json) {
        auto err = engine.add_scene_text(scene_json, "test.json");
        ASSERT_FALSE(err) << err->message();
    }
    platform::Engine engine;
    platform::Renderer* renderer = nullptr;
};

// Where software GL is installed (CI sets KERBSIDE_REQUIRE_GL=1) a test that cannot draw fails;
// elsewhere it is skipped.
inline bool gl_required() {
    const char* v = std::getenv("KERBSIDE_REQUIRE_GL");
    return v && std::string_view(v) == "1";
}

// Ends the test for want of GL: a failure when GL is required here, else a skip.
#define GL_MISSING(why)                                                                         \
    do {                                                                                        \
        if (test::gl_required()) FAIL() << "no GL context, and KERBSIDE_REQUIRE_GL=1: " << (why); \
        GTEST_SKIP() << "no GL context: " << (why);                                             \
    } while (0)

#define START_GPU_OR_SKIP(world, w, h)                               \
    do {                                                             \
        std::string why_;                                            \
        if (!(world).start_gpu((w), (h), why_)) GL_MISSING(why_);    \
    } while (0)

struct Rgb {
    int r, g, b;
};
inline Rgb pixel(const platform::PixelImage& img, int x, int y) {
    const auto* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
}
inline bool reddish(Rgb c) { return c.r > 140 && c.g < 70 && c.b < 70; }

}  // namespace test
