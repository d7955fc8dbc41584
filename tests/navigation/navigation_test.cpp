/*
 * Walks agents over a navigation mesh made from a few box colliders and checks where they go, what
 * distance they report and when they stop. A Yard holds the engine with its physics and navigation
 * modules; its constructor lays out the boxes and, unless told otherwise, finishes the mesh. Tests
 * that pass false add a box first or hold the tiles back, and then call finish() or
 * step_until_built(). Boxes have to stand before the mesh is built, or it will not know them. Game
 * time passes in steps of 0.02 s.
 */
#include "pedestrians/ESSpawnHuman.hpp"
#include "pedestrians/register.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using platform::Vec3;

namespace {

// A 40 x 40 m yard with a wall across its middle, open at the east end, and a kerb-high step.
// Its mesh is built before the agents ask unless `built` is false; `tile_cells` sets the tiles.
struct Yard {
    platform::Engine engine;
    platform::NavigationSystem* nav = nullptr;

    explicit Yard(bool built = true, int tile_cells = platform::NavBuildSettings{}.tile_cells) {
        platform::log_set_echo(false);
        platform::register_physics_types();
        platform::register_navigation_types();
        register_pedestrian_types();
        engine.add_module<platform::PhysicsWorld>();
        nav = &engine.add_module<platform::NavigationSystem>(engine);
        box("Floor", {0, -0.5f, 0}, {40, 1, 40});
        // Spans x from -20 to 12, so the gap at the east end is 8 m wide, from 12 to 20.
        box("Wall", {-4, 1.5f, 0}, {32, 3, 0.5f});
        // Its top lies at 0.15 m and it covers z from -20 to -10.
        box("Kerb", {0, 0.075f, -15}, {40, 0.15f, 10});
        nav->settings.tile_cells = tile_cells;
        if (built) nav->finish();
    }
    void box(const char* name, Vec3 at, Vec3 size) {
        auto& o = engine.create_object(name);
        o.set_position(at);
        o.add_component<platform::BoxCollider>().size = size;
    }
    platform::NavMeshAgent& agent(Vec3 at) {
        auto& o = engine.create_object("Agent");
        o.set_position(at);
        return o.add_component<platform::NavMeshAgent>();
    }
    // A way-point walker on `walker` going round three points, the first where it stands.
    NavMeshAI& three_point_walker(platform::NavMeshAgent& walker) {
        std::vector<platform::ObjectRef> points;
        for (Vec3 p : {Vec3(10, 0, 5), Vec3(15, 0, 5), Vec3(15, 0, 10)}) {
            auto& o = engine.create_object("Point");
            o.set_position(p);
            points.emplace_back(&o);
        }
        auto& ai = walker.object().add_component<NavMeshAI>();
        ai.wayPoints = points;
        return ai;
    }
    void run(float seconds) {
        // Adding 0.5 before the cast rounds to the nearest frame count, so a quotient just under
        // 1000 still gives 1000 steps.
        for (int i = 0; i < static_cast<int>(seconds / 0.02f + 0.5f); ++i) engine.step_frame(0.02f);
    }
};

TEST(NavigationTest, AnAgentWalksRoundTheWallAndStopsAtItsDestination) {
    Yard yard;
    auto& a = yard.agent({-10, 0, -5});
    ASSERT_TRUE(a.set_destination({-10, 0, 5}));
    // The wall is in the way: the path goes round its east end, far longer than the 10 m across.
    EXPECT_GT(a.remaining_distance(), 30.0f);
    // The way is about 45 m: 22.6 m to the wall's end at x = 12 and as much back. Twenty seconds
    // are enough from an average of about 2.3 m/s.
    yard.run(20);
    EXPECT_NEAR(glm::distance(a.object().position(), Vec3(-10, 0, 5)), 0, 0.2f);
    EXPECT_FALSE(a.has_path());
    EXPECT_FLOAT_EQ(a.remaining_distance(), 0);
}

TEST(NavigationTest, KerbsAreClimbedAndUnreachableGoalsGiveTheNearestPoint) {
    Yard yard;
    auto& a = yard.agent({10, 0, -5});
    ASSERT_TRUE(a.set_destination({10, 0.15f, -15}));  // up onto the kerb
    yard.run(8);
    EXPECT_NEAR(a.object().position().y, 0.15f, 0.1f);
    EXPECT_NEAR(a.object().position().z, -15, 0.3f);
    auto path = yard.nav->mesh()->find_path({10, 0, 5}, {26, 0, 5});  // 6 m beyond the yard's edge
    ASSERT_FALSE(path.empty());
    // The floor ends at x = 20, and the walkable area stops about 0.3 m short of it.
    EXPECT_NEAR(path.back().x, 19.7f, 0.4f);
    EXPECT_TRUE(yard.nav->mesh()->find_path({10, 0, 5}, {100, 0, 100}).empty()) << "far off: no path";
}

TEST(NavigationTest, AWayPointWalkerGoesBackAndForth) {
    Yard yard;
    auto& a = yard.agent({10, 0, 5});
    a.speed = 5;
    auto& ai = yard.three_point_walker(a);
    std::vector<int> visited;
    for (int i = 0; i < 1000; ++i) {
        yard.engine.step_frame(0.02f);
        // Records a point when it changes, not once per frame. The expected 0, 1, 2, 1, 0 shows
        // that the walker turns at the last point instead of going from 2 straight to 0.
        if (visited.empty() || visited.back() != ai.current_point()) visited.push_back(ai.current_point());
    }
    ASSERT_GE(visited.size(), 5u);
    EXPECT_EQ(std::vector<int>(visited.begin(), visited.begin() + 5), (std::vector<int>{0, 1, 2, 1, 0}));
}

TEST(NavigationTest, AnAgentCrossesTileBordersOnItsWayRoundTheWall) {
    // 4.8 m tiles: the way round the wall crosses a dozen borders, and the wall's end lies on one.
    Yard yard(true, 16);
    const platform::NavMesh* mesh = yard.nav->mesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->complete());
    EXPECT_NEAR(mesh->tile_size(), 4.8f, 1e-4f);
    auto& a = yard.agent({-10, 0, -5});
    ASSERT_TRUE(a.set_destination({-10, 0, 5}));
    EXPECT_GT(a.remaining_distance(), 30.0f);
    yard.run(20);
    EXPECT_NEAR(glm::distance(a.object().position(), Vec3(-10, 0, 5)), 0, 0.2f);
    // The path hugs the wall's end rather than stopping at a tile edge.
    auto path = mesh->find_path({-10, 0, -5}, {-10, 0, 5});
    ASSERT_GE(path.size(), 3u);
    EXPECT_NEAR(path.back().z, 5, 0.1f);
    float east = -100;
    // The easternmost point of the path shows how closely it rounds the wall, which ends at x =
    // 12; the expected 12.3 leaves the same 0.3 m as at the yard's edge.
    for (const Vec3& c : path) east = std::max(east, c.x);
    EXPECT_NEAR(east, 12.3f, 0.5f);
}

