#pragma once
// Vector types and the frame of reference: x right, y up, z forward, metres; angles in the
// API are degrees. Euler angles are (pitch about x, yaw about y, roll about z), composed
// yaw * pitch * roll, so a positive yaw turns forward (0,0,1) towards +x.
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <cmath>

namespace platform {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// Linear RGBA colour, components 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kRight{1, 0, 0};

// Rotation from Euler angles in degrees (pitch, yaw, roll).
Quat quat_from_euler(const Vec3& degrees);
// Euler angles in degrees, each in [0, 360), that quat_from_euler maps back to q.
Vec3 euler_from_quat(const Quat& q);
// The yaw of euler_from_quat(q) alone (degrees, in [0, 360)), without the pitch and roll.
float yaw_from_quat(const Quat& q);
// Rotation of `degrees` about `axis` (need not be unit length).
Quat quat_angle_axis(float degrees, const Vec3& axis);
// Rotation whose forward is `forward` and whose up is as close to `up` as possible.
Quat quat_look_rotation(const Vec3& forward, const Vec3& up = kUp);

bool is_finite(float v);
bool is_finite(const Vec3& v);
bool is_finite(const Quat& q);

}  // namespace platform
