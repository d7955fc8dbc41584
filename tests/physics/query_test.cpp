#include "tests/physics/fixture.hpp"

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
std::vector<std::string> describe(const std::optional<RaycastHit>& h) {
    return h ? std::vector<std::string>{describe(*h)} : std::vector<std::string>{};
}
std::vector<std::string> describe(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(describe(h));
    return out;
}
std::vector<std::string> describe(const std::vector<platform::Collider*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->object().name());
    return out;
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
        {"overlap box along z", [&] { return describe(p.overlap_box(Vec3(0, 0, 12.5f), Vec3(0.5f, 0.5f, 3))); }, {"wall", "crate"}},
        {"overlap box turned across z",
         [&] {
             return describe(p.overlap_box(Vec3(0, 0, 12.5f), Vec3(0.5f, 0.5f, 3), platform::quat_from_euler(Vec3(0, 90, 0))));
         },
         {}},
    };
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

    w.object("new", Vec3(0, 0, 5)).add_component<platform::BoxCollider>();
    hit = w.physics->raycast(Vec3(0, 0, 0), Vec3(0, 0, 1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object()->name(), "new");
}

}  // namespace
