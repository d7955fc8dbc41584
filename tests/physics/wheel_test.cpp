/*
 * Drives a four-wheeled car over flat, slippery, sloping and stepped ground and checks speed,
 * slip, contacts and the visible wheel pose. Tests set motor torque, brake torque and steer angle
 * through drive(), let the world run for some time, then read the body and the wheels' ground
 * hits. The inputs stay in force over the following steps until drive() is called again. Tests on
 * plain flat ground share a settled car from the fixture; the others build a world of their own.
 * Wheels are indexed front left, front right, rear left, rear right.
 */
#include "tests/allocations.hpp"
#include "tests/physics/fixture.hpp"

#include <cfloat>
#include <cmath>
#include <memory>

using test::Car;
using test::Vec3;

namespace {

// The car settles for a second on a flat ground before each test drives it.
struct Driving : ::testing::Test {
    // Declared before the car's owner: members are destroyed in reverse order, so the car goes
    // before the world it was built in.
    test::World w;
    Car* car = nullptr;
    std::unique_ptr<Car> owned;
    void SetUp() override {
        w.ground();
        owned = std::make_unique<Car>(w, Vec3(0, 0.2f, -100));
        car = owned.get();
        w.seconds(1);
    }
    // The largest speed of the body over `steps` steps, kept awake so sleep cannot hide motion.
    float worst_speed_awake(int steps) {
        float worst = 0;
        for (int i = 0; i < steps; ++i) {
            car->body->wake_up();
            w.step();
            // Adds linear and angular speed, so one small result bounds both: a sum under 1e-3
            // means neither is above it.
            worst = std::max(worst, glm::length(car->body->velocity()) + glm::length(car->body->angular_velocity()));
        }
        return worst;
    }
};

TEST_F(Driving, MotorTorqueBringsItToSpeedWithTheWheelsRolling) {
    for (auto* wheel : car->wheels) EXPECT_TRUE(wheel->is_grounded());
    car->drive(600);
    w.seconds(4);
    EXPECT_GT(car->forward_speed(), 9);
    EXPECT_LT(std::fabs(car->root->position().x), 0.05f) << "it drives straight";
    const auto* rear = car->wheels[2];
    // Turns per second times the circumference: 300 rpm on a 0.3 radius would give 5 * 6.283 *
    // 0.3, about 9.4.
    float rim = rear->rpm() / 60 * 2 * 3.14159265f * rear->radius;
    EXPECT_NEAR(rim, car->forward_speed(), 0.05f) << "a gripping tyre rolls at the car's speed";
    EXPECT_LT(std::fabs(rear->ground_hit().forward_slip), 0.05f);
}

TEST_F(Driving, BrakeTorqueStopsItAndHoldsIt) {
    car->drive(600);
    w.seconds(4);
    car->drive(0, 1500);
    w.seconds(3);
    EXPECT_LT(std::fabs(car->forward_speed()), 0.01f);
    // The brake torque is still applied here, so this checks the hold under braking, with the body
    // woken before each of the 250 steps.
    EXPECT_LT(worst_speed_awake(250), 1e-3f) << "no creep or jitter once stopped";
}

TEST(Wheels, APositiveSteerAngleTurnsTowardsPlusX) {
    for (float steer : {20.0f, -20.0f}) {
        test::World fresh;
        fresh.ground();
        Car c(fresh, Vec3(0, 0.2f, -100));
        fresh.seconds(1);
        c.drive(400, 0, steer);
        fresh.seconds(3);
        float yaw = c.root->euler_angles().y;
        // Brings a 0 to 360 angle to a signed one, so a left turn reading 345 becomes -15 and its
        // product with a steer of -20 is positive.
        if (yaw > 180) yaw -= 360;
        EXPECT_GT(yaw * steer, 0) << "steer " << steer << " yaw " << yaw;
        // Multiplying by the steer angle lets one check serve both directions: 0.5 asks for x
        // above 0.025 at +20 and below -0.025 at -20.
        EXPECT_GT(c.root->position().x * steer, 0.5f) << "steer " << steer;
    }
}

TEST(Wheels, FullThrottleOnALowFrictionSurfaceSpinsTheDrivenWheels) {
    for (float friction : {0.06f, 0.6f}) {
        test::World w;
        w.ground().friction = friction;
        Car c(w, Vec3(0, 0.2f, 0));
        w.seconds(1);
        c.drive(900);  // more than ice can carry, less than asphalt can
        w.seconds(0.5f);
        // Wheel 2 is driven and wheel 0 is not, so the pair separates spinning under power from
        // free rolling on the same surface.
        float slip = c.wheels[2]->ground_hit().forward_slip;
        if (friction < 0.1f) {
            EXPECT_GT(slip, 1) << "on ice the driven rear wheel spins";
            EXPECT_LT(c.forward_speed(), 1);
        } else {
            EXPECT_LT(slip, 0.2f) << "on asphalt the same throttle grips";
            EXPECT_GT(c.forward_speed(), 1.5f);
        }
        EXPECT_LT(std::fabs(c.wheels[0]->ground_hit().forward_slip), 0.1f) << "the free front wheel rolls";
    }
}

TEST_F(Driving, RestsWithoutCreepOrJitterOnTheFlat) {
    Vec3 flat = car->root->position();
    EXPECT_LT(worst_speed_awake(250), 1e-3f);
    // Tighter than the speed check alone: a steady creep just under 1e-3 would move the car almost
    // 5e-3 in these five seconds.
    EXPECT_LT(glm::length(car->root->position() - flat), 1e-3f);
}

TEST(Wheels, RestsOnAFivePercentSlopeWithBrakesAndClimbsIt) {
    test::World hill;
    // A negative turn about x, here about 2.9 degrees, raises the +z side, so the car faces uphill
    // and rolling back gives a negative forward speed.
    hill.ground().object().set_euler_angles(Vec3(-glm::degrees(std::atan(0.05f)), 0, 0));
    Car c(hill, Vec3(0, 0.3f, 0));
    // The brakes go on before the first step, so the car cannot roll while it drops onto the
    // slope.
    c.drive(0, 2000);
    hill.seconds(2);
    Vec3 parked = c.root->position();
    for (int i = 0; i < 500; ++i) {
        c.body->wake_up();
        hill.step();
    }
    EXPECT_LT(glm::length(c.root->position() - parked), 1e-3f) << "held for 10 s";
    c.drive(0, 0);
    hill.seconds(2);
    EXPECT_LT(c.forward_speed(), -0.3f) << "released, it rolls down";
    // The car is rolling backwards at this point, so the five seconds must cover stopping it as
    // well as the climb.
    c.drive(900);
    hill.seconds(5);
    EXPECT_GT(c.forward_speed(), 5) << "and climbs under power";
}

TEST_F(Driving, ReportsTheVisibleWheelPoseWithSteerAndSpin) {
    auto* fl = car->wheels[0];
    auto hit = fl->ground_hit();
    auto pose = fl->world_pose();
    EXPECT_NEAR(pose.position.y - hit.point.y, fl->radius, 1e-3f) << "the wheel centre sits a radius above the ground";
    EXPECT_NEAR(hit.normal.y, 1, 1e-5f);
    EXPECT_GT(hit.force, 2000);
    EXPECT_EQ(hit.collider, w.engine.find("ground")->get_component<platform::Collider>());

    car->drive(0, 0, 30);
    w.step();
    // The wheel's forward axis in world space; a 30 degree steer gives about (0.5, 0, 0.87), and
    // atan2(x, z) returns the 30.
    Vec3 f = fl->world_pose().rotation * platform::kForward;
    EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 30, 0.5f) << "steer turns the visible wheel towards +x";

