// Skinned meshes on the GPU: their own vertex buffers (with bone indices and weights), drawn one
// renderer at a time with its bone matrices as a uniform array.
#include "platform/render/gl/gl_renderer.hpp"

#include "platform/render/renderer.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// Uploads each skinned mesh once into GL buffers cached by the address of its data, then draws the
// renderers one by one from that cache. Bone matrices and part colours go in as uniforms, while
// the per-instance values are constant vertex attributes instead of a buffer. The uniforms land in
// whichever program is current, so the one passed to draw_skinned has to be in use already. Cached
// buffers stay until delete_skinned_meshes empties the map.
constexpr GLuint kInstanceAttribute = 3;
constexpr int kInstanceVec4s = 11;
// The instance data takes attributes 3 to 13 (3 + 11 vec4s), so 14 is the first free one. Together
// with 15 this just fits the 16 attributes OpenGL 3.3 guarantees.
constexpr GLuint kJointsAttribute = 14;
constexpr GLuint kWeightsAttribute = 15;

}  // namespace

// The entry's shared pointer keeps the mesh alive, so its address can't be reused by another mesh
// while it is the key. References returned stay valid when the map grows, but not after
// delete_skinned_meshes.
GlRenderer::GpuSkinned& GlRenderer::gpu_skinned(const std::shared_ptr<const SkinnedMeshData>& mesh) {
    auto it = skinned_meshes_.find(mesh.get());
    if (it != skinned_meshes_.end()) return it->second;
    GpuSkinned g;
    g.data = mesh;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(SkinnedMeshVertex)),
                 mesh->vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &g.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(std::uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    auto at = [](std::size_t offset) { return reinterpret_cast<void*>(offset); };
    GLsizei stride = sizeof(SkinnedMeshVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(SkinnedMeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(SkinnedMeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(SkinnedMeshVertex, uv)));
    glEnableVertexAttribArray(kJointsAttribute);
    // The integer variant hands the joints over as whole numbers; glVertexAttribPointer would
    // convert them to floats.
    glVertexAttribIPointer(kJointsAttribute, 4, GL_UNSIGNED_SHORT, stride, at(offsetof(SkinnedMeshVertex, joints)));
    glEnableVertexAttribArray(kWeightsAttribute);
    glVertexAttribPointer(kWeightsAttribute, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(SkinnedMeshVertex, weights)));
    glBindVertexArray(0);
    return skinned_meshes_.emplace(mesh.get(), std::move(g)).first->second;
}

// GpuSkinned has no destructor that frees GL objects, so they are deleted before the map is
// cleared, with the context current.
void GlRenderer::delete_skinned_meshes() {
    for (auto& [key, g] : skinned_meshes_) {
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(1, &g.vbo);
        glDeleteBuffers(1, &g.ibo);
    }
    skinned_meshes_.clear();
}

void GlRenderer::draw_skinned(const std::vector<SkinnedMeshRenderer*>& renderers, Program& program, bool depth_only,
                              RenderStats& stats) {
    GLint bones_at = program["u_bones[0]"];
    GLint colors_at = depth_only ? -1 : program["u_part_colors[0]"];
    glActiveTexture(GL_TEXTURE0);
    if (!depth_only) glBindTexture(GL_TEXTURE_2D, white_);
    for (SkinnedMeshRenderer* r : renderers) {
        const auto& mesh = r->shared_mesh();
        // An empty bone list must be skipped because the upload below takes the address of its
        // first matrix.
        if (!mesh || mesh->bone_count > kMaxSkinBones || r->bones.empty()) continue;
        GpuSkinned& g = gpu_skinned(mesh);
        glBindVertexArray(g.vao);
        auto count = static_cast<GLsizei>(std::min<std::size_t>(r->bones.size(), kMaxSkinBones));
        glUniformMatrix4fv(bones_at, count, GL_FALSE, &r->bones[0][0][0]);
        Instance inst{};
        const Mat4& model = r->object().local_to_world();
        std::memcpy(inst.model, &model[0][0], sizeof(inst.model));
        // Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of
        // (2, 1, 1) multiplies their x by 0.5.
        glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
        // Each column fills three floats of a vec4, so column 1 starts at index 4; the fourth
        // floats stay 0 from the initialiser.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) inst.normal[c * 4 + k] = normal[c][k];
        inst.uv[2] = inst.uv[3] = 1;
        // -1 marks an unused light slot; in the depth pass all of them stay that way.
        std::fill(std::begin(inst.lights), std::end(inst.lights), -1.0f);
        if (!depth_only) list_lights(inst, r->bounds());
        Vec4 colors[kMaxSkinParts];
        std::size_t parts = std::min<std::size_t>(mesh->parts.size(), kMaxSkinParts);
        // All kMaxSkinParts entries are filled, since the whole array is uploaded and would
        // otherwise carry unset values for a mesh with fewer parts.
        for (std::size_t p = 0; p < kMaxSkinParts; ++p) {
            Color c = p < parts ? r->part_color(p) : Color{};
            colors[p] = Vec4(c.r, c.g, c.b, 1);
        }
        if (!depth_only) glUniform4fv(colors_at, kMaxSkinParts, &colors[0][0]);
        std::fill(std::begin(inst.color), std::end(inst.color), 1.0f);
        // There is one emissive value per draw, so the first part's glow serves the whole mesh.
        Color glow = parts ? mesh->parts[0].emissive : Color{0, 0, 0, 1};
        inst.emissive[0] = glow.r;
        inst.emissive[1] = glow.g;
        inst.emissive[2] = glow.b;
        inst.emissive[3] = r->receive_shadows ? 1.0f : 0.0f;
        const float* f = inst.model;
        // Walks the whole Instance as consecutive vec4s, not just the matrix: k = 4 starts the
        // normals and k = 10 reads the lights at float 40, into attribute 13. The order must match
        // the struct. Constant values apply because gpu_skinned leaves these arrays disabled on
        // the VAO.
        for (int k = 0; k < kInstanceVec4s; ++k) glVertexAttrib4fv(kInstanceAttribute + k, f + k * 4);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->indices.size()), GL_UNSIGNED_INT, nullptr);
        ++stats.draw_calls;
        ++stats.instances;
    }
    glBindVertexArray(0);
}

}  // namespace platform
