// The navigation system gathers the scene's static colliders once, on the main thread, and hands
// the tiles to a worker thread that builds them one at a time; the finished tiles join the mesh
// at the start of the next frame, so a frame never waits for a tile to be built. A run that waits
// for its loads (a fixed frame time: scenarios, tests) builds a few tiles at the start of each
// frame on the main thread instead, so its agents set off at the same frame on any machine.
#include "platform/navigation/navigation.hpp"
#include "platform/navigation/tiles.hpp"

#include "platform/core/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace nav_detail {

constexpr int kWorkerNice = 5;
constexpr int kTilesPerStep = 4;  // built per frame by a run that waits for its loads

// One build: the geometry it reads (not changed once the build starts) and, behind the worker's
// lock, the tiles left to build and those built but not yet taken into the mesh.
struct BuildJob {
    TileSource source;
    std::vector<int> order;   // tile indices, nearest the agents first
    std::size_t next = 0;     // first entry of `order` not yet handed out
    std::vector<int> urgent;  // tiles an agent waits for, built before the rest
    std::vector<char> taken;  // per tile: handed to the worker
    std::vector<TileData> finished;
    int left = 0;             // tiles not yet handed out
    bool cancelled = false;   // the scene went away: what is built is thrown away

    // The next tile to build, or -1 when all were handed out.
    int take() {
        while (!urgent.empty()) {
            int t = urgent.back();
            urgent.pop_back();
            if (!taken[static_cast<std::size_t>(t)]) return hand_out(t);
        }
        while (next < order.size()) {
            int t = order[next++];
            if (!taken[static_cast<std::size_t>(t)]) return hand_out(t);
        }
        return -1;
    }
    int hand_out(int t) {
        taken[static_cast<std::size_t>(t)] = 1;
        --left;
        return t;
    }
};

// The thread that builds the tiles of the current job.
struct Worker {
    std::mutex lock;
    std::condition_variable work;  // a job was posted, or the worker is to stop
    std::condition_variable done;  // a tile was finished
    std::shared_ptr<BuildJob> job;
    bool stop = false;
    std::thread thread;

    Worker() : thread([this] { run(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> g(lock);
            stop = true;
            if (job) job->cancelled = true;
        }
        work.notify_all();
        thread.join();
    }

    void run() {
        // Below the main thread, so that on a busy core a frame is not held up by a tile.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            work.wait(g, [&] { return stop || (job && !job->cancelled && job->left > 0); });
            if (stop) return;
            std::shared_ptr<BuildJob> current = job;
            const int tile = current->take();
            if (tile < 0) continue;
            g.unlock();
            TileData built = build_tile(current->source, tile);
            g.lock();
            if (!current->cancelled) current->finished.push_back(std::move(built));
            done.notify_all();
        }
    }
};

}  // namespace nav_detail

using nav_detail::BuildJob;
using nav_detail::TileData;

NavigationSystem::NavigationSystem(Engine& engine) : engine_(engine) {}

NavigationSystem::~NavigationSystem() = default;

void NavigationSystem::rebuild() {
    if (job_ && worker_) {
        std::lock_guard<std::mutex> g(worker_->lock);
        job_->cancelled = true;
        if (worker_->job == job_) worker_->job.reset();
    }
    job_.reset();
    mesh_.reset();
    hurried_.clear();
    tried_ = false;
    reported_ = false;
}

const NavMesh* NavigationSystem::mesh() {
    if (!tried_) start();
    return mesh_.get();
}

void NavigationSystem::start() {
    tried_ = true;
    started_ = std::chrono::steady_clock::now();
    auto job = std::make_shared<BuildJob>();
    job->source.settings = settings;
    const float far = std::numeric_limits<float>::max();
    gather_static_boxes(engine_, Vec3(-far), Vec3(far), job->source.triangles, &job->source.solids);
    if (!nav_detail::prepare_source(job->source)) {
        // A scene (or a template on its own) without ground: the agents stand where they are.
        log_info("navigation: no static geometry in the scene; the agents stay put");
        return;
    }
    std::string error;
    mesh_ = NavMesh::create(job->source.grid, error);
    if (!mesh_) {
        log_error("navigation: {}", error);
        return;
    }
    // Tiles nearest an agent are built first: the agents' own tiles, then outwards.
    const nav_detail::TileGrid& grid = job->source.grid;
    std::vector<Vec3> agents;
    for (NavMeshAgent* a : engine_.find_components<NavMeshAgent>()) agents.push_back(a->object().position());
    std::vector<std::pair<float, int>> by_distance;
    by_distance.reserve(static_cast<std::size_t>(grid.count()));
    for (int z = 0; z < grid.nz; ++z)
        for (int x = 0; x < grid.nx; ++x) {
            Vec3 centre(grid.x0 + (static_cast<float>(x) + 0.5f) * grid.size, 0,
                        grid.z0 + (static_cast<float>(z) + 0.5f) * grid.size);
            float nearest = agents.empty() ? 0 : far;
            for (const Vec3& a : agents)
                nearest = std::min(nearest, glm::distance(Vec3(a.x, 0, a.z), centre));
            by_distance.emplace_back(nearest, grid.index(x, z));
        }
    std::stable_sort(by_distance.begin(), by_distance.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [d, t] : by_distance) job->order.push_back(t);
    job->taken.assign(static_cast<std::size_t>(grid.count()), 0);
    job->left = grid.count();
    hurried_.assign(static_cast<std::size_t>(grid.count()), 0);
    job_ = job;
    gather_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    if (!background) {
        for (int t = job->take(); t >= 0; t = job->take()) job->finished.push_back(nav_detail::build_tile(job->source, t));
        add_finished(false);
        return;
    }
    if (engine_.waits_for_loads()) return;  // begin_frame builds it, a few tiles a frame
    if (!worker_) worker_ = std::make_unique<nav_detail::Worker>();
    {
        std::lock_guard<std::mutex> g(worker_->lock);
        worker_->job = job;
    }
    worker_->work.notify_all();
}

