#include "platform/animation/ik.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Object-space position of every bone (rotations and positions only: bones carry no scale in
// the characters' rigs, and IK ignores it).
void global_positions(const Skeleton& s, const Pose& pose, const std::vector<Quat>& rot, std::vector<Vec3>& out) {
    out.resize(pose.size());
    for (int i = 0; i < s.size(); ++i) {
        int p = s.bones[i].parent;
        out[i] = p < 0 ? pose[i].position : out[p] + rot[p] * pose[i].position;
    }
}

float angle_between(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
}

Vec3 safe_normalize(const Vec3& v, const Vec3& fallback) {
    float l = glm::length(v);
    return l > 1e-6f ? v / l : fallback;
}

}  // namespace

void global_rotations(const Skeleton& s, const Pose& pose, std::vector<Quat>& out) {
    out.resize(pose.size());
    for (int i = 0; i < s.size(); ++i) {
        int p = s.bones[i].parent;
        out[i] = p < 0 ? pose[i].rotation : out[p] * pose[i].rotation;
    }
}

void solve_two_bone(const Skeleton& s, Pose& pose, int upper, int lower, int end, const Vec3& target, float weight) {
    if (upper < 0 || lower < 0 || end < 0 || weight <= 0) return;
    weight = std::min(weight, 1.0f);
    std::vector<Quat> rot;
    std::vector<Vec3> pos;
    global_rotations(s, pose, rot);
    global_positions(s, pose, rot, pos);
    Vec3 a = pos[upper], b = pos[lower], c = pos[end];
    Vec3 t = glm::mix(c, target, weight);
    float lab = glm::length(b - a), lcb = glm::length(c - b);
    if (lab < 1e-5f || lcb < 1e-5f) return;
    float lat = std::clamp(glm::length(t - a), 1e-4f, (lab + lcb) * 0.9999f);

    // First bend the knee (or elbow) to the angle that makes the limb as long as the reach,
    // in the plane the limb bends in now.
    Vec3 ab = safe_normalize(b - a, {0, -1, 0});
    Vec3 bc = safe_normalize(c - b, {0, -1, 0});
    Vec3 ac = safe_normalize(c - a, ab);
    float ba_bc_0 = angle_between(-ab, bc);
    float ba_bc_1 = std::acos(std::clamp((lat * lat - lab * lab - lcb * lcb) / (-2 * lab * lcb), -1.0f, 1.0f));
    Vec3 axis = glm::cross(ac, ab);
    if (glm::length(axis) < 1e-5f) axis = rot[upper] * Vec3(1, 0, 0);
    axis = glm::normalize(axis);
    pose[lower].rotation = glm::normalize(pose[lower].rotation *
                                          glm::angleAxis(ba_bc_1 - ba_bc_0, glm::normalize(glm::inverse(rot[lower]) * axis)));
    // Then swing the whole limb about the upper joint so its end points at the target.
    global_rotations(s, pose, rot);
    global_positions(s, pose, rot, pos);
    Vec3 now = safe_normalize(pos[end] - a, ac);
    Vec3 want = safe_normalize(t - a, now);
    Vec3 swing_axis = glm::cross(now, want);
    float swing = angle_between(now, want);
    if (glm::length(swing_axis) < 1e-7f) {
        if (swing < 1e-4f) return;
        swing_axis = axis;  // pointing straight away: any axis across the limb turns it round
    }
    Quat turn = glm::angleAxis(swing, glm::normalize(swing_axis));
    int p = s.bones[upper].parent;
    Quat parent = p < 0 ? Quat(1, 0, 0, 0) : rot[p];
    pose[upper].rotation = glm::normalize(glm::inverse(parent) * turn * rot[upper]);
}

void set_global_rotation(const Skeleton& s, Pose& pose, int bone, const Quat& rotation, float weight) {
    if (bone < 0 || weight <= 0) return;
    std::vector<Quat> rot;
    global_rotations(s, pose, rot);
    int p = s.bones[bone].parent;
    Quat parent = p < 0 ? Quat(1, 0, 0, 0) : rot[p];
    Quat wanted = glm::slerp(rot[bone], rotation, std::min(weight, 1.0f));
    pose[bone].rotation = glm::normalize(glm::inverse(parent) * wanted);
}

void aim_bone(const Skeleton& s, Pose& pose, int bone, const Vec3& target, float weight, float max_degrees) {
    if (bone < 0 || weight <= 0) return;
    std::vector<Quat> rot;
    std::vector<Vec3> pos;
    global_rotations(s, pose, rot);
    global_positions(s, pose, rot, pos);
    Vec3 forward = rot[bone] * kForward;
    Vec3 wanted = target - pos[bone];
    if (glm::length(wanted) < 1e-5f) return;
    wanted = glm::normalize(wanted);
    float angle = angle_between(forward, wanted);
    if (angle < 1e-5f) return;
    Vec3 axis = glm::cross(forward, wanted);
    if (glm::length(axis) < 1e-6f) return;  // straight behind: no side to turn towards
    float turn = std::min(angle, glm::radians(max_degrees)) * std::min(weight, 1.0f);
    Quat delta = glm::angleAxis(turn, glm::normalize(axis));
    set_global_rotation(s, pose, bone, delta * rot[bone], 1);
}

}  // namespace platform
