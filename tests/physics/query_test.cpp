/*
 * Asks the physics world what rays, sphere sweeps and sphere or box overlaps meet, in worlds small
 * enough to work out by hand. The describe() overloads turn hits and colliders into strings, so
 * that tables of cases can state their answers as lists of names. Other tests move, add or reshape
 * colliders before the query, or count the allocations of repeated queries into the same buffer.
 */
#include "tests/allocations.hpp"
#include "tests/physics/fixture.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

using platform::QueryTriggers;
using platform::RaycastHit;
using test::Vec3;

namespace {

std::string describe(const RaycastHit& h) {
    char d[32];
    std::snprintf(d, sizeof(d), "@%.2f", h.distance);
    return h.object()->name() + d;
}
// A miss becomes an empty list, so a case expects it as {}.
std::vector<std::string> describe(const std::optional<RaycastHit>& h) {
    return h ? std::vector<std::string>{describe(*h)} : std::vector<std::string>{};
}
// Keeps the query's order, so comparing the lists also checks that the nearest hit comes first.
std::vector<std::string> describe(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(describe(h));
    return out;
}
// Names only, in the order the query gave them; the entries must not be null, as each is
// dereferenced.
std::vector<std::string> describe(const std::vector<platform::Collider*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->object().name());
    return out;
}

// A sphere settles shapes wholly inside or outside it from their boxes; what it reports must be
// what the exact contact test reports, part by part of a body.
TEST(Queries, OverlapSphereReportsEachPartOfABodyItTouches) {
    test::World w;
    auto& car = w.object("car", Vec3(0));
    // Kinematic and without gravity, the body stays where it is put during the step; the boxes on
    // its child objects are its parts.
    auto& rb = car.add_component<platform::Rigidbody>();
    rb.use_gravity = false;
    rb.is_kinematic = true;
    w.object("nose", Vec3(0, 0, 2), &car).add_component<platform::BoxCollider>().size = Vec3(1);
    w.object("tail", Vec3(0, 0, -2), &car).add_component<platform::BoxCollider>().size = Vec3(1);
    auto& sensor = w.object("sensor", Vec3(0, 0, 4), &car).add_component<platform::BoxCollider>();
    sensor.size = Vec3(1);
    sensor.is_trigger = true;
    w.step();

    auto& p = *w.physics;
    const std::uint32_t all = platform::kAllLayers;
    struct Case {
        const char* what;
        Vec3 center;
        float radius;
        QueryTriggers triggers;
        std::vector<std::string> expected;
    };
    // Along z the tail spans -2.5 to -1.5, the nose 1.5 to 2.5 and the sensor 3.5 to 4.5. Radius 4
    // around z = 6 reaches down to 2, so it meets the sensor and the nose but not the tail. In the
    // corner case a box around the whole body would be about 2.4 away, within the radius of 2.6,
    // but the nearest part, the nose, is about 2.83 away.
    const std::vector<Case> cases = {
        {"wholly inside", Vec3(0, 0, 1), 20, QueryTriggers::Hit, {"nose", "tail", "sensor"}},
        {"wholly inside, triggers ignored", Vec3(0, 0, 1), 20, QueryTriggers::Ignore, {"nose", "tail"}},
        {"across the surface: only the parts it reaches", Vec3(0, 0, 6), 4, QueryTriggers::Hit, {"nose", "sensor"}},
        {"in the corner of its box but outside it", Vec3(2.2f, 2.2f, 0), 2.6f, QueryTriggers::Hit, {}},
        {"far off", Vec3(50, 0, 0), 10, QueryTriggers::Hit, {}},
    };
    for (const auto& c : cases) {
        std::vector<platform::Collider*> found;
        p.overlap_sphere_bodies(c.center, c.radius, found, all, c.triggers);
        std::vector<std::string> names = describe(found);
        // Sorted on both sides, since the order in which the parts are found is not what this test
        // fixes.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what;
        // The plain sphere query (statics included) agrees on the body's parts.
        std::vector<std::string> everything = describe(p.overlap_sphere(c.center, c.radius, all, c.triggers));
        std::sort(everything.begin(), everything.end());
        EXPECT_EQ(everything, expected) << c.what;
    }
}

