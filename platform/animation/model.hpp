#pragma once
// Skinned character models: a skeleton, meshes whose vertices follow up to four bones, and the
// clips made for that skeleton. Loaded from glTF 2.0 files (binary .glb or .gltf with embedded
// buffers) under content/models.
#include "platform/animation/clip.hpp"
#include "platform/core/math.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct SkinVertex {
    Vec3 position{0, 0, 0};
    Vec3 normal{0, 1, 0};
    Vec2 uv{0, 0};
    std::array<std::uint16_t, 4> joints{0, 0, 0, 0};  // bone indices of the skeleton
    Vec4 weights{1, 0, 0, 0};                         // sum to 1
};

struct SkinnedPrimitive {
    std::vector<SkinVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
    Color color{1, 1, 1, 1};             // the material's base colour
    Color emissive{0, 0, 0, 1};
};

class SkinnedModel {
public:
    std::string path;
    Skeleton skeleton;
    std::vector<SkinnedPrimitive> primitives;
    std::vector<AnimationClip> clips;
    // Stands in for a model that did not load (its error already logged): animators that use it
    // show a plain figure instead.
    bool placeholder = false;

    const AnimationClip* find_clip(const std::string& name) const;
    // The meshes as the renderer draws them, one part per primitive; made once.
    std::shared_ptr<const SkinnedMeshData> render_mesh() const;
    int triangle_count() const;

    // Reads a glTF 2.0 file; on a fault returns nullptr and sets `error` to the file, the place
    // in it and the problem.
    static std::shared_ptr<SkinnedModel> read_file(const std::string& file, std::string& error);
    // Loads content/models/<path>.glb (or .gltf).
    static std::shared_ptr<SkinnedModel> load(const std::string& path, std::string& error);

private:
    mutable std::shared_ptr<const SkinnedMeshData> render_mesh_;
};

}  // namespace platform
