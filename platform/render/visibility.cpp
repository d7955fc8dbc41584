/*
 * Turns the enabled cameras into this frame's views and sorts mesh renderers into the views that
 * can see them. evaluate_views first fills one CameraView per camera, with a frustum taken from
 * its view-projection matrix, then tests the bounds of plain and skinned renderers against those
 * frustums. The outcome goes two ways: into the lists of each view and into a visible flag on each
 * renderer.
 */
#include "platform/render/visibility.hpp"

#include "platform/render/mesh_renderer.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

Frustum Frustum::from_matrix(const Mat4& m) {
    // Rows of the matrix combine into the clip planes (left, right, bottom, top, near, far).
    auto row = [&](int r) { return Vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    Frustum f;
    // Clip space keeps -w <= x <= w. With x as row 0 times the point and w as row 3 times it, -w
    // <= x becomes (row 3 + row 0) times the point >= 0; the other five follow the same way.
    f.planes = {row(3) + row(0), row(3) - row(0), row(3) + row(1), row(3) - row(1), row(3) + row(2), row(3) - row(2)};
    for (auto& p : f.planes) {
        float len = glm::length(Vec3(p));
        // Unit normals turn plane results into real distances, which intersects_sphere needs to
        // compare them with a radius.
        if (len > 0) p /= len;
    }
    return f;
}

bool Frustum::intersects(const Bounds& box) const {
    for (const auto& p : planes) {
        Vec3 n(p);
        // The box's half-size measured along the normal: normal (0.6, 0.8, 0) and extents (1, 2,
        // 5) give 2.2, so the box is rejected only when its centre lies more than 2.2 behind the
        // plane.
        float reach = std::abs(n.x) * box.extents.x + std::abs(n.y) * box.extents.y + std::abs(n.z) * box.extents.z;
        if (glm::dot(n, box.center) + p.w + reach < 0) return false;
    }
    return true;
}

bool Frustum::intersects_sphere(const Vec3& centre, float radius) const {
    for (const auto& p : planes)
        if (glm::dot(Vec3(p), centre) + p.w + radius < 0) return false;
    return true;
}

void evaluate_views(int width, int height, std::vector<CameraView>& views, int& visible_count) {
    std::vector<Camera*> cameras = Camera::enabled_cameras();
    views.resize(cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        Camera* c = cameras[i];
        CameraView& v = views[i];
        v.camera = c;
        // The caller's vector is reused, so lists from an earlier call must be emptied.
        v.visible.clear();
        v.visible_skinned.clear();
        int sw = width, sh = height;
        v.target = c->target_texture;
        if (c->draws_to_texture()) c->surface_size(sw, sh);
        v.target_width = v.target.empty() ? 0 : sw;
        v.target_height = v.target.empty() ? 0 : sh;
        Vec2 pos = glm::clamp(c->viewport_position, Vec2(0), Vec2(1));
        // The size is cut to the room left: position 0.75 with size 0.5 gives 0.25.
        Vec2 size = glm::clamp(c->viewport_size, Vec2(0), Vec2(1) - pos);
        v.viewport[0] = static_cast<int>(std::lround(pos.x * static_cast<float>(sw)));
        v.viewport[1] = static_cast<int>(std::lround(pos.y * static_cast<float>(sh)));
        // At least one pixel each way keeps the aspect division below defined.
        v.viewport[2] = std::max(1, static_cast<int>(std::lround(size.x * static_cast<float>(sw))));
        v.viewport[3] = std::max(1, static_cast<int>(std::lround(size.y * static_cast<float>(sh))));
        v.aspect = static_cast<float>(v.viewport[2]) / static_cast<float>(v.viewport[3]);
        v.view_projection = c->view_projection(v.aspect);
        v.frustum = Frustum::from_matrix(v.view_projection);
        const SceneObject& o = c->object();
        v.position = o.position();
        v.forward = o.forward();
        v.right = o.right();
        v.up = o.up();
    }
    visible_count = 0;
    for (MeshRenderer* r : detail::Roster<MeshRenderer>::items()) {
        bool seen = false;
        if (const MeshData* m = r->mesh_data()) {
            const Bounds& b = r->bounds_of(*m);
            unsigned layer_bit = 1u << r->object().layer();
            for (auto& v : views) {
                if (!(static_cast<unsigned>(v.camera->culling_mask) & layer_bit)) continue;
                if (!v.frustum.intersects(b)) continue;
                v.visible.push_back(r);
                seen = true;
            }
        }
        r->visible_ = seen;
        // A renderer counts once, however many views it is in.
        visible_count += seen;
    }
    for (SkinnedMeshRenderer* r : detail::Roster<SkinnedMeshRenderer>::items()) {
        bool seen = false;
        if (r->mesh()) {
            Bounds b = r->bounds();
            unsigned layer_bit = 1u << r->object().layer();
            for (auto& v : views) {
                if (!(static_cast<unsigned>(v.camera->culling_mask) & layer_bit) || !v.frustum.intersects(b)) continue;
                v.visible_skinned.push_back(r);
                seen = true;
            }
        }
        r->visible_ = seen;
        // With no views at all a skinned renderer is neither visible nor culled.
        r->culled_ = !seen && !views.empty();
        if (seen) r->pose_if_pending();
        visible_count += seen;
    }
}

}  // namespace platform
