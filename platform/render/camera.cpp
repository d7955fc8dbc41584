/*
 * Turns a camera's pose, lens and viewport fractions into matrices, screen points and rays, and
 * keeps the roster of enabled cameras. Pixel sizes flow from surface_size() through aspect() into
 * the projection that world_to_screen_point() uses. A camera enters the roster in on_enable() and
 * leaves it in on_disable() or the destructor, and main() relies on the drawing order that
 * enabled_cameras() gives.
 */
#include "platform/render/camera.hpp"

#include <algorithm>

namespace platform {

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("depth", &Camera::depth)
        .field("fov", &Camera::fov)
        .range(1, 179)
        .field("near", &Camera::near)
        .range(0.001f, 1e5f)
        .field("far", &Camera::far)
        .range(0.01f, 1e7f)
        .field("clear", &Camera::clear)
        .field("background", &Camera::background)
        .field("culling_mask", &Camera::culling_mask)
        .field("viewport_position", &Camera::viewport_position)
        .field("viewport_size", &Camera::viewport_size)
        .field("target_texture", &Camera::target_texture)
        .field("target_size", &Camera::target_size)
        .range(1, 4096);
}

void Camera::surface_size(int& width, int& height) const {
    if (draws_to_texture()) {
        width = static_cast<int>(std::clamp(target_size.x, 1.0f, 4096.0f));
        height = static_cast<int>(std::clamp(target_size.y, 1.0f, 4096.0f));
        return;
    }
    const Screen& s = engine().screen();
    width = s.width;
    height = s.height;
}

float Camera::aspect() const {
    int sw = 0, sh = 0;
    surface_size(sw, sh);
    float w = static_cast<float>(sw) * viewport_size.x, h = static_cast<float>(sh) * viewport_size.y;
    // A surface or viewport without area would divide by zero, so 16:9 stands in. A 1920 x 1080
    // screen with viewport_size (0.5, 1) gives 960 / 1080, about 0.89.
    return h > 0 && w > 0 ? w / h : 16.0f / 9.0f;
}

Mat4 Camera::world_to_camera() const {
    Mat4 pose = glm::translate(Mat4(1.0f), object().position()) * glm::mat4_cast(object().rotation());
    return glm::inverse(pose);
}

Mat4 Camera::projection(float aspect_ratio) const {
    // The engine looks along +z; OpenGL's view space looks along -z, so z flips here and only here.
    Mat4 flip = glm::scale(Mat4(1.0f), Vec3(1, 1, -1));
    // Equal planes would make glm::perspective divide by zero, so far is kept just beyond near:
    // near 5 and far 2 give n = 5 and f = 5.005.
    float n = std::max(near, 0.001f), f = std::max(far, n * 1.001f);
    return glm::perspective(glm::radians(std::clamp(fov, 1.0f, 179.0f)), aspect_ratio, n, f) * flip;
}

Vec3 Camera::world_to_screen_point(const Vec3& world) const {
    const Screen& s = engine().screen();
    Vec4 clip = view_projection(aspect()) * Vec4(world, 1);
    Vec3 local = Vec3(world_to_camera() * Vec4(world, 1));
    // In the camera's own plane w is about 0, and the point gets the viewport's centre. Points
    // behind the camera still get x and y, but mirrored, so callers have to check that the
    // returned z is positive.
    Vec2 ndc = std::abs(clip.w) > 1e-6f ? Vec2(clip) / clip.w : Vec2(0);
    float vx = (viewport_position.x + viewport_size.x * (ndc.x * 0.5f + 0.5f)) * static_cast<float>(s.width);
    float vy = (viewport_position.y + viewport_size.y * (ndc.y * 0.5f + 0.5f)) * static_cast<float>(s.height);
    return {vx, static_cast<float>(s.height) - vy, local.z};
}

ViewRay Camera::screen_point_to_ray(const Vec2& pixel) const {
    const Screen& s = engine().screen();
    float fx = pixel.x / static_cast<float>(std::max(1, s.width));
    float fy = 1 - pixel.y / static_cast<float>(std::max(1, s.height));
    Vec2 ndc{((fx - viewport_position.x) / viewport_size.x) * 2 - 1, ((fy - viewport_position.y) / viewport_size.y) * 2 - 1};
    float t = std::tan(glm::radians(fov) * 0.5f);
    Vec3 local = glm::normalize(Vec3(ndc.x * t * aspect(), ndc.y * t, 1));
    return {object().position(), glm::normalize(object().rotation() * local)};
}

Camera* Camera::main() {
    for (auto* c : enabled_cameras())
        if (c->object().compare_tag("MainCamera")) return c;
    return nullptr;
}

std::vector<Camera*> Camera::enabled_cameras() {
    std::vector<Camera*> list = detail::Roster<Camera>::items();
    std::sort(list.begin(), list.end(), [](const Camera* a, const Camera* b) {
        // The serial settles equal depths: std::sort is not stable, and without it two such
        // cameras could swap places between frames.
        return a->depth != b->depth ? a->depth < b->depth : a->serial_ < b->serial_;
    });
    return list;
}

void Camera::on_enable() { detail::Roster<Camera>::add(this); }
void Camera::on_disable() { detail::Roster<Camera>::remove(this); }
Camera::~Camera() { detail::Roster<Camera>::remove(this); }

}  // namespace platform
