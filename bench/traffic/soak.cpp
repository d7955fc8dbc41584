// The traffic soak: the shipped gameplay scene with its AI cars topped up to a fleet of N on
// the city network (with a spawner in the scene: its pool made N cars, spawned as in play), run
// headless at a fixed step for M simulated minutes. It reports the cars
// that ended stuck (standing still 30 s while no red light and nothing ahead held them), the
// cars that left the road (farther than 4.5 m from every lane segment) and any non-finite value,
// the red lights run (a car held by a red light from behind its stop line leaving the light's
// volume forwards) and the cars the crash check took back to the pool off the road or caught;
// a car that left the road counts as having left it whether or not it was recovered.
//
// With --fixed the spawner stays idle and N cars from the plain car template (no crash check)
// are placed on the network at the start instead. With --shoot DIR the tool draws a picture
// from above each car the first time it leaves the road or has stood 30 s (at most 16).
//
//     traffic_soak [--cars 50] [--minutes 10] [--mode city-day|city-night|free] [--level 2] [--seed 1] [--loop 10]
//                  [--fixed 1] [--shoot DIR]
#include "bench/traffic/gameplay_run.hpp"
#include "app/runtime.hpp"
#include "kits/traffic/ESTrafficLghtCtrl.hpp"
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"
#include "platform/render/camera.hpp"
#include "platform/render/renderer.hpp"
#include "platform/settings/settings.hpp"
#include "platform/ui/ui.hpp"
#include "shared/Keys.hpp"
#include "shared/ModesSelection.hpp"
#include "traffic/ESCheckForCrashState.hpp"
#include "traffic/ESNodeManager.hpp"
#include "traffic/ESNodeSystem.hpp"
#include "traffic/ESSpawnManager.hpp"
#include "traffic/ESVehicleAI.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::Vec3;

constexpr float kDt = 0.02f;
constexpr int kSampleFrames = 5;           // 0.1 s between samples
constexpr float kStuckSeconds = 30;
constexpr float kOffRoad = 4.5f;
constexpr float kStandingSpeed = 0.5f;     // metres per second
constexpr float kMinStartGap = 15;         // metres between two cars placed at the start
constexpr float kRespawnJump = 10;         // metres in one sample: seven times as far as a car drives

struct Segment {
    float ax, az, bx, bz;
};

float distance_to(const Segment& s, float x, float z) {
    const float dx = s.bx - s.ax, dz = s.bz - s.az;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((x - s.ax) * dx + (z - s.az) * dz) / len2 : 0;
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    const float px = s.ax + t * dx - x, pz = s.az + t * dz - z;
    return std::sqrt(px * px + pz * pz);
}

struct CarRecord {
    ESVehicleAI* ai = nullptr;
    Vec3 last{0};
    float standing = 0;         // seconds standing with nothing holding it
    float longest_standing = 0;
    float worst_off_road = 0;
    float waiting_on_player = 0;  // seconds standing behind the player's car
    float deadlocked = 0;         // seconds standing in a queue that leads round in a circle
    float longest_deadlocked = 0;
    bool non_finite = false;
    std::string left_road;  // where and how it first left the road
    bool was_held_red = false;
    bool was_in_red = false;    // in the volume of a light showing red, past its stop line or not
    int recovered = 0;          // times the crash check took it out of play off the road or caught
    bool off_road_now = false;  // off the road in its present time in play
};

// Resident set size of this process in KiB, 0 where it cannot be read.
long resident_kib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

bool finite_car(const ESVehicleAI& ai) {
    const platform::Rigidbody* rb = ai.CarRb.get();
    return platform::is_finite(ai.object().position()) && (!rb || platform::is_finite(rb->velocity())) &&
           std::isfinite(ai.currentspeed) && std::isfinite(ai.newsteer) && std::isfinite(ai.steerang) &&
           std::isfinite(ai.topspeed) && platform::is_finite(ai.Tar) && platform::is_finite(ai.relativevec);
}

