// Cost of the road traffic. Part "cars": CPU per simulated second per AI car (its driver, its
// share of the tracking job and its physics) for 10, 100 and 1,000 cars on the city network (one
// copy of it per 25 cars), side by side with a physics-only car (the same car template without
// its driver, its wheels driven directly) in the same run, and the heap allocations per car per
// step. A car's cost is what it adds to the step of the same world without cars, so the nodes'
// own work is not shared out over the cars. The job runs on one thread here; run under
// `taskset -c N` to keep the whole run on one core.
// Part "job": the tracking job alone over 10,000 cars, time per step on 1, 2, 4 and 8 threads.
//   traffic_bench [cars|job] [--steps N]
//   traffic_bench one N ai|physics [--steps N]   one fleet only, for a profiler
#include "bench/cpu_clock.hpp"
#include "tests/allocations.hpp"
#include "app/runtime.hpp"
#include "platform/core/core.hpp"
#include "platform/jobs/jobs.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESVehicleAI.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using platform::Vec3;

namespace {

using bench::cpu_seconds;

// Cars per copy of the city network, so that every fleet drives at about the same density.
// One car to every 16 nodes: denser fleets stand in queues behind each other from the start.
constexpr int kCarsPerCity = 25;
// Copies of the city sit this far apart on one ground.
constexpr float kCitySpacing = 260;

// A fleet of AI cars (or physics-only cars) spread over as many copies of the city network as it
// needs, each car on its own node, heading for that node's successor.
struct Fleet {
    platform::Engine engine;
    std::vector<platform::SceneObject*> cars;
    std::vector<std::pair<platform::Ref<platform::WheelCollider>, bool>> wheels;  // physics only: wheel, is front

    Fleet(int count, bool ai, int cities) {
        platform::log_set_echo(false);
        app::register_all_types();
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        engine.add_module<platform::PhysicsWorld>();
        engine.add_module<platform::JobSystem>(1);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(cities))));
        std::string scene = R"({"objects": [{"name": "Ground", "position": [)" +
                            std::to_string(side * kCitySpacing / 2) + ", -0.5, " + std::to_string(side * kCitySpacing / 2) +
                            R"(], "scale": [)" + std::to_string(side * kCitySpacing + 200) + ", 1, " +
                            std::to_string(side * kCitySpacing + 200) + R"(], "components": [{"type": "BoxCollider"}]},
            {"name": "Player", "tag": "Player", "position": [-50, 0, -50]},)";
        if (ai) scene += R"({"name": "AITracking", "components": [{"type": "ES_AI_Multi_thread"}]},)";
        for (int c = 0; c < cities; ++c)
            scene += R"({"template": "Roads/CityRoads", "name": "City)" + std::to_string(c) + R"(", "position": [)" +
                     std::to_string((c % side) * kCitySpacing) + ", 0, " + std::to_string((c / side) * kCitySpacing) + "]},";
        scene += R"({"name": "AI", "children": [)";
        for (int i = 0; i < count; ++i) scene += std::string(i ? "," : "") + R"({"template": "Traffic/AICar"})";
        scene += "]}]}";
        if (auto err = engine.add_scene_text(scene, "traffic_bench.json")) {
            std::fprintf(stderr, "%s\n", err->message().c_str());
            std::exit(1);
        }
        // Every car on its own node, 16 nodes apart along each city's node list (so along its
        // lanes), heading for that node's successor.
        platform::SceneObject& root = *engine.find("AI");
        std::vector<platform::SceneObject*> city_roots;
        for (int c = 0; c < cities; ++c) city_roots.push_back(engine.find("City" + std::to_string(c)));
        for (int i = 0; i < count; ++i) {
            platform::SceneObject& city = *city_roots[static_cast<std::size_t>(i / kCarsPerCity)];
            const std::size_t nodes = city.child_count();
            platform::SceneObject& node = *city.child((static_cast<std::size_t>(i % kCarsPerCity) * 16 + 3) % nodes);
            platform::SceneObject& car = *root.child(static_cast<std::size_t>(i));
            car.set_position_and_rotation(node.position() - Vec3(0, 0.4f, 0), node.rotation());
            cars.push_back(&car);
            ESVehicleAI* driver = car.get_component<ESVehicleAI>();
            driver->SpawnDistance = 1e6f;  // the cities reach farther from the player than a car's usual range
            auto* manager = node.get_component<ESNodeManager>();
            if (ai && manager) {
                driver->TargetNode = manager->NextNode ? manager->NextNode : platform::Ref<ESNodeManager>(manager);
                continue;
            }
            // Physics only: the same body and wheels without the driver and its helpers (trigger
            // events reach disabled components too, so they are removed at the end of the first
            // frame), driven round a wide circle by the wheels alone from then on.
            for (const auto& w : driver->frontwheel) wheels.push_back({w, true});
            for (const auto& w : driver->rearwheel) wheels.push_back({w, false});
            for (auto& c : car.components()) {
                const std::string& type = c->type().name;
                if (type != "Rigidbody") engine.destroy(*c);
            }
        }
        engine.step_frame(0.02f);
        for (auto& [w, front] : wheels) {
            w->brake_torque = 0;
            w->motor_torque = 350;
            w->steer_angle = front ? 6.0f : 0.0f;
        }
        for (int i = 0; i < 150; ++i) engine.step_frame(0.02f);  // started and up to speed
    }

    // Mean speed of the cars switched on, metres per second.
    float mean_speed() const {
        float sum = 0;
        int n = 0;
        for (auto* c : cars)
            if (c->active_self())
                if (auto* rb = c->get_component<platform::Rigidbody>()) {
                    sum += rb->speed();
                    ++n;
                }
        return n ? sum / static_cast<float>(n) : 0.0f;
    }

    int active() const {
        return static_cast<int>(std::count_if(cars.begin(), cars.end(), [](auto* c) { return c->active_self(); }));
    }
};

