/*
 * Walks a character mover through small worlds and checks where it ends up: on the ground, at
 * steps, walls and slopes, under a bar, in a trigger and against a crate. The fixture builds the
 * ground and the walker; walk() then makes two moves and runs one physics step per fixed interval.
 * The mover's hits gather in a log component on the same object, which tests search by object
 * name.
 */
#include "tests/physics/fixture.hpp"

#include <cmath>

using platform::CharacterMover;
using platform::MoverFlags;
using test::Vec3;

namespace {

// Hits pile up for the whole test, so touched() tells whether an object was met at some point, not
// whether it is met now.
struct HitLog : platform::Component {
    std::vector<platform::MoverHit> hits;
    void on_mover_hit(const platform::MoverHit& h) override { hits.push_back(h); }
    bool touched(const std::string& name) const {
        for (const auto& h : hits)
            if (h.object && h.object->name() == name) return true;
        return false;
    }
};

// A person-sized mover with its feet at the object's position, walked the way a character
// controller does it: a horizontal move, then a vertical one for gravity.
struct Walker : ::testing::Test {
    Walker() { platform::register_type<HitLog>("HitLog"); }
    test::World w;
    CharacterMover* mover = nullptr;
    HitLog* log = nullptr;
    float fall = 0;

    void SetUp() override {
        w.ground();
        auto& o = w.object("walker", Vec3(0, 0.05f, 0));
        mover = &o.add_component<CharacterMover>();
        mover->height = 2;
        mover->radius = 0.4f;
        // Half the height above the object, so the mover's lowest point is the object's own
        // position and feet() can return that.
        mover->center = Vec3(0, 1, 0);
        log = &o.add_component<HitLog>();
    }
    Vec3 feet() const { return mover->object().position(); }
    // Rounds to the nearest step count: 0.1 s at 0.02 s a step is 5, where truncation could give
    // 4. On the ground the fall speed is held at -1 m/s, so each step still presses down 2 cm; in
    // the air it grows by 9.81 * dt and carries over to the next walk().
    void walk(Vec3 velocity, float seconds) {
        float dt = w.engine.time().fixed_delta;
        for (int i = 0; i < static_cast<int>(seconds / dt + 0.5f); ++i) {
            mover->move(velocity * dt);
            fall = mover->is_grounded() ? -1.0f : fall - 9.81f * dt;
            mover->move(Vec3(0, fall * dt, 0));
            w.step();
        }
    }
    platform::SceneObject& block(const std::string& name, Vec3 centre, Vec3 size) {
        auto& o = w.object(name, centre);
        o.add_component<platform::BoxCollider>().size = size;
        return o;
    }
};

TEST_F(Walker, LandsAndReportsGrounded) {
    mover->object().set_position(Vec3(0, 2, 0));
    walk(Vec3(0), 0.1f);
    EXPECT_FALSE(mover->is_grounded());
    walk(Vec3(0), 1.5f);
    EXPECT_TRUE(mover->is_grounded());
    EXPECT_NEAR(feet().y, 0, 0.03f);
    EXPECT_TRUE(log->touched("ground"));
    float y = feet().y;
    walk(Vec3(0), 1);
    EXPECT_NEAR(feet().y, y, 1e-4f) << "standing still does not jitter";
}

TEST_F(Walker, ClimbsAStepUpToItsStepOffset) {
    for (float height : {0.3f, 0.6f}) {
        block("step", Vec3(0, height / 2, 4), Vec3(4, height, 4));  // from z = 2 to 6
        mover->object().set_position(Vec3(0, 0.02f, 0));
        walk(Vec3(0), 0.2f);
        // Four metres of walking would end at z = 4, the middle of the step's top; a step that
        // blocks holds it at 2 - 0.4 = 1.6.
        walk(Vec3(0, 0, 2), 2);
        if (height <= mover->step_offset) {
            EXPECT_NEAR(feet().y, height, 0.05f);
            EXPECT_GT(feet().z, 3);
            EXPECT_TRUE(mover->is_grounded());
        } else {
            EXPECT_LT(feet().y, 0.05f) << "a 0.6 m step blocks";
            EXPECT_NEAR(feet().z, 2 - mover->radius, 0.05f);
        }
        w.engine.destroy(*w.engine.find("step"));
        w.step();
    }
}

TEST_F(Walker, StopsAtAWallAndSlidesAlongItAtAnAngle) {
    block("wall", Vec3(0, 1, 3.5f), Vec3(20, 2, 1));  // its face at z = 3
    walk(Vec3(0), 0.2f);
    float s = std::sin(glm::radians(30.0f)), c = std::cos(glm::radians(30.0f));
    // The velocity is (1, 0, 1.73): the wall is reached after about 1.5 s, yet x must still come
    // to 3 m.
    walk(Vec3(s, 0, c) * 2.0f, 3);
    EXPECT_NEAR(feet().z, 3 - mover->radius, 0.05f) << "held at the wall";
    EXPECT_NEAR(feet().x, 3 * 2 * s, 0.05f) << "sliding along it at the tangential speed";
    MoverFlags into_wall = mover->move(Vec3(0, 0, 0.05f));
    EXPECT_TRUE(any(into_wall & MoverFlags::Sides));
    EXPECT_TRUE(any(into_wall & MoverFlags::Below));
    EXPECT_TRUE(log->touched("wall"));
}

TEST_F(Walker, WalksUpGentleSlopesButNotSteepOnes) {
    for (float angle : {30.0f, 60.0f}) {
        // The ramp's lower half lies under the ground. At 30 degrees its top comes out at z = 2.8,
        // so walking on to z = 6 would climb about 1.85 m.
        auto& ramp = block("ramp", Vec3(0, 0, 3), Vec3(4, 0.2f, 8));
        ramp.set_euler_angles(Vec3(-angle, 0, 0));  // rises towards +z
        mover->object().set_position(Vec3(0, 0.02f, 0));
        walk(Vec3(0), 0.2f);
        walk(Vec3(0, 0, 2), 3);
        if (angle < mover->slope_limit) {
            EXPECT_GT(feet().y, 1) << angle;
        } else {
            EXPECT_LT(feet().y, mover->step_offset + 0.05f) << angle;
        }
        w.engine.destroy(ramp);
        w.step();
    }
}

TEST_F(Walker, CrouchesUnderABarAndStandsUpAgain) {
    block("bar", Vec3(0, 1.4f, 3), Vec3(4, 0.4f, 0.4f));  // from 1.2 m to 1.6 m high
    walk(Vec3(0), 0.2f);
    walk(Vec3(0, 0, 2), 2);
    EXPECT_NEAR(feet().z, 2.8f - mover->radius, 0.05f) << "standing, the head hits the bar";
    // Height and centre change together: 1 m around 0.5 spans 0 to 1 m, below the bar, while the
    // height alone would leave it spanning 0.5 to 1.5 m.
    mover->height = 1;
    mover->center = Vec3(0, 0.5f, 0);
    walk(Vec3(0, 0, 2), 2);
    EXPECT_GT(feet().z, 4) << "crouched it passes under";
    mover->height = 2;
    mover->center = Vec3(0, 1, 0);
    walk(Vec3(0, 0, 2), 0.5f);
    EXPECT_NEAR(feet().y, 0, 0.03f);
    // At 1.8 m the ray passes over both the bar and a crouched mover, so it can only hit one that
    // is tall again.
    auto hit = w.physics->raycast(Vec3(0, 1.8f, feet().z - 2), Vec3(0, 0, 1), 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, mover) << "its full height is back";
}

TEST_F(Walker, TriggerVolumesSeeTheMoverAsABody) {
    struct ZoneLog : platform::Component {
        std::vector<std::string> seen;
        void on_trigger_enter(platform::Collider& c) override { seen.push_back(test::line("enter", c.object().name())); }
        void on_trigger_exit(platform::Collider& c) override { seen.push_back(test::line("exit", c.object().name())); }
    };
    platform::register_type<ZoneLog>("ZoneLog");
    auto& zone = w.trigger_box("car door", Vec3(0, 1, 3), Vec3(2, 2, 1));
    auto& seen = zone.object().add_component<ZoneLog>().seen;
    walk(Vec3(0, 0, 2), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"enter walker", "exit walker"}));
    EXPECT_GT(feet().z, 4) << "a trigger does not stop it";
}

TEST_F(Walker, PushesNothingAndReportsWhatItTouches) {
    auto& crate = w.box("crate", Vec3(0, 0.5f, 2), Vec3(1));
    crate.mass = 20;
    w.seconds(0.5f);
    Vec3 before = crate.object().position();
    walk(Vec3(0, 0, 2), 2);
    EXPECT_LT(glm::length(crate.object().position() - before), 0.01f);
    EXPECT_NEAR(feet().z, 1.5f - mover->radius, 0.05f);
    ASSERT_TRUE(log->touched("crate"));
    // The log holds the ground too, which has no body, so the null case is covered.
    for (const auto& h : log->hits)
        EXPECT_EQ(h.rigidbody, h.object->name() == "crate" ? &crate : nullptr) << h.object->name();
}

}  // namespace
