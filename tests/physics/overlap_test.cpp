// The world settles trigger pairs of boxes, spheres and capsules with its own overlap test; it
// must say "touching" exactly where Bullet's contact algorithms for the same shapes find a point
// at a distance of zero or less.
#include "platform/physics/world.hpp"
#include "tests/physics/fixture.hpp"

#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::physics_detail::Overlap;
using platform::physics_detail::primitive_overlap;

// Bullet's answer for one pair, with the dispatcher set up as the physics world sets it up.
struct Reference {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSphereBoxCollisionAlgorithm::CreateFunc sphere_box, box_sphere;
    btCollisionWorld world{&dispatcher, &broadphase, &config};

    Reference() {
        box_sphere.m_swapped = true;
        dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &sphere_box);
        dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &box_sphere);
    }

    // The smallest distance of a contact point; +infinity when there is none.
    float distance(btCollisionShape& s0, const btTransform& t0, btCollisionShape& s1, const btTransform& t1) {
        btCollisionObject o0, o1;
        o0.setCollisionShape(&s0);
        o0.setWorldTransform(t0);
        o1.setCollisionShape(&s1);
        o1.setWorldTransform(t1);
        world.addCollisionObject(&o0);
        world.addCollisionObject(&o1);
        world.performDiscreteCollisionDetection();
        float best = SIMD_INFINITY;
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            for (int k = 0; k < m->getNumContacts(); ++k) best = std::min(best, m->getContactPoint(k).getDistance());
        }
        world.removeCollisionObject(&o0);
        world.removeCollisionObject(&o1);
        return best;
    }
};

std::unique_ptr<btBoxShape> box(float x, float y, float z) {
    auto b = std::make_unique<btBoxShape>(btVector3(x, y, z));
    b->setMargin(std::min(0.04f, 0.25f * std::min({x, y, z})));  // as the world's boxes keep it
    return b;
}

struct Shapes {
    std::string what;
    std::function<std::unique_ptr<btCollisionShape>()> first, second;
};

btTransform at(const btVector3& p, const btQuaternion& q = btQuaternion::getIdentity()) { return btTransform(q, p); }

}  // namespace

// Each shape pair is met along several lines, turned several ways, from one centre on the other
// (inside) out past the reach of the two (apart), through the surfaces (touching). Placements
// within a millimetre of touching are left out: there either answer is right.
TEST(TriggerOverlap, AgreesWithBulletsContactsForPrimitivePairs) {
    const std::vector<Shapes> pairs = {
        {"sphere sphere", [] { return std::make_unique<btSphereShape>(3.0f); }, [] { return std::make_unique<btSphereShape>(0.4f); }},
        {"sphere box", [] { return std::make_unique<btSphereShape>(3.0f); }, [] { return box(0.9f, 0.7f, 2.2f); }},
        {"box sphere", [] { return box(0.9f, 0.7f, 2.2f); }, [] { return std::make_unique<btSphereShape>(0.5f); }},
        {"thin box sphere", [] { return box(2.0f, 0.05f, 2.0f); }, [] { return std::make_unique<btSphereShape>(0.3f); }},
        {"box box", [] { return box(0.9f, 0.7f, 2.2f); }, [] { return box(1.5f, 1.0f, 1.5f); }},
        {"slab box", [] { return box(20.0f, 0.075f, 20.0f); }, [] { return box(0.4f, 0.85f, 0.4f); }},
        {"capsule capsule", [] { return std::make_unique<btCapsuleShape>(0.3f, 1.2f); },
         [] { return std::make_unique<btCapsuleShapeZ>(0.5f, 2.0f); }},
        {"capsule sphere", [] { return std::make_unique<btCapsuleShapeX>(0.4f, 1.6f); }, [] { return std::make_unique<btSphereShape>(0.7f); }},
        {"sphere capsule", [] { return std::make_unique<btSphereShape>(1.0f); }, [] { return std::make_unique<btCapsuleShape>(0.25f, 1.0f); }},
    };
    const std::vector<btQuaternion> turns = {
        btQuaternion::getIdentity(),
        btQuaternion(btVector3(0, 1, 0), SIMD_PI / 4),
        btQuaternion(btVector3(1, 2, 0.5f).normalized(), 0.9f),
        btQuaternion(btVector3(-0.3f, 1, 1).normalized(), 2.3f),
    };
    const std::vector<btVector3> lines = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, btVector3(1, 1, 1).normalized(), btVector3(-2, 0.5f, 1).normalized(),
    };
    Reference bullet;
    for (const auto& p : pairs) {
        auto s0 = p.first();
        auto s1 = p.second();
        const btVector3 origin(10, 2, -7);  // away from the origin, as in a city
        int touching = 0, apart = 0;
        for (const auto& q0 : turns)
            for (const auto& q1 : turns)
                for (const auto& line : lines)
                    for (float along = 0; along < 25; along += 0.137f) {
                        const btTransform t0 = at(origin, q0);
                        const btTransform t1 = at(origin + line * along, q1);
                        const float d = bullet.distance(*s0, t0, *s1, t1);
                        if (std::abs(d) < 1e-3f) continue;
                        const Overlap got = primitive_overlap(*s0, t0, *s1, t1);
                        ASSERT_NE(got, Overlap::NotHandled) << p.what;
                        ASSERT_EQ(got == Overlap::Touching, d <= 0)
                            << p.what << " at " << along << " along (" << line.x() << ", " << line.y() << ", " << line.z()
                            << "), Bullet's distance " << d;
                        (d <= 0 ? touching : apart)++;
                    }
        EXPECT_GT(touching, 0) << p.what;
        EXPECT_GT(apart, 0) << p.what;
    }
}

