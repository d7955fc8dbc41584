#include "platform/core/math.hpp"

namespace platform {

Quat quat_angle_axis(float degrees, const Vec3& axis) {
    float len = glm::length(axis);
    if (len < 1e-9f) return Quat(1, 0, 0, 0);
    return glm::angleAxis(glm::radians(degrees), axis / len);
}

Quat quat_from_euler(const Vec3& d) {
    return quat_angle_axis(d.y, kUp) * quat_angle_axis(d.x, kRight) * quat_angle_axis(d.z, kForward);
}

static float wrap_degrees(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

// R = Ry * Rx * Rz: the pitch is read from the forward vector's height (columns: m[0] = right,
// m[1] = up, m[2] = forward), then yaw and roll.
static float sin_pitch_of(const glm::mat3& m) { return glm::clamp(-m[2][1], -1.0f, 1.0f); }
static bool looks_straight_up_or_down(float sin_pitch) { return !(std::abs(sin_pitch) < 0.99999f); }

// Looking straight up or down, yaw and roll turn about the same axis: it is all put in yaw.
static float yaw_radians(const glm::mat3& m, float sin_pitch) {
    return looks_straight_up_or_down(sin_pitch) ? std::atan2(-m[0][2], m[0][0]) : std::atan2(m[2][0], m[2][2]);
}

Vec3 euler_from_quat(const Quat& qin) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(qin));
    const float sin_pitch = sin_pitch_of(m);
    const float pitch = std::asin(sin_pitch);
    const float yaw = yaw_radians(m, sin_pitch);
    const float roll = looks_straight_up_or_down(sin_pitch) ? 0.0f : std::atan2(m[0][1], m[1][1]);
    return {wrap_degrees(glm::degrees(pitch)), wrap_degrees(glm::degrees(yaw)), wrap_degrees(glm::degrees(roll))};
}

float yaw_from_quat(const Quat& q) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    return wrap_degrees(glm::degrees(yaw_radians(m, sin_pitch_of(m))));
}

Quat quat_look_rotation(const Vec3& forward_in, const Vec3& up_in) {
    float len = glm::length(forward_in);
    if (len < 1e-9f) return Quat(1, 0, 0, 0);
    Vec3 f = forward_in / len;
    Vec3 r = glm::cross(up_in, f);
    if (glm::length(r) < 1e-6f) {
        // Forward parallel to up: pick any perpendicular right.
        r = glm::cross(std::abs(f.y) < 0.9f ? kUp : kForward, f);
    }
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

bool is_finite(float v) { return std::isfinite(v); }
bool is_finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool is_finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace platform
