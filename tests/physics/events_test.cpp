/*
 * Checks which contact events reach which objects, in what order and on which step. A Recorder on
 * an object writes each callback as a line of text, and the tests step the world and compare the
 * lines. Triggers log enter, stay and exit; solid contacts log hit, touch and leave. Hooks in the
 * Recorder let a test change the scene from inside a callback, while the step is still delivering
 * events. Where the listener is added matters: it hears only what happens from then on.
 */
#include "tests/physics/fixture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using test::Vec3;

namespace {

// Records the contact callbacks it receives, in order, as "kind other".
struct Recorder : platform::Component {
    std::vector<std::string> log;
    // Copies, so that a test can look at a hit after the step that delivered it.
    std::vector<platform::Collision> collisions;
    // Optional hooks, called from inside the enter callbacks after the line is logged.
    std::function<void(platform::Collider&)> on_enter;
    std::function<void(const platform::Collision&)> on_hit;

    void on_trigger_enter(platform::Collider& c) override {
        log.push_back(test::line("enter", c.object().name()));
        if (on_enter) on_enter(c);
    }
    void on_trigger_stay(platform::Collider& c) override { log.push_back(test::line("stay", c.object().name())); }
    void on_trigger_exit(platform::Collider& c) override { log.push_back(test::line("exit", c.object().name())); }
    void on_collision_enter(const platform::Collision& c) override {
        log.push_back(test::line("hit", c.object->name()));
        collisions.push_back(c);
        // Comes last because the hook may destroy or switch off the object this recorder belongs
        // to; nothing here uses the recorder afterwards.
        if (on_hit) on_hit(c);
    }
    void on_collision_stay(const platform::Collision& c) override { log.push_back(test::line("touch", c.object->name())); }
    void on_collision_exit(const platform::Collision& c) override { log.push_back(test::line("leave", c.object->name())); }

    // The log with runs of the same line collapsed to "line xN".
    std::vector<std::string> runs() const {
        // For example "enter a", "stay a", "stay a", "exit a" becomes "enter a", "stay a x2",
        // "exit a". Only neighbouring equal lines are joined, so two alternating lines stay apart.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < log.size();) {
            std::size_t j = i;
            while (j < log.size() && log[j] == log[i]) ++j;
            out.push_back(j - i > 1 ? log[i] + " x" + std::to_string(j - i) : log[i]);
            // The run holds at least the line at i, so the loop always moves on.
            i = j;
        }
        return out;
    }
};

struct Events : ::testing::Test {
    // The type is registered before a test body can add a Recorder. Tests that do not use this
    // fixture have to register it themselves.
    Events() { platform::register_type<Recorder>("Recorder"); }
    test::World w;
    Recorder& recorder(platform::SceneObject& o) { return o.add_component<Recorder>(); }
};

using Lines = std::vector<std::string>;

TEST_F(Events, TriggerEnterStaysAndExitReachBothSidesInOrder) {
    auto& zone = w.trigger_box("zone", Vec3(0, 5, 0), Vec3(4, 1, 4));
    auto& ball = w.object("ball", Vec3(0, 7, 0));
    ball.add_component<platform::SphereCollider>().radius = 0.25f;
    ball.add_component<platform::Rigidbody>();
    auto& zone_log = recorder(zone.object());
    auto& ball_log = recorder(ball);
    // The zone spans y 4.5 to 5.5. A ball of radius 0.25 dropped from 7 enters it after about 0.5
    // s and is out below after about 0.75 s, so 1.5 s covers the whole passage.
    w.seconds(1.5f);
    auto z = zone_log.runs();
    ASSERT_EQ(z.size(), 3u) << ::testing::PrintToString(zone_log.log);
    EXPECT_EQ(z[0], "enter ball");
    // A prefix check: there must be more than one stay, but how many depends on the speed of the
    // fall.
    EXPECT_EQ(z[1].rfind("stay ball x", 0), 0u);
    EXPECT_EQ(z[2], "exit ball");
    EXPECT_EQ(ball_log.runs().size(), 3u);
    EXPECT_EQ(ball_log.log.front(), "enter zone");
    EXPECT_EQ(ball_log.log.back(), "exit zone");
    EXPECT_EQ(ball_log.log.size(), zone_log.log.size()) << "each pair once per step, on both sides";
}