struct Cost {
    double us_per_car_step = 0;
    double allocs_per_car_step = 0;
    int active = 0;
    float speed = 0;
};

int cities_for(int cars) { return std::max(1, (cars + kCarsPerCity - 1) / kCarsPerCity); }

// A digest of every car's and every road node's tree: the local place, turn and scale of each
// object and the glow of each renderer, so two builds can be checked to drive exactly alike.
std::uint64_t tree_digest(const platform::SceneObject& o, std::uint64_t h = 1469598103934665603ull) {
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(&o.local_position(), sizeof(Vec3));
    mix(&o.local_rotation(), sizeof(platform::Quat));
    mix(&o.local_scale(), sizeof(Vec3));
    const Vec3 world = o.position();
    mix(&world, sizeof(Vec3));
    if (const auto* r = o.get_component<platform::MeshRenderer>()) mix(&r->emissive_intensity, sizeof(float));
    for (const auto* c : o.children()) h = tree_digest(*c, h);
    return h;
}

// CPU microseconds of one step of the city copies alone, without cars (their nodes and statics).
double world_us_per_step(int cities, int steps) {
    Fleet empty(0, false, cities);
    double start = cpu_seconds();
    for (int i = 0; i < steps; ++i) empty.engine.step_frame(0.02f);
    return (cpu_seconds() - start) * 1e6 / steps;
}

// What each car adds to a step: the fleet's step less the same world's step without cars.
Cost measure(int count, bool ai, int steps, double world_us, int cities) {
    Fleet fleet(count, ai, cities);
    std::uint64_t allocs = test::allocations();
    double start = cpu_seconds();
    for (int i = 0; i < steps; ++i) fleet.engine.step_frame(0.02f);
    double seconds = cpu_seconds() - start;
    Cost c;
    c.us_per_car_step = (seconds * 1e6 / steps - world_us) / count;
    c.allocs_per_car_step = static_cast<double>(test::allocations() - allocs) / steps / count;
    c.active = fleet.active();
    c.speed = fleet.mean_speed();
    return c;
}

void cars_part(int steps) {
    std::printf("CPU per car: what a car adds to one physics step of 0.02 s and one frame (50 steps per\n"
                "simulated second), over the same copies of the city without cars (\"world us\" per step)\n");
    std::printf("%6s %7s %10s %12s %12s %8s %16s %14s %8s %12s\n", "cars", "cities", "world us", "physics us",
                "AI car us", "AI/phys", "AI ms/car/sim s", "allocs/car/st", "active", "m/s phys/AI");
    for (int cars : {10, 100, 1000}) {
        const int n = std::max(50, steps * 100 / std::max(cars, 100));
        const int cities = cities_for(cars);
        double world = world_us_per_step(cities, n);
        Cost physics = measure(cars, false, n, world, cities);
        Cost ai = measure(cars, true, n, world, cities);
        std::printf("%6d %7d %10.1f %12.2f %12.2f %7.2fx %16.3f %14.3f %8d %5.1f/%-5.1f\n", cars, cities, world,
                    physics.us_per_car_step, ai.us_per_car_step, ai.us_per_car_step / physics.us_per_car_step,
                    ai.us_per_car_step * 50 / 1000, ai.allocs_per_car_step, ai.active, physics.speed, ai.speed);
        std::fflush(stdout);
    }
}

