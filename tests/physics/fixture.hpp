#pragma once
// Tiny physics worlds for the tests: an engine with the physics module, a ground, boxes and a
// four-wheel car, stepped in fixed physics steps.
#include "platform/core/core.hpp"
#include "platform/physics/physics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

using platform::Vec3;

// "kind name", built by appending: GCC 12 warns falsely about `"..." + std::string` at -O3.
inline std::string line(const char* kind, const std::string& name) {
    std::string s(kind);
    s += ' ';
    s += name;
    return s;
}

struct World {
    World() {
        platform::register_physics_types();
        platform::log_set_echo(false);
        physics = &engine.add_module<platform::PhysicsWorld>();
        log = platform::log_cursor_now();
    }

    platform::Engine engine;
    platform::PhysicsWorld* physics = nullptr;
    platform::LogCursor log;

    // One frame of exactly one physics step.
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) engine.step_frame(engine.time().fixed_delta);
    }
    void seconds(float s) { step(static_cast<int>(s / engine.time().fixed_delta + 0.5f)); }

    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& l : platform::log_lines_since(log))
            if (l.level == platform::LogLevel::error) out.push_back(l.text);
        return out;
    }

    platform::SceneObject& object(const std::string& name, Vec3 position = Vec3(0), platform::SceneObject* parent = nullptr) {
        auto& o = engine.create_object(name, parent);
        o.set_local_position(position);
        return o;
    }

    // A static box whose top face is at y = top.
    platform::BoxCollider& ground(float top = 0, Vec3 size = Vec3(400, 1, 400)) {
        auto& o = object("ground", Vec3(0, top - size.y / 2, 0));
        auto& box = o.add_component<platform::BoxCollider>();
        box.size = size;
        return box;
    }

    platform::Rigidbody& box(const std::string& name, Vec3 position, Vec3 size = Vec3(1), float mass = 1) {
        auto& o = object(name, position);
        o.add_component<platform::BoxCollider>().size = size;
        auto& rb = o.add_component<platform::Rigidbody>();
        rb.mass = mass;
        return rb;
    }

    platform::Collider& trigger_box(const std::string& name, Vec3 position, Vec3 size) {
        auto& o = object(name, position);
        auto& box = o.add_component<platform::BoxCollider>();
        box.size = size;
        box.is_trigger = true;
        return box;
    }
};

// A 1200 kg car: body box, low centre of mass, four wheels on child objects, facing +z.
struct Car {
    platform::SceneObject* root = nullptr;
    platform::Rigidbody* body = nullptr;
    std::vector<platform::WheelCollider*> wheels;  // front left, front right, rear left, rear right

    Car(World& w, Vec3 position, float yaw_degrees = 0, const std::string& name = "car") {
        root = &w.object(name, position);
        root->set_euler_angles(Vec3(0, yaw_degrees, 0));
        auto& box = root->add_component<platform::BoxCollider>();
        box.size = Vec3(1.7f, 0.6f, 4.0f);
        box.center = Vec3(0, 0.9f, 0);
        body = &root->add_component<platform::Rigidbody>();
        body->mass = 1200;
        body->set_center_of_mass(Vec3(0, 0.35f, 0));
        const Vec3 at[4] = {{-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
        const char* names[4] = {"fl", "fr", "rl", "rr"};
        for (int i = 0; i < 4; ++i) {
            auto& o = w.object(names[i], at[i], root);
            wheels.push_back(&o.add_component<platform::WheelCollider>());
        }
    }

    void drive(float motor, float brake = 0, float steer = 0) {
        for (int i = 0; i < 4; ++i) {
            wheels[i]->motor_torque = i >= 2 ? motor : 0;  // rear-wheel drive
            wheels[i]->brake_torque = brake;
            wheels[i]->steer_angle = i < 2 ? steer : 0;
        }
    }
    float forward_speed() const { return glm::dot(body->velocity(), root->forward()); }
};

}  // namespace test
