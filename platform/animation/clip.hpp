#pragma once
// Animation clips: keyframed bone tracks sampled at a time, and the root motion a clip carries.
#include "platform/animation/skeleton.hpp"

#include <string>
#include <vector>

namespace platform {

enum class Interpolation { Linear, Step };

// Keys of one property of one bone; `times` rise strictly and match `values` one to one.
template <class T>
struct Track {
    std::vector<float> times;
    std::vector<T> values;
    Interpolation interpolation = Interpolation::Linear;

    bool empty() const { return times.empty(); }
    T sample(float t) const;
};

struct BoneTrack {
    int bone = -1;
    Track<Vec3> position;
    Track<Quat> rotation;
    Track<Vec3> scale;
};

// Root motion of a stretch of a clip: the root bone's travel over the ground and its turn
// about the vertical axis, in the clip's space at the stretch's start.
struct RootMotion {
    Vec3 position{0, 0, 0};
    float yaw = 0;  // degrees, positive turns forward towards +x
};

class AnimationClip {
public:
    std::string name;
    float length = 0;         // seconds
    bool loop = true;         // a looping clip wraps its time; others hold the last key
    std::vector<BoneTrack> tracks;
    int root_bone = 0;        // the bone whose ground travel is the clip's root motion

    // Writes the bones this clip animates into `pose` (others stay as they are). `time` is in
    // seconds; a looping clip wraps it, a one-shot clamps it.
    void sample(float time, Pose& pose) const { sample(time, pose, loop); }
    void sample(float time, Pose& pose, bool looping) const;
    // The root motion from `from` to `to` seconds of unwrapped time (to >= from), counting
    // whole cycles of a looping clip.
    RootMotion root_motion(float from, float to) const { return root_motion(from, to, loop); }
    RootMotion root_motion(float from, float to, bool looping) const;
    // Checks keys and bone indices against `skeleton`; an empty string when sound.
    std::string validate(const Skeleton& skeleton) const;

private:
    float local_time(float time, bool looping) const;
    // Root position on the ground plane and yaw at a time within the clip.
    void root_at(float local, Vec3& position, float& yaw) const;
};

// Yaw in degrees of a rotation about the vertical axis (its forward projected on the ground).
float yaw_of(const Quat& q);

}  // namespace platform
