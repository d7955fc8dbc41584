#pragma once
// Inverse kinematics on a pose: two-bone limbs (thigh, shin, foot or upper arm, forearm, hand)
// reaching a goal, and turning a bone towards a point.
#include "platform/animation/skeleton.hpp"

#include <vector>

namespace platform {

// World (object-space) rotations of every bone of `pose`.
void global_rotations(const Skeleton& skeleton, const Pose& pose, std::vector<Quat>& out);

// Bends the limb upper -> lower -> end so that `end` reaches `target` (object space), keeping the
// plane the limb bends in; a target out of reach stretches the limb straight towards it.
// `weight` 0..1 blends from the animated pose to the solved one.
void solve_two_bone(const Skeleton& skeleton, Pose& pose, int upper, int lower, int end, const Vec3& target,
                    float weight);

// Sets the object-space rotation of `bone` to `rotation`, blended by `weight` from the animated one.
void set_global_rotation(const Skeleton& skeleton, Pose& pose, int bone, const Quat& rotation, float weight);

// Turns `bone` so that its forward (+z) points towards `target` (object space) by `weight`, at
// most `max_degrees` away from where the animation points it.
void aim_bone(const Skeleton& skeleton, Pose& pose, int bone, const Vec3& target, float weight, float max_degrees);

}  // namespace platform