TEST(Queries, MasksTriggersAndShapes) {
    test::World w;
    // Along +z from the origin: a layer-2 panel, a trigger zone, a wall, a body on layer 8.
    auto& hidden = w.object("hidden", Vec3(0, 0, 3));
    hidden.set_layer(platform::kIgnoreQueryLayer);
    hidden.add_component<platform::BoxCollider>().size = Vec3(4, 4, 1);
    w.trigger_box("zone", Vec3(0, 0, 5), Vec3(4, 4, 1));
    w.object("wall", Vec3(0, 0, 10)).add_component<platform::BoxCollider>().size = Vec3(4, 4, 1);
    auto& crate = w.object("crate", Vec3(0, 0, 15));
    crate.set_layer(8);
    crate.add_component<platform::SphereCollider>().radius = 1;
    crate.add_component<platform::Rigidbody>().use_gravity = false;
    auto& floor = w.object("floor", Vec3(0, -5, 0)).add_component<platform::MeshCollider>();
    floor.vertices = {{-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50}};
    floor.triangles = {0, 1, 2, 0, 2, 3};

    auto& p = *w.physics;
    const Vec3 o(0), z(0, 0, 1);
    const std::uint32_t all = platform::kAllLayers, def = platform::kDefaultQueryMask;
    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> run;
        std::vector<std::string> expected;
    };
    // Distances run to the surface: the wall's face is at 10 - 0.5 = 9.5, and a swept sphere of
    // radius 0.5 stops at 9. The ray onto the mesh has a direction of length 2 but still reports
    // 5, so distances do not scale with the direction. Radius 4.2 around z = 6.5 reaches from 2.3
    // to 10.7 and misses the floor 5 m below; radius 6 around z = 10 meets the floor but not the
    // hidden panel, which ends at 3.5.
    const std::vector<Case> cases = {
        {"ray, default mask, hits triggers", [&] { return describe(p.raycast(o, z)); }, {"zone@4.50"}},
        {"ray, ignoring triggers", [&] { return describe(p.raycast(o, z, 100, def, QueryTriggers::Ignore)); }, {"wall@9.50"}},
        {"ray, all layers", [&] { return describe(p.raycast(o, z, 100, all)); }, {"hidden@2.50"}},
        {"ray, layer 8 only", [&] { return describe(p.raycast(o, z, 100, platform::layer_bit(8))); }, {"crate@14.00"}},
        {"ray, too short", [&] { return describe(p.raycast(o, z, 4, def)); }, {}},
        {"ray, an empty layer", [&] { return describe(p.raycast(o, z, 100, platform::layer_bit(5))); }, {}},
        {"all hits, nearest first", [&] { return describe(p.raycast_all(o, z)); }, {"zone@4.50", "wall@9.50", "crate@14.00"}},
        {"ray onto the triangle mesh", [&] { return describe(p.raycast(Vec3(3, 0, 3), Vec3(0, -2, 0))); }, {"floor@5.00"}},
        {"sphere sweep", [&] { return describe(p.sphere_cast(o, 0.5f, z, 100, def, QueryTriggers::Ignore)); }, {"wall@9.00"}},
        {"sphere sweep from inside the zone skips it",
         [&] { return describe(p.sphere_cast(Vec3(0, 0, 5), 0.5f, z)); }, {"wall@4.00"}},
        {"overlap sphere, small", [&] { return describe(p.overlap_sphere(Vec3(0, 0, 5), 1)); }, {"zone"}},
        {"overlap sphere, all layers", [&] { return describe(p.overlap_sphere(Vec3(0, 0, 6.5f), 4.2f, all)); }, {"hidden", "zone", "wall"}},
        {"overlap sphere, default mask", [&] { return describe(p.overlap_sphere(Vec3(0, 0, 6.5f), 4.2f)); }, {"zone", "wall"}},
        {"overlap sphere, ignoring triggers",
         [&] { return describe(p.overlap_sphere(Vec3(0, 0, 6.5f), 4.2f, def, QueryTriggers::Ignore)); }, {"wall"}},
        {"overlap sphere, bodies only", [&] {
             std::vector<platform::Collider*> found;
             p.overlap_sphere_bodies(Vec3(0, 0, 10), 6, found, all);
             return describe(found);
         },
         {"crate"}},
        {"overlap sphere, bodies and statics", [&] { return describe(p.overlap_sphere(Vec3(0, 0, 10), 6, all)); },
         {"zone", "wall", "crate", "floor"}},
        {"overlap box along z", [&] { return describe(p.overlap_box(Vec3(0, 0, 12.5f), Vec3(0.5f, 0.5f, 3))); }, {"wall", "crate"}},
        {"overlap box turned across z",
         [&] {
             // The sizes are half extents: unturned, the box covers z = 9.5 to 15.5 and meets wall
             // and crate; turned by 90 degrees it covers only 12 to 13, the gap between them.
             return describe(p.overlap_box(Vec3(0, 0, 12.5f), Vec3(0.5f, 0.5f, 3), platform::quat_from_euler(Vec3(0, 90, 0))));
         },
         {}},
    };
    // Compared unsorted, so the expected lists also fix the order of the overlap results.
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;

    auto hit = p.raycast(o, z, 100, platform::layer_bit(8));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rigidbody, crate.get_component<platform::Rigidbody>());
    EXPECT_NEAR(hit->normal.z, -1, 1e-4f);
    auto down = p.raycast(Vec3(3, 0, 3), Vec3(0, -1, 0));
    ASSERT_TRUE(down);
    EXPECT_GE(down->triangle_index, 0);
    EXPECT_EQ(down->rigidbody, nullptr);

    // Non-finite input is refused with one line, not passed to Bullet.
    EXPECT_FALSE(p.raycast(Vec3(NAN, 0, 0), z));
    // The log is read from the world's creation on, so this also shows that none of the queries
    // above logged an error.
    EXPECT_EQ(w.errors().size(), 1u);
}

