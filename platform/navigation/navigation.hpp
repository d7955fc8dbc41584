#pragma once
// Navigation: a tiled walkable mesh built with Recast from the scene's static colliders, paths
// found on it with Detour, and the agent that walks them. The tiles of a scene are built on a
// worker thread and join the mesh between frames, nearest the agents first; an agent that asks
// before the tiles round its way are in stands and waits for them.
#include "platform/core/core.hpp"
#include "platform/core/module.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace platform {

struct NavBuildSettings {
    float cell_size = 0.3f;      // metres of a voxel across
    float cell_height = 0.1f;    // metres of a voxel up
    float agent_height = 1.8f;   // headroom an agent needs
    float agent_radius = 0.3f;   // clearance from walls
    float agent_climb = 0.35f;   // highest step (kerbs are 0.15 m)
    float max_slope = 45;        // degrees
    int tile_cells = 96;         // voxels along a tile's side (96 x 0.3 m = 28.8 m)
};

// What the build of a mesh has done so far.
struct NavBuildStats {
    int tiles = 0;                 // tiles of the grid
    int tiles_ready = 0;           // tiles built and in the mesh (those with nothing walkable too)
    int tiles_walkable = 0;        // tiles with at least one polygon
    int polygons = 0;
    double build_ms = 0;           // time spent building tiles, summed over the tiles
    double slowest_tile_ms = 0;
    std::size_t memory_bytes = 0;  // the tiles' data, the mesh's tile table and the path search
};

// An upright solid: its footprint (four corners, any winding) and the heights of its bottom and
// top. Recast only sees surfaces, so the ground inside a building would count as walkable; the
// solids mark it as not.
struct NavSolid {
    Vec3 footprint[4];
    float bottom = 0;
    float top = 0;
};

namespace nav_detail {
struct TileData;
struct TileGrid;
struct Worker;
struct BuildJob;
}  // namespace nav_detail

// A tiled navigation mesh and the queries on it.
class NavMesh {
public:
    // Builds every tile of a triangle soup (three points per triangle, wound so that (b - a) x
    // (c - a) points out of the solid), with the ground inside `solids` taken out, on the calling
    // thread; nullptr and `error` when nothing walkable comes out.
    static std::unique_ptr<NavMesh> build(const std::vector<Vec3>& triangles, const NavBuildSettings& settings,
                                          std::string& error, const std::vector<NavSolid>& solids = {});
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // The corners of the shortest path from `from` to `to`, both ends included; empty when the
    // start is off the mesh or the goal more than 20 m from it. A goal off the mesh, or on an
    // island the start cannot reach, gives the path to the nearest point the start can reach.
    std::vector<Vec3> find_path(const Vec3& from, const Vec3& to) const;
    // The point of the mesh nearest to `p` within `reach` metres, if any.
    std::optional<Vec3> nearest_point(const Vec3& p, float reach = 2) const;
    int polygon_count() const { return stats_.polygons; }
    // Tiles of the grid and metres along a tile's side.
    int tile_count() const { return stats_.tiles; }
    float tile_size() const;
    // Whether every tile that reaches into the box from `lo` to `hi` (x and z) grown by `pad`
    // metres is in the mesh; true when the box misses the grid.
    bool area_ready(const Vec3& lo, const Vec3& hi, float pad) const;
    bool complete() const { return stats_.tiles_ready == stats_.tiles; }
    const NavBuildStats& stats() const { return stats_; }

private:
    friend class NavigationSystem;
    NavMesh() = default;
    // An empty mesh over `grid`; nullptr and `error` when Detour cannot set it up.
    static std::unique_ptr<NavMesh> create(const nav_detail::TileGrid& grid, std::string& error);
    // Puts a built tile into the mesh (a tile without data only counts as ready); false and
    // `error` when Detour refuses it.
    bool add_tile(nav_detail::TileData&& tile, std::string& error);
    bool tile_ready(int tile) const { return ready_[static_cast<std::size_t>(tile)] != 0; }

    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    std::unique_ptr<dtQueryFilter> filter_;
    std::unique_ptr<nav_detail::TileGrid> grid_;
    std::vector<char> ready_;  // per tile index
    int max_polygons_ = 0;     // per tile, as the polygon references can address
    NavBuildStats stats_;
};