// Bullet rounds a box's edges and corners by its margin where it meets a sphere: a sphere 1 cm
// inside the sharp corner of a box is about 2 cm outside its rounded one.
TEST(TriggerOverlap, ASphereJustOffABoxCornerMissesItsRoundedCorner) {
    Reference bullet;
    auto b = box(1, 1, 1);  // margin 0.04
    btSphereShape sphere(0.5f);
    const btTransform near_corner = at(btVector3(1, 1, 1) + btVector3(1, 1, 1).normalized() * 0.49f);
    EXPECT_GT(bullet.distance(sphere, near_corner, *b, at(btVector3(0, 0, 0))), 0.01f);
    EXPECT_EQ(primitive_overlap(sphere, near_corner, *b, at(btVector3(0, 0, 0))), Overlap::Apart);
}

namespace {

using test::Vec3;

// Writes down the trigger events it receives, with the step they came in.
struct TriggerLog : platform::Component {
    std::vector<std::string>* out = nullptr;
    int* step = nullptr;
    void on_trigger_enter(platform::Collider& c) override { note("enter", c); }
    void on_trigger_exit(platform::Collider& c) override { note("exit", c); }
    void note(const char* what, platform::Collider& c) {
        if (out) out->push_back(std::to_string(*step) + " " + object().name() + " " + what + " " + c.object().name());
    }
};

struct HeapRun {
    std::vector<std::string> events;
    std::vector<float> state;  // every body's position and rotation at the end
};

// A heap of boxes falls among trigger spheres while a two-box body slides through them and a
// kinematic sweeper carries a sensor across, so that trigger pairs come and go between the
// contacts of the heap.
HeapRun run_heap(bool own_test) {
    test::World w;
    platform::register_type<TriggerLog>("TriggerLog");
    platform::physics_detail::world_of(w.engine)->own_trigger_test = own_test;
    HeapRun run;
    int step = 0;
    auto log = [&](platform::SceneObject& o) {
        auto& l = o.add_component<TriggerLog>();
        l.out = &run.events;
        l.step = &step;
    };
    w.ground();
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            auto& o = w.object("zone " + std::to_string(x) + std::to_string(z), Vec3(x * 2.5f, 0.5f, z * 2.5f));
            auto& s = o.add_component<platform::SphereCollider>();
            s.radius = 1.4f;
            s.is_trigger = true;
            log(o);
        }
    std::vector<platform::SceneObject*> bodies;
    for (int i = 0; i < 8; ++i)
        bodies.push_back(&w.box("crate " + std::to_string(i), Vec3(2 + 0.3f * (i % 3), 1 + 1.1f * i, 2 + 0.25f * (i % 2)),
                                Vec3(1), 20).object());
    auto& sled = w.object("sled", Vec3(-4, 0.5f, 2.5f));
    sled.add_component<platform::BoxCollider>().size = Vec3(1, 1, 1);
    auto& tail = w.object("tail", Vec3(-1, 0, 0), &sled);
    tail.add_component<platform::BoxCollider>().size = Vec3(1, 0.5f, 1);
    auto& sled_body = sled.add_component<platform::Rigidbody>();
    sled_body.mass = 50;
    bodies.push_back(&sled);
    auto& sweeper = w.object("sweeper", Vec3(5, 0.5f, -3));
    sweeper.add_component<platform::Rigidbody>().is_kinematic = true;
    auto& sensor = w.object("sensor", Vec3(0, 0, 1.5f), &sweeper);
    sensor.add_component<platform::BoxCollider>().is_trigger = true;
    for (; step < 300; ++step) {
        if (step == 20) sled_body.set_velocity(Vec3(4, 0, 0));
        sweeper.set_position(Vec3(5, 0.5f, -3 + 0.0371f * static_cast<float>(step)));
        w.step();
    }
    for (auto* b : bodies) {
        const Vec3 p = b->position();
        const platform::Quat q = b->rotation();
        run.state.insert(run.state.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return run;
}

}  // namespace

// Our own test changes no event and no bit of the motion: the dispatcher keeps the manifolds
// Bullet's algorithms would have kept, so the solver meets the heap's contacts in the same order.
TEST(TriggerOverlap, SettlingTriggerPairsOurselvesChangesNeitherEventsNorMotion) {
    const HeapRun bullet = run_heap(false);
    const HeapRun own = run_heap(true);
    EXPECT_FALSE(bullet.events.empty());
    EXPECT_EQ(own.events, bullet.events);
    ASSERT_EQ(own.state.size(), bullet.state.size());
    EXPECT_EQ(std::memcmp(own.state.data(), bullet.state.data(), own.state.size() * sizeof(float)), 0);
}