TEST(Queries, SeeMovedBodiesAndNewCollidersBeforeTheNextStep) {
    test::World w;
    auto& rb = w.box("car", Vec3(0, 0, 10));
    rb.use_gravity = false;
    rb.set_velocity(Vec3(0, 0, 50));
    w.step();  // one step moves it a metre
    auto hit = w.physics->raycast(Vec3(0, 0, 0), Vec3(0, 0, 1));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 10.5f, 1e-3f);

    // No step runs before the next ray, so a query that knew only the colliders of the last step
    // would still answer "car".
    w.object("new", Vec3(0, 0, 5)).add_component<platform::BoxCollider>();
    hit = w.physics->raycast(Vec3(0, 0, 0), Vec3(0, 0, 1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object()->name(), "new");
}

// The buffer forms clear the caller's buffer, fill it as the returning forms would, and once it
// has grown allocate nothing, however often they run.
TEST(Queries, FillCallerBuffersWithoutAllocatingOnceTheyHaveGrown) {
    test::World w;
    // Posts stand at z = 3, 6 and so on to 18, with the zone from 7 to 8 among them, so each query
    // below has several colliders to find.
    for (int i = 0; i < 6; ++i) w.object("post" + std::to_string(i), Vec3(0, 0, 3.0f * (i + 1))).add_component<platform::BoxCollider>();
    w.trigger_box("zone", Vec3(0, 0, 7.5f), Vec3(2, 2, 1));
    w.step();
    auto& p = *w.physics;
    const Vec3 o(0), z(0, 0, 1);
    std::vector<RaycastHit> hits;
    std::vector<platform::Collider*> found;
    const auto def = platform::kDefaultQueryMask;
    // query fills the buffer, in_buffer reads that buffer back, and returned asks the same through
    // the returning form, whose answer is the expected one.
    struct Case {
        const char* what;
        std::function<void()> query;  // into the kept buffer
        std::function<std::vector<std::string>()> in_buffer;
        std::function<std::vector<std::string>()> returned;
    };
    auto hit_names = [&] { return describe(hits); };
    auto found_names = [&] { return describe(found); };
    const std::vector<Case> cases = {
        {"raycast_all", [&] { p.raycast_all(o, z, hits, 50); }, hit_names, [&] { return describe(p.raycast_all(o, z, 50)); }},
        {"raycast_all without triggers", [&] { p.raycast_all(o, z, hits, 50, def, QueryTriggers::Ignore); }, hit_names,
         [&] { return describe(p.raycast_all(o, z, 50, def, QueryTriggers::Ignore)); }},
        {"overlap_sphere", [&] { p.overlap_sphere(Vec3(0, 0, 8), 3, found); }, found_names,
         [&] { return describe(p.overlap_sphere(Vec3(0, 0, 8), 3)); }},
        {"overlap_box", [&] { p.overlap_box(Vec3(0, 0, 10), Vec3(0.5f, 0.5f, 4), found); }, found_names,
         [&] { return describe(p.overlap_box(Vec3(0, 0, 10), Vec3(0.5f, 0.5f, 4))); }},
    };
    for (const auto& c : cases) {
        const auto expected = c.returned();
        EXPECT_GE(expected.size(), 2u) << c.what << ": the case must find several colliders";
        // Three stale entries, so a query that appended to the buffer or left it alone would show
        // up in the comparison.
        hits.assign(3, RaycastHit{});
        found.assign(3, nullptr);
        c.query();  // may grow the buffers and the world's scratch
        EXPECT_EQ(c.in_buffer(), expected) << c.what << ": the buffer is cleared, not appended to";
        // The call above has already grown the buffers, so 20 more with the same arguments must
        // manage with the capacity that is there.
        std::uint64_t allocated = test::allocations_in([&] {
            for (int i = 0; i < 20; ++i) c.query();
        });
        // Where allocations are not counted the figure says nothing, so only the contents are
        // checked.
        if (test::allocations_counted()) {
            EXPECT_EQ(allocated, 0u) << c.what;
        }
        EXPECT_EQ(c.in_buffer(), expected) << c.what;
    }
    // The last case filled only the other buffer, so hits still holds its three stale entries and
    // the refused query has to clear them itself.
    p.raycast_all(Vec3(NAN, 0, 0), z, hits);
    EXPECT_TRUE(hits.empty()) << "a refused query leaves an empty buffer";
}

