#pragma once
// The on-screen test: which mesh renderers lie inside an enabled camera's view. The same code
// runs headless and before drawing, so both agree by construction.
#include "platform/render/camera.hpp"
#include "platform/render/mesh.hpp"

#include <array>
#include <string>
#include <vector>

namespace platform {

class MeshRenderer;
class SkinnedMeshRenderer;

// The six planes of a view volume, normals pointing inwards.
struct Frustum {
    std::array<Vec4, 6> planes{};
    static Frustum from_matrix(const Mat4& view_projection);
    bool intersects(const Bounds& box) const;
    bool intersects_sphere(const Vec3& centre, float radius) const;
};

// One enabled camera's view of this frame and the renderers inside it.
struct CameraView {
    Camera* camera = nullptr;
    float aspect = 1;
    Mat4 view_projection{1.0f};
    Frustum frustum;
    Vec3 position{0, 0, 0};
    Vec3 forward{0, 0, 1};
    Vec3 right{1, 0, 0};
    Vec3 up{0, 1, 0};
    int viewport[4] = {0, 0, 1, 1};  // x, y (from the bottom), width, height in pixels
    // The render texture drawn into ("" = the window) and its size in pixels.
    std::string target;
    int target_width = 0;
    int target_height = 0;
    std::vector<MeshRenderer*> visible;
    std::vector<SkinnedMeshRenderer*> visible_skinned;
};

// Builds the views of the enabled cameras for a screen of width x height pixels (a camera with a
// render texture uses the texture's size) and marks every enabled mesh renderer (skinned ones
// too) visible or not.
void evaluate_views(int width, int height, std::vector<CameraView>& views, int& visible_count);

}  // namespace platform
