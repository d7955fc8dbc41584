#pragma once
// MeshRenderer: draws a mesh (a primitive or a mesh file) with a material at its object's
// pose, and reports whether it was on screen.
#include "platform/core/core.hpp"
#include "platform/render/material.hpp"
#include "platform/render/mesh.hpp"
#include "platform/render/roster.hpp"

namespace platform {

struct CameraView;

class MeshRenderer : public Component {
public:
    std::string mesh = "box";          // box, sphere, cylinder, capsule, plane, quad, or "meshes/x.obj"
    // Its own material, used while `material` is empty.
    Color color{1, 1, 1, 1};
    std::string texture;               // "asphalt", "lane", "kerb", "grass", "windows", ... or "textures/x.png"
    Vec2 texture_offset{0, 0};
    Vec2 texture_scale{1, 1};
    bool transparent = false;
    Color emissive{0, 0, 0, 1};
    float emissive_intensity = 1;
    // A shared material resource; when set it replaces the fields above.
    Asset<Material> material;
    bool cast_shadows = true;
    bool receive_shadows = true;

    static void reflect(TypeBuilder<MeshRenderer>& t);

    // Inside the view of an enabled camera in the last rendered (or, headless, evaluated) frame.
    bool is_visible() const { return visible_; }
    // The mesh's box in world space at the object's current pose (empty when the mesh is unknown).
    Bounds bounds() const {
        const MeshData* m = mesh_data();
        return m ? bounds_of(*m) : Bounds{object().position(), Vec3(0)};
    }
    // The material drawn: the shared one when set, else this renderer's own fields.
    Material effective_material() const;
    void set_shared_material(Asset<Material> m) { material = std::move(m); }
    // The mesh data, or nullptr (with one logged error) when `mesh` names none.
    const MeshData* mesh_data() const {
        // Looked at for every renderer every frame: the name is compared, the mesh found again
        // only when it changed.
        if ((mesh_cache_ || mesh_error_logged_) && same_name(mesh_cache_name_, mesh)) return mesh_cache_;
        return find_mesh_data();
    }

    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    ~MeshRenderer() override;

private:
    friend class detail::Roster<MeshRenderer>;
    friend void evaluate_views(int, int, std::vector<CameraView>&, int&);
    bool visible_op() { return visible_; }
    const MeshData* find_mesh_data() const;
    // The names are a few letters: compared in place rather than through a library call.
    static bool same_name(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    const Bounds& bounds_of(const MeshData& m) const {
        // The version is a walk up the parents: read once.
        const std::uint64_t version = object().transform_version();
        if (bounds_version_ != version) {
            bounds_cache_ = m.bounds.transformed(object().local_to_world());
            bounds_version_ = version;
        }
        return bounds_cache_;
    }
    int roster_index_ = -1;
    bool visible_ = false;
    mutable const MeshData* mesh_cache_ = nullptr;
    mutable std::string mesh_cache_name_;
    mutable bool mesh_error_logged_ = false;
    mutable std::uint64_t bounds_version_ = ~0ull;
    mutable Bounds bounds_cache_;
};

}  // namespace platform