bool NavigationSystem::area_ready(const Vec3& from, const Vec3& to) {
    const NavMesh* m = mesh();
    if (!m || m->complete() || m->area_ready(from, to, path_margin)) return true;
    if (!job_ || (!worker_ && !engine_.waits_for_loads())) return false;
    // Move the tiles still missing to the front of the worker's queue, once each.
    wanted_.clear();
    int x_lo, z_lo, x_hi, z_hi;
    if (m->grid_->range(from, to, path_margin, x_lo, z_lo, x_hi, z_hi))
        for (int z = z_lo; z <= z_hi; ++z)
            for (int x = x_lo; x <= x_hi; ++x) {
                int t = m->grid_->index(x, z);
                if (!m->tile_ready(t) && !hurried_[static_cast<std::size_t>(t)]) {
                    hurried_[static_cast<std::size_t>(t)] = 1;
                    wanted_.push_back(t);
                }
            }
    if (!wanted_.empty()) {
        std::unique_lock<std::mutex> g;
        if (worker_) g = std::unique_lock<std::mutex>(worker_->lock);
        // Tiles are taken from the back: earlier askers' tiles stay there, these go in front.
        job_->urgent.insert(job_->urgent.begin(), wanted_.rbegin(), wanted_.rend());
    }
    return false;
}

void NavigationSystem::begin_frame() {
    if (!job_ || hold_tiles) return;
    if (!worker_ && background && engine_.waits_for_loads()) build_some(nav_detail::kTilesPerStep);
    add_finished(false);
}

void NavigationSystem::build_some(int count) {
    for (int i = 0; i < count; ++i) {
        int t = job_->take();
        if (t < 0) return;
        job_->finished.push_back(nav_detail::build_tile(job_->source, t));
    }
}

void NavigationSystem::finish() {
    mesh();
    if (job_ && !worker_) build_some(job_->left);
    while (job_ && mesh_ && !mesh_->complete()) add_finished(true);
}

void NavigationSystem::add_finished(bool wait) {
    std::vector<TileData> tiles;
    if (worker_ && background) {
        std::unique_lock<std::mutex> g(worker_->lock);
        if (wait) worker_->done.wait(g, [&] { return !job_->finished.empty(); });
        tiles.swap(job_->finished);
    } else {
        tiles.swap(job_->finished);
    }
    for (TileData& tile : tiles) {
        const int index = tile.tile;
        std::string error;
        if (!mesh_->add_tile(std::move(tile), error))
            log_error("navigation: tile {} of {}: {}", index, mesh_->tile_count(), error);
    }
    report_if_complete();
}

void NavigationSystem::report_if_complete() {
    if (reported_ || !mesh_ || !mesh_->complete()) return;
    reported_ = true;
    // The geometry is no longer needed.
    if (worker_) {
        std::lock_guard<std::mutex> g(worker_->lock);
        if (worker_->job == job_) worker_->job.reset();
    }
    job_.reset();
    const NavBuildStats& s = mesh_->stats();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    if (s.polygons == 0) {
        log_error("navigation: nothing in the scene's static geometry is walkable");
        return;
    }
    log_info("navigation: {} walkable polygons in {} of {} tiles of {:.1f} m, {:.0f} KB; ready {:.0f} ms after the "
             "first ask ({:.1f} ms of it gathering the colliders), {:.0f} ms of building ({:.1f} ms a tile on average, "
             "{:.1f} ms at most)",
             s.polygons, s.tiles_walkable, s.tiles, mesh_->tile_size(), static_cast<double>(s.memory_bytes) / 1024,
             wall, gather_ms_, s.build_ms, s.build_ms / s.tiles, s.slowest_tile_ms);
}

}  // namespace platform
