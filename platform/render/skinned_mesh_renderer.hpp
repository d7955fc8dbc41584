#pragma once
// SkinnedMeshRenderer: draws a mesh whose vertices follow the bones of a skeleton, skinned on
// the GPU from the bone matrices an animator leaves each frame, and reports whether it was on
// screen like any mesh renderer.
#include "platform/core/core.hpp"
#include "platform/render/mesh.hpp"
#include "platform/render/roster.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// The most bones one skinned mesh can have: the skinning matrices travel as a uniform array.
inline constexpr int kMaxSkinBones = 48;
inline constexpr int kMaxSkinParts = 8;

struct SkinnedMeshVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;                  // x: the index of the vertex's part (skinned meshes carry no texture)
    std::uint16_t joints[4];  // bone indices
    Vec4 weights;             // sum to 1
};

// A stretch of the index list in one colour (skin, shirt, trousers, shoes, hair); at most
// kMaxSkinParts of them.
struct SkinnedMeshPart {
    std::uint32_t first = 0;  // first index
    std::uint32_t count = 0;  // indices
    Color color{1, 1, 1, 1};
    Color emissive{0, 0, 0, 1};
};

struct SkinnedMeshData {
    std::vector<SkinnedMeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<SkinnedMeshPart> parts;
    Bounds bounds;        // of the bind pose, in the object's space
    int bone_count = 0;
};

// What poses a skinned mesh (an animator) and may leave its bones as they were while the mesh is
// off screen; asked to bring them up to date before the mesh is drawn again.
class SkinnedPoseSource {
public:
    virtual void pose_bones_now() = 0;

protected:
    ~SkinnedPoseSource() = default;
};

class SkinnedMeshRenderer : public Component {
public:
    // Colours of the parts in order, replacing the mesh's own; parts past the list keep theirs.
    // One model dressed in many ways.
    std::vector<Color> colors;
    bool cast_shadows = true;
    bool receive_shadows = true;
    // Object-space skinning matrices, one per bone (bind space to object space); identity
    // matrices draw the bind pose.
    std::vector<Mat4> bones;

    static void reflect(TypeBuilder<SkinnedMeshRenderer>& t);

    void set_mesh(std::shared_ptr<const SkinnedMeshData> mesh);
    const SkinnedMeshData* mesh() const { return mesh_.get(); }
    const std::shared_ptr<const SkinnedMeshData>& shared_mesh() const { return mesh_; }
    // The bind pose's box, grown so a limb swung out of it stays inside, at the object's pose.
    Bounds bounds() const;
    bool is_visible() const { return visible_; }
    // Outside the view of every enabled camera in the last evaluated frame (false when no camera
    // looked, or while switched off): what poses it may then skip the work nobody would see.
    bool is_culled() const { return culled_; }
    // The source that left `bones` behind the animation, called before the mesh is drawn.
    void set_pending_pose(SkinnedPoseSource* source) { pending_pose_ = source; }
    SkinnedPoseSource* pending_pose() const { return pending_pose_; }
    // Brings `bones` up to date when a source left them behind.
    void pose_if_pending() {
        if (SkinnedPoseSource* s = std::exchange(pending_pose_, nullptr)) s->pose_bones_now();
    }
    Color part_color(std::size_t part) const;

    static const std::vector<SkinnedMeshRenderer*>& enabled_renderers() {
        return detail::Roster<SkinnedMeshRenderer>::items();
    }

    void on_enable() override;
    void on_disable() override;
    ~SkinnedMeshRenderer() override;

private:
    friend class detail::Roster<SkinnedMeshRenderer>;
    friend void evaluate_views(int, int, std::vector<struct CameraView>&, int&);
    bool visible_op() { return visible_; }
    int roster_index_ = -1;
    bool visible_ = false;
    bool culled_ = false;
    SkinnedPoseSource* pending_pose_ = nullptr;
    std::shared_ptr<const SkinnedMeshData> mesh_;
};

}  // namespace platform