void job_part(int steps) {
    constexpr std::size_t kCars = 10000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-500, 500), vel(-30, 30), unit(-1, 1);
    AIBehaviour source;
    for (std::size_t i = 0; i < kCars; ++i) {
        CarTrack t;
        t.targetnodepos = {pos(rng), 0.5f, pos(rng)};
        t.velocity = {vel(rng), unit(rng), vel(rng)};
        t.magnitude = glm::length(t.velocity);
        t.relativevec = {unit(rng) * 20, unit(rng), unit(rng) * 20};
        t.playerpos = {pos(rng), 0, pos(rng)};
        if (i % 3) t.triggerpos = {pos(rng), 0, pos(rng)};
        t.topspeed = 50;
        source.add(t, {pos(rng), 0.3f, pos(rng)});
    }
    source.Ignoredistancecal = 0;
    std::printf("\nThe tracking job alone over %zu cars (arrays refilled before each step, not timed)\n", kCars);
    // "CPU us" is the CPU time the whole process spent per step (workers spinning for more work
    // included): a wall time far above CPU us / threads means the threads waited for a core.
    std::printf("%8s %14s %10s %12s %10s\n", "threads", "us per step", "speed-up", "CPU us", "allocs");
    double one = 0;
    for (int threads : {1, 2, 4, 8}) {
        platform::JobSystem jobs(threads);
        AIBehaviour job = source;
        auto run = [&](std::size_t b, std::size_t e) { job.run(b, e); };
        std::vector<double> times;
        std::uint64_t allocs = 0;
        double cpu = 0;
        for (int i = 0; i < steps + 50; ++i) {
            std::memcpy(job.cars.data(), source.cars.data(), kCars * sizeof(CarTrack));
            std::uint64_t before = test::allocations();
            const double cpu0 = cpu_seconds();
            auto t0 = std::chrono::steady_clock::now();
            jobs.parallel_for(job.size(), ES_AI_Multi_thread::kGrain, run);
            auto t1 = std::chrono::steady_clock::now();
            if (i < 50) continue;  // workers up and caches warm
            cpu += cpu_seconds() - cpu0;
            allocs += test::allocations() - before;
            times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        if (threads == 1) one = median;
        std::printf("%8d %14.1f %9.2fx %12.1f %10.2f\n", threads, median, one / median, cpu * 1e6 / steps,
                    static_cast<double>(allocs) / static_cast<double>(steps));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string part = "all";
    int steps = 500;
    int one_count = 0;
    bool one_ai = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) steps = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "one") && i + 2 < argc) {
            part = "one";
            one_count = std::max(1, std::atoi(argv[++i]));
            one_ai = !std::strcmp(argv[++i], "ai");
        }
        else if (!std::strcmp(argv[i], "cars") || !std::strcmp(argv[i], "job") || !std::strcmp(argv[i], "all")) part = argv[i];
        else {
            std::fprintf(stderr, "usage: traffic_bench [cars|job|all] [--steps N]\n");
            return 2;
        }
    }
    if (part == "one") {
        auto t0 = std::chrono::steady_clock::now();
        Fleet fleet(one_count, one_ai, cities_for(one_count));
        auto t1 = std::chrono::steady_clock::now();
        double start = cpu_seconds();
        for (int i = 0; i < steps; ++i) fleet.engine.step_frame(0.02f);
        std::printf("%d %s cars: set-up %.1f s, %.2f us per car per step, %d active, %.1f m/s\n", one_count,
                    one_ai ? "AI" : "physics-only", std::chrono::duration<double>(t1 - t0).count(),
                    (cpu_seconds() - start) * 1e6 / steps / one_count, fleet.active(), fleet.mean_speed());
        if (one_ai) {
            int detected = 0, braking = 0, reversing = 0, maneuver = 0;
            for (auto* c : fleet.cars) {
                const auto* d = c->get_component<ESVehicleAI>();
                detected += d->TriggerObject ? 1 : 0;
                braking += d->returnmotor ? 1 : 0;
                reversing += d->Reverse ? 1 : 0;
                maneuver += d->manuever ? 1 : 0;
            }
            std::printf("detected ahead %d, braking %d, reversing %d, manoeuvring %d\n", detected, braking, reversing, maneuver);
        }
        std::uint64_t cars = 0, roads = 0;
        for (auto* c : fleet.cars) cars = tree_digest(*c, cars);
        for (int c = 0; c < cities_for(one_count); ++c) roads = tree_digest(*fleet.engine.find("City" + std::to_string(c)), roads);
        std::printf("digest: cars %016llx, roads %016llx\n", static_cast<unsigned long long>(cars),
                    static_cast<unsigned long long>(roads));
        return 0;
    }
    if (part != "job") cars_part(steps);
    if (part != "cars") job_part(steps);
    return 0;
}