TEST_F(Events, NoEventsBetweenStaticCollidersButABodyOnOneSideIsEnough) {
    auto& zone = w.trigger_box("zone", Vec3(0, 0, 0), Vec3(4, 4, 4));
    auto& wall = w.object("wall", Vec3(0, 0, 0));
    wall.add_component<platform::BoxCollider>();
    auto& other_zone = w.trigger_box("other zone", Vec3(1, 0, 0), Vec3(2, 1, 1));
    // The car's box reaches from z 0.3 to 1.3 and the wall and the other zone end at z 0.5, so it
    // overlaps all three static colliders. Kinematic, it stays there for the whole test.
    auto& sensor_car = w.object("sensor car", Vec3(0, 0, 0.8f));
    sensor_car.add_component<platform::Rigidbody>().is_kinematic = true;
    auto& sensor = w.object("sensor", Vec3(0, 0, 0), &sensor_car);
    sensor.add_component<platform::BoxCollider>().is_trigger = true;
    auto& zone_log = recorder(zone.object());
    auto& wall_log = recorder(wall);
    auto& other_log = recorder(other_zone.object());
    auto& car_log = recorder(sensor_car);
    w.step(3);
    // The static wall and the other static zone meet the zone only through the car's sensor.
    EXPECT_EQ(zone_log.runs(), (Lines{"enter sensor", "stay sensor x2"}));
    EXPECT_EQ(wall_log.runs(), (Lines{"enter sensor", "stay sensor x2"}));
    EXPECT_EQ(other_log.runs(), (Lines{"enter sensor", "stay sensor x2"}));
    // The sensor's events also reach the body's object, the car.
    EXPECT_EQ(std::count(car_log.log.begin(), car_log.log.end(), "enter zone"), 1);
    // Three colliders report to the car, so its lines are counted one by one instead of comparing
    // the whole log. The wall is solid, but the sensor is a trigger, so the pair gives trigger
    // events.
    EXPECT_EQ(std::count(car_log.log.begin(), car_log.log.end(), "enter wall"), 1);
}

// Static trigger volumes are kept apart from the other colliders, which must not hide them from
// a body at rest: whichever side moves, or a volume made around it, the pair is found, and lost
// again when they part.
TEST(StaticTriggers, MeetARestingBodyWhicheverSideMoves) {
    struct Case {
        const char* what;
        // Brings the two together and returns the trigger that should now contain the car. The
        // lambdas spell out the reference they return, as a deduced return type would drop it.
        std::function<platform::SceneObject&(test::World& w, platform::SceneObject& zone, platform::SceneObject& car)> change;
    };
    const std::vector<Case> cases = {
        {"the zone is moved onto the car", [](test::World&, platform::SceneObject& zone, platform::SceneObject&) -> platform::SceneObject& {
             zone.set_position(Vec3(0));
             return zone;
         }},
        {"the car is moved into the zone", [](test::World&, platform::SceneObject& zone, platform::SceneObject& car) -> platform::SceneObject& {
             car.set_position(zone.position());
             return zone;
         }},
        {"a zone is made around the car", [](test::World& w, platform::SceneObject&, platform::SceneObject&) -> platform::SceneObject& {
             return w.trigger_box("new zone", Vec3(0), Vec3(4, 4, 4)).object();
         }},
    };
    // This test has no Events fixture to do it.
    platform::register_type<Recorder>("Recorder");
    for (const auto& c : cases) {
        test::World w;
        auto& zone = w.trigger_box("zone", Vec3(20, 0, 0), Vec3(4, 4, 4)).object();
        auto& car = w.object("car");
        car.add_component<platform::BoxCollider>();
        car.add_component<platform::Rigidbody>().is_kinematic = true;
        w.step(5);  // long enough at rest for Bullet to file the car with the things that do not move
        platform::SceneObject& met = c.change(w, zone, car);
        // Added after the change but before the next step, so the first line it can get is the
        // car's entry.
        auto& log = met.add_component<Recorder>();
        w.step(2);
        EXPECT_EQ(log.runs(), (Lines{"enter car", "stay car"})) << c.what;
        // In all three cases the trigger is what leaves, ending 20 m or 40 m away from the car.
        met.set_position(Vec3(-20, 0, 0));
        w.step();
        EXPECT_EQ(log.log.back(), "exit car") << c.what;
    }
}