// Static colliders are skipped while nothing about them changes, but a static collider that
// code moves, re-parents, scales or reshapes is seen at its new place after the next step.
TEST(Queries, SeeStaticCollidersThatCodeMovesOrReshapes) {
    struct Case {
        const char* what;
        std::function<void(platform::SceneObject& block, platform::BoxCollider& box)> change;
        float distance;  // along +z from the origin; < 0 for no hit
    };
    // The unit box at z = 10 has its near face at 9.5. Moving the parent by -4 brings that to 5.5,
    // a scale of 5 puts the face 2.5 before the centre, at 7.5, and a centre offset of 2 moves it
    // to 11.5.
    const std::vector<Case> cases = {
        {"untouched", [](auto&, auto&) {}, 9.5f},
        {"moved", [](platform::SceneObject& o, auto&) { o.set_position(Vec3(0, 0, 20)); }, 19.5f},
        {"its parent moved", [](platform::SceneObject& o, auto&) { o.parent()->set_position(Vec3(0, 0, -4)); }, 5.5f},
        {"scaled", [](platform::SceneObject& o, auto&) { o.set_local_scale(Vec3(1, 1, 5)); }, 7.5f},
        {"resized", [](auto&, platform::BoxCollider& b) { b.size = Vec3(1, 1, 3); }, 8.5f},
        {"re-centred", [](auto&, platform::BoxCollider& b) { b.center = Vec3(0, 0, 2); }, 11.5f},
        {"moved to the ignored layer", [](platform::SceneObject& o, auto&) { o.set_layer(platform::kIgnoreQueryLayer); }, -1},
        {"moved out of the way", [](platform::SceneObject& o, auto&) { o.set_position(Vec3(30, 0, 10)); }, -1},
    };
    for (const auto& c : cases) {
        test::World w;
        auto& parent = w.object("street");
        auto& block = w.object("block", Vec3(0, 0, 10), &parent);
        auto& box = block.add_component<platform::BoxCollider>();
        // Steps with nothing changing come first, so the change is made to a collider that has
        // been standing still.
        w.step(3);
        c.change(block, box);
        w.step();
        auto hit = w.physics->raycast(Vec3(0), Vec3(0, 0, 1), 50);
        if (c.distance < 0) {
            EXPECT_FALSE(hit) << c.what;
        } else {
            ASSERT_TRUE(hit) << c.what;
            EXPECT_NEAR(hit->distance, c.distance, 1e-3f) << c.what;
        }
    }

    // Bodies feel the move too: a crate on a platform falls once the platform is taken away.
    test::World w;
    auto& platform_object = w.object("platform", Vec3(0, -0.5f, 0));
    platform_object.add_component<platform::BoxCollider>().size = Vec3(4, 1, 4);
    auto& crate = w.box("crate", Vec3(0, 0.5f, 0));
    w.seconds(1);
    EXPECT_NEAR(crate.object().position().y, 0.5f, 0.02f) << "it rests on the platform";
    platform_object.set_position(Vec3(20, -0.5f, 0));
    // After a second at rest the crate may be asleep, and Bullet does not move a sleeping body
    // until it is woken.
    crate.wake_up();
    // Half a second of free fall is about 1.2 m, enough to take the crate from 0.5 to below -0.5.
    w.seconds(0.5f);
    EXPECT_LT(crate.object().position().y, -0.5f) << "and falls once it is gone";
}

}  // namespace
