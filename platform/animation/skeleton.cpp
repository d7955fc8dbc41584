/*
 * Poses a bone hierarchy: local transforms are blended, then chained from the front into
 * model-space matrices, and the inverses of the bind pose's matrices are stored on the bones. The
 * chaining and the walk up to a root both rely on parents preceding children. Only validate checks
 * that order, and it reports the first fault without repairing it, so call it before the others.
 */
#include "platform/animation/skeleton.hpp"

#include <fmt/format.h>

namespace platform {

Mat4 BoneTransform::matrix() const {
    Mat4 m = glm::mat4_cast(rotation);
    // Scaling the columns equals rotation * scale, so scale acts first, along the bone's own axes.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1);
    return m;
}

BoneTransform blend(const BoneTransform& a, const BoneTransform& b, float t) {
    // q and -q are the same rotation, but a negative dot product would send the lerp the long way
    // round; blending q with -q at t = 0.5 would cancel to zero.
    Quat rb = glm::dot(a.rotation, b.rotation) < 0 ? -b.rotation : b.rotation;
    return {glm::mix(a.position, b.position, t), glm::normalize(glm::lerp(a.rotation, rb, t)),
            glm::mix(a.scale, b.scale, t)};
}

int Skeleton::find(std::string_view name) const {
    for (int i = 0; i < size(); ++i)
        if (bones[i].name == name) return i;
    return -1;
}

bool Skeleton::is_under(int bone, int ancestor) const {
    while (bone >= 0) {
        if (bone == ancestor) return true;
        bone = bones[bone].parent;
    }
    return false;
}

void Skeleton::bind_pose(Pose& out) const {
    out.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) out[i] = bones[i].bind;
}

void Skeleton::model_matrices(const Pose& pose, std::vector<Mat4>& out) const {
    out.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        Mat4 local = pose[i].matrix();
        int p = bones[i].parent;
        // out[p] is already final because p < i. The pose needs at least one entry per bone.
        out[i] = p < 0 ? local : out[p] * local;
    }
}

void Skeleton::compute_inverse_bind() {
    Pose pose;
    bind_pose(pose);
    std::vector<Mat4> model;
    model_matrices(pose, model);
    for (std::size_t i = 0; i < bones.size(); ++i) bones[i].inverse_bind = glm::inverse(model[i]);
}

std::string Skeleton::validate() const {
    // A humanoid is about eight bones deep; chains far deeper are not a skeleton we can pose.
    constexpr int kMaxDepth = 64;
    std::vector<int> depth(bones.size(), 0);
    for (int i = 0; i < size(); ++i) {
        int p = bones[i].parent;
        // Rejecting p == i as well rules out cycles, and depth[p] below is already set.
        if (p >= i || p < -1)
            return fmt::format("bone {} (\"{}\") has parent {}, which does not come before it", i, bones[i].name, p);
        depth[i] = p < 0 ? 1 : depth[p] + 1;
        if (depth[i] > kMaxDepth)
            return fmt::format("bone {} (\"{}\") is {} bones deep; at most {} are accepted", i, bones[i].name, depth[i], kMaxDepth);
    }
    return {};
}

const char* human_bone_name(HumanBone bone) {
    static const char* const names[] = {
        "Hips", "Spine", "Chest", "Neck", "Head",
        "LeftUpperLeg", "LeftLowerLeg", "LeftFoot", "RightUpperLeg", "RightLowerLeg", "RightFoot",
        "LeftUpperArm", "LeftLowerArm", "LeftHand", "RightUpperArm", "RightLowerArm", "RightHand",
    };
    // Catches a missing name, not a swapped one: the order must match HumanBone.
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<std::size_t>(HumanBone::Count));
    return names[static_cast<int>(bone)];
}

}  // namespace platform
