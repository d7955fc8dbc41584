// Cost of the pedestrians. Part "cpu": CPU per pedestrian per simulated second (its controller,
// its animation, its share of the tracking job, and its body and trigger in the physics step)
// for 50, 500 and 2,000 walkers on the city's pavement chains (one copy of them per 100 walkers),
// measured as what the walkers add to the same world without them, with the job on one thread;
// beside it the tracking job alone over as many records. Run under `taskset -c N` to keep the
// whole run on one core.
// Part "gpu": frame time offscreen at 1280 x 720 with 0, 50 and 500 characters in view, waiting
// for the GPU each frame, with their animators running and held still: what still characters add
// to the empty frame is the skinning and drawing cost (the pose is skinned in the vertex shader
// either way), what walking adds on top is the animation on the CPU. With software GL (llvmpipe)
// the "GPU" is the CPU's drawing threads. --screenshots DIR writes each case's last frame.
//   pedestrian_bench [cpu|gpu] [--seconds S] [--screenshots DIR]
//   pedestrian_bench one N [--seconds S]   one crowd of N walkers only, for a profiler
#include "bench/cpu_clock.hpp"
#include "app/runtime.hpp"
#include "pedestrians/ESHumanNode.hpp"
#include "pedestrians/ESPedestrainCtrl.hpp"
#include "pedestrians/ESSpawnHuman.hpp"
#include "platform/core/core.hpp"
#include "platform/animation/animator.hpp"
#include "platform/jobs/jobs.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/renderer.hpp"
#include "traffic/ES_AI_Multi_thread.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using platform::Vec3;

namespace {

using bench::cpu_seconds;

constexpr int kWalkersPerCity = 100;  // about one walker to every six pavement nodes
constexpr float kCitySpacing = 260;   // copies of the pavement chains sit this far apart
constexpr float kStep = 0.02f;        // one frame per physics step: 50 frames per simulated second

// The pedestrian templates as the crowd ships them, for a scene of our own.
std::string pedestrian_templates() {
    std::ifstream in(std::string(KERBSIDE_SOURCE_CONTENT) + "/templates/Pedestrians/Crowd.json");
    nlohmann::json crowd = nlohmann::json::parse(in, nullptr, false);
    if (crowd.is_discarded()) return {};
    for (const auto& child : crowd["children"])
        if (child.value("name", "") == "Templates") return child.dump();
    return {};
}

void collect_nodes(platform::SceneObject& o, std::vector<ESHumanNode*>& out) {
    if (auto* n = o.get_component<ESHumanNode>()) out.push_back(n);
    for (platform::SceneObject* c : o.children()) collect_nodes(*c, out);
}

// Walkers spread over copies of the city's pavement chains, each placed on its own node and
// heading for it, tracked by the batched job on one thread.
struct Crowd {
    platform::Engine engine;
    std::vector<platform::SceneObject*> walkers;

