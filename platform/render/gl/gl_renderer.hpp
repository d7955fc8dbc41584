#pragma once
// The OpenGL 3.3 drawing behind Renderer (private to platform/render).
#include "platform/render/gl/gl_target.hpp"
#include "platform/render/material.hpp"
#include "platform/render/overlay.hpp"
#include "platform/render/quality.hpp"
#include "platform/render/sky.hpp"
#include "platform/render/texture.hpp"
#include "platform/render/visibility.hpp"

#include <epoxy/gl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

struct MeshData;
struct RenderStats;
class MeshRenderer;
class SkinnedMeshRenderer;
struct SkinnedMeshData;
class Light;

class GlRenderer {
public:
    // Compiles the programs on the target's (current) context; nullptr and `error` on failure.
    static std::unique_ptr<GlRenderer> create(std::unique_ptr<GlTarget> target, std::string* error);
    ~GlRenderer();

    void size(int& width, int& height) const { target_->size(width, height); }
    void draw_scene(const std::vector<CameraView>& views, const SkyMaterial& sky, bool instancing, RenderStats& stats);
    void queue_overlay(TextureId texture, std::span<const OverlayVertex> vertices);
    void draw_overlay(RenderStats& stats);
    PixelImage read_pixels();
    void present() { target_->present(); }
    // Switches what the lit shaders and the shadow map do; false and `error` when a shader of the
    // level does not compile (the previous level stays).
    bool set_quality(const QualitySettings& quality, std::string& error);
    const std::string& renderer_name() const { return renderer_name_; }
    void finish() { glFinish(); }