// A moving body's box in the broadphase reaches ahead of its motion and is renewed only when
// the body leaves it. Whatever the speed, and when it turns back, the body and a trigger it
// carries enter and leave each static trigger on exactly the steps their boxes overlap.
TEST(StaticTriggers, AMovingBodyMeetsEachOnTheStepsItOverlaps) {
    platform::register_type<Recorder>("Recorder");
    // Each zone is 2 m wide, so they span 4 to 6, 11 to 13 and 19 to 21 and never overlap one
    // another.
    const std::vector<float> zones = {5.0f, 12.0f, 20.0f};
    // A car 1 m wide overlaps a zone along 3 m of its path, so even at 1.3 m a step it cannot jump
    // over one unseen.
    for (float per_step : {0.07f, 0.31f, 1.3f}) {
        test::World w;
        std::vector<Recorder*> logs;
        for (std::size_t i = 0; i < zones.size(); ++i)
            logs.push_back(&w.trigger_box("zone" + std::to_string(i), Vec3(zones[i], 0, 0), Vec3(2, 2, 2))
                                .object()
                                .add_component<Recorder>());
        auto& car = w.object("car", Vec3(0.013f, 0, 0));
        car.add_component<platform::BoxCollider>();
        car.add_component<platform::Rigidbody>().is_kinematic = true;
        auto& nose = w.object("nose", Vec3(1.513f, 0, 0), &car);
        nose.add_component<platform::BoxCollider>().is_trigger = true;
        w.step();
        // Inside or not, per zone, for the car (0) and its nose (1), as the events tell it.
        std::vector<std::array<bool, 2>> inside(zones.size(), {false, false});
        // How many lines of each zone's log have been read, so that a step looks only at the new
        // ones.
        std::vector<std::size_t> seen(zones.size(), 0);
        // About 24 m out, past the end of the last zone, then the same number of steps back. At
        // 1.3 m a step this is 18 steps, or 23.4 m.
        const int forward = static_cast<int>(24.0f / per_step);
        for (int step = 1; step <= 2 * forward; ++step) {
            const float x = car.position().x + (step <= forward ? per_step : -per_step);
            car.set_position(Vec3(x, 0, 0));
            w.step();
            for (std::size_t z = 0; z < zones.size(); ++z) {
                for (; seen[z] < logs[z]->log.size(); ++seen[z]) {
                    const std::string& line = logs[z]->log[seen[z]];
                    const int who = line.ends_with("nose") ? 1 : 0;
                    // Stay lines fall through both checks and leave the state as it was.
                    if (line.starts_with("enter")) inside[z][who] = true;
                    if (line.starts_with("exit")) inside[z][who] = false;
                }
                for (int who : {0, 1}) {
                    // The last 1.5 is half the zone plus half the moving box, 1 + 0.5. A negative
                    // gap is an overlap: the car at x 3.6 and the zone at 5 give 1.4 - 1.5 = -0.1.
                    const float gap = std::fabs(x + 1.5f * static_cast<float>(who) - zones[z]) - 1.5f;
                    if (std::fabs(gap) < 0.01f) continue;  // touching: either answer is right
                    EXPECT_EQ(inside[z][who], gap < 0)
                        << (who ? "nose" : "car") << " at x " << x << " zone " << z << " moving " << per_step << " a step";
                }
            }
        }
    }
}

TEST_F(Events, SwitchingOffRemovingOrDisablingDeliversNoExit) {
    enum class How { SwitchOff, Destroy, DisableCollider };
    for (How how : {How::SwitchOff, How::Destroy, How::DisableCollider}) {
        auto& zone = w.trigger_box("zone", Vec3(0, 0, 0), Vec3(4, 4, 4));
        auto& inside = w.box("inside", Vec3(0, 0, 0));
        inside.use_gravity = false;
        auto& log = recorder(zone.object());
        // Two steps give one enter and one stay, which is all the log may hold in the end.
        w.step(2);
        if (how == How::SwitchOff) inside.object().set_active(false);
        if (how == How::Destroy) w.engine.destroy(inside.object());
        if (how == How::DisableCollider) inside.object().get_component<platform::BoxCollider>()->set_enabled(false);
        // An exit held back for a later step would show up here too.
        w.step(3);
        EXPECT_EQ(log.runs(), (Lines{"enter inside", "stay inside"})) << "case " << static_cast<int>(how);
        if (how == How::SwitchOff) {
            inside.object().set_active(true);
            w.step();
            EXPECT_EQ(log.log.back(), "enter inside") << "coming back is a new entry";
            inside.object().set_active(false);
        }
        // The three cases share one world, so both objects go before the next round, or the old
        // zone would meet the new box. In the Destroy case the box is already gone.
        w.engine.destroy(zone.object());
        if (how != How::Destroy) w.engine.destroy(inside.object());
        w.step();
    }
}

