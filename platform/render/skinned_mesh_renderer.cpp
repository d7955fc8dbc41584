/*
 * Holds the mesh, bones and part colours of a skinned model and gives its bounds in the world.
 * Enabling puts the renderer on the shared roster that enabled_renderers returns, and disabling or
 * destroying takes it off.
 */
#include "platform/render/skinned_mesh_renderer.hpp"

namespace platform {

void SkinnedMeshRenderer::reflect(TypeBuilder<SkinnedMeshRenderer>& t) {
    t.field("colors", &SkinnedMeshRenderer::colors)
        .field("cast_shadows", &SkinnedMeshRenderer::cast_shadows)
        .field("receive_shadows", &SkinnedMeshRenderer::receive_shadows);
    t.op("is_visible", &SkinnedMeshRenderer::visible_op);
}

void SkinnedMeshRenderer::set_mesh(std::shared_ptr<const SkinnedMeshData> mesh) {
    mesh_ = std::move(mesh);
    // Only a differing bone count resets the bones to the bind pose; otherwise the current pose
    // stays.
    if (mesh_ && static_cast<int>(bones.size()) != mesh_->bone_count) bones.assign(mesh_->bone_count, Mat4(1.0f));
}

Bounds SkinnedMeshRenderer::bounds() const {
    if (!mesh_) return {};
    Bounds local = mesh_->bounds;
    // An arm raised or a leg stretched reaches past the bind pose's box by about half its size.
    float grow = std::max({local.extents.x, local.extents.y, local.extents.z}) * 0.5f;
    // Extents of (0.4, 0.9, 0.2) grow by 0.45 on every axis.
    local.extents += Vec3(grow);
    return local.transformed(object().local_to_world());
}

Color SkinnedMeshRenderer::part_color(std::size_t part) const {
    if (part < colors.size()) return colors[part];
    return mesh_ && part < mesh_->parts.size() ? mesh_->parts[part].color : Color{};
}

void SkinnedMeshRenderer::on_enable() { detail::Roster<SkinnedMeshRenderer>::add(this); }
void SkinnedMeshRenderer::on_disable() {
    detail::Roster<SkinnedMeshRenderer>::remove(this);
    visible_ = culled_ = false;
}
// After on_disable the roster index is -1, so this second removal does nothing.
SkinnedMeshRenderer::~SkinnedMeshRenderer() { detail::Roster<SkinnedMeshRenderer>::remove(this); }

}  // namespace platform
