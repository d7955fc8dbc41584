#pragma once
// Navigation: a walkable mesh built with Recast from the scene's static colliders, paths found
// on it with Detour, and the agent that walks them.
#include "platform/core/core.hpp"
#include "platform/core/module.hpp"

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
};

// A navigation mesh and the queries on it.
class NavMesh {
public:
    // Builds from a triangle soup (three points per triangle, wound so that (b - a) x (c - a)
    // points out of the solid); nullptr and `error` when nothing walkable comes out.
    static std::unique_ptr<NavMesh> build(const std::vector<Vec3>& triangles, const NavBuildSettings& settings,
                                          std::string& error);
    ~NavMesh();

    // The corners of the shortest path from `from` to `to`, both ends included; empty when the
    // start is off the mesh or the goal more than 20 m from it. A goal off the mesh, or on an
    // island the start cannot reach, gives the path to the nearest point the start can reach.
    std::vector<Vec3> find_path(const Vec3& from, const Vec3& to) const;
    // The point of the mesh nearest to `p` within `reach` metres, if any.
    std::optional<Vec3> nearest_point(const Vec3& p, float reach = 2) const;
    int polygon_count() const { return polygons_; }

private:
    NavMesh() = default;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    std::unique_ptr<dtQueryFilter> filter_;
    int polygons_ = 0;
};

// The static box colliders (those without a body) that overlap the box from `lo` to `hi` over
// the ground, as triangles.
void gather_static_boxes(const Engine& engine, const Vec3& lo, const Vec3& hi, std::vector<Vec3>& out);

// The scene's navigation mesh: built the first time an agent asks, from the static colliders
// within `build_radius` metres of the agents then enabled, and dropped when a scene loads.
class NavigationSystem : public EngineModule {
public:
    explicit NavigationSystem(Engine& engine) : engine_(engine) {}
    NavBuildSettings settings;
    float build_radius = 40;

    const NavMesh* mesh();
    void rebuild() { mesh_.reset(); tried_ = false; }
    void scene_loaded() override { rebuild(); }

private:
    Engine& engine_;
    std::unique_ptr<NavMesh> mesh_;
    bool tried_ = false;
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

    // Plans a path there; false when no path is found (the agent then stays).
    bool set_destination(const Vec3& destination);
    Vec3 destination() const { return destination_; }
    // Metres left along the path; 0 without one.
    float remaining_distance() const;
    bool has_path() const { return !corners_.empty(); }
    Vec3 velocity() const { return velocity_; }
    bool is_stopped = false;

    void on_frame() override;

private:
    NavigationSystem* system();
    std::vector<Vec3> corners_;  // what is left of the path; the first is the next corner
    Vec3 destination_{0, 0, 0};
    Vec3 velocity_{0, 0, 0};
};

void register_navigation_types();

}  // namespace platform