std::string describe(const ESVehicleAI& ai) {
    char buf[512];
    const Vec3 p = ai.object().position();
    std::snprintf(buf, sizeof buf, "at (%.1f, %.1f) heading %.0f, target %s, ahead %s, light %s, speed %.1f%s%s",
                  p.x, p.z, ai.object().euler_angles().y,
                  ai.TargetNode ? ai.TargetNode->object().name().c_str() : "none",
                  ai.TriggerObject ? ai.TriggerObject->path().c_str() : "nothing",
                  ai.trafficlightctrl ? (ai.trafficlightctrl->red ? "red" : "not red") : "none", ai.currentspeed,
                  ai.manuever ? ", maneuvering" : "", ai.Reverse ? ", reversing" : "");
    return buf;
}

// A picture from 40 m above `at` into `file`: the renderer starts offscreen for the one frame
// and stops again, so the rest of the run stays headless and costs nothing to draw.
void shoot_from_above(platform::Engine& engine, platform::SceneObject& camera, Vec3 at, const std::string& file) {
    auto* renderer = engine.module<platform::Renderer>();
    std::string error;
    if (!renderer || !renderer->start_offscreen(640, 480, &error)) {
        std::fprintf(stderr, "traffic_soak: --shoot: %s\n", error.c_str());
        return;
    }
    camera.set_position(at + Vec3(0, 40, 0.01f));
    camera.look_at(at, Vec3(0, 0, 1));
    camera.set_active(true);
    // The game's panels (the objective, an advert) would cover the street: they are off for the picture.
    std::vector<platform::Ref<platform::Canvas>> shown;
    for (platform::Canvas* canvas : engine.find_components<platform::Canvas>())
        if (canvas->enabled()) {
            canvas->set_enabled(false);
            shown.emplace_back(canvas);
        }
    renderer->request_capture(std::filesystem::path(file));
    engine.run_frames(1, kDt);
    for (const auto& canvas : shown)
        if (canvas) canvas->set_enabled(true);
    camera.set_active(false);
    renderer->stop_gpu();
    std::printf("  picture %s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int cars = 50, level = 2;
    float minutes = 10;
    std::uint64_t seed = 1;
    std::string mode = "city-day", trace;
    int overtake = -1;  // as the scene has it
    float loop_speed = 0;  // metres per second of the player round the city; 0 stands still
    bool fixed = false;
    std::string shoot_dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cars")) cars = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--minutes")) minutes = static_cast<float>(std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--mode")) mode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--level")) level = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--trace")) trace = argv[i + 1];  // prints that car's state every 0.1 s
        else if (!std::strcmp(argv[i], "--overtake")) overtake = std::atoi(argv[i + 1]);  // 1: every car may overtake
        else if (!std::strcmp(argv[i], "--loop")) loop_speed = static_cast<float>(std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--fixed")) fixed = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--shoot")) shoot_dir = argv[i + 1];
        else {
            std::fprintf(stderr, "traffic_soak: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    platform::log_set_echo(false);
    app::register_all_types();
    platform::Engine engine;
    if (!start_gameplay(engine, "traffic_soak", mode, level, seed)) return 1;
    // A spawner fills its pool when the city is switched on in the first frame.
    ESSpawnManager* spawner = engine.find_component<ESSpawnManager>(true);
    if (spawner) spawner->MaxAllowedVehicles = fixed ? 0 : cars;
    if (spawner && fixed) {
        spawner->set_enabled(false);
        spawner = nullptr;
    }
    engine.run_frames(1, kDt);

    platform::SceneObject* root = engine.find("AI");
    ESNodeSystem* network = engine.find_component<ESNodeSystem>();
    if (!root || !network) {
        std::fprintf(stderr, "traffic_soak: the scene has no AI root or no road network\n");
        return 1;
    }
    std::vector<Segment> segments;
    for (const auto& ref : network->nodelist)
        if (const ESNodeManager* node = ref.get())
            for (const auto& next : node->ConnectedNode)
                if (next) {
                    const Vec3 a = node->object().position(), b = next->object().position();
                    segments.push_back({a.x, a.z, b.x, b.z});
                }

    // Top the scene's fleet up to the wanted size on inner lane nodes, clear of every car.
    std::vector<Vec3> taken;
    for (std::size_t i = 0; i < root->child_count(); ++i) taken.push_back(root->child(i)->position());
    if (platform::SceneObject* player = engine.find_with_tag("Player")) taken.push_back(player->position());
    platform::SceneObject* tmpl = engine.load_template("Traffic/AICar");
    // The added cars overtake as the scene's own do.
    const ESVehicleAI* first = root->child_count() ? root->child(0)->get_component<ESVehicleAI>() : nullptr;
    const bool scene_ignores_overtake = first ? first->IgnoreOverTake : true;
    const std::size_t count = network->nodelist.size();
    auto placed = [&] {
        int n = 0;
        for (std::size_t i = 0; i < root->child_count(); ++i) n += root->child(i)->get_component<ESVehicleAI>() != nullptr;
        return n;
    };
    for (std::size_t step = 0; !spawner && step < count && placed() < cars; ++step) {
        ESNodeManager* node = network->nodelist[(step * 37) % count].get();
        if (!node || !node->NextNode || node->ConnectedNode.size() != 1) continue;  // plain lane nodes only
        if (node->NextNode->ConnectedNode.size() != 1) continue;  // not the last before a junction
        const Vec3 p = node->object().position();
        bool clear = true;
        for (const Vec3& q : taken) clear = clear && glm::distance(p, q) > kMinStartGap;
        if (!clear) continue;
        platform::SceneObject& car = engine.instantiate(*tmpl, root);
        car.set_position_and_rotation(p - Vec3(0, 0.4f, 0), node->object().rotation());
        car.set_name("SoakCar" + std::to_string(root->child_count()));
        if (auto* ai = car.get_component<ESVehicleAI>()) {
            ai->TargetNode = node->NextNode;
            ai->IgnoreOverTake = scene_ignores_overtake;
        }
        taken.push_back(p);
    }
    engine.run_frames(1, kDt);

    std::vector<CarRecord> fleet;
    std::vector<platform::SceneObject*> cars_in_scene;
    if (spawner)
        for (const auto& ref : spawner->SpawnedVeh) cars_in_scene.push_back(ref.get());
    else
        for (std::size_t i = 0; i < root->child_count(); ++i) cars_in_scene.push_back(root->child(i));
    for (platform::SceneObject* car : cars_in_scene)
        if (auto* ai = car ? car->get_component<ESVehicleAI>() : nullptr) {
            if (overtake >= 0) ai->IgnoreOverTake = overtake == 0;
            fleet.push_back({ai, ai->object().position()});
        }
    std::printf("soak: %zu AI cars, %.1f simulated minutes at %.2f s steps, mode %s level %d, seed %llu\n",
                fleet.size(), minutes, kDt, mode.c_str(), level, static_cast<unsigned long long>(seed));

    const auto started = std::chrono::steady_clock::now();
    const int samples = static_cast<int>(minutes * 60 / (kDt * kSampleFrames));
    double distance = 0;
    // Car samples by what the car was doing: moving, held at a red light, behind a car, behind the
    // player, standing with nothing holding it.
    long long moving = 0, at_red = 0, behind_car = 0, behind_player_samples = 0, standing_free = 0;
    // For cars standing behind a car: what the queue ahead of them ends in.
    long long queue_red = 0, queue_player = 0, queue_moving = 0, queue_free = 0, queue_cycle = 0;
    long long overtaking = 0;  // car samples spent overtaking
    // How the cars drive: samples in sharp bends and those faster than the bend speed allows,
    // red lights left moving, samples of two cars of one lane nose to tail closer than 0.6 m,
    // and the nearest any car came to the player's car.
    long long bend = 0, bend_fast = 0, red_runs = 0, red_left_any = 0, tailgating = 0;
    float nearest_player = 1e9f;
    platform::SceneObject* player_car = nullptr;
    if (platform::SceneObject* players = engine.find("Players"))
        for (std::size_t i = 0; i < players->child_count(); ++i)
            if (players->child(i)->active_self()) player_car = players->child(i);
    // Spawns (a pooled car coming into play) and the resident memory once a minute.
    long long spawns = 0;
    // Cars the crash check took back to the pool off the road or caught, and how many of those
    // had been seen off the road.
    int recovered = 0, recovered_off_road = 0;
    std::string rss_minutes;
    std::vector<char> was_active(fleet.size(), 0);
    // With --loop the player goes round the city just outside its outer streets, so the traffic
    // is spawned ahead of it and recycled behind it all the time.
    float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
    for (const Segment& seg : segments) {
        min_x = std::fmin(min_x, std::fmin(seg.ax, seg.bx));
        max_x = std::fmax(max_x, std::fmax(seg.ax, seg.bx));
        min_z = std::fmin(min_z, std::fmin(seg.az, seg.bz));
        max_z = std::fmax(max_z, std::fmax(seg.az, seg.bz));
    }
    min_x -= 12, max_x += 12, min_z -= 12, max_z += 12;
    const float ring = 2 * ((max_x - min_x) + (max_z - min_z));
    platform::SceneObject* walker = engine.find_with_tag("Player");
    platform::SceneObject* camera = nullptr;
    if (!shoot_dir.empty()) {
        std::filesystem::create_directories(shoot_dir);
        camera = &engine.create_object("SoakCamera");
        camera->add_component<platform::Camera>().depth = 100;
        camera->set_active(false);
    }
    struct Shot {
        Vec3 at;
        std::string file;
    };
    std::vector<Shot> shots;
    int shots_taken = 0;
    auto want_shot = [&](const ESVehicleAI& ai, const char* what, float when) {
        if (!camera || shots_taken + static_cast<int>(shots.size()) >= 16) return;
        char name[160];
        std::snprintf(name, sizeof name, "/%s-%s-%.0fs.png", ai.object().name().c_str(), what, when);
        shots.push_back({ai.object().position(), shoot_dir + name});
    };
    auto place_on_loop = [&](float travelled) {
        float d = std::fmod(travelled, ring);
        const float w = max_x - min_x, h = max_z - min_z;
        Vec3 p(min_x, 0.2f, min_z);
        if (d < w) p.x += d;
        else if ((d -= w) < h) p = {max_x, 0.2f, min_z + d};
        else if ((d -= h) < w) p = {max_x - d, 0.2f, max_z};
        else p = {min_x, 0.2f, max_z - (d - w)};
        walker->set_position(p);
    };
    for (int s = 0; s < samples; ++s) {
        // The game's panels slow time; the soak measures driving, so it keeps time running.
        if (engine.time_scale() != 1) engine.set_time_scale(1);
        if (loop_speed > 0 && walker) {
            for (int f = 0; f < kSampleFrames; ++f) {
                place_on_loop(loop_speed * kDt * static_cast<float>(s * kSampleFrames + f));
                engine.run_frames(1, kDt);
            }
        } else {
            engine.run_frames(kSampleFrames, kDt);
        }
        if ((s + 1) % static_cast<int>(60 / (kDt * kSampleFrames)) == 0) rss_minutes += " " + std::to_string(resident_kib() / 1024);
        for (std::size_t k = 0; k < fleet.size(); ++k) {
            CarRecord& c = fleet[k];
            const ESVehicleAI& ai = *c.ai;
            const bool active = ai.object().active_in_hierarchy();
            // A car farther from where it was than any car drives in a sample went back to the
            // pool and came out again between two samples.
            const bool jumped = active && glm::distance(ai.object().position(), c.last) > kRespawnJump;
            if (active && (!was_active[k] || jumped)) {
                // Back from the pool somewhere else: its time in play starts afresh.
                ++spawns;
                c.last = ai.object().position();
                c.standing = c.waiting_on_player = c.deadlocked = 0;
                c.was_held_red = c.was_in_red = false;
                c.off_road_now = false;
            }
            if (const auto* check = ai.get_component<ESCheckForCrashState>(); check && check->recovered() != c.recovered) {
                ++recovered;
                recovered_off_road += c.off_road_now;
                c.recovered = check->recovered();
            }
            was_active[k] = active;
            if (!active) continue;
            if (ai.object().name() == trace)
                std::printf("  %.1f s: %s steer %.1f newsteer %.1f top %.0f rm %d tob %d copy %d ia %d\n", (s + 1) * kDt * kSampleFrames,
                            describe(ai).c_str(), ai.steerang, ai.newsteer, ai.topspeed, ai.returnmotor,
                            ai.triggerobjectbraking, ai.CopySpeed, ai.isovertaking);
            if (!finite_car(ai)) c.non_finite = true;
            const Vec3 p = ai.object().position();
            const float moved = glm::distance(p, c.last);
            distance += moved;
            float nearest = 1e9f;
            for (const Segment& seg : segments) nearest = std::fmin(nearest, distance_to(seg, p.x, p.z));
            if (nearest > kOffRoad && c.left_road.empty()) {
                char when[64];
                std::snprintf(when, sizeof when, "after %.1f s ", (s + 1) * kDt * kSampleFrames);
                c.left_road = when + describe(ai);
                want_shot(ai, "offroad", (s + 1) * kDt * kSampleFrames);
            }
            c.worst_off_road = std::fmax(c.worst_off_road, nearest);
            c.off_road_now = c.off_road_now || nearest > kOffRoad;
            const bool standing = moved < kStandingSpeed * kDt * kSampleFrames;
            overtaking += ai.isovertaking;
            if (std::abs(ai.newsteer) > ai.SharpAngleSpeed) {
                ++bend;
                bend_fast += ai.currentspeed > ai.SharpBendSpeed * 1.2f;
            }
            // A car counts as held by a red light from behind its stop line; one whose front had
            // crossed the line before the light turned red clears the junction and runs no red.
            const bool held_red = ai.held_at_red();
            if (c.was_held_red && !ai.trafficlightctrl && glm::dot(ai.object().forward(), p - c.last) > 0.3f) {
                if (++red_runs <= 5)
                    std::printf("  left a red light moving: %s after %.1f s %s\n", ai.object().name().c_str(),
                                (s + 1) * kDt * kSampleFrames, describe(ai).c_str());
            }
            c.was_held_red = held_red;
            // The count as it was before the stop line was taken into account.
            const bool in_red = ai.trafficlightctrl && ai.trafficlightctrl->red;
            red_left_any += c.was_in_red && !ai.trafficlightctrl && glm::dot(ai.object().forward(), p - c.last) > 0.3f;
            c.was_in_red = in_red;
            if (player_car) nearest_player = std::fmin(nearest_player, glm::distance(p, player_car->position()));
            const bool red = ai.trafficlightctrl && ai.trafficlightctrl->red;
            const bool behind_player = ai.TriggerObject && ai.TriggerObject->compare_tag("Player");
            const bool held = red || (ai.TriggerObject && !behind_player);
            const float tick = kDt * kSampleFrames;
            c.standing = standing && !held ? c.standing + tick : 0;
            if (c.standing >= kStuckSeconds && c.standing - tick < kStuckSeconds) want_shot(ai, "stuck", (s + 1) * tick);
            c.waiting_on_player = standing && behind_player ? c.waiting_on_player + tick : 0;
            c.longest_standing = std::fmax(c.longest_standing, c.standing);
            if (!standing) ++moving;
            else if (red) ++at_red;
            else if (behind_player) ++behind_player_samples;
            else if (!held) ++standing_free;
            bool in_cycle = false;
            if (standing && !red && held && !behind_player) {
                ++behind_car;
                const ESVehicleAI* head = &ai;
                int hops = 0;
                while (hops < 60 && head->TriggerObject && !(head->trafficlightctrl && head->trafficlightctrl->red)) {
                    const ESVehicleAI* next = head->TriggerObject->get_component<ESVehicleAI>();
                    if (!next) break;
                    head = next;
                    ++hops;
                }
                in_cycle = hops >= 60;
                if (in_cycle) ++queue_cycle;
                else if (head->trafficlightctrl && head->trafficlightctrl->red) ++queue_red;
                else if (head->TriggerObject) ++queue_player;
                else if (head->currentspeed > 2) ++queue_moving;
                else ++queue_free;
            }
            c.deadlocked = in_cycle ? c.deadlocked + tick : 0;
            c.longest_deadlocked = std::fmax(c.longest_deadlocked, c.deadlocked);
            c.last = p;
        }
        for (const Shot& shot : shots) shoot_from_above(engine, *camera, shot.at, shot.file);
        shots_taken += static_cast<int>(shots.size());
        shots.clear();
        for (std::size_t a = 0; a < fleet.size(); ++a)
            for (std::size_t b = a + 1; b < fleet.size(); ++b) {
                const platform::SceneObject& x = fleet[a].ai->object();
                const platform::SceneObject& y = fleet[b].ai->object();
                if (!x.active_in_hierarchy() || !y.active_in_hierarchy()) continue;
                const Vec3 d = y.position() - x.position();
                if (glm::dot(x.forward(), y.forward()) < 0.87f || std::abs(glm::dot(x.right(), d)) > 1.5f) continue;
                tailgating += std::abs(glm::dot(x.forward(), d)) < 3.9f + 0.6f;
            }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int deadlocked_end = 0, ever_deadlocked = 0;
    int stuck_end = 0, ever_stuck = 0, off_road = 0, non_finite = 0, switched_off = 0, player_blocked = 0;
    for (const CarRecord& c : fleet) {
        const std::string name = c.ai->object().name();
        if (!c.ai->object().active_in_hierarchy()) {
            ++switched_off;
            std::printf("  switched off: %s %s\n", name.c_str(), describe(*c.ai).c_str());
            continue;
        }
        if (c.standing >= kStuckSeconds) {
            ++stuck_end;
            std::printf("  stuck at the end: %s %s\n", name.c_str(), describe(*c.ai).c_str());
        }
        if (c.longest_standing >= kStuckSeconds) ++ever_stuck;
        if (c.deadlocked >= kStuckSeconds) ++deadlocked_end;
        if (c.longest_deadlocked >= kStuckSeconds) ++ever_deadlocked;
        if (c.waiting_on_player >= kStuckSeconds) {
            ++player_blocked;
            std::printf("  waiting behind the player: %s %s\n", name.c_str(), describe(*c.ai).c_str());
        }
        if (c.worst_off_road > kOffRoad) {
            ++off_road;
            std::printf("  left the road: %s by %.1f m, first %s\n", name.c_str(), c.worst_off_road, c.left_road.c_str());
        }
        if (c.non_finite) ++non_finite;
    }
    const double all = static_cast<double>(std::max(1LL, moving + at_red + behind_car + behind_player_samples + standing_free));
    std::printf("soak: of the time, cars moved %.0f%%, stood at red %.0f%%, behind a car %.0f%%, behind the player %.0f%%, "
                "with nothing holding them %.0f%%\n",
                100 * moving / all, 100 * at_red / all, 100 * behind_car / all, 100 * behind_player_samples / all,
                100 * standing_free / all);
    std::printf("soak: the queues cars stood in ended at a red light %lld, the player %lld, a moving car %lld, a car with "
                "nothing ahead %lld, went round in a circle %lld (samples)\n",
                queue_red, queue_player, queue_moving, queue_free, queue_cycle);
    std::printf("soak: %.1f car seconds spent overtaking\n", static_cast<double>(overtaking) * kDt * kSampleFrames);
    std::printf("soak: in sharp bends %lld samples, %lld of them faster than 1.2 times the bend speed; red lights left "
                "moving %lld (%lld counting cars already past the stop line); nose to tail closer than 0.6 m %lld samples; "
                "nearest to the player's car %.1f m\n",
                bend, bend_fast, red_runs, red_left_any, tailgating, nearest_player);
    std::printf("soak: deadlocked (standing 30 s in a queue that leads round in a circle) at the end %d, at some time %d\n",
                deadlocked_end, ever_deadlocked);
    std::printf("soak: stuck at the end %d, stuck for 30 s at some time %d, waiting 30 s behind the player %d, "
                "left the road %d, non-finite %d, switched off %d; %.0f km driven; %.1f s wall time\n",
                stuck_end, ever_stuck, player_blocked, off_road, non_finite, switched_off, distance / 1000, wall);
    std::printf("soak: recovered by the crash check (off the road or caught, out of sight) %d times, %d of them seen off the road\n",
                recovered, recovered_off_road);
    std::printf("soak: %lld spawns from the pool; resident memory each minute (MiB):%s\n", spawns, rss_minutes.c_str());
    return 0;
}