    Crowd(int count, int cities, const std::string& templates) {
        platform::log_set_echo(false);
        app::register_all_types();
        engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
        engine.add_module<platform::PhysicsWorld>();
        engine.add_module<platform::JobSystem>(1);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(cities))));
        const float extent = static_cast<float>(side) * kCitySpacing;
        std::string ids;
        for (int k = 0; k < 6; ++k) ids += std::string(k ? "," : "") + R"({"id": "pedestrian_template)" + std::to_string(k) + R"("})";
        std::string scene = R"({"objects": [{"name": "Ground", "position": [)" + std::to_string(extent / 2) + ", -0.5, " +
                            std::to_string(extent / 2) + R"(], "scale": [)" + std::to_string(extent + 200) + ", 1, " +
                            std::to_string(extent + 200) + R"(], "components": [{"type": "BoxCollider"}]},
            {"name": "Player", "tag": "Player", "position": [-50, 0, -50]},
            {"name": "AITracking", "components": [{"type": "ES_AI_Multi_thread"}]},)" +
                            templates + R"(,
            {"name": "Spawner", "position": [0, -100, 0], "components": [{"type": "ESSpawnHuman", "fields": {
                "humanprefab": [)" + ids + R"(], "spawncount": )" + std::to_string(count) +
                            R"(, "startime": 1000000, "DistApartPlayer": 1000000}}]},)";
        for (int c = 0; c < cities; ++c)
            scene += R"({"template": "Pedestrians/CityPaths", "name": "City)" + std::to_string(c) + R"(", "position": [)" +
                     std::to_string(static_cast<float>(c % side) * kCitySpacing) + ", 0, " +
                     std::to_string(static_cast<float>(c / side) * kCitySpacing) + "]}" + (c + 1 < cities ? "," : "");
        scene += "]}";
        if (auto err = engine.add_scene_text(scene, "pedestrian_bench.json")) {
            std::fprintf(stderr, "%s\n", err->message().c_str());
            std::exit(1);
        }
        engine.step_frame(kStep);  // the spawner fills its pool and cages the nodes
        auto* spawner = engine.find_component<ESSpawnHuman>(true);
        for (int c = 0; c < cities && count > 0; ++c) {
            std::vector<ESHumanNode*> nodes;
            collect_nodes(*engine.find("City" + std::to_string(c)), nodes);
            for (int k = 0; k < kWalkersPerCity; ++k) {
                std::size_t i = static_cast<std::size_t>(c * kWalkersPerCity + k);
                if (i >= spawner->SpawnedHumans.size()) break;
                platform::SceneObject* h = spawner->SpawnedHumans[i].get();
                ESHumanNode* node = nodes[(static_cast<std::size_t>(k) * 6 + 1) % nodes.size()];
                h->set_position(node->object().position() + Vec3(0, 0.5f, 0));
                auto* walker = h->get_component<ESPedestrainCtrl>();
                walker->DistApartFromPlayer = 1e6f;
                walker->target = platform::ObjectRef(&node->object());
                h->set_active(true);
                walkers.push_back(h);
            }
        }
        for (int i = 0; i < 100; ++i) engine.step_frame(kStep);  // started and walking
    }

    // Mean speed of the walkers, metres per second.
    float mean_speed() const {
        float sum = 0;
        for (auto* w : walkers)
            if (auto* rb = w->get_component<platform::Rigidbody>()) sum += glm::length(Vec3(rb->velocity().x, 0, rb->velocity().z));
        return walkers.empty() ? 0.0f : sum / static_cast<float>(walkers.size());
    }
};

double frame_cpu_seconds(Crowd& crowd, int frames) {
    double start = cpu_seconds();
    for (int i = 0; i < frames; ++i) crowd.engine.step_frame(kStep);
    return (cpu_seconds() - start) / frames;
}

// The tracking job alone over `count` records, microseconds per step on one thread.
double job_us(std::size_t count, int steps) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-300, 300);
    HumanBehavoiur job;
    for (std::size_t i = 0; i < count; ++i)
        job.add({pos(rng), 0.15f, pos(rng)}, {10, 0, 10}, 3, 0.5f, {pos(rng), 0.15f, pos(rng)}, platform::Quat(1, 0, 0, 0));
    double start = cpu_seconds();
    for (int s = 0; s < steps; ++s) job.run(0, job.size());
    return (cpu_seconds() - start) * 1e6 / steps;
}

void cpu_part(float seconds) {
    std::string templates = pedestrian_templates();
    if (templates.empty()) {
        std::fprintf(stderr, "cannot read the pedestrian templates from the crowd template\n");
        std::exit(1);
    }
    const int frames = static_cast<int>(seconds / kStep);
    std::printf("CPU per pedestrian per simulated second (controller, animation, tracking job, body and trigger),\n"
                "over the same copies of the pavement chains without walkers; %d frames of %.2f s, job on one thread\n",
                frames, kStep);
    std::printf("%8s %7s %12s %12s %18s %16s %10s\n", "walkers", "cities", "world ms/fr", "crowd ms/fr", "ms/walker/sim s",
                "job us/walker/s", "m/s");
    for (int count : {50, 500, 2000}) {
        const int cities = std::max(1, (count + kWalkersPerCity - 1) / kWalkersPerCity);
        Crowd empty(0, cities, templates);
        Crowd crowd(count, cities, templates);
        // Alternating blocks of frames, so both worlds see the same load on a busy machine.
        double world = 0, full = 0;
        for (int block = 0; block < 4; ++block) {
            world += frame_cpu_seconds(empty, frames / 4);
            full += frame_cpu_seconds(crowd, frames / 4);
        }
        world /= 4;
        full /= 4;
        double per_walker = (full - world) / count / kStep * 1e3;  // ms of CPU per simulated second
        double job = job_us(static_cast<std::size_t>(count), 2000) / count / kStep;
        std::printf("%8d %7d %12.3f %12.3f %18.4f %16.3f %10.2f\n", count, cities, world * 1e3, full * 1e3, per_walker, job,
                    crowd.mean_speed());
        std::fflush(stdout);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct GpuFigures {
    double median_ms = 0;
    double p90_ms = 0;
    int visible = 0;
};

// Walking characters in rows in front of a camera, drawn offscreen each frame and waited for;
// with `still` their animators stop after the first frames and the last pose is drawn.
GpuFigures gpu_run(int count, int frames, bool still, const std::string& shot) {
    platform::log_set_echo(false);
    app::register_all_types();
    platform::Engine engine;
    engine.set_content_dir(KERBSIDE_SOURCE_CONTENT);
    auto& renderer = engine.add_module<platform::Renderer>();
    engine.screen().width = 1280;
    engine.screen().height = 720;
    std::string why;
    if (!renderer.start_offscreen(1280, 720, &why)) {
        std::fprintf(stderr, "no GL context: %s\n", why.c_str());
        std::exit(1);
    }
    const char* models[] = {"man", "woman", "elder", "teen"};
    const int per_row = count <= 50 ? 10 : 25;
    std::string scene = R"({"objects": [
        {"name": "Camera", "tag": "MainCamera", "position": [0, 6, -8], "rotation": [22, 0, 0], "components": [{"type": "Camera", "fields": {"fov": 60, "near": 0.2, "far": 300}}]},
        {"name": "Sun", "rotation": [50, 30, 0], "components": [{"type": "Light", "fields": {"type": "directional", "intensity": 1, "shadows": true}}]},
        {"name": "Ground", "scale": [200, 1, 200], "position": [0, -0.5, 40], "components": [{"type": "MeshRenderer", "fields": {"mesh": "box", "color": [0.4, 0.4, 0.42, 1]}}]})";
    for (int i = 0; i < count; ++i) {
        float x = (static_cast<float>(i % per_row) - static_cast<float>(per_row - 1) / 2) * (count <= 50 ? 1.6f : 1.1f);
        float z = 4 + static_cast<float>(i / per_row) * 2.0f;
        scene += R"(, {"name": "Walker", "position": [)" + std::to_string(x) + ", 0, " + std::to_string(z) +
                 R"(], "children": [{"name": "Body", "components": [{"type": "SkinnedMeshRenderer"}]}],
                   "components": [{"type": "Animator", "fields": {"controller": "humanoid", "model": "characters/)" +
                 models[i % 4] + R"(", "start_parameters": ["Forward=0.5"]}}]})";
    }
    scene += "]}";
    if (auto err = engine.add_scene_text(scene, "pedestrian_gpu_bench.json")) {
        std::fprintf(stderr, "%s\n", err->message().c_str());
        std::exit(1);
    }
    for (int i = 0; i < 20; ++i) {
        engine.step_frame(1.0f / 60);
        renderer.finish();
    }
    if (still)
        for (auto* a : engine.find_components<platform::Animator>(true)) a->set_enabled(false);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        engine.step_frame(1.0f / 60);
        renderer.finish();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    GpuFigures f;
    f.median_ms = median(times);
    std::sort(times.begin(), times.end());
    f.p90_ms = times[times.size() * 9 / 10];
    f.visible = renderer.stats().visible_renderers;
    if (!shot.empty()) {
        renderer.request_capture(std::filesystem::path(shot));
        engine.step_frame(1.0f / 60);
        renderer.finish();
    }
    return f;
}