    car->drive(300);
    Vec3 up_before = fl->world_pose().rotation * platform::kUp;
    w.step(5);
    Vec3 up_after = fl->world_pose().rotation * platform::kUp;
    // For a pure spin this product is the sine of the angle turned since up_before, positive up to
    // half a turn; five steps keep the angle small.
    EXPECT_GT(glm::dot(up_after - up_before, fl->world_pose().rotation * platform::kForward), 0)
        << "rolling forward turns the top of the wheel forward";
}

TEST(Wheels, HugeBrakeTorqueAndAWheelWithoutBodyStayFinite) {
    test::World w;
    w.ground();
    Car car(w, Vec3(0, 0.2f, 0));
    car.drive(0, FLT_MAX);
    car.body->set_velocity(Vec3(0, 0, 10));
    w.seconds(2);
    EXPECT_TRUE(platform::is_finite(car.root->position()));
    EXPECT_LT(car.body->speed(), 0.01f);

    auto& lone = w.object("lone", Vec3(5, 1, 0));
    auto& wheel = lone.add_component<platform::WheelCollider>();
    w.step();
    EXPECT_FALSE(wheel.is_grounded());
    auto errors = w.errors();
    // Exactly one error for the whole test, so the FLT_MAX brake above must not log anything
    // either.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("WheelCollider on lone: no Rigidbody"), std::string::npos);
}