TEST(NavigationTest, TheGroundInsideABuildingIsNotWalkable) {
    Yard yard(false);
    yard.box("Shed", {-12, 1.5f, 12}, {6, 3, 6});  // x -15..-9, z 9..15
    // Built after the shed is placed, so that the mesh takes it into account.
    yard.nav->finish();
    const platform::NavMesh* mesh = yard.nav->mesh();
    ASSERT_NE(mesh, nullptr);
    // The shed's walls are 3 m from this point, so a search of 0.5 m cannot reach the ground
    // outside. The same search at height 3 finds the roof.
    EXPECT_FALSE(mesh->nearest_point({-12, 0, 12}, 0.5f).has_value());
    EXPECT_TRUE(mesh->nearest_point({-12, 3, 12}, 0.5f).has_value()) << "its roof is";
    // A goal inside gives the way to a point on the ground outside its walls.
    auto path = mesh->find_path({-12, 0, 5}, {-12, 0, 12});
    ASSERT_FALSE(path.empty());
    Vec3 end = path.back();
    EXPECT_NEAR(end.y, 0, 0.2f);
    // The larger of the two offsets tells whether a point lies outside a square: the shed reaches
    // 3 m from its centre, so an end at (-12, 8.7) gives 3.3 and passes.
    EXPECT_GT(std::max(std::abs(end.x + 12), std::abs(end.z - 12)), 3.2f) << end.x << ", " << end.z;
}

