/*
 * Checks the pose arithmetic of scene objects: local and world positions, rotations, scales,
 * parenting, and the version number that tells when a world pose has changed. Each test builds its
 * own engine, places objects through their setters and compares the getters with poses worked out
 * by hand. Objects start at the origin, unturned and with scale 1, facing +z with +y up, and the
 * expected numbers rest on that. Vectors are compared axis by axis, rotations by their dot
 * product.
 */
#include "platform/core/core.hpp"

#include <gtest/gtest.h>

using platform::Engine;
using platform::Quat;
using platform::Vec3;

namespace {

void expect_near(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(Transform, FrameOfReferenceAndEulerAngles) {
    Engine engine;
    auto& o = engine.create_object("o");
    // With up (0, 1, 0) and forward (0, 0, 1) the product is (1, 0, 0); swapping the operands
    // would give -x.
    expect_near(o.right(), glm::cross(o.up(), o.forward()), "right = up x forward");
    o.set_euler_angles({0, 90, 0});
    expect_near(o.forward(), {1, 0, 0}, "positive yaw turns forward towards +x");
    o.set_euler_angles({30, 0, 0});
    EXPECT_LT(o.forward().y, 0) << "positive pitch looks down";
    // Euler angles read back as written, yaw * pitch * roll.
    for (Vec3 e : {Vec3{10, 20, 30}, Vec3{350, 100, 5}, Vec3{45, 270, 300}}) {
        o.set_euler_angles(e);
        Quat q = o.rotation();
        o.set_euler_angles(o.euler_angles());
        // A quaternion and its negative are the same turn, so the sign of the dot product is
        // dropped. Rotations are compared instead of angles because several angle triples can
        // describe one rotation.
        EXPECT_NEAR(std::abs(glm::dot(q, o.rotation())), 1.0f, 1e-5f);
    }
}

TEST(Transform, HierarchyPointsAndReparenting) {
    Engine engine;
    auto& parent = engine.create_object("parent");
    parent.set_position({10, 0, 0});
    parent.set_euler_angles({0, 90, 0});
    parent.set_local_scale({2, 2, 2});
    auto& child = engine.create_object("child", &parent);
    child.set_local_position({0, 0, 1});
    // (0, 0, 1) is scaled to (0, 0, 2), turned by the yaw to (2, 0, 0), then moved by (10, 0, 0).
    expect_near(child.position(), {12, 0, 0}, "local z of a yawed, scaled parent");
    expect_near(parent.inverse_transform_point(child.position()), {0, 0, 1}, "back to local");
    expect_near(parent.transform_direction({0, 0, 1}), {1, 0, 0}, "directions ignore scale");

    child.set_parent(nullptr, true);
    expect_near(child.position(), {12, 0, 0}, "keep world pose");
    // Without a parent the local position equals the world one, (12, 0, 0); false carries those
    // numbers over, so the child moves in the world.
    child.set_parent(&parent, false);
    expect_near(child.local_position(), {12, 0, 0}, "keep local pose");

    auto& p2 = engine.create_object("p2");
    child.set_parent(&p2);
    p2.set_active(false);
    EXPECT_FALSE(child.active_in_hierarchy());
    EXPECT_TRUE(child.active_self());
}

// Setting both at once under a turned, scaled parent gives the world pose asked for, and what hangs
// below the object is seen to move.
TEST(Transform, PositionAndRotationTogether) {
    Engine engine;
    auto& parent = engine.create_object("parent");
    parent.set_position({10, 0, 0});
    parent.set_euler_angles({0, 90, 0});
    parent.set_local_scale({2, 2, 2});
    auto& child = engine.create_object("child", &parent);
    auto& grandchild = engine.create_object("grandchild", &child);
    grandchild.set_local_position({0, 0, 1});
    const auto before = grandchild.transform_version();
    const Quat turn = platform::quat_from_euler({0, 180, 0});
    child.set_position_and_rotation({3, 4, 5}, turn);
    expect_near(child.position(), {3, 4, 5}, "world position");
    EXPECT_NEAR(std::abs(glm::dot(child.rotation(), turn)), 1.0f, 1e-5f) << "world rotation";
    EXPECT_NE(grandchild.transform_version(), before);
    // The child faces -z after the half turn and the parent's scale doubles the offset of 1, so z
    // is 5 - 2 = 3.
    expect_near(grandchild.position(), {3, 4, 3}, "a grandchild follows, scaled by the parent");
}

// What an object keeps of its world pose (matrix, inverse, scale) is renewed by a move anywhere
// above it, and by being hung under another parent, even one that last moved long before.
TEST(Transform, KeptWorldPoseFollowsMovesAboveIt) {
    Engine engine;
    auto& settled = engine.create_object("settled");
    settled.set_position({-5, 0, 0});
    settled.set_local_scale({3, 3, 3});
    auto& grandparent = engine.create_object("grandparent");
    auto& parent = engine.create_object("parent", &grandparent);
    parent.set_local_position({1, 0, 0});
    auto& leaf = engine.create_object("leaf", &parent);
    leaf.set_local_position({0, 0, 1});
    expect_near(leaf.position(), {1, 0, 1}, "before");
    expect_near(leaf.inverse_transform_point({1, 0, 1}), {0, 0, 0}, "inverse before");
    expect_near(leaf.lossy_scale(), {1, 1, 1}, "scale before");
    const auto before = leaf.transform_version();

    grandparent.set_position({0, 10, 0});
    grandparent.set_local_scale({2, 2, 2});
    EXPECT_GT(leaf.transform_version(), before);
    // (0, 0, 1) plus the parent's (1, 0, 0) is (1, 0, 1); doubled and raised by 10 it becomes (2,
    // 10, 2).
    expect_near(leaf.position(), {2, 10, 2}, "a grandchild follows its grandparent");
    expect_near(leaf.inverse_transform_point({2, 10, 2}), {0, 0, 0}, "and its inverse too");
    expect_near(leaf.lossy_scale(), {2, 2, 2}, "and its scale");
    expect_near(parent.position(), {2, 10, 0}, "the parent between them");

    // Its own change the latest of its chain, and what it keeps built at that.
    leaf.set_local_position({0, 0, 1});
    expect_near(leaf.position(), {2, 10, 2}, "placed again");
    const auto settled_at = leaf.transform_version();
    EXPECT_EQ(leaf.transform_version(), settled_at) << "reading changes nothing";
    // settled last moved before leaf did, so a kept pose checked only for a newer change above it
    // would look current here. The new place is (-5, 0, 0) plus three times (0, 0, 1).
    leaf.set_parent(&settled, false);
    EXPECT_NE(leaf.transform_version(), settled_at);
    expect_near(leaf.position(), {-5, 0, 3}, "a reparented object stands at its new parent's place");
    expect_near(leaf.lossy_scale(), {3, 3, 3}, "with its new parent's scale");
    expect_near(leaf.inverse_transform_point({-5, 0, 3}), {0, 0, 0}, "and inverse");
}

TEST(Transform, LookAtAndRotate) {
    Engine engine;
    auto& o = engine.create_object("o");
    o.look_at({0, 0, -5});
    expect_near(o.forward(), {0, 0, -1}, "look behind");
    // The first number is w, so this is the identity and undoes the turn left by look_at.
    o.set_rotation(Quat(1, 0, 0, 0));
    o.rotate({0, 1, 0}, 90, platform::Space::World);
    expect_near(o.forward(), {1, 0, 0}, "rotate about world up");
    o.set_position({1, 0, 0});
    // A positive quarter turn about +y takes +z to +x and +x to -z, so (1, 0, 0) ends at (0, 0,
    // -1).
    o.rotate_around({0, 0, 0}, {0, 1, 0}, 90);
    expect_near(o.position(), {0, 0, -1}, "rotate around the origin");
}

}  // namespace
