/*
 * Turns keyframed tracks into bone poses and ground travel for a given time. Caller time passes
 * through local_time, which wraps or clamps it into the clip, and keys are then read through
 * Track::sample. Sampling changes nothing in the clip, so calls can come in any order. The key
 * lookup relies on rising times and matching value counts, which validate checks, and on callers
 * testing for empty tracks first.
 */
#include "platform/animation/clip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

Vec3 mix(const Vec3& a, const Vec3& b, float t) { return glm::mix(a, b, t); }
Quat mix(const Quat& a, const Quat& b, float t) { return glm::slerp(a, b, t); }

}  // namespace

template <class T>
T Track<T>::sample(float t) const {
    if (times.size() == 1 || t <= times.front()) return values.front();
    if (t >= times.back()) return values.back();
    // The two returns above leave t strictly between the first and last key, so upper_bound lands
    // on a key i with a neighbour before it: for keys 0, 1, 2 and t = 1.5, i is 2 and u is 0.5.
    auto it = std::upper_bound(times.begin(), times.end(), t);
    std::size_t i = static_cast<std::size_t>(it - times.begin());
    if (interpolation == Interpolation::Step) return values[i - 1];
    float span = times[i] - times[i - 1];
    float u = span > 0 ? (t - times[i - 1]) / span : 0.0f;
    return mix(values[i - 1], values[i], u);
}

// The template body lives here, so these two instantiations are what other files link against; a
// track of another type needs its own line.
template struct Track<Vec3>;
template struct Track<Quat>;

float AnimationClip::local_time(float time, bool looping) const {
    if (length <= 0) return 0;
    if (!looping) return std::clamp(time, 0.0f, length);
    // fmod keeps the sign of its input: with length 2, -0.5 stays -0.5 and is lifted to 1.5.
    float t = std::fmod(time, length);
    return t < 0 ? t + length : t;
}

void AnimationClip::sample(float time, Pose& pose, bool looping) const {
    float t = local_time(time, looping);
    for (const BoneTrack& track : tracks) {
        if (track.bone < 0 || track.bone >= static_cast<int>(pose.size())) continue;
        BoneTransform& b = pose[track.bone];
        if (!track.position.empty()) b.position = track.position.sample(t);
        if (!track.rotation.empty()) b.rotation = glm::normalize(track.rotation.sample(t));
        if (!track.scale.empty()) b.scale = track.scale.sample(t);
    }
}

float yaw_of(const Quat& q) {
    Vec3 f = q * kForward;
    // A forward axis pointing almost straight up or down has no usable heading on the ground.
    if (f.x * f.x + f.z * f.z < 1e-12f) return 0;
    return glm::degrees(std::atan2(f.x, f.z));
}

void AnimationClip::root_at(float local, Vec3& position, float& yaw) const {
    position = {0, 0, 0};
    yaw = 0;
    for (const BoneTrack& track : tracks) {
        if (track.bone != root_bone) continue;
        if (!track.position.empty()) position = track.position.sample(local);
        if (!track.rotation.empty()) yaw = yaw_of(track.rotation.sample(local));
    }
    position.y = 0;
}

RootMotion AnimationClip::root_motion(float from, float to, bool looping) const {
    RootMotion m;
    if (length <= 0 || to <= from) return m;
    Vec3 p0, p1;
    float y0, y1;
    root_at(local_time(from, looping), p0, y0);
    if (!looping || std::floor(from / length) == std::floor(to / length)) {
        root_at(local_time(to, looping), p1, y1);
        m.position = p1 - p0;
        m.yaw = y1 - y0;
    } else {
        // Across the end of a cycle: the rest of this cycle, whole cycles, then the start of the last.
        Vec3 start, end;
        float ys, ye;
        root_at(0, start, ys);
        root_at(length, end, ye);
        // With length 2, from 1.5 to 5 gives floors 0 and 2, so one whole cycle lies between: 0.5
        // + 2 + 1 = 3.5 seconds of travel.
        float cycles = std::floor(to / length) - std::floor(from / length) - 1;
        root_at(local_time(to, looping), p1, y1);
        m.position = (end - p0) + cycles * (end - start) + (p1 - start);
        m.yaw = (ye - y0) + cycles * (ye - ys) + (y1 - ys);
    }
    // Express the travel in the frame the root faced at the start of the stretch.
    m.position = quat_angle_axis(-y0, kUp) * m.position;
    return m;
}

std::string AnimationClip::validate(const Skeleton& skeleton) const {
    if (!std::isfinite(length) || length < 0) return fmt::format("clip \"{}\" has length {}", name, length);
    auto keys_ok = [&](const auto& track, const char* what, int bone) -> std::string {
        if (track.times.size() != track.values.size())
            return fmt::format("clip \"{}\": bone {} {} has {} times but {} values", name, bone, what,
                               track.times.size(), track.values.size());
        // Testing with a negated > also turns down a NaN neighbour, for which > is false.
        for (std::size_t i = 1; i < track.times.size(); ++i)
            if (!(track.times[i] > track.times[i - 1]))
                return fmt::format("clip \"{}\": bone {} {} key times do not rise at key {}", name, bone, what, i);
        return {};
    };
    for (const BoneTrack& t : tracks) {
        if (t.bone < 0 || t.bone >= skeleton.size())
            return fmt::format("clip \"{}\" animates bone {}, which the skeleton of {} bones lacks", name, t.bone,
                               skeleton.size());
        for (std::string e : {keys_ok(t.position, "position", t.bone), keys_ok(t.rotation, "rotation", t.bone),
                              keys_ok(t.scale, "scale", t.bone)})
            if (!e.empty()) return e;
    }
    return {};
}

}  // namespace platform