void gpu_part(int frames, const std::string& shots) {
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("\nFrame time offscreen at 1280 x 720 with characters in view, waiting for the GPU each frame\n"
                "(software GL here: llvmpipe, LP_NUM_THREADS=%s). Still: animators stopped, the pose still skinned on\n"
                "the GPU; skin+draw is the still frame less the empty one, animation the walking frame less the still one\n",
                lp ? lp : "unset");
    std::printf("%11s %8s %14s %14s %12s %16s %14s %16s\n", "characters", "visible", "walking ms", "still ms", "empty ms",
                "skin+draw ms/fr", "us/character", "animation ms/fr");
    auto shot = [&](const char* name) { return shots.empty() ? std::string() : shots + "/" + name; };
    GpuFigures empty = gpu_run(0, frames, false, "");
    for (int count : {50, 500}) {
        std::string tag = std::to_string(count);
        // Walking and still in turn, twice, so a busy machine weighs on both alike.
        GpuFigures walk = gpu_run(count, frames / 2, false, "");
        GpuFigures still = gpu_run(count, frames / 2, true, "");
        GpuFigures walk2 = gpu_run(count, frames / 2, false, shot(("walking-" + tag + ".png").c_str()));
        GpuFigures still2 = gpu_run(count, frames / 2, true, "");
        double walking = (walk.median_ms + walk2.median_ms) / 2, held = (still.median_ms + still2.median_ms) / 2;
        double skin = held - empty.median_ms;
        std::printf("%11d %8d %14.2f %14.2f %12.2f %16.2f %14.1f %16.2f\n", count, walk.visible, walking, held,
                    empty.median_ms, skin, skin * 1e3 / count, walking - held);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string part = "all";
    float seconds = 10;
    int one = 0;
    std::string shots;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = static_cast<float>(std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "one") && i + 1 < argc) one = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--screenshots") && i + 1 < argc) shots = argv[++i];
        else if (!std::strcmp(argv[i], "cpu") || !std::strcmp(argv[i], "gpu")) part = argv[i];
        else {
            std::fprintf(stderr, "usage: pedestrian_bench [cpu|gpu] [--seconds S] [--screenshots DIR] | one N [--seconds S]\n");
            return 2;
        }
    }
    if (!(seconds > 0)) seconds = 10;
    if (one > 0) {
        Crowd crowd(one, std::max(1, (one + kWalkersPerCity - 1) / kWalkersPerCity), pedestrian_templates());
        double frame = frame_cpu_seconds(crowd, static_cast<int>(seconds / kStep));
        std::printf("%d walkers: %.3f ms per frame\n", one, frame * 1e3);
        return 0;
    }
    if (part != "gpu") cpu_part(seconds);
    if (part != "cpu") gpu_part(std::max(30, static_cast<int>(seconds * 20)), shots);
    return 0;
}