// Steps frames until the whole mesh is in, for at most ten seconds of wall time; the tiles are
// built on the navigation's worker thread meanwhile.
bool step_until_built(Yard& yard) {
    // The limit is in wall time because the worker thread does not follow the engine's stepped
    // time. Callers clear hold_tiles first, or the loop would run until it gives up.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!yard.nav->mesh()->complete()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        yard.engine.step_frame(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(NavigationTest, AnAgentAskingBeforeItsTilesAreBuiltStandsAndThenGoes) {
    Yard yard(false, 16);
    // Set before the request, so that the agent has to ask while no tile is in.
    yard.nav->hold_tiles = true;
    auto& a = yard.agent({-10, 0, -5});
    ASSERT_TRUE(a.set_destination({-10, 0, 5}));
    EXPECT_TRUE(a.path_pending());
    yard.run(1);
    EXPECT_TRUE(a.set_destination({-10, 0, 5})) << "asking again keeps the request";
    EXPECT_TRUE(a.path_pending());
    EXPECT_FALSE(a.has_path());
    EXPECT_NEAR(a.remaining_distance(), 10, 1e-3f) << "the straight way while it waits";
    EXPECT_EQ(a.object().position(), Vec3(-10, 0, -5)) << "it stands while it waits";
    yard.nav->hold_tiles = false;
    ASSERT_TRUE(step_until_built(yard));
    // The destination was not set again after the release, so the waiting request itself must have
    // been answered.
    EXPECT_FALSE(a.path_pending());
    ASSERT_TRUE(a.has_path());
    EXPECT_GT(a.remaining_distance(), 30.0f) << "the path goes round the wall";
    yard.run(20);
    EXPECT_NEAR(glm::distance(a.object().position(), Vec3(-10, 0, 5)), 0, 0.2f);
    EXPECT_GT(yard.nav->mesh()->stats().memory_bytes, 0u);
}

TEST(NavigationTest, AWayPointWalkerWaitingForItsTilesSkipsNoPoint) {
    Yard yard(false);
    yard.nav->hold_tiles = true;
    auto& a = yard.agent({10, 0, 5});
    a.speed = 5;
    auto& ai = yard.three_point_walker(a);
    yard.engine.step_frame(0.02f);
    EXPECT_EQ(ai.current_point(), 0) << "the first point is where it stands";
    for (int i = 0; i < 30; ++i) {
        yard.engine.step_frame(0.02f);
        // The next point is 5 m away while the request waits. If a pending path counted as an
        // arrival, the walker would run through its points without moving.
        ASSERT_EQ(ai.current_point(), 1) << "it waits to go to the second point, frame " << i;
    }
    EXPECT_TRUE(a.path_pending());
    yard.nav->hold_tiles = false;
    ASSERT_TRUE(step_until_built(yard));
    // Starts with the point the walker is already heading for, so the expected order begins at 1
    // and not at 0.
    std::vector<int> visited{1};
    for (int i = 0; i < 1000; ++i) {
        yard.engine.step_frame(0.02f);
        if (visited.back() != ai.current_point()) visited.push_back(ai.current_point());
    }
    ASSERT_GE(visited.size(), 4u);
    EXPECT_EQ(std::vector<int>(visited.begin(), visited.begin() + 4), (std::vector<int>{1, 2, 1, 0}));
}

TEST(NavigationTest, NoGeometryIsSaidOnce) {
    platform::Engine engine;
    platform::register_navigation_types();
    platform::log_set_echo(false);
    // Taken before the requests, so lines logged earlier are not counted.
    auto cursor = platform::log_cursor_now();
    auto& nav = engine.add_module<platform::NavigationSystem>(engine);
    auto& o = engine.create_object("Agent");
    auto& a = o.add_component<platform::NavMeshAgent>();
    EXPECT_FALSE(a.set_destination({5, 0, 5}));
    EXPECT_FALSE(a.set_destination({6, 0, 5}));
    EXPECT_EQ(nav.mesh(), nullptr);
    int lines = 0;
    for (auto& l : platform::log_lines_since(cursor))
        if (l.text.find("navigation: no static geometry") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
}

}  // namespace
