// The build of the gameplay city's navigation mesh, every tile on this thread, several times:
// total time, time per tile, polygons and memory. With --map it also draws the walkable ground
// seen from above (white walkable at street level, blue
// walkable tops above it, dark not walkable, red the agents) into a PNG.
//
//     navigation_build [--runs 5] [--tile-cells 96] [--mode free] [--map FILE.png]
#include "bench/traffic/gameplay_run.hpp"
#include "platform/core/core.hpp"
#include "platform/core/log.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/render/texture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int runs = 5, tile_cells = platform::NavBuildSettings{}.tile_cells;
    std::string mode = "free", map;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--tile-cells")) tile_cells = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--mode")) mode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--map")) map = argv[i + 1];
        else {
            std::fprintf(stderr, "navigation_build: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    platform::log_set_echo(false);
    app::register_all_types();
    platform::Engine engine;
    if (!start_gameplay(engine, "navigation_build", mode, 2, 1)) return 1;
    auto* nav = engine.module<platform::NavigationSystem>();
    if (!nav) {
        std::fprintf(stderr, "navigation_build: the game has no navigation module\n");
        return 1;
    }
    // The first frame switches the level's objects on; the build after it sees the city as played.
    nav->background = false;
    nav->settings.tile_cells = tile_cells;
    engine.step_frame(1.0f / 60);
    std::vector<double> totals;
    for (int r = 0; r < runs; ++r) {
        nav->rebuild();
        const auto t0 = std::chrono::steady_clock::now();
        nav->finish();
        totals.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const platform::NavMesh* mesh = nav->mesh();
    if (!mesh) {
        std::fprintf(stderr, "navigation_build: nothing walkable in the scene\n");
        return 1;
    }
    const platform::NavBuildStats& s = mesh->stats();
    std::sort(totals.begin(), totals.end());
    std::printf("navigation_build: %d tiles of %.1f m (%d with walkable ground), %d polygons, %.0f KB; whole city "
                "%.0f ms (median of %d, fastest %.0f ms), last run %.2f ms a tile on average, %.2f ms at most\n",
                s.tiles, mesh->tile_size(), s.tiles_walkable, s.polygons, static_cast<double>(s.memory_bytes) / 1024,
                totals[totals.size() / 2], runs, totals.front(), s.build_ms / s.tiles, s.slowest_tile_ms);
    if (map.empty()) return 0;

    // The map covers the colliders' extent, half a metre a pixel.
    std::vector<platform::Vec3> soup;
    const float far = 1e30f;
    platform::gather_static_boxes(engine, platform::Vec3(-far), platform::Vec3(far), soup);
    platform::Vec3 lo(far), hi(-far);
    for (const auto& v : soup) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    constexpr float kPixel = 0.5f;
    platform::PixelImage image;
    image.width = static_cast<int>((hi.x - lo.x) / kPixel);
    image.height = static_cast<int>((hi.z - lo.z) / kPixel);
    image.rgba.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4, 40);
    auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                       static_cast<std::size_t>(x)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // North (+z) at the top.
            platform::Vec3 at(lo.x + (static_cast<float>(x) + 0.5f) * kPixel, 0,
                              hi.z - (static_cast<float>(y) + 0.5f) * kPixel);
            auto q = mesh->nearest_point(at, 8);
            if (!q || std::abs(q->x - at.x) >= kPixel * 0.5f || std::abs(q->z - at.z) >= kPixel * 0.5f)
                put(x, y, 40, 40, 48);
            else if (q->y < 0.5f)
                put(x, y, 235, 235, 235);
            else  // roofs and other raised tops an agent on the street cannot reach
                put(x, y, 90, 120, 190);
        }
    for (platform::NavMeshAgent* a : engine.find_components<platform::NavMeshAgent>()) {
        platform::Vec3 p = a->object().position();
        int cx = static_cast<int>((p.x - lo.x) / kPixel), cy = static_cast<int>((hi.z - p.z) / kPixel);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) put(cx + dx, cy + dy, 220, 30, 30);
    }
    std::string error;
    if (!platform::write_png(map, image, &error)) {
        std::fprintf(stderr, "navigation_build: %s\n", error.c_str());
        return 1;
    }
    std::printf("navigation_build: map of %.0f x %.0f m in %s\n", hi.x - lo.x, hi.z - lo.z, map.c_str());
    return 0;
}