// Each wheel finds the ground under itself, whatever lies under the car's other wheels: here
// the left wheels stand on one slab, the right ones on a higher one and the rear right on a
// block on that.
TEST(Wheels, EachWheelFindsTheGroundUnderItself) {
    test::World w;
    auto slab = [&](const char* name, Vec3 centre, Vec3 size) -> platform::BoxCollider& {
        auto& box = w.object(name, centre).add_component<platform::BoxCollider>();
        box.size = size;
        return box;
    };
    // Tops are centre plus half height: -0.5 + 0.5 = 0, -0.4 + 0.5 = 0.1 and 0.15 + 0.1 = 0.25.
    // The slabs meet at x = 0, between the left and right wheels.
    auto& left = slab("left", Vec3(-5, -0.5f, 0), Vec3(10, 1, 40));
    auto& right = slab("right", Vec3(5, -0.4f, 0), Vec3(10, 1, 40));
    auto& block = slab("block", Vec3(0.8f, 0.15f, -1.3f), Vec3(0.6f, 0.2f, 0.6f));
    Car car(w, Vec3(0, 0.3f, 0));
    w.seconds(1);
    const platform::Collider* expected[4] = {&left, &right, &left, &block};
    const float top[4] = {0, 0.1f, 0, 0.25f};
    for (int i = 0; i < 4; ++i) {
        auto hit = car.wheels[i]->ground_hit();
        ASSERT_TRUE(car.wheels[i]->is_grounded()) << "wheel " << i;
        EXPECT_EQ(hit.collider, expected[i]) << "wheel " << i;
        EXPECT_NEAR(hit.point.y, top[i], 1e-4f) << "wheel " << i;
    }
}

// The heap work of a step must not grow with the number of cars: the tyre solve keeps its
// scratch in the world. The cars circle side by side on the same path, so they never meet.
TEST(Wheels, DrivingCarsAllocateNothingPerCarPerStep) {
    if (!test::allocations_counted()) GTEST_SKIP() << "allocations are not counted under the sanitizers";
    auto allocations_for = [](int cars) {
        test::World w;
        w.ground();
        std::vector<std::unique_ptr<Car>> fleet;
        for (int i = 0; i < cars; ++i) {
            fleet.push_back(std::make_unique<Car>(w, Vec3(i * 6.0f, 0.2f, 0), 0, "car" + std::to_string(i)));
            fleet.back()->drive(400, 0, 10);
        }
        // Buffers that grow on first use do so in this second, before counting begins.
        w.seconds(1);
        return test::allocations_in([&] { w.step(50); });
    };
    const auto one = allocations_for(1);
    // The limit is what a single car costs, not zero: work done once per step is allowed, work
    // done once per car is not.
    EXPECT_LE(allocations_for(12), one);
}

}  // namespace