TEST_F(Events, DisabledComponentsStillReceiveEvents) {
    auto& zone = w.trigger_box("zone", Vec3(0, 0, 0), Vec3(4, 4, 4));
    auto& log = recorder(zone.object());
    // It is the listener that is disabled here, not a collider: the pair still exists and its
    // events must still arrive.
    log.set_enabled(false);
    w.box("inside", Vec3(0, 0, 0)).use_gravity = false;
    w.step(2);
    EXPECT_EQ(log.runs(), (Lines{"enter inside", "stay inside"}));
}

// Events that reach nobody are skipped; a listener added (to the collider's object or to its
// body's) while the pair goes on touching hears from the very next step.
TEST_F(Events, AListenerAddedMidTouchHearsFromTheNextStep) {
    auto& zone = w.trigger_box("zone", Vec3(0, 0, 0), Vec3(4, 4, 4));
    auto& crate = w.box("crate", Vec3(0, 0, 0));
    crate.use_gravity = false;
    auto& part = w.object("part", Vec3(0.2f, 0, 0), &crate.object());
    part.add_component<platform::BoxCollider>().size = Vec3(0.5f);
    // Nobody listens yet, so the enter events pass unheard and the logs below start with stay.
    w.step(3);
    auto& zone_log = recorder(zone.object());
    auto& body_log = recorder(crate.object());
    w.step(2);
    // The crate and its part are two colliders on one body, and the zone hears of each on both
    // steps. The lines alternate, so runs() joins none of them.
    EXPECT_EQ(zone_log.runs(), (Lines{"stay crate", "stay part", "stay crate", "stay part"}));
    EXPECT_EQ(body_log.runs(), (Lines{"stay zone x4"})) << "the body's object hears for both its colliders";
}

TEST_F(Events, CollisionsReportNormalImpactVelocityAndExit) {
    auto& ground = w.ground();
    auto& box = w.box("box", Vec3(0, 3, 0));
    auto& box_log = recorder(box.object());
    auto& ground_log = recorder(ground.object());
    // The box falls 2.5 m until its centre is at 0.5, which takes about 0.7 s and gives sqrt(2 *
    // 9.81 * 2.5) = 7 m/s. The rest of the time lets it lie still in contact.
    w.seconds(1.5f);
    ASSERT_EQ(box_log.collisions.size(), 1u);
    const platform::Collision& hit = box_log.collisions[0];
    EXPECT_EQ(hit.collider, &ground);
    // The ground is a collider without a body.
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f) << "from the ground towards the box";
    EXPECT_LT(hit.relative_velocity.y, -5) << "falling about 7 m/s at impact";
    EXPECT_GT(hit.impulse.y, 0);
    EXPECT_FALSE(hit.contacts.empty());
    ASSERT_EQ(ground_log.collisions.size(), 1u);
    // Each side gets the normal pointing towards itself, so the two are opposite.
    EXPECT_NEAR(ground_log.collisions[0].normal.y, -1, 1e-3f);
    EXPECT_EQ(ground_log.collisions[0].rigidbody, &box);

    // Moving the box away ends the contact with a proper leave, unlike switching it off.
    box.object().set_position(Vec3(0, 10, 0));
    w.step(2);
    auto runs = box_log.runs();
    EXPECT_EQ(runs.front(), "hit ground");
    EXPECT_EQ(runs.back(), "leave ground");
    // One hit, a single unbroken run of touches and one leave. A bounce would split them into
    // more.
    EXPECT_EQ(runs.size(), 3u) << ::testing::PrintToString(runs);
}

