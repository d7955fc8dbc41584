/*
 * Finds and caches the mesh a renderer names, picks the material it is drawn with, and keeps the
 * renderer on the roster only while it is enabled. mesh_data() in the header calls
 * find_mesh_data() when the name has changed, and on_create() calls it early so that a bad name is
 * logged at creation.
 */
#include "platform/render/mesh_renderer.hpp"

#include "platform/render/texture.hpp"

namespace platform {

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("color", &MeshRenderer::color)
        .field("texture", &MeshRenderer::texture)
        .field("texture_offset", &MeshRenderer::texture_offset)
        .field("texture_scale", &MeshRenderer::texture_scale)
        .field("transparent", &MeshRenderer::transparent)
        .field("emissive", &MeshRenderer::emissive)
        .field("emissive_intensity", &MeshRenderer::emissive_intensity)
        .range(0, 8)
        .field("material", &MeshRenderer::material)
        .field("cast_shadows", &MeshRenderer::cast_shadows)
        .field("receive_shadows", &MeshRenderer::receive_shadows)
        .op("is_visible", &MeshRenderer::visible_op);
}

const MeshData* MeshRenderer::find_mesh_data() const {
    std::string error;
    mesh_cache_ = find_mesh(mesh, &error);
    mesh_cache_name_ = mesh;
    // A new mesh does not change the transform version, so without this bounds() could return the
    // old mesh's box.
    bounds_version_ = ~0ull;
    if (!mesh_cache_) {
        log_error("MeshRenderer on {}: {}; nothing is drawn", object().path(), error);
        mesh_error_logged_ = true;
    }
    return mesh_cache_;
}

Material MeshRenderer::effective_material() const {
    if (material) return *material.get();
    return {color, texture, texture_offset, texture_scale, transparent, emissive, emissive_intensity};
}

void MeshRenderer::on_create() {
    mesh_data();
    std::string error;
    const std::string& tex = material ? material->texture : texture;
    if (!tex.empty() && !texture_exists(tex, &error))
        log_error("MeshRenderer on {}: {}; drawn untextured", object().path(), error);
}

void MeshRenderer::on_enable() { detail::Roster<MeshRenderer>::add(this); }

void MeshRenderer::on_disable() {
    detail::Roster<MeshRenderer>::remove(this);
    // Off the roster, is_visible() would otherwise keep its last answer.
    visible_ = false;
}

// The roster holds plain pointers, so a destroyed renderer must not stay listed.
MeshRenderer::~MeshRenderer() { detail::Roster<MeshRenderer>::remove(this); }

}  // namespace platform