// The static box colliders (those without a body) that overlap the box from `lo` to `hi` over
// the ground, as triangles, and (when `solids` is given) those standing upright as solids.
void gather_static_boxes(const Engine& engine, const Vec3& lo, const Vec3& hi, std::vector<Vec3>& out,
                         std::vector<NavSolid>* solids = nullptr);

// The scene's navigation mesh over all its static colliders then enabled. The build starts the
// first time an agent asks; its tiles are built on a worker thread, those nearest the agents
// first, and join the mesh at the start of a frame (when the engine waits for its loads, a few
// are built at the start of each frame instead, so the run does not depend on the machine's
// load). The mesh is dropped when a scene loads.
class NavigationSystem : public EngineModule {
public:
    explicit NavigationSystem(Engine& engine);
    ~NavigationSystem() override;
    NavigationSystem(const NavigationSystem&) = delete;
    NavigationSystem& operator=(const NavigationSystem&) = delete;

    NavBuildSettings settings;
    // Off, the first ask builds the whole mesh on the calling thread (tools that want it at once).
    bool background = true;
    // Metres round a path's ends whose tiles must be in before the path is planned.
    float path_margin = 20;
    // While set, tiles the worker finished stay out of the mesh (tests of agents that wait).
    bool hold_tiles = false;

    // The mesh as far as its tiles are in (starting the build on the first call); nullptr when
    // the scene has nothing to walk on.
    const NavMesh* mesh();
    // Whether the tiles a path from `from` to `to` may cross are in the mesh; when they are not,
    // the worker builds them next. True without a mesh (there is nothing to wait for).
    bool area_ready(const Vec3& from, const Vec3& to);
    // Waits until every tile is in the mesh (a loading screen, tools, tests).
    void finish();
    // Whether the build has started and every tile is in the mesh; does not start it.
    bool complete() const { return mesh_ && mesh_->complete(); }
    // Drops the mesh; the next ask builds it again from the colliders as they are then.
    void rebuild();

    void begin_frame() override;
    void scene_loaded() override { rebuild(); }

private:
    void start();
    void add_finished(bool wait);
    void build_some(int count);  // on this thread, in the worker's order
    void report_if_complete();

    Engine& engine_;
    std::unique_ptr<NavMesh> mesh_;
    bool tried_ = false;
    bool reported_ = false;
    std::shared_ptr<nav_detail::BuildJob> job_;
    std::unique_ptr<nav_detail::Worker> worker_;
    std::vector<char> hurried_;  // tiles already moved to the front of the worker's queue
    std::vector<int> wanted_;    // scratch list of the tiles an area still needs
    std::chrono::steady_clock::time_point started_;
    double gather_ms_ = 0;  // main-thread time of the build's start
};

// Walks to a destination along the navigation mesh: accelerates up to `speed`, turns towards
// where it goes, slows down to stop at the destination.
class NavMeshAgent : public Component {
public:
    float speed = 3.5f;             // metres per second
    float angular_speed = 120;      // degrees per second
    float acceleration = 8;         // metres per second squared
    float stopping_distance = 0;    // metres short of the destination where it stops
    bool auto_braking = true;       // slows down for the destination

    static void reflect(TypeBuilder<NavMeshAgent>& t);

    // Plans a path there; false when no path is found (the agent then stays). When the tiles
    // round the way are not built yet the request waits (true, path_pending()) and the agent
    // stands until they are in; asking again for the same place keeps the waiting request.
    bool set_destination(const Vec3& destination);
    Vec3 destination() const { return destination_; }
    // Metres left along the path; 0 without one; the straight distance while the path waits.
    float remaining_distance() const;
    bool has_path() const { return !corners_.empty(); }
    bool path_pending() const { return pending_; }
    Vec3 velocity() const { return velocity_; }
    bool is_stopped = false;

    void on_frame() override;

private:
    NavigationSystem* system();
    void plan();
    bool pending_ = false;
    std::vector<Vec3> corners_;  // what is left of the path; the first is the next corner
    Vec3 destination_{0, 0, 0};
    Vec3 velocity_{0, 0, 0};
};

void register_navigation_types();

}  // namespace platform
