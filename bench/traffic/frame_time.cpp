// Simulation time per frame of the gameplay scene with its traffic: everything but rendering
// (headless), at a fixed 60 frames a second, after a warm-up that lets the pool fill the streets.
// Beside the wall-clock time it gives the main thread's processor time, which a busy machine
// disturbs less (time the thread waited for a core is not in it).
// The spawner's attempts are made by this program at the spawner's rate so that the heap
// allocations made inside them can be counted.
//
// The pedestrian pool and the seconds between its spawn attempts can be set too (the scene's
// own values otherwise); a pool of 0 leaves the pavements empty.
//
//     traffic_frame_time [--scale 1] [--frames 3000] [--warmup 600] [--mode free|city-day|city-night] [--seed 1]
//                        [--pedestrians N] [--pedestrian-delay S]
#include "bench/traffic/gameplay_run.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/settings/settings.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "pedestrians/ESSpawnHuman.hpp"
#include "traffic/ESSpawnManager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <time.h>

namespace {
std::atomic<long long> g_allocations{0};

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Spread {
    double median = 0, p99 = 0;
};
Spread spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    int scale = 1, frames = 3000, warmup = 600, level = 2, pedestrians = -1;
    float pedestrian_delay = -1;
    std::uint64_t seed = 1;
    std::string mode = "free";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--scale")) scale = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--warmup")) warmup = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--mode")) mode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--pedestrians")) pedestrians = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pedestrian-delay")) pedestrian_delay = std::strtof(argv[i + 1], nullptr);
        else {
            std::fprintf(stderr, "traffic_frame_time: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    platform::log_set_echo(false);
    app::register_all_types();
    platform::Engine engine;
    if (!start_gameplay(engine, "traffic_frame_time", mode, level, seed)) return 1;
    ESSpawnManager* spawner = engine.find_component<ESSpawnManager>(true);
    if (!spawner) {
        std::fprintf(stderr, "traffic_frame_time: the scene has no spawner\n");
        return 1;
    }
    spawner->MaxAllowedVehicles *= scale;
    // The crowd's pool is made at its start, in the first frame: set before it.
    if (pedestrians >= 0 || pedestrian_delay > 0) {
        ESSpawnHuman* crowd = engine.find_component<ESSpawnHuman>(true);
        if (!crowd) {
            std::fprintf(stderr, "traffic_frame_time: the scene has no pedestrian spawner\n");
            return 1;
        }
        if (pedestrians >= 0) crowd->spawncount = pedestrians;
        if (pedestrian_delay > 0) crowd->delaytime = pedestrian_delay;
    }
    constexpr float kDt = 1.0f / 60;
    engine.run_frames(1, kDt);
    engine.run_frames(warmup, kDt);
    spawner->cancel_invoke("ManageSpawnAI");

    auto active_cars = [&] {
        int n = 0;
        for (const auto& car : spawner->SpawnedVeh) n += car && car->active_self();
        return n;
    };
    std::vector<double> ms, cpu_ms;
    ms.reserve(static_cast<std::size_t>(frames));
    cpu_ms.reserve(static_cast<std::size_t>(frames));
    long long attempts = 0, spawns = 0, attempt_allocations = 0, spawn_allocations = 0, all_allocations = 0;
    double next_attempt = engine.time().time;
    long long active_sum = 0;
    for (int f = 0; f < frames; ++f) {
        if (engine.time_scale() != 1) engine.set_time_scale(1);
        const long long before_frame = g_allocations.load();
        const double c0 = thread_cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        if (engine.time().time >= next_attempt) {
            next_attempt += spawner->SpawnRate;
            const int was = active_cars();
            const long long a0 = g_allocations.load();
            spawner->ManageSpawnAI();
            const long long made = g_allocations.load() - a0;
            ++attempts;
            attempt_allocations += made;
            if (active_cars() > was) {
                ++spawns;
                spawn_allocations += made;
            }
        }
        engine.run_frames(1, kDt);
        const auto t1 = std::chrono::steady_clock::now();
        cpu_ms.push_back(thread_cpu_ms() - c0);
        all_allocations += g_allocations.load() - before_frame;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        active_sum += active_cars();
    }
    const Spread wall = spread(ms), cpu = spread(cpu_ms);
    std::printf("frame_time: mode %s, pool %zu cars, %.1f in play on average, %d frames: median %.3f ms, p99 %.3f ms; "
                "main thread processor time median %.3f ms, p99 %.3f ms\n",
                mode.c_str(), spawner->SpawnedVeh.size(), static_cast<double>(active_sum) / frames, frames, wall.median,
                wall.p99, cpu.median, cpu.p99);
    std::printf("frame_time: %lld spawn attempts, %lld spawns; heap allocations inside the attempts %lld (%lld in the "
                "ones that spawned); %.1f allocations per frame overall\n",
                attempts, spawns, attempt_allocations, spawn_allocations, static_cast<double>(all_allocations) / frames);
    if (ESSpawnHuman* crowd = engine.find_component<ESSpawnHuman>(true)) {
        int walking = 0;
        for (const auto& h : crowd->SpawnedHumans) walking += h && h->active_self();
        std::printf("frame_time: pedestrian pool %zu, %d in play at the end, a spawn attempt every %.1f s\n",
                    crowd->SpawnedHumans.size(), walking, static_cast<double>(crowd->delaytime));
    }
    return 0;
}
