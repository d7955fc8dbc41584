/*
 * Runs a scripted drive twice and demands the same final poses down to the last bit, once in two
 * separate worlds and once in a single world whose scene is loaded again. The scene is loaded
 * first, then drive() steers it and collects the poses, and identical() compares them. The
 * controls depend on the step number alone, so both runs get the same input.
 */
#include "tests/physics/fixture.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>

using test::Vec3;

namespace {

// A car on a plane with crates in its way and a trigger zone it crosses.
const char* kScene = R"({"objects": [
  {"name": "ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "fields": {"size": [400, 1, 400]}}]},
  {"name": "zone", "position": [6, 1, 20], "components": [{"type": "BoxCollider", "fields": {"size": [10, 2, 2], "is_trigger": true}}]},
  {"name": "car", "position": [0, 0.2, 0], "components": [
      {"type": "BoxCollider", "fields": {"size": [1.7, 0.6, 4], "center": [0, 0.9, 0]}},
      {"type": "Rigidbody", "fields": {"mass": 1200, "automatic_center_of_mass": false, "center_of_mass": [0, 0.35, 0]}}],
   "children": [
      {"name": "fl", "position": [-0.8, 0.5, 1.3], "components": [{"type": "WheelCollider"}]},
      {"name": "fr", "position": [0.8, 0.5, 1.3], "components": [{"type": "WheelCollider"}]},
      {"name": "rl", "position": [-0.8, 0.5, -1.3], "components": [{"type": "WheelCollider"}]},
      {"name": "rr", "position": [0.8, 0.5, -1.3], "components": [{"type": "WheelCollider"}]}]},
  {"name": "crate a", "position": [5, 0.5, 15], "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "fields": {"mass": 40}}]},
  {"name": "crate b", "position": [5.4, 1.6, 15], "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "fields": {"mass": 40}}]},
  {"name": "ball", "position": [1.5, 3, 12], "components": [{"type": "SphereCollider"}, {"type": "Rigidbody", "fields": {"mass": 10}}]}
]})";

// Compared as raw bytes, so it must hold plain values only: a pointer or padding between members
// could differ between two equal runs.
struct Pose {
    Vec3 position;
    platform::Quat rotation;
};

// 30 s of scripted driving: throttle, a weave of steering, a hard stop, then reversing.
std::vector<Pose> drive(test::World& w) {
    auto* car = w.engine.find("car");
    // The code below counts on the order in the scene, fl, fr, rl, rr: the first two are the front
    // wheels.
    auto wheels = car->get_components_in_children<platform::WheelCollider>();
    for (int step = 0; step < 1500; ++step) {
        float t = step * 0.02f;
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            bool front = i < 2;
            // Only the rear wheels drive. From 18 to 20 s they still push with 700 while the
            // brakes are on, and from 20 s on they push backwards.
            wheels[i]->motor_torque = t < 20 ? (front ? 0.0f : 700.0f) : (front ? 0.0f : -300.0f);
            wheels[i]->brake_torque = t >= 18 && t < 20 ? 2500.0f : 0.0f;
            wheels[i]->steer_angle = front ? 15 * std::sin(t * 0.8f) : 0;
        }
        w.step();
    }
    std::vector<Pose> out;
    // The tests pick poses by index, so the car must stay first and crate a second.
    for (const char* name : {"car", "crate a", "crate b", "ball"}) {
        auto* o = w.engine.find(name);
        out.push_back({o->position(), o->rotation()});
    }
    return out;
}

// The sizes are compared first, so memcmp cannot read past the shorter list. It is stricter than
// comparing floats: 0.0 and -0.0 count as different.
bool identical(const std::vector<Pose>& a, const std::vector<Pose>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pose)) == 0;
}

std::filesystem::path write_scene() {
    auto dir = std::filesystem::temp_directory_path() / "kerbside_physics_determinism";
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(dir / "drive.json") << kScene;
    return dir / "drive.json";
}

TEST(Determinism, TheSameScriptedDriveGivesBitIdenticalTransforms) {
    std::vector<Pose> first, second;
    {
        test::World w;
        ASSERT_FALSE(w.engine.add_scene_text(kScene, "drive.json"));
        first = drive(w);
    }
    {
        test::World w;
        ASSERT_FALSE(w.engine.add_scene_text(kScene, "drive.json"));
        second = drive(w);
    }
    EXPECT_TRUE(identical(first, second));
    // Two runs in which nothing moved would also be identical, so the drive must have covered
    // ground and hit something.
    EXPECT_GT(glm::length(first[0].position), 20) << "the car went somewhere";
    EXPECT_GT(glm::length(first[1].position - Vec3(5, 0.5f, 15)), 0.5f) << "and pushed a crate";
}

TEST(Determinism, AlsoAfterAFullReloadOfTheScene) {
    auto file = write_scene();
    test::World w;
    ASSERT_FALSE(w.engine.load_scene_file_now(file, "drive"));
    auto before = drive(w);
    // The same world goes on, so anything left behind by the first drive could show in the second.
    // The poses in before are copies and outlive the objects they came from.
    ASSERT_FALSE(w.engine.load_scene_file_now(file, "drive"));
    auto after = drive(w);
    EXPECT_TRUE(identical(before, after));
    std::filesystem::remove_all(file.parent_path());
}

}  // namespace
