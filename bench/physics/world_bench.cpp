// Cost of a physics step among many static colliders, and of the ray and overlap queries, with
// the heap allocations each makes. Every allocation in the process is counted, so the
// "allocs" counters show what a step or a query costs the heap once the world has settled.
#include "tests/allocations.hpp"
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using platform::Vec3;

namespace {

// A city block: a ground plane, `statics` boxes on a grid 4 m apart, and `cars` cars in the
// middle of it, so that the step has bodies as well.
struct Block {
    platform::Engine engine;
    platform::PhysicsWorld* physics = nullptr;

    Block(int statics, int cars) {
        platform::register_physics_types();
        platform::log_set_echo(false);
        physics = &engine.add_module<platform::PhysicsWorld>();
        auto& ground = engine.create_object("ground");
        ground.set_position(Vec3(0, -0.5f, 0));
        ground.add_component<platform::BoxCollider>().size = Vec3(2000, 1, 2000);
        int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(statics))));
        for (int i = 0; i < statics; ++i) {
            auto& post = engine.create_object("post");
            post.set_position(Vec3((i % side - side / 2) * 4.0f, 1, (i / side - side / 2) * 4.0f + 2));
            post.add_component<platform::BoxCollider>().size = Vec3(0.5f, 2, 0.5f);
        }
        for (int i = 0; i < cars; ++i) {
            auto& car = engine.create_object("car");
            car.set_position(Vec3(i * 4.0f + 2, 0.2f, 0));  // between the posts
            auto& box = car.add_component<platform::BoxCollider>();
            box.size = Vec3(1.7f, 0.6f, 4);
            box.center = Vec3(0, 0.9f, 0);
            auto& rb = car.add_component<platform::Rigidbody>();
            rb.mass = 1200;
            rb.set_center_of_mass(Vec3(0, 0.35f, 0));
            const Vec3 at[4] = {{-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
            for (int k = 0; k < 4; ++k) {
                auto& wheel = engine.create_object("wheel", &car);
                wheel.set_local_position(at[k]);
                wheel.add_component<platform::WheelCollider>();
            }
        }
        for (int i = 0; i < 50; ++i) engine.step_frame(0.02f);
    }
};

void StepAmongStatics(benchmark::State& state) {
    Block block(static_cast<int>(state.range(0)), 10);
    std::uint64_t before = test::allocations();
    for (auto _ : state) block.engine.step_frame(0.02f);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocations() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(StepAmongStatics)->Arg(0)->Arg(8000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Queries across the block, each into a buffer the caller keeps.
enum Query { RaycastAll, SphereCast, OverlapSphere, OverlapBox };

void Queries(benchmark::State& state) {
    static Block block(8000, 0);
    auto& p = *block.physics;
    std::vector<platform::RaycastHit> hits;
    std::vector<platform::Collider*> found;
    int i = 0;
    std::uint64_t before = 0;
    auto run = [&] {
        float x = static_cast<float>(i++ % 64) * 4.0f - 128;
        switch (state.range(0)) {
            case RaycastAll: p.raycast_all(Vec3(x, 1, -180), Vec3(0, 0, 1), hits, 360); break;
            case SphereCast: benchmark::DoNotOptimize(p.sphere_cast(Vec3(x + 2, 1, -180), 0.4f, Vec3(0, 0, 1), 360)); break;
            case OverlapSphere: p.overlap_sphere(Vec3(x, 1, 0), 10, found); break;
            case OverlapBox: p.overlap_box(Vec3(x, 1, 0), Vec3(8, 2, 8), found); break;
        }
        benchmark::DoNotOptimize(hits.data());
        benchmark::DoNotOptimize(found.data());
    };
    for (int k = 0; k < 64; ++k) run();  // buffers reach their steady size
    before = test::allocations();
    for (auto _ : state) run();
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocations() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(Queries)
    ->ArgName("raycast_all0_spherecast1_sphere2_box3")
    ->DenseRange(RaycastAll, OverlapBox)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
