// Cost of one physics step with 10, 100 and 1000 four-wheel cars driving on a plane. Each run
// prints Google Benchmark's rows, then the medians side by side with the cost per car and its
// growth against the 10-car case, and the heap allocations per step ("allocs").
#include "tests/allocations.hpp"
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using platform::Vec3;

namespace {

// Cars on a grid, far enough apart not to meet, each circling under throttle with the drag an AI
// car cruises with, so they keep a steady speed of a few metres per second.
struct Fleet {
    platform::Engine engine;
    Fleet(int cars) {
        platform::register_physics_types();
        platform::log_set_echo(false);
        engine.add_module<platform::PhysicsWorld>();
        auto& ground = engine.create_object("ground");
        ground.set_position(Vec3(0, -0.5f, 0));
        ground.add_component<platform::BoxCollider>().size = Vec3(2000, 1, 2000);
        int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(cars))));
        for (int i = 0; i < cars; ++i) {
            auto& car = engine.create_object("car");
            car.set_position(Vec3((i % side - side / 2) * 25.0f, 0.2f, (i / side - side / 2) * 25.0f));
            auto& box = car.add_component<platform::BoxCollider>();
            box.size = Vec3(1.7f, 0.6f, 4);
            box.center = Vec3(0, 0.9f, 0);
            auto& rb = car.add_component<platform::Rigidbody>();
            rb.mass = 1200;
            rb.drag = 0.5f;
            rb.set_center_of_mass(Vec3(0, 0.35f, 0));
            const Vec3 at[4] = {{-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
            for (int k = 0; k < 4; ++k) {
                auto& wheel = engine.create_object("wheel", &car);
                wheel.set_local_position(at[k]);
                auto& w = wheel.add_component<platform::WheelCollider>();
                w.motor_torque = k >= 2 ? 300 : 0;
                w.steer_angle = k < 2 ? 15 : 0;
            }
        }
        for (int i = 0; i < 150; ++i) engine.step_frame(0.02f);  // settle and get going
    }
};

void CarsDriving(benchmark::State& state) {
    const int cars = static_cast<int>(state.range(0));
    Fleet fleet(cars);
    std::uint64_t before = test::allocations();
    for (auto _ : state) fleet.engine.step_frame(0.02f);
    state.counters["cars"] = cars;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocations() - before),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(CarsDriving)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median rows to print them side by side after the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<int, double> median_us;  // cars -> microseconds per step

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                auto it = r.counters.find("cars");
                if (it != r.counters.end()) median_us[static_cast<int>(it->second.value)] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!reporter.median_us.empty()) {
        double base = 0;
        std::printf("\n%8s %14s %14s %18s\n", "cars", "us per step", "us per car", "per car vs 10");
        for (auto [cars, us] : reporter.median_us) {
            double per_car = us / cars;
            if (base == 0) base = per_car;
            std::printf("%8d %14.1f %14.2f %17.2fx\n", cars, us, per_car, per_car / base);
        }
    }
    benchmark::Shutdown();
    return 0;
}
