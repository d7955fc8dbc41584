/*
 * Feeds NaN, infinity and oversized values to a running physics world and to the scene loader, and
 * checks that they are refused or undone and that a message says so. The stepping tests spoil a
 * body through its fields and setters, step the world, then read back the state and the logged
 * errors. Order matters there: errors are collected once, and further steps show that nothing is
 * repeated. The loader test takes no steps and examines the returned error instead.
 */
#include "tests/physics/fixture.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using test::Vec3;

namespace {

// Covers the pose and both velocities but not mass, forces or collider sizes, so a NaN put into
// one of those counts only when it reaches the motion.
bool finite_state(const platform::Rigidbody& rb) {
    return platform::is_finite(rb.object().position()) && platform::is_finite(rb.object().rotation()) &&
           platform::is_finite(rb.velocity()) && platform::is_finite(rb.angular_velocity());
}

TEST(Robustness, BadNumbersInjectedForTenThousandStepsNeverSpread) {
    test::World w;
    w.ground();
    std::vector<platform::Rigidbody*> bodies;
    for (int i = 0; i < 12; ++i) bodies.push_back(&w.box("box" + std::to_string(i), Vec3((i % 4) * 1.5f, 0.5f + (i / 4) * 1.01f, 0)));
    test::Car car(w, Vec3(0, 0.2f, 8));
    // The car is the thirteenth body in the draw, so it too needs a BoxCollider on itself or a
    // child: case 6 dereferences the one it finds.
    bodies.push_back(car.body);
    // The fixed seed makes a failure repeatable. Adding a body or a case changes which body and
    // which value each step draws.
    std::mt19937 rng(7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    int bad_steps = 0;
    for (int step = 0; step < 10000; ++step) {
        auto& rb = *bodies[rng() % bodies.size()];
        switch (rng() % 8) {
            case 0: rb.set_velocity(Vec3(nan, 0, 0)); break;
            case 1: rb.add_force(Vec3(0, inf, 0)); break;
            // Finite, so a check for NaN or infinity lets it through, yet its square, 1e40, is
            // beyond the float maximum of about 3.4e38.
            case 2: rb.add_force(Vec3(1e20f, -1e20f, 1e20f)); break;
            case 3: rb.add_torque(Vec3(1e20f, 0, 0), platform::ForceMode::Impulse); break;
            case 4: rb.mass = nan; break;
            case 5: rb.object().set_position(Vec3(inf, 0, 0)); break;
            case 6: rb.object().get_component_in_children<platform::BoxCollider>()->size = Vec3(nan); break;
            case 7: car.wheels[rng() % 4]->motor_torque = inf; break;
        }
        w.step();
        // Looks at all bodies, not just the one spoiled in this step, so a NaN passed on through a
        // contact is counted as well.
        for (auto* b : bodies)
            if (!finite_state(*b)) ++bad_steps;
    }
    EXPECT_EQ(bad_steps, 0);
    EXPECT_FALSE(w.errors().empty()) << "each refusal and each recovery says so";
}

// A body whose step goes bad (shapes too large for floats, a NaN velocity) goes back to its last
// finite state; nothing near it catches a NaN, the world keeps stepping, and the error is said
// once, not every step.
TEST(Robustness, ABodyThatBlowsUpKeepsItsLastFiniteStateAndIsReportedOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(platform::Rigidbody&)> spoil;
    };
    // Both scales are finite floats that overflow later: 1e13 cubed is 1e39, past the float
    // maximum, while 1e30 already overflows when squared.
    const std::vector<Case> cases = {
        {"a 1e13 scale", [](platform::Rigidbody& rb) { rb.object().set_local_scale(Vec3(1e13f)); }},
        {"a 1e30 scale", [](platform::Rigidbody& rb) { rb.object().set_local_scale(Vec3(1e30f)); }},
        {"a NaN velocity", [&](platform::Rigidbody& rb) { rb.set_velocity(Vec3(nan, 0, 0)); }},
        {"a NaN spin", [&](platform::Rigidbody& rb) { rb.set_angular_velocity(Vec3(0, nan, 0)); }},
    };
    for (const auto& c : cases) {
        test::World w;
        w.ground();
        auto& bad = w.box("bad", Vec3(0, 0.5f, 0));
        auto& near = w.box("near", Vec3(3, 0.5f, 0));
        auto& far = w.box("far", Vec3(60, 3, 0));
        w.step(10);
        c.spoil(bad);
        const auto steps = w.physics->step_count();
        int bad_states = 0;
        auto run = [&](int n) {
            for (int i = 0; i < n; ++i) {
                w.step();
                for (auto* b : {&bad, &near, &far})
                    if (!finite_state(*b)) ++bad_states;
            }
        };
        run(10);
        // Moves the log position past the first ten steps, where the one report belongs, so
        // errors() below sees only what the last 90 steps repeat.
        w.log = platform::log_cursor_now();
        run(90);
        EXPECT_EQ(bad_states, 0) << c.what;
        EXPECT_EQ(w.physics->step_count(), steps + 100) << c.what;
        EXPECT_LT(glm::length(bad.object().position() - Vec3(0, 0.5f, 0)), 0.05f) << c.what << ": it stays where it was good";
        auto later = w.errors();
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(later.empty()) << c.what << ": " << later.front();
    }
}

TEST(Robustness, ANonFiniteFieldIsRefusedWithOneLineNamingTheObject) {
    test::World w;
    auto& rb = w.box("crate", Vec3(0, 5, 0), Vec3(1), 3);
    w.step();
    rb.mass = std::numeric_limits<float>::quiet_NaN();
    w.step();
    auto errors = w.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Rigidbody on crate"), std::string::npos) << errors[0];
    EXPECT_EQ(rb.mass, 3) << "the last good value is back";
    w.step(3);
    EXPECT_TRUE(w.errors().empty()) << "and it is not repeated";
}

TEST(Robustness, TheLoaderRejectsBadPhysicsValuesWithFileAndPlace) {
    struct Case {
        const char* fields;
        const char* place;
        const char* problem;
    };
    // 1e39 fits a double but not a float, hence its different message; the other rows hold
    // representable numbers that break a field's limits.
    for (auto [fields, place, problem] : {
             Case{R"("size": [0, 1, 1])", "/fields/size/0", "outside the accepted range"},
             Case{R"("size": [1, 1e39, 1])", "/fields/size/1", "out of range"},
             Case{R"("radius": 0.0001)", "/fields/radius", "outside the accepted range"},
             Case{R"("mass": -2)", "/fields/mass", "outside the accepted range"},
         }) {
        test::World w;
        // The component type follows from the field name; a new row with neither "mass" nor
        // "radius" in it is tried on a BoxCollider.
        std::string type = std::string(fields).find("mass") != std::string::npos     ? "Rigidbody"
                           : std::string(fields).find("radius") != std::string::npos ? "SphereCollider"
                                                                                       : "BoxCollider";
        std::string text = R"({"objects": [{"name": "thing", "components": [{"type": ")" + type + R"(", "fields": {)" +
                           fields + "}}]}]}";
        auto err = w.engine.add_scene_text(text, "level.json");
        ASSERT_TRUE(err) << fields;
        EXPECT_EQ(err->file, "level.json");
        EXPECT_NE(err->place.find(place), std::string::npos) << err->message();
        EXPECT_NE(err->problem.find(problem), std::string::npos) << err->message();
    }
}

}  // namespace