    TextureId create_overlay_texture(int width, int height, const std::uint8_t* rgba);
    void update_overlay_texture(TextureId id, int width, int height, const std::uint8_t* rgba);
    // The overlay texture showing the render texture `name` and its size, once a camera has drawn
    // into it; 0 before that.
    TextureId render_target_texture(std::string_view name, int& width, int& height) const;
    void release_render_targets();

private:
    struct Program {
        GLuint id = 0;
        std::map<std::string, GLint, std::less<>> uniforms;
        GLint operator[](std::string_view name);
    };
    struct GpuMesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei index_count = 0;
        bool instanced_arrays = false;  // whether attributes 3..9 are enabled on the VAO now
    };
    // Per-instance data, the same layout in the buffer and as constant attributes.
    struct Instance {
        float model[16];
        // Inverse-transpose of the model matrix's rotation and scale, one column per vec4: parts
        // squashed by a parent's scale after their own rotation are sheared, and only it keeps
        // their normals right. Worked out once per instance instead of per vertex.
        float normal[12];
        float color[4];
        float emissive[4];  // rgb times intensity, a = receives shadows
        float uv[4];        // offset, scale
        float lights[4];    // indices of the frame's lights that light the mesh, -1 past the last
    };
    struct Group {
        const MeshData* mesh;
        GLuint texture;
        std::size_t first;
        std::size_t count;
        float nearest;  // metres from the view to the nearest instance's centre (0 for the shadow map)
    };
    struct Binned {
        float distance;  // from the view to the centre of the mesh's bounds
        Instance instance;
    };
    struct MainLight {
        Vec3 direction;  // towards the light
        Vec3 color;      // times intensity
        bool shadows;
        const Light* source;  // the directional light standing in for the sky's sun, if any
    };

    explicit GlRenderer(std::unique_ptr<GlTarget> target) : target_(std::move(target)) {}
    bool init(std::string& error);
    bool build_program(Program& p, const char* vertex, const char* fragment, std::string& error,
                       const std::string& fragment_defines = {});
    // A vertex shader in two parts: the shared head of the lit shaders and its own body.
    bool build_program(Program& p, std::initializer_list<const char*> vertex, const char* fragment, std::string& error,
                       const std::string& fragment_defines = {});
    bool build_lit_programs(const QualitySettings& q, std::string& error);
    bool make_shadow_map(int size, std::string& error);
    // Binds the target the 3D scene is drawn into at this window size: a smaller one of its own
    // when the quality scales the scene down (made again when the size changes), else the
    // window's. Returns the scene's size in pixels.
    std::pair<int, int> bind_scene_target(int width, int height);
    void release_scene_target();
    // Draws the scaled-down scene over the whole window.
    void upscale_scene(int width, int height);
    GpuMesh& gpu_mesh(const MeshData* mesh);
    GLuint texture(const std::string& name);
    GLuint upload_texture(const PixelImage& image, bool flip_rows, bool mipmaps, bool repeat);
    static Instance instance_of(const MeshRenderer& r, const Material& m);

    // A camera's render texture: drawn multisampled when the quality smooths edges, then
    // resolved into the texture the overlay samples.
    struct RenderTarget {
        GLuint fbo = 0, color = 0, depth = 0;
        GLuint ms_fbo = 0, ms_color = 0, ms_depth = 0;
        int width = 0, height = 0, samples = 0;
        TextureId overlay = 0;
        bool drawn = false;
    };
    // Binds the view's render texture (made or remade at its size); false when the driver refuses it.
    bool bind_render_target(const CameraView& view, bool clear);
    void release_render_target(RenderTarget& t);
    void resolve_render_targets();
    // Draws one camera's view into the bound framebuffer at the given viewport; `rebind` binds it
    // again after the shadow map.
    void draw_view(const CameraView& view, const SkyMaterial& sky, const MainLight& light, bool instancing,
                   RenderStats& stats, const std::function<void()>& rebind, const int (&viewport)[4]);

    MainLight main_light(const SkyMaterial& sky) const;
    // Bins the opaque renderers by mesh and texture; with a view, each bin and the bins are
    // ordered near to far.
    void build_groups(const std::vector<MeshRenderer*>& renderers, bool shadow_casters, const CameraView* view = nullptr);
    void draw_groups(bool instancing, RenderStats& stats, bool depth_only);
    void draw_one(GpuMesh& mesh, const Instance& inst);
    void bind_instances(GpuMesh& mesh, std::size_t first);
    void unbind_instances(GpuMesh& mesh);
    Mat4 render_shadow_map(const CameraView& view, const MainLight& light, bool instancing, RenderStats& stats);
    void draw_sky(const CameraView& view, const SkyMaterial& sky, const MainLight& light);
    void set_lit_uniforms(Program& p, const CameraView& view, const SkyMaterial& sky, const MainLight& light, const Mat4& shadow,
                          bool shadowed);
    // Chooses the view's point, spot and extra directional lights into frame_lights_.
    void pick_lights(const CameraView& view, const MainLight& light, RenderStats& stats);
    // Lists in `inst` the frame's lights that reach `bounds`, nearest to the view first, as many
    // as the quality lets one mesh have.
    void list_lights(Instance& inst, const Bounds& bounds) const;
    void draw_particles(const CameraView& view, const SkyMaterial& sky, const Vec3& light, RenderStats& stats);
    // Skinned meshes one by one with `program` (lit or depth; its uniforms are set), part by part.
    void draw_skinned(const std::vector<SkinnedMeshRenderer*>& renderers, Program& program, bool depth_only,
                      RenderStats& stats);
    void delete_skinned_meshes();

    std::unique_ptr<GlTarget> target_;
    // The lit shaders of the current quality: opaque meshes, and blended ones.
    Program lit_, lit_blend_, depth_, sky_, particle_, overlay_, upscale_;
    Program lit_skinned_, depth_skinned_;
    QualitySettings quality_;
    bool have_quality_ = false;
    std::string renderer_name_;
    bool software_ = false;  // the driver draws on the CPU
    std::unordered_map<const MeshData*, GpuMesh> meshes_;
    struct GpuSkinned {
        std::shared_ptr<const SkinnedMeshData> data;  // kept while its buffers live
        GLuint vao = 0, vbo = 0, ibo = 0;
    };
    std::unordered_map<const SkinnedMeshData*, GpuSkinned> skinned_meshes_;
    GpuSkinned& gpu_skinned(const std::shared_ptr<const SkinnedMeshData>& mesh);
    std::unordered_map<std::string, GLuint> textures_;
    GLuint white_ = 0;
    GLuint instance_buffer_ = 0;
    GLuint empty_vao_ = 0;
    GLuint shadow_fbo_ = 0, shadow_map_ = 0;
    int shadow_size_ = 0;  // 0: no shadow map at this quality
    float shadow_texel_world_ = 0.05f;  // metres per shadow-map texel this frame
    GLuint particle_vao_ = 0, particle_quad_ = 0, particle_buffer_ = 0;
    GLuint overlay_vao_ = 0, overlay_buffer_ = 0;
    GLuint scene_fbo_ = 0, scene_color_ = 0, scene_depth_ = 0;  // the scaled-down scene's target, while there is one
    int scene_width_ = 0, scene_height_ = 0;
    bool scene_target_failed_ = false;  // the driver refused one: the scene is drawn at full size
    float max_anisotropy_ = 0;

    // The lights of the view being drawn, as the lit shaders take them.
    static constexpr int kFrameLights = 16;  // shaders::kMaxLights
    struct FrameLights {
        Vec4 position[kFrameLights];
        Vec4 color[kFrameLights];
        Vec4 direction[kFrameLights];
        Vec4 reach[kFrameLights];  // the sphere around what each lights; radius -1: everything
        std::size_t count = 0;
    };
    FrameLights frame_lights_;

    std::vector<Instance> instances_;
    std::vector<Group> groups_;
    std::vector<MeshRenderer*> scratch_;
    std::map<std::pair<const MeshData*, GLuint>, std::vector<Binned>> bins_;

    struct OverlayBatch {
        TextureId texture;
        std::size_t first;
        std::size_t count;
    };
    std::vector<OverlayVertex> overlay_vertices_;
    std::vector<OverlayBatch> overlay_batches_;
    std::unordered_map<TextureId, GLuint> overlay_textures_;
    TextureId next_overlay_texture_ = 1;
    std::map<std::string, RenderTarget, std::less<>> render_targets_;
    std::unordered_map<TextureId, GLuint> target_overlay_;  // overlay id -> a render texture's colour
};

}  // namespace platform
