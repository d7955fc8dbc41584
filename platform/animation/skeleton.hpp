#pragma once
// Skeletons and poses: a bone hierarchy with its bind pose, and the local transform of every
// bone at one moment. Bones are stored parents first, so one pass from the front turns local
// transforms into model-space matrices.
#include "platform/core/math.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct BoneTransform {
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1, 1, 1};

    Mat4 matrix() const;
};

// Blends two local transforms: positions and scales linearly, rotations along the shorter arc.
BoneTransform blend(const BoneTransform& a, const BoneTransform& b, float t);

struct Bone {
    std::string name;
    int parent = -1;           // index of the parent bone, always lower than this bone's; -1 for a root
    BoneTransform bind;        // local transform in the bind (rest) pose
    Mat4 inverse_bind{1.0f};   // model space to bone space in the bind pose
};

using Pose = std::vector<BoneTransform>;

class Skeleton {
public:
    std::vector<Bone> bones;

    int find(std::string_view name) const;  // -1 when there is no such bone
    int size() const { return static_cast<int>(bones.size()); }
    // True when `bone` is `ancestor` or lies below it.
    bool is_under(int bone, int ancestor) const;

    // The bind pose as local transforms.
    void bind_pose(Pose& out) const;
    // Bone-to-model matrices of `pose`.
    void model_matrices(const Pose& pose, std::vector<Mat4>& out) const;
    // Fills inverse_bind of every bone from its bind pose.
    void compute_inverse_bind();
    // Checks the parent order; returns an empty string when the skeleton is sound.
    std::string validate() const;
};

// The bones a humanoid character is known by: the controller's IK goals and look-at, and the
// game's bone look-ups, find them by these names in the character's skeleton.
enum class HumanBone {
    Hips, Spine, Chest, Neck, Head,
    LeftUpperLeg, LeftLowerLeg, LeftFoot, RightUpperLeg, RightLowerLeg, RightFoot,
    LeftUpperArm, LeftLowerArm, LeftHand, RightUpperArm, RightLowerArm, RightHand,
    Count
};
const char* human_bone_name(HumanBone bone);

}  // namespace platform
