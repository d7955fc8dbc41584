// A long offscreen run keeps its memory: what a frame makes and hands to the GPU (overlay
// textures and vertices, instance data, particles) is let go of frame by frame.
#include "tests/render/render_fixture.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(RenderMemory, StaysFlatOverALongOffscreenRun) {
    test::RenderWorld world;
    START_GPU_OR_SKIP(world, 320, 180);
    auto err = world.engine.load_scene_file_now(std::filesystem::path(KERBSIDE_SOURCE_CONTENT) / "scenes/demo_night.json",
                                                 "demo_night");
    ASSERT_FALSE(err) << err->message();
    // A street full of balls: a frame's vertices and instance data are what the driver holds on
    // to until the frame is handed over.
    for (int i = 0; i < 2000; ++i) {
        auto& o = world.engine.create_object("Box");
        o.set_position({-10.0f + 0.5f * static_cast<float>(i % 40), 0.5f + 0.5f * static_cast<float>(i / 40 % 10),
                        -10.0f + 2.0f * static_cast<float>(i / 400)});
        o.set_local_scale({0.3f, 0.3f, 0.3f});
        o.add_component<platform::MeshRenderer>().mesh = "sphere";
    }
    long at_50 = 0;
    for (int frame = 1; frame <= 300; ++frame) {
        world.engine.step_frame(1.0f / 30);
        if (frame == 50) at_50 = resident_kib();
    }
    long at_300 = resident_kib();
    ASSERT_GT(at_50, 0);
    EXPECT_LT(at_300 - at_50, 16 * 1024) << "resident memory went from " << at_50 / 1024 << " MiB at frame 50 to "
                                         << at_300 / 1024 << " MiB at frame 300";
}

}  // namespace