TEST_F(Events, ChangesMadeInsideCallbacksWaitForTheEndOfTheStep) {
    auto& zone = w.trigger_box("zone", Vec3(0, 0, 0), Vec3(6, 6, 6));
    auto& a = w.box("a", Vec3(-1, 0, 0));
    auto& b = w.box("b", Vec3(1, 0, 0));
    a.use_gravity = b.use_gravity = false;
    auto& log = recorder(zone.object());
    std::size_t colliders_seen = 0;
    // Runs inside w.step() below. At that moment the world holds the zone, a and b, so the count
    // it notes must be 3 whatever the callback has asked for.
    log.on_enter = [&](platform::Collider& c) {
        colliders_seen = w.physics->collider_count();
        // Switch off the other body, add a new collider, and reshape this one: all after the step.
        if (c.object().name() == "a") {
            b.object().set_active(false);
            w.object("late", Vec3(0, 0, 0)).add_component<platform::SphereCollider>().is_trigger = true;
            // c is the collider of a, which w.box made as a BoxCollider, so the cast holds.
            static_cast<platform::BoxCollider&>(c).size = Vec3(0.5f);
        }
    };
    w.step();
    EXPECT_EQ(colliders_seen, 3u) << "the world did not change during delivery";
    EXPECT_EQ(log.runs(), (Lines{"enter a"})) << "b was switched off before its turn";
    EXPECT_EQ(w.physics->collider_count(), 3u);  // zone, a, late
    w.step();
    // The smaller box is still inside the zone, so reshaping must carry the contact on and not
    // begin it again with an enter.
    EXPECT_EQ(log.log.back(), "stay a");
}

TEST_F(Events, RemovingBodiesInsideContactCallbacksManyTimesIsClean) {
    auto& ground = w.ground();
    int removed = 0, spawned = 0, heard_after_removal = 0;
    // With 40 boxes a round, each hit on its first step, this takes 250 rounds.
    while (removed < 10000) {
        for (int i = 0; i < 40; ++i) {
            // Overlapping the ground already, so it hits at once.
            auto& b = w.box(std::to_string(spawned), Vec3((spawned % 20) * 2.0f, 0.45f, (spawned / 20 % 20) * 2.0f), Vec3(1));
            auto& r = b.object().add_component<Recorder>();
            // Cycles through the four ways of removal, so each gets a quarter of the boxes. The
            // number goes up only here, after the name and the place on the 20 by 20 grid were
            // taken from it.
            int how = spawned++ % 4;
            // how and obj are captured by value because they end with this pass of the loop, while
            // the hook runs later, in the step.
            r.on_hit = [&, how, obj = &b.object()](const platform::Collision& hit) {
                ++removed;
                switch (how) {
                    case 0: w.engine.destroy(*obj); break;
                    case 1: obj->set_active(false); break;
                    case 2:
                        // Only the body is destroyed, and the object with its collider is switched
                        // off in the same callback.
                        w.engine.destroy(*obj->get_component<platform::Rigidbody>());
                        obj->set_active(false);
                        break;
                    case 3:
                        hit.this_collider->set_enabled(false);
                        w.engine.destroy(*obj);
                        break;
                }
            };
        }
        w.step();
        // Switched-off ones are removed for good after a step, so the scene stays small. Until
        // then they must have heard nothing after the hit that removed them.
        for (auto* root : std::vector<platform::SceneObject*>(w.engine.active_scene().roots())) {
            // The loop walks a copy of the list of roots, so destroying one cannot upset it. The
            // ground is active and is passed over.
            if (root->active_self()) continue;
            if (auto* r = root->get_component<Recorder>(); r && r->log != Lines{"hit ground"}) ++heard_after_removal;
            w.engine.destroy(*root);
        }
    }
    // One more step, so that the last removals are carried out before the world is counted.
    w.step();
    EXPECT_EQ(removed, spawned) << "every box was hit exactly once";
    EXPECT_EQ(heard_after_removal, 0);
    EXPECT_EQ(w.physics->body_count(), 0u);
    EXPECT_EQ(w.physics->collider_count(), 1u) << "only the ground is left";
    const std::vector<platform::Collider*> only_ground{&ground};
    // Given as centre and half size, the box covers x and z from -2 to 40, which takes in every
    // place a box was spawned.
    EXPECT_EQ(w.physics->overlap_box(Vec3(19, 0.5f, 19), Vec3(21, 1, 21)), only_ground);
    // Three of the spawn places, two of them at opposite corners of the grid. A collider left
    // behind there would give a second hit.
    for (Vec3 at : {Vec3(0, 5, 0), Vec3(38, 5, 38), Vec3(10, 5, 20)}) {
        auto hits = w.physics->raycast_all(at, Vec3(0, -1, 0));
        ASSERT_EQ(hits.size(), 1u) << "at " << at.x << ", " << at.z;
        EXPECT_EQ(hits[0].collider, &ground);
    }
    EXPECT_TRUE(w.errors().empty());
}

}  // namespace
