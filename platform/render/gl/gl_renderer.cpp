/*
 * Draws frames with OpenGL 3.3: shadow maps, lit meshes, sky, transparent meshes and particles for
 * each camera view, then the UI overlay. create() sets up what does not depend on quality;
 * set_quality() has to succeed before the first draw_scene(), since it alone builds the lit
 * programs. draw_scene() picks a framebuffer for each view and hands it to draw_view(), which runs
 * the passes in order. bins_, groups_, instances_ and scratch_ are working storage that the passes
 * refill in turn, so a pass can't count on what was there before. queue_overlay() gathers UI
 * triangles until draw_overlay() draws and drops them.
 */
#include "platform/render/gl/gl_renderer.hpp"

#include "platform/render/camera.hpp"
#include "platform/render/gl/shaders.hpp"
#include "platform/render/light.hpp"
#include "platform/render/mesh_renderer.hpp"
#include "platform/render/particle_effect.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/skinned_mesh_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// 3..13: model matrix (4), normal matrix (3), colour, emissive, texture transform, lights
constexpr GLuint kInstanceAttribute = 3;
// 4 + 3 + 1 + 1 + 1 + 1 vectors of 16 bytes make a record of 176 bytes, which init() asserts. A
// new per-instance value needs this count, the Instance struct and the vertex shaders changed
// together.
constexpr int kInstanceVec4s = 11;

void set_vec3(GLint loc, const Vec3& v) { glUniform3f(loc, v.x, v.y, v.z); }
void set_color(GLint loc, const Color& c, float k = 1) { glUniform3f(loc, c.r * k, c.g * k, c.b * k); }
void set_mat4(GLint loc, const Mat4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, &m[0][0]); }
Vec3 rgb(const Color& c) { return {c.r, c.g, c.b}; }

// Returns 0 on failure, with the driver's log in `error`. The sources are joined in the order
// given, so the piece with the #version line has to come first.
GLuint compile(GLenum kind, std::initializer_list<const char*> sources, std::string& error) {
    GLuint s = glCreateShader(kind);
    std::vector<const char*> parts(sources);
    glShaderSource(s, static_cast<GLsizei>(parts.size()), parts.data(), nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof(log) - 1, nullptr, log);
        error = std::string("shader does not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The defines that pick the lit fragment shader's variant (listed in shaders.hpp).
std::string lit_defines(const QualitySettings& q, bool transparent) {
    // set_quality() also compares this text to decide whether the lit programs must be rebuilt, so
    // a setting that changes the shader has to show up here. With a shadow map, shadow_taps of 9
    // or more gives 9 and anything less gives 1, so 4 gives 1; without a map SHADOW_TAPS is 0.
    return "#define TRANSPARENT " + std::to_string(transparent ? 1 : 0) + "\n#define SHADOW_TAPS " +
           std::to_string(q.shadow_map_size > 0 ? (q.shadow_taps >= 9 ? 9 : 1) : 0) + "\n#define MAX_LIGHTS " +
           std::to_string(std::clamp(q.max_lights, 0, shaders::kMaxLights)) + "\n#define LIGHT_LIST " +
           std::to_string(q.lights_per_mesh > 0 ? 1 : 0) + "\n#define SPECULAR " +
           std::to_string(q.specular ? 1 : 0) + "\n";
}

}  // namespace

// Looks a uniform up once and remembers its location. A name the linked program doesn't use gives
// -1, which is remembered too and which glUniform calls ignore, so callers may set uniforms that a
// shader variant has dropped. Locations belong to one link of the program, which is why
// build_program() empties the map.
GLint GlRenderer::Program::operator[](std::string_view name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    GLint loc = glGetUniformLocation(id, std::string(name).c_str());
    uniforms.emplace(std::string(name), loc);
    return loc;
}

// Returns null on failure and writes the reason if `error` is given. The GL context has to be
// current already, because epoxy asks it for the version, which comes as 10 * major + minor: 33
// for OpenGL 3.3. What init() made before failing is released when `r` goes out of scope.
std::unique_ptr<GlRenderer> GlRenderer::create(std::unique_ptr<GlTarget> target, std::string* error) {
    std::unique_ptr<GlRenderer> r(new GlRenderer(std::move(target)));
    std::string err;
    if (epoxy_gl_version() < 33) err = "OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) +
                                       "." + std::to_string(epoxy_gl_version() % 10);
    else r->init(err);
    if (!err.empty()) {
        if (error) *error = err;
        return nullptr;
    }
    return r;
}

bool GlRenderer::build_program(Program& p, const char* vertex, const char* fragment, std::string& error,
                               const std::string& fragment_defines) {
    return build_program(p, {vertex}, fragment, error, fragment_defines);
}

// Compiles and links into `p`, replacing its id without deleting an older program, so callers pass
// a fresh Program or one they have released. If a shader does not compile, `p` stays as it was; if
// linking fails, its id is 0.
bool GlRenderer::build_program(Program& p, std::initializer_list<const char*> vertex, const char* fragment,
                               std::string& error, const std::string& fragment_defines) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return false;
    // A fragment shader with defines has them between the version line and its body.
    GLuint fs = fragment_defines.empty() ? compile(GL_FRAGMENT_SHADER, {fragment}, error)
                                         : compile(GL_FRAGMENT_SHADER, {"#version 330 core\n", fragment_defines.c_str(), fragment}, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    p.id = glCreateProgram();
    p.uniforms.clear();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    // The shaders are attached, so GL only marks them here and frees them with the program.
    // Deleting them now means no path below has to remember them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p.id, sizeof(log) - 1, nullptr, log);
        error = std::string("shader program does not link: ") + log;
        glDeleteProgram(p.id);
        p.id = 0;
        return false;
    }
    return true;
}

// Builds the three variants into locals and swaps them in only when all have linked, so a failure
// leaves the programs in use untouched. Skinned meshes get only an opaque variant.
bool GlRenderer::build_lit_programs(const QualitySettings& q, std::string& error) {
    Program opaque, blend, skinned;
    const auto lit = {shaders::kLitVertexHead, shaders::kLitVertex};
    const auto skin = {shaders::kLitVertexHead, shaders::kSkinnedVertex};
    if (!build_program(opaque, lit, shaders::kLitFragment, error, lit_defines(q, false))) return false;
    if (!build_program(blend, lit, shaders::kLitFragment, error, lit_defines(q, true)) ||
        !build_program(skinned, skin, shaders::kLitFragment, error, lit_defines(q, false))) {
        glDeleteProgram(opaque.id);
        glDeleteProgram(blend.id);
        return false;
    }
    // Sampler units are stored in the program, so setting them once after linking is enough: unit
    // 0 for the mesh texture and unit 1 for the shadow map, which set_lit_uniforms() binds there.
    for (Program* p : {&opaque, &blend, &skinned}) {
        glUseProgram(p->id);
        glUniform1i((*p)["u_texture"], 0);
        glUniform1i((*p)["u_shadow_map"], 1);
    }
    glDeleteProgram(lit_.id);
    glDeleteProgram(lit_blend_.id);
    glDeleteProgram(lit_skinned_.id);
    lit_ = std::move(opaque);
    lit_blend_ = std::move(blend);
    lit_skinned_ = std::move(skinned);
    return true;
}

// Replaces the shadow map with one of `size` texels a side. A size of 0 or less counts as success
// and leaves no map. shadow_size_ becomes nonzero only at the very end, and draw_view() reads 0 as
// shadows off, so a failed attempt also means drawing without shadows.
bool GlRenderer::make_shadow_map(int size, std::string& error) {
    if (shadow_map_) glDeleteTextures(1, &shadow_map_);
    if (shadow_fbo_) glDeleteFramebuffers(1, &shadow_fbo_);
    shadow_map_ = shadow_fbo_ = 0;
    shadow_size_ = 0;
    if (size <= 0) return true;
    glGenTextures(1, &shadow_map_);
    glBindTexture(GL_TEXTURE_2D, shadow_map_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns how far the given depth passes the test instead of the
    // stored depth, and the linear filter then blends the results of neighbouring texels, which
    // softens the edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadow_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_map_, 0);
    // There is no colour attachment. OpenGL 3.3 calls such a framebuffer incomplete unless both
    // its draw and its read buffer are set to none.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        error = "cannot create a shadow map of " + std::to_string(size) + " texels";
        return false;
    }
    shadow_size_ = size;
    return true;
}

bool GlRenderer::set_quality(const QualitySettings& quality, std::string& error) {
    QualitySettings q = quality;
    // Software GL's anisotropic filtering on a multisampled framebuffer takes longer the smaller
    // the frame (seconds per frame below 640 x 360), and without samples it buys little there.
    if (software_) q.anisotropy = 1;
    // std::clamp needs its upper bound to be at least the lower one, so the driver's limit is
    // raised to 1 when it is smaller.
    q.anisotropy = std::clamp(q.anisotropy, 1.0f, std::max(1.0f, max_anisotropy_));
    // Comparing the opaque defines is enough, because the transparent ones differ only in a flag
    // that no quality setting touches. A change of render_scale alone, for example, compiles
    // nothing.
    bool same_shaders = have_quality_ && lit_defines(q, false) == lit_defines(quality_, false);
    if (!same_shaders && !build_lit_programs(q, error)) return false;
    if (!have_quality_ || q.shadow_map_size != quality_.shadow_map_size) {
        if (!make_shadow_map(q.shadow_map_size, error)) return false;
    }
    // Anisotropy is stored in each texture object, so textures loaded earlier are updated here,
    // while later ones get it in upload_texture(). white_ can stand in this map under the names of
    // images that did not load; it has no mipmaps and is left alone.
    if (max_anisotropy_ > 1 && (!have_quality_ || q.anisotropy != quality_.anisotropy))
        for (auto& [name, tex] : textures_) {
            if (tex == white_) continue;
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, q.anisotropy);
        }
    // The adjusted copy is kept, not the request. If 16 is asked for and the driver stops at 8, 8
    // is stored, and asking for 16 again finds nothing to change.
    quality_ = q;
    have_quality_ = true;
    return true;
}

// Creates the programs, buffers and vertex arrays that stay the same at every quality level. It
// stops at the first failure with the reason in `error`; create() then drops the object.
bool GlRenderer::init(std::string& error) {
    static_assert(sizeof(Instance) == kInstanceVec4s * 16, "the instance attributes cover the whole record");
    static_assert(kFrameLights == shaders::kMaxLights);
    if (!build_program(depth_, shaders::kDepthVertex, shaders::kDepthFragment, error) ||
        !build_program(depth_skinned_, shaders::kSkinnedDepthVertex, shaders::kDepthFragment, error) ||
        !build_program(sky_, shaders::kSkyVertex, shaders::kSkyFragment, error) ||
        !build_program(particle_, shaders::kParticleVertex, shaders::kParticleFragment, error) ||
        !build_program(overlay_, shaders::kOverlayVertex, shaders::kOverlayFragment, error) ||
        !build_program(upscale_, shaders::kUpscaleVertex, shaders::kUpscaleFragment, error))
        return false;
    glUseProgram(overlay_.id);
    glUniform1i(overlay_["u_texture"], 0);
    glUseProgram(upscale_.id);
    glUniform1i(upscale_["u_scene"], 0);

    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy_);
    if (const auto* name = glGetString(GL_RENDERER)) renderer_name_ = reinterpret_cast<const char*>(name);
    software_ = is_software_renderer(renderer_name_);
    white_ = upload_texture(make_procedural_texture("white"), false, false, true);
    glGenBuffers(1, &instance_buffer_);
    // A core profile context draws nothing without a vertex array bound. The sky and upscale
    // passes read no attributes, so they bind this empty one.
    glGenVertexArrays(1, &empty_vao_);

    // The four corners, in this order, form a triangle strip covering a unit square around 0.
    // Attribute 0 reads them per vertex.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glGenVertexArrays(1, &particle_vao_);
    glBindVertexArray(particle_vao_);
    glGenBuffers(1, &particle_quad_);
    glBindBuffer(GL_ARRAY_BUFFER, particle_quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenBuffers(1, &particle_buffer_);
    // Attributes 1 and 2, position with size and colour, advance once per particle. Their pointers
    // are missing here because draw_particles() sets them for each range it draws.
    for (GLuint a : {1u, 2u}) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }

    glGenVertexArrays(1, &overlay_vao_);
    glBindVertexArray(overlay_vao_);
    glGenBuffers(1, &overlay_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, overlay_buffer_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex), reinterpret_cast<void*>(offsetof(OverlayVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(offsetof(OverlayVertex, color)));
    glBindVertexArray(0);
    // GL keeps an error until it is asked for, so this one check covers the calls above.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(e) + " while setting up the renderer";
        return false;
    }
    return true;
}

// Needs the GL context current. GL ignores the name 0 in delete calls, so this also works for a
// renderer whose init() stopped halfway.
GlRenderer::~GlRenderer() {
    for (auto& [mesh, gm] : meshes_) {
        glDeleteVertexArrays(1, &gm.vao);
        glDeleteBuffers(1, &gm.vbo);
        glDeleteBuffers(1, &gm.ibo);
    }
    // Names whose image did not load map to white_, possibly several of them. They are skipped
    // here, and white_ is deleted once below.
    for (auto& [name, tex] : textures_)
        if (tex != white_) glDeleteTextures(1, &tex);
    for (auto& [id, tex] : overlay_textures_) glDeleteTextures(1, &tex);
    glDeleteTextures(1, &white_);
    glDeleteTextures(1, &shadow_map_);
    glDeleteFramebuffers(1, &shadow_fbo_);
    release_scene_target();
    release_render_targets();
    GLuint buffers[] = {instance_buffer_, particle_quad_, particle_buffer_, overlay_buffer_};
    glDeleteBuffers(4, buffers);
    GLuint vaos[] = {empty_vao_, particle_vao_, overlay_vao_};
    glDeleteVertexArrays(3, vaos);
    delete_skinned_meshes();
    for (Program* p : {&lit_, &lit_blend_, &lit_skinned_, &depth_, &depth_skinned_, &sky_, &particle_, &overlay_, &upscale_})
        glDeleteProgram(p->id);
}

// Uploads a mesh the first time it is drawn and keeps it under its address. Later changes to the
// vertices or indices of the same MeshData don't reach the GPU, since nothing here looks at them
// again. It leaves the new vertex array bound, but not one it finds in the map, so callers bind
// gm.vao themselves.
GlRenderer::GpuMesh& GlRenderer::gpu_mesh(const MeshData* mesh) {
    auto it = meshes_.find(mesh);
    if (it != meshes_.end()) return it->second;
    GpuMesh gm;
    glGenVertexArrays(1, &gm.vao);
    glBindVertexArray(gm.vao);
    glGenBuffers(1, &gm.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gm.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(MeshVertex)), mesh->vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &gm.ibo);
    // The index buffer binding is part of the vertex array's state, so it has to be made while
    // gm.vao is bound; the draw calls then find the indices through the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(std::uint32_t)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    // Makes attributes 3 to 13 advance once per instance. This too is vertex array state and holds
    // for the mesh's life, while bind_instances() sets the pointers for each draw.
    for (int k = 0; k < kInstanceVec4s; ++k) glVertexAttribDivisor(kInstanceAttribute + k, 1);
    gm.index_count = static_cast<GLsizei>(mesh->indices.size());
    return meshes_.emplace(mesh, gm).first->second;
}

GLuint GlRenderer::upload_texture(const PixelImage& image, bool flip_rows, bool mipmaps, bool repeat) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows;
    const std::uint8_t* data = image.rgba.data();
    if (flip_rows) {
        // Images are stored top row first; texture coordinate v = 0 is the bottom of the image.
        std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        // The reversed copy lives in `rows`, which has to outlast the glTexImage2D call below,
        // since `data` points into it. Row 0 of the copy is row height - 1 of the image.
        rows.resize(image.rgba.size());
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&rows[static_cast<std::size_t>(y) * stride],
                        &image.rgba[static_cast<std::size_t>(image.height - 1 - y) * stride], stride);
        data = rows.data();
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter expects mipmaps, and a texture lacking them would be
    // incomplete, so the filter is set in both branches. Before the first set_quality() no
    // anisotropy is applied; that call catches up on the textures loaded so far.
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        if (max_anisotropy_ > 1 && have_quality_ && quality_.anisotropy > 1)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, quality_.anisotropy);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return tex;
}

// Returns the GL texture for a name, loading it on first use. A failed load is remembered as
// white_, so the error is logged once per name rather than each frame, and the mesh shows its
// plain colour.
GLuint GlRenderer::texture(const std::string& name) {
    if (name.empty()) return white_;
    auto it = textures_.find(name);
    if (it != textures_.end()) return it->second;
    std::string error;
    PixelImage img = load_texture_image(name, &error);
    GLuint tex = white_;
    if (img.empty()) log_error("renderer: {}; drawn untextured", error);
    else tex = upload_texture(img, true, true, true);
    textures_.emplace(name, tex);
    return tex;
}

// Packs what the shader needs for one mesh into the attribute layout. The light slots stay empty
// here; list_lights() fills them for passes that are lit.
GlRenderer::Instance GlRenderer::instance_of(const MeshRenderer& r, const Material& m) {
    Instance inst;
    const Mat4& model = r.object().local_to_world();
    std::memcpy(inst.model, &model[0][0], sizeof(inst.model));
    // Normals need the inverse transpose to stay at right angles to the surface under uneven
    // scale. With scale (2, 1, 1) a normal's x is multiplied by 0.5, not by 2.
    glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
    for (int c = 0; c < 3; ++c) {
        inst.normal[c * 4 + 0] = normal[c][0];
        inst.normal[c * 4 + 1] = normal[c][1];
        inst.normal[c * 4 + 2] = normal[c][2];
        // Each column of the 3 x 3 matrix takes a whole attribute of four floats, so the fourth is
        // only filler.
        inst.normal[c * 4 + 3] = 0;
    }
    inst.color[0] = m.color.r;
    inst.color[1] = m.color.g;
    inst.color[2] = m.color.b;
    inst.color[3] = m.color.a;
    inst.emissive[0] = m.emissive.r * m.emissive_intensity;
    inst.emissive[1] = m.emissive.g * m.emissive_intensity;
    inst.emissive[2] = m.emissive.b * m.emissive_intensity;
    // The spare fourth value of the emissive colour carries the receive_shadows flag.
    inst.emissive[3] = r.receive_shadows ? 1.0f : 0.0f;
    inst.uv[0] = m.texture_offset.x;
    inst.uv[1] = m.texture_offset.y;
    inst.uv[2] = m.texture_scale.x;
    inst.uv[3] = m.texture_scale.y;
    // -1 marks a free slot. list_lights() fills from the front, so the free ones come last.
    std::fill(std::begin(inst.lights), std::end(inst.lights), -1.0f);
    return inst;
}

// Sorts opaque meshes into groups that share mesh and texture, so that each group can be one
// instanced draw. A group names a run in instances_: lists of 2 and 3 meshes give first 0, count 2
// and first 2, count 3. With a view, the meshes also get their lights and are put in distance
// order, so pick_lights() has to have run for that view. The shadow pass gives no view and needs
// neither.
void GlRenderer::build_groups(const std::vector<MeshRenderer*>& renderers, bool shadow_casters, const CameraView* view) {
    // The lists are emptied but stay in the map, so their memory serves the next pass. That is why
    // empty lists are skipped further down.
    for (auto& [key, list] : bins_) list.clear();
    for (MeshRenderer* r : renderers) {
        const MeshData* mesh = r->mesh_data();
        if (!mesh) continue;
        const Material m = r->effective_material();
        // Transparent meshes are left out of both passes: they cast no shadow, and draw_view()
        // blends them one by one after the opaque ones.
        if (m.transparent) continue;
        // Depth does not depend on the texture, so casters with the same mesh and different
        // textures fall into one group.
        GLuint tex = shadow_casters ? 0 : texture(m.texture);
        Binned b{0, instance_of(*r, m)};
        if (view) {
            Bounds bounds = r->bounds();
            b.distance = glm::length(bounds.center - view->position);
            list_lights(b.instance, bounds);
        }
        bins_[{mesh, tex}].push_back(b);
    }
    instances_.clear();
    groups_.clear();
    for (auto& [key, list] : bins_) {
        if (list.empty()) continue;
        if (view) std::sort(list.begin(), list.end(), [](const Binned& a, const Binned& b) { return a.distance < b.distance; });
        // After the sort the front of the list is the nearest mesh, so its distance stands for the
        // group. Without a view all distances are equal and the groups stay in the map's order.
        groups_.push_back({key.first, key.second, instances_.size(), list.size(), list.front().distance});
        for (const Binned& b : list) instances_.push_back(b.instance);
    }
    // Near to far, by the centres of the meshes' bounds, so that the depth test rejects most hidden
    // pixels before they are shaded (software GL shades half as many pixels again unsorted). A big
    // ground piece, whose centre is far, then comes after what stands on it.
    if (view)
        std::stable_sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.nearest < b.nearest; });
}

// Points attributes 3 to 13 at record `first` of the instance buffer. OpenGL 3.3 has no draw call
// that starts at a later instance, so the start goes into the pointers: for first = 2 and k = 3
// the offset is 2 * 176 + 48 = 400 bytes. The mesh's vertex array has to be bound, as it stores
// the pointers.
void GlRenderer::bind_instances(GpuMesh& mesh, std::size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
    for (int k = 0; k < kInstanceVec4s; ++k) {
        glEnableVertexAttribArray(kInstanceAttribute + k);
        glVertexAttribPointer(kInstanceAttribute + k, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(first * sizeof(Instance) + static_cast<std::size_t>(k) * 16));
    }
    mesh.instanced_arrays = true;
}

// While the arrays are enabled GL ignores the constant attribute values draw_one() sets, so they
// are turned off before single draws. The flag is kept per mesh because the enables live in its
// vertex array, which has to be bound here.
void GlRenderer::unbind_instances(GpuMesh& mesh) {
    if (!mesh.instanced_arrays) return;
    for (int k = 0; k < kInstanceVec4s; ++k) glDisableVertexAttribArray(kInstanceAttribute + k);
    mesh.instanced_arrays = false;
}

void GlRenderer::draw_one(GpuMesh& mesh, const Instance& inst) {
    // With the instance arrays off, the attributes take these constant values.
    const float* f = inst.model;
    // Walks the whole record as 44 floats starting at `model`, so `model` has to be its first
    // member and the order of the members has to match the attribute numbers.
    for (int k = 0; k < kInstanceVec4s; ++k) glVertexAttrib4fv(kInstanceAttribute + k, f + k * 4);
    glDrawElements(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_INT, nullptr);
}

// Draws what build_groups() left, with the program and uniforms the caller has set. With
// instancing each group costs one draw call, otherwise each mesh does: groups of 10, 1 and 1
// meshes make 3 calls or 12. Both paths take their data from instances_, so they show the same
// picture.
void GlRenderer::draw_groups(bool instancing, RenderStats& stats, bool depth_only) {
    if (groups_.empty()) return;
    if (instancing) {
        // All groups share one upload. Giving the buffer new storage each time lets the driver
        // keep the old contents for draws still under way instead of waiting for them.
        glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)), instances_.data(),
                     GL_STREAM_DRAW);
    }
    glActiveTexture(GL_TEXTURE0);
    for (const Group& g : groups_) {
        GpuMesh& gm = gpu_mesh(g.mesh);
        glBindVertexArray(gm.vao);
        if (!depth_only) glBindTexture(GL_TEXTURE_2D, g.texture);
        if (instancing) {
            bind_instances(gm, g.first);
            glDrawElementsInstanced(GL_TRIANGLES, gm.index_count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(g.count));
            ++stats.draw_calls;
        } else {
            unbind_instances(gm);
            for (std::size_t i = 0; i < g.count; ++i) draw_one(gm, instances_[g.first + i]);
            stats.draw_calls += static_cast<int>(g.count);
        }
        stats.instances += static_cast<int>(g.count);
    }
    glBindVertexArray(0);
}

// Picks the one light that may cast shadows: the first enabled directional light with shadows on,
// else the sun of the sky material. The direction points towards the light, hence the minus. The
// sky's sun casts shadows only above the horizon and has no source object, so pick_lights() then
// leaves no light out.
GlRenderer::MainLight GlRenderer::main_light(const SkyMaterial& sky) const {
    for (const Light* l : Light::enabled_lights())
        if (l->type == LightType::Directional && l->shadows)
            return {-l->object().forward(), rgb(l->color) * l->intensity, true, l};
    return {sky.sun_direction(), rgb(sky.sun_color) * sky.sun_intensity, sky.sun_elevation > 0, nullptr};
}

// Draws the casters' depth as seen from the light and returns the matrix from world space to
// shadow map coordinates. It leaves the shadow framebuffer and its viewport bound, so the caller
// has to bind its own again, and it overwrites scratch_ and the groups.
Mat4 GlRenderer::render_shadow_map(const CameraView& view, const MainLight& light, bool instancing, RenderStats& stats) {
    // The shadow map covers a sphere around the nearest stretch of the view.
    const Camera& cam = *view.camera;
    // Shadows reach at most 90 metres from the camera. A longer reach would spread the same texels
    // over more ground and make them coarser.
    float reach = std::min(cam.far, 90.0f);
    float t = std::tan(glm::radians(cam.fov) * 0.5f);
    Vec3 centre(0);
    // The eight corners of the view between the near plane and `reach`; their mean is the centre
    // of the sphere.
    std::vector<Vec3> corners;
    for (float z : {cam.near, reach})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                Vec3 p = view.position + view.forward * z + view.right * (sx * z * t * view.aspect) + view.up * (sy * z * t);
                corners.push_back(p);
                centre += p / 8.0f;
            }
    float radius = 0;
    for (const Vec3& p : corners) radius = std::max(radius, glm::length(p - centre));
    // A sphere keeps its size when the camera turns, unlike a box around the corners. Rounding up
    // also hides small float differences, which would otherwise change the texel size from frame
    // to frame and undo the snapping below.
    radius = std::ceil(radius);
    Vec3 dir = glm::normalize(light.direction);
    // The light's eye stands 80 metres outside the sphere, so casters between the light and the
    // view are still caught. A radius of 60 puts it 140 metres from the centre, with the far plane
    // at 260.
    float back = radius + 80;
    // lookAt() needs an up vector that is not parallel to the view direction, so a light almost
    // straight above or below uses z instead of y.
    Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 v = glm::lookAt(centre + dir * back, centre, up);
    Mat4 p = glm::ortho(-radius, radius, -radius, radius, 0.5f, back + radius * 2);
    // Moving the map by whole texels only keeps shadow edges from crawling as the camera moves.
    Vec4 origin = p * v * Vec4(0, 0, 0, 1);
    // Clip space is 2 wide, so multiplying by half the map's size gives texels. On a 2048 map an
    // origin at x = 0.1003 lies at texel 102.71; it is rounded to 103, and the projection moves by
    // 0.29 / 1024.
    float half = static_cast<float>(shadow_size_) * 0.5f;
    Vec2 texel = Vec2(origin) * half;
    Vec2 snapped = glm::round(texel);
    p[3][0] += (snapped.x - texel.x) / half;
    p[3][1] += (snapped.y - texel.y) / half;
    Mat4 light_vp = p * v;

    Frustum frustum = Frustum::from_matrix(light_vp);
    scratch_.clear();
    auto mask = static_cast<unsigned>(cam.culling_mask);
    // Goes through the whole roster, not the view's visible meshes, since something off screen can
    // throw its shadow into view. The light's own frustum does the culling, and the camera's
    // culling mask still applies.
    for (MeshRenderer* r : detail::Roster<MeshRenderer>::items()) {
        if (!r->cast_shadows || !(mask & (1u << r->object().layer())) || !r->mesh_data()) continue;
        if (frustum.intersects(r->bounds())) scratch_.push_back(r);
    }
    build_groups(scratch_, true);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glViewport(0, 0, shadow_size_, shadow_size_);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both sides of a face cast, so thin or open meshes block the light whichever way they face.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depths slightly away from the light, so that a lit surface does not shadow
    // itself in stripes where its depth and the map's nearly agree.
    glPolygonOffset(2.0f, 4.0f);
    glUseProgram(depth_.id);
    set_mat4(depth_["u_view_projection"], light_vp);
    draw_groups(instancing, stats, true);
    std::vector<SkinnedMeshRenderer*> skinned;
    for (SkinnedMeshRenderer* r : SkinnedMeshRenderer::enabled_renderers())
        if (r->cast_shadows && r->mesh() && (mask & (1u << r->object().layer())) && frustum.intersects(r->bounds()))
            skinned.push_back(r);
    // A caster may be outside the camera's view, so the light's pass asks for the poses itself,
    // before draw_skinned() uses them.
    for (SkinnedMeshRenderer* r : skinned) r->pose_if_pending();
    if (!skinned.empty()) {
        glUseProgram(depth_skinned_.id);
        set_mat4(depth_skinned_["u_view_projection"], light_vp);
        draw_skinned(skinned, depth_skinned_, true, stats);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Moves clip space's -1..1 to the 0..1 of texture coordinates and depth: -1 * 0.5 + 0.5 = 0
    // and 1 * 0.5 + 0.5 = 1.
    Mat4 bias = glm::translate(Mat4(1.0f), Vec3(0.5f)) * glm::scale(Mat4(1.0f), Vec3(0.5f));
    // The width of one texel in metres: a radius of 64 on a 2048 map gives 0.0625.
    // set_lit_uniforms() passes 1.5 times this as the shadow offset, so the offset grows with
    // coarser maps.
    shadow_texel_world_ = 2 * radius / static_cast<float>(shadow_size_);
    return bias * light_vp;
}

void GlRenderer::draw_sky(const CameraView& view, const SkyMaterial& sky, const MainLight& light) {
    // Drawn after the opaque meshes at the far plane, so only the pixels nothing covers pay for it.
    glEnable(GL_DEPTH_TEST);
    // At the far plane the sky's depth equals the cleared depth, so a plain "less" test would
    // reject it everywhere.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(sky_.id);
    Mat4 rotation = glm::mat4_cast(view.camera->object().rotation());
    // Leaves the camera's position out, so the inverse turns a point on the screen into a
    // direction and the sky stays equally far wherever the camera goes. The transpose of a
    // rotation is its inverse.
    set_mat4(sky_["u_inverse_view_rotation"], glm::inverse(view.camera->projection(view.aspect) * glm::transpose(rotation)));
    set_color(sky_["u_zenith"], sky.zenith);
    set_color(sky_["u_horizon"], sky.horizon);
    set_color(sky_["u_ground"], sky.ground);
    glUniform1f(sky_["u_gradient"], sky.gradient);
    set_vec3(sky_["u_sun_direction"], glm::normalize(light.direction));
    set_color(sky_["u_sun_color"], sky.sun_color);
    glUniform1f(sky_["u_sun_size"], glm::radians(sky.sun_size));
    glUniform1f(sky_["u_moon"], sky.moon ? 1.0f : 0.0f);
    glUniform1f(sky_["u_stars"], sky.stars);
    set_color(sky_["u_fog_color"], sky.fog_color);
    glUniform1f(sky_["u_fog_amount"], sky.fog_end > sky.fog_start ? 1.0f : 0.0f);
    glBindVertexArray(empty_vao_);
    // Three vertices without attributes make one triangle over the whole view.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // The mask also governs glClear, so leaving it off would keep the next view's depth from being
    // cleared.
    glDepthMask(GL_TRUE);
}

// Makes `p` the current program and gives it everything that is the same for all meshes of a view.
// pick_lights() has to have filled frame_lights_ for this view. It ends with texture unit 0
// active, which the mesh texture binds that follow depend on.
void GlRenderer::set_lit_uniforms(Program& p, const CameraView& view, const SkyMaterial& sky, const MainLight& light,
                                  const Mat4& shadow, bool shadowed) {
    glUseProgram(p.id);
    set_mat4(p["u_view_projection"], view.view_projection);
    set_vec3(p["u_camera"], view.position);
    set_vec3(p["u_sun_direction"], glm::normalize(light.direction));
    set_vec3(p["u_sun_color"], light.color);
    set_color(p["u_ambient_sky"], sky.ambient_sky);
    set_color(p["u_ambient_ground"], sky.ambient_ground);
    set_color(p["u_fog_color"], sky.fog_color);
    // The second value is 1 over the fog's depth, which spares the shader a division: fog from 50
    // to 250 metres gives 0.005. An end at or before the start gives 0, meaning no fog.
    glUniform2f(p["u_fog"], sky.fog_start, sky.fog_end > sky.fog_start ? 1.0f / (sky.fog_end - sky.fog_start) : 0.0f);
    set_mat4(p["u_shadow_matrix"], shadow);
    // Without a shadow pass for this view the map may hold an earlier one or not exist, so a
    // strength of 0 takes its effect away.
    glUniform1f(p["u_shadow_strength"], shadowed ? sky.shadow_strength : 0.0f);
    glUniform1f(p["u_shadow_texel"], shadow_size_ > 0 ? 1.0f / static_cast<float>(shadow_size_) : 0.0f);
    glUniform1f(p["u_shadow_offset"], shadow_texel_world_ * 1.5f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_map_);
    glActiveTexture(GL_TEXTURE0);

    auto count = static_cast<GLsizei>(frame_lights_.count);
    glUniform1i(p["u_light_count"], count);
    glUniform1i(p["u_lights_per_mesh"], std::clamp(quality_.lights_per_mesh, 0, shaders::kLightsPerMesh));
    if (count) {
        glUniform4fv(p["u_light_position[0]"], count, &frame_lights_.position[0][0]);
        glUniform4fv(p["u_light_color[0]"], count, &frame_lights_.color[0][0]);
        glUniform4fv(p["u_light_direction[0]"], count, &frame_lights_.direction[0][0]);
    }
}

namespace {

// The smallest sphere around what a light of `range` lights: all of it for a point light, the
// cone for a spot light of half angle `half` shining along `forward`.
std::pair<Vec3, float> light_reach(const Vec3& position, const Vec3& forward, float range, float half, bool spot) {
    // Half angles of 90 degrees or more are treated like a point light. From 45 degrees up the
    // sphere is centred on the cone's rim circle: range 10 and half angle 60 give a centre 5 ahead
    // and radius 8.66. Narrower cones use the sphere through the tip and the rim: half angle 30
    // gives 5.77 for both, well below the full range of 10.
    if (!spot || half >= glm::half_pi<float>()) return {position, range};
    if (half >= glm::quarter_pi<float>()) return {position + forward * (range * std::cos(half)), range * std::sin(half)};
    float r = range / (2 * std::cos(half));
    return {position + forward * r, r};
}

bool sphere_touches(const Bounds& box, const Vec3& centre, float radius) {
    // How far the centre lies outside the box on each axis, 0 where it is within. For extents of 1
    // around the origin, a centre at (3, 0, 0) gives (2, 0, 0), so a radius of 2 just touches.
    // Comparing squares avoids the root.
    Vec3 outside = glm::max(glm::abs(centre - box.center) - box.extents, Vec3(0));
    return glm::dot(outside, outside) <= radius * radius;
}

}  // namespace

// Fills frame_lights_ for one view. Its order matters later: list_lights() hands out slots from
// the front, so the lights with the best score here also win there.
void GlRenderer::pick_lights(const CameraView& view, const MainLight& light, RenderStats& stats) {
    // The lights nearest the view that reach into it; the shadow-casting sun is lit separately.
    struct Pick {
        const Light* light;
        float score;
        Vec3 centre;
        float radius;
    };
    std::vector<Pick> picks;
    for (const Light* l : Light::enabled_lights()) {
        if (l->intensity <= 0 || l == light.source) continue;
        if (l->type == LightType::Directional) {
            // Directional lights have no position. The very low score puts them ahead of the
            // others, so the limit cuts positional lights first, and the radius of -1 tells
            // list_lights() that they reach every mesh.
            picks.push_back({l, -1e30f, Vec3(0), -1});
            continue;
        }
        float half = glm::radians(l->spot_angle) * 0.5f;
        auto [centre, radius] = light_reach(l->object().position(), l->object().forward(), std::max(l->range, 0.01f), half,
                                            l->type == LightType::Spot);
        if (!view.frustum.intersects_sphere(centre, radius)) continue;
        // Scores by the distance to the edge of the lit sphere, negative inside it. A light 4
        // metres away with radius 10 scores -6 and beats one 5 metres away with radius 2, which
        // scores 3.
        picks.push_back({l, glm::length(centre - view.position) - radius, centre, radius});
    }
    std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.score < b.score; });
    const auto max_lights = static_cast<std::size_t>(std::clamp(quality_.max_lights, 0, shaders::kMaxLights));
    if (picks.size() > max_lights) picks.resize(max_lights);
    FrameLights& f = frame_lights_;
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const Light& l = *picks[i].light;
        Vec3 fwd = l.object().forward();
        float half = glm::radians(l.spot_angle) * 0.5f;
        bool spot = l.type == LightType::Spot;
        // The fourth value is the range, and 0 means directional. A light with a position gets at
        // least 0.01, so the two can't be confused.
        f.position[i] = Vec4(l.object().position(), l.type == LightType::Directional ? 0.0f : std::max(l.range, 0.01f));
        // The fourth values here and below hold the spot cone as cosines: the inner edge at three
        // quarters of the half angle and the outer edge at the half angle. A 60 degree spot gives
        // cos 22.5 = 0.924 and cos 30 = 0.866. Other lights get -2, which is below any cosine, so
        // no direction falls outside their cone.
        f.color[i] = Vec4(rgb(l.color) * l.intensity, std::cos(half * 0.75f));
        f.direction[i] = Vec4(fwd, spot ? std::cos(half) : -2.0f);
        f.reach[i] = Vec4(picks[i].centre, picks[i].radius);
    }
    f.count = picks.size();
    // Views are drawn in turn, so the figure kept is the most lights in one view, not a sum.
    stats.lights = std::max(stats.lights, static_cast<int>(f.count));
}

// Writes the indices of the lights that reach the mesh, stopping when the slots are full. Lights
// 0, 2 and 5 give 0, 2, 5, and the remaining slots keep the -1 from instance_of(). The indices
// refer to frame_lights_ and hold only for the current view.
void GlRenderer::list_lights(Instance& inst, const Bounds& bounds) const {
    const int most = std::clamp(quality_.lights_per_mesh, 0, shaders::kLightsPerMesh);
    int n = 0;
    for (std::size_t i = 0; i < frame_lights_.count && n < most; ++i) {
        const Vec4& reach = frame_lights_.reach[i];
        if (reach.w < 0 || sphere_touches(bounds, Vec3(reach), reach.w)) inst.lights[n++] = static_cast<float>(i);
    }
}

// Draws the particles of all effects the camera's mask lets through, as squares facing the camera.
// It relies on the depth test left on by draw_view(): particles are hidden by what stands before
// them but write no depth, so they don't cut each other off.
void GlRenderer::draw_particles(const CameraView& view, const SkyMaterial& sky, const Vec3& light, RenderStats& stats) {
    struct P {
        float position_size[4];
        float color[4];
        float depth;
        bool additive;
    };
    std::vector<P> list;
    for (const ParticleEffect* e : ParticleEffect::enabled_effects()) {
        if (!(static_cast<unsigned>(view.camera->culling_mask) & (1u << e->object().layer()))) continue;
        for (const auto& p : e->particles()) {
            // Size and colour go from start to end values over the particle's life. At age 1 of
            // life 4, t is 0.25, so a size from 2 to 6 is 3.
            float t = std::clamp(p.age / p.life, 0.0f, 1.0f);
            float size = e->size + (e->size_end - e->size) * t;
            if (!view.frustum.intersects_sphere(p.position, size)) continue;
            auto lerp = [t](float a, float b) { return a + (b - a) * t; };
            list.push_back({{p.position.x, p.position.y, p.position.z, size},
                            {lerp(e->color.r, e->color_end.r), lerp(e->color.g, e->color_end.g),
                             lerp(e->color.b, e->color_end.b), lerp(e->color.a, e->color_end.a)},
                            glm::dot(p.position - view.position, view.forward), e->additive});
        }
    }
    if (list.empty()) return;
    // Covering particles far to near; additive ones after them, in any order.
    std::sort(list.begin(), list.end(), [](const P& a, const P& b) {
        return a.additive != b.additive ? !a.additive : a.depth > b.depth;
    });
    std::vector<float> data;
    data.reserve(list.size() * 8);
    for (const P& p : list) {
        data.insert(data.end(), p.position_size, p.position_size + 4);
        data.insert(data.end(), p.color, p.color + 4);
    }
    glBindVertexArray(particle_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, particle_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STREAM_DRAW);
    glUseProgram(particle_.id);
    set_mat4(particle_["u_view_projection"], view.view_projection);
    set_vec3(particle_["u_right"], view.right);
    set_vec3(particle_["u_up"], view.up);
    set_vec3(particle_["u_camera"], view.position);
    set_color(particle_["u_fog_color"], sky.fog_color);
    glUniform2f(particle_["u_fog"], sky.fog_start, sky.fog_end > sky.fog_start ? 1.0f / (sky.fog_end - sky.fog_start) : 0.0f);
    Vec3 lit = (rgb(sky.ambient_sky) + rgb(sky.ambient_ground)) * 0.5f + light * 0.7f;
    set_vec3(particle_["u_light"], glm::min(lit, Vec3(1.2f)));
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    // The sort put covering particles before additive ones, so the first additive one splits the
    // list into two ranges. Either may be empty, and draw_range() then does nothing.
    std::size_t split = static_cast<std::size_t>(
        std::find_if(list.begin(), list.end(), [](const P& p) { return p.additive; }) - list.begin());
    auto draw_range = [&](std::size_t first, std::size_t count, bool additive) {
        if (!count) return;
        // The alpha factors keep the target's alpha as it is, so particles don't make the covered
        // parts of a render texture see-through.
        glBlendFuncSeparate(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        glUniform1f(particle_["u_additive"], additive ? 1.0f : 0.0f);
        constexpr GLsizei stride = 8 * sizeof(float);
        // A particle is 8 floats, or 32 bytes, and the range's start again goes into the pointers:
        // first = 10 puts the position at byte 320 and the colour at 336.
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(first * stride));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(first * stride + 16));
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(count));
        ++stats.draw_calls;
    };
    draw_range(0, split, false);
    draw_range(split, list.size() - split, true);
    stats.particles += static_cast<int>(list.size());
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// Sets the names to 0 as well as deleting them, because draw_scene() takes a nonzero scene_fbo_ as
// the sign that the scene is drawn scaled.
void GlRenderer::release_scene_target() {
    if (scene_fbo_) glDeleteFramebuffers(1, &scene_fbo_);
    if (scene_color_) glDeleteTextures(1, &scene_color_);
    if (scene_depth_) glDeleteRenderbuffers(1, &scene_depth_);
    scene_fbo_ = scene_color_ = scene_depth_ = 0;
    scene_width_ = scene_height_ = 0;
}

// Binds the framebuffer for the window's cameras and returns its size in pixels. Below full scale
// this is an own target: a 1280 x 720 window at 0.5 gives 640 x 360. At full scale it is the
// window itself, and an own target left from before is freed.
std::pair<int, int> GlRenderer::bind_scene_target(int width, int height) {
    float scale = std::clamp(quality_.render_scale, 0.1f, 1.0f);
    if (scale >= 1.0f || scene_target_failed_) {
        if (scene_fbo_) release_scene_target();
        target_->bind_draw();
        return {width, height};
    }
    int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * scale)));
    int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * scale)));
    // The target is made anew only when its size changes, so a steady window pays for this once.
    if (!scene_fbo_ || w != scene_width_ || h != scene_height_) {
        release_scene_target();
        glGenTextures(1, &scene_color_);
        glBindTexture(GL_TEXTURE_2D, scene_color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenRenderbuffers(1, &scene_depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, scene_depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glGenFramebuffers(1, &scene_fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene_color_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, scene_depth_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // The scene is then drawn at full size, as at the other levels.
            log_error("renderer: cannot create a {} x {} scene target; drawing at full size", w, h);
            release_scene_target();
            // From now on the window is used directly, without another attempt and another log
            // line each frame.
            scene_target_failed_ = true;
            target_->bind_draw();
            return {width, height};
        }
        scene_width_ = w;
        scene_height_ = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo_);
    return {w, h};
}

// Stretches the scene over the window with one triangle; the linear filter of scene_color_ does
// the smoothing. Depth is not carried over, so what is drawn afterwards can't be tested against
// the scene.
void GlRenderer::upscale_scene(int width, int height) {
    target_->bind_draw();
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(upscale_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_color_);
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

// Frees a render texture and resets its record. The overlay id goes too, so a UI batch that still
// holds it finds nothing and is drawn with white_. It also accepts a record that was never filled,
// since its names are 0.
void GlRenderer::release_render_target(RenderTarget& t) {
    GLuint fbos[] = {t.fbo, t.ms_fbo};
    GLuint rbs[] = {t.depth, t.ms_color, t.ms_depth};
    glDeleteFramebuffers(2, fbos);
    glDeleteRenderbuffers(3, rbs);
    if (t.color) glDeleteTextures(1, &t.color);
    target_overlay_.erase(t.overlay);
    t = RenderTarget{};
}

// Binds the render texture a view draws into, creating or resizing it as needed. `clear` is true
// for the first camera of a frame that uses the texture; later cameras and the return from the
// shadow pass give false, which keeps what is drawn already. On false nothing usable is bound and
// the view has to be skipped.
bool GlRenderer::bind_render_target(const CameraView& view, bool clear) {
    auto it = render_targets_.find(view.target);
    if (it == render_targets_.end()) it = render_targets_.emplace(view.target, RenderTarget{}).first;
    RenderTarget& t = it->second;
    int samples = 0;
    // Software GL shades every sample of a multisampled texture: there it costs several times the
    // preview itself, so render textures are drawn without samples.
    if (quality_.multisample && !software_) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        // At most 4 samples, or fewer if the driver stops there. A single sample brings nothing,
        // so it counts as none.
        samples = std::min(4, static_cast<int>(most));
        if (samples <= 1) samples = 0;
    }
    // The quality's render scale shrinks render textures as it shrinks the window's scene; the
    // image showing one scales it back up.
    float scale = std::clamp(quality_.render_scale, 0.1f, 1.0f);
    int width = std::max(1, static_cast<int>(std::lround(static_cast<float>(view.target_width) * scale)));
    int height = std::max(1, static_cast<int>(std::lround(static_cast<float>(view.target_height) * scale)));
    // A change of size or sample count rebuilds everything, since both are fixed when the storage
    // is made.
    if (!t.fbo || t.width != width || t.height != height || t.samples != samples) {
        release_render_target(t);
        t.width = width;
        t.height = height;
        t.samples = samples;
        glGenTextures(1, &t.color);
        glBindTexture(GL_TEXTURE_2D, t.color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        bool complete = true;
        // With samples there are two framebuffers: cameras draw into ms_fbo, and
        // resolve_render_targets() copies the result to the texture in fbo, which the UI reads.
        // Without samples they draw into fbo directly and only need depth there.
        if (samples) {
            glGenFramebuffers(1, &t.ms_fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, t.ms_fbo);
            glGenRenderbuffers(1, &t.ms_color);
            glBindRenderbuffer(GL_RENDERBUFFER, t.ms_color);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.ms_color);
            glGenRenderbuffers(1, &t.ms_depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.ms_depth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.ms_depth);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        } else {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) {
            log_error("renderer: cannot create the {} x {} render texture \"{}\"", t.width, t.height, view.target);
            release_render_target(t);
            // `t` refers into this entry, so it must not be used after the erase. With the entry
            // gone, the next frame that wants the texture tries again.
            render_targets_.erase(it);
            return false;
        }
        // Each rebuild gets a new id, so the UI should ask render_target_texture() again rather
        // than keep one. The counter is shared with create_overlay_texture(), so the two kinds of
        // id don't collide.
        t.overlay = next_overlay_texture_++;
        target_overlay_[t.overlay] = t.color;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.samples ? t.ms_fbo : t.fbo);
    if (clear) {
        // Whatever no camera covers this frame is transparent, so the panel behind shows there.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, t.width, t.height);
        glClearColor(0, 0, 0, 0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    t.drawn = true;
    return true;
}

void GlRenderer::release_render_targets() {
    for (auto& [name, t] : render_targets_) release_render_target(t);
    render_targets_.clear();
}

void GlRenderer::resolve_render_targets() {
    // Blits are clipped by the scissor box, and draw_view() leaves one set for its viewport.
    glDisable(GL_SCISSOR_TEST);
    for (auto& [name, t] : render_targets_) {
        // Only multisampled textures need resolving; the others were drawn in place.
        if (!t.samples || !t.drawn) continue;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.ms_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        // Source and destination have the same size, as GL demands when the source is
        // multisampled. The samples of each pixel are merged into one.
        glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

// Returns 0, with width and height untouched, for a name that no camera has drawn. The size is
// that of the actual texture, which may be smaller than the camera's target_size at a reduced
// render scale.
TextureId GlRenderer::render_target_texture(std::string_view name, int& width, int& height) const {
    auto it = render_targets_.find(name);
    if (it == render_targets_.end() || !it->second.drawn) return 0;
    width = it->second.width;
    height = it->second.height;
    return it->second.overlay;
}

// Draws one view into the bound framebuffer: shadow map, clear, opaque meshes, skinned meshes,
// sky, transparent meshes, particles. Blended things come last because they mix with what is
// already behind them. `rebind` brings the view's framebuffer back after the shadow pass.
void GlRenderer::draw_view(const CameraView& view, const SkyMaterial& sky, const MainLight& light, bool instancing,
                           RenderStats& stats, const std::function<void()>& rebind, const int (&viewport)[4]) {
    const Camera& cam = *view.camera;
    // The shadow pass redraws the casters, so it is skipped when there is no map, the light casts
    // none, the sky gives shadows no strength or the light is practically black.
    bool shadowed = shadow_size_ > 0 && light.shadows && sky.shadow_strength > 0 && glm::length(light.color) > 0.001f;
    Mat4 shadow(1.0f);
    if (shadowed) {
        shadow = render_shadow_map(view, light, instancing, stats);
        rebind();
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // glClear ignores the viewport but obeys the scissor box, so this keeps one camera's clear out
    // of another's part of the screen.
    glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    switch (cam.clear) {
        // The colour is left alone because draw_sky() later fills each pixel that no opaque mesh
        // covers.
        case CameraClear::Sky: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClear::Color:
            glClearColor(cam.background.r, cam.background.g, cam.background.b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClear::DepthOnly: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClear::Nothing: break;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The z flip of the view turns counter-clockwise faces clockwise on screen.
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);

    // Has to come before the uniforms and the groups, which both read the lights it picks. The
    // shadow pass must be over by then too, since it uses the same group storage.
    pick_lights(view, light, stats);
    set_lit_uniforms(lit_, view, sky, light, shadow, shadowed);
    build_groups(view.visible, false, &view);
    draw_groups(instancing, stats, false);
    if (!view.visible_skinned.empty()) {
        set_lit_uniforms(lit_skinned_, view, sky, light, shadow, shadowed);
        draw_skinned(view.visible_skinned, lit_skinned_, false, stats);
    }
    if (cam.clear == CameraClear::Sky) draw_sky(view, sky, light);

    scratch_.clear();
    for (MeshRenderer* r : view.visible) {
        // Reads the flag without building the effective material, which spares that work for the
        // opaque meshes. They were drawn with the groups above.
        if (!(r->material ? r->material->transparent : r->transparent) || !r->mesh_data()) continue;
        // Fully clear markers (the road and pedestrian nodes) are there to be seen by the
        // visibility test, not drawn.
        Material m = r->effective_material();
        // A mesh without alpha is still drawn if it gives off light of its own, which needs both
        // an intensity and a colour above 0.
        bool glows = m.emissive_intensity > 0 && (m.emissive.r > 0 || m.emissive.g > 0 || m.emissive.b > 0);
        if (m.color.a <= 0 && !glows) continue;
        scratch_.push_back(r);
    }
    if (!scratch_.empty()) {
        std::vector<std::pair<float, MeshRenderer*>> order;
        for (MeshRenderer* r : scratch_) order.push_back({glm::length(r->bounds().center - view.position), r});
        // Far to near by the centres of the bounds, so nearer meshes blend over farther ones. This
        // order is also why they are drawn one at a time instead of in groups.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        set_lit_uniforms(lit_blend_, view, sky, light, shadow, shadowed);
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        // Depth is tested but not written, so one transparent mesh doesn't hide another that is
        // drawn after it.
        glDepthMask(GL_FALSE);
        for (auto& [dist, r] : order) {
            Material m = r->effective_material();
            GpuMesh& gm = gpu_mesh(r->mesh_data());
            glBindVertexArray(gm.vao);
            // An opaque pass may have left this mesh's instance arrays on, and they would override
            // the constants from draw_one().
            unbind_instances(gm);
            glBindTexture(GL_TEXTURE_2D, texture(m.texture));
            Instance inst = instance_of(*r, m);
            list_lights(inst, r->bounds());
            draw_one(gm, inst);
            ++stats.draw_calls;
            ++stats.instances;
        }
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    draw_particles(view, sky, light.color, stats);
}

// Draws the views that go to render textures, then those that go to the window, keeping the given
// order within each kind. The main light depends only on the scene, so it is found once; shadow
// map and light list are made anew for each view.
void GlRenderer::draw_scene(const std::vector<CameraView>& views, const SkyMaterial& sky, bool instancing,
                            RenderStats& stats) {
    int width = 0, height = 0;
    target_->size(width, height);
    MainLight light = main_light(sky);
    if (quality_.multisample) glEnable(GL_MULTISAMPLE);
    else glDisable(GL_MULTISAMPLE);

    // Render textures first: the UI that shows them is drawn after the scene.
    bool window_views = false;
    std::vector<std::string_view> cleared;
    for (const CameraView& view : views) {
        if (view.target.empty()) {
            window_views = true;
            continue;
        }
        // Only the first camera of a texture clears it, so cameras sharing a name add to one
        // picture. The name is recorded after the bind succeeded, so a failed one doesn't count as
        // cleared.
        bool first = std::find(cleared.begin(), cleared.end(), view.target) == cleared.end();
        if (!bind_render_target(view, first)) continue;
        if (first) cleared.push_back(view.target);
        // Viewports are in the texture's nominal pixels; the texture may be drawn smaller.
        const RenderTarget& t = render_targets_.find(view.target)->second;
        auto to_target = [](int v, int actual, int nominal) {
            return static_cast<int>(std::lround(static_cast<double>(v) * actual / std::max(nominal, 1)));
        };
        // Edges are scaled, not widths, so neighbouring views still meet exactly. At half scale,
        // views over 0..171 and 171..512 become 0..86 and 86..256; scaling the second width of 341
        // by itself would give 171 and end at 257.
        int x0 = to_target(view.viewport[0], t.width, view.target_width), y0 = to_target(view.viewport[1], t.height, view.target_height);
        int x1 = to_target(view.viewport[0] + view.viewport[2], t.width, view.target_width);
        int y1 = to_target(view.viewport[1] + view.viewport[3], t.height, view.target_height);
        const int viewport[4] = {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
        draw_view(view, sky, light, instancing, stats, [&] { bind_render_target(view, false); }, viewport);
        ++stats.render_textures;
    }
    if (!cleared.empty()) resolve_render_targets();

    // With no camera on the window it is still cleared to black, so it doesn't show an old picture
    // behind the UI.
    if (!window_views) {
        target_->bind_draw();
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        stats.scene_width = width;
        stats.scene_height = height;
        return;
    }
    auto [scene_width, scene_height] = bind_scene_target(width, height);
    // Asked after bind_scene_target(), which falls back to the window if its own target can't be
    // made. The scale setting alone would not tell.
    const bool scaled = scene_fbo_ != 0;
    auto bind_scene = [&] {
        if (scaled) glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo_);
        else target_->bind_draw();
    };
    if (scaled) {
        // Whatever no camera covers stays black, as it would in a fresh window.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    stats.scene_width = scene_width;
    stats.scene_height = scene_height;
    // Camera viewports are in window pixels; their edges move to the scene target's pixels.
    auto to_scene = [](int v, int scene, int window) {
        return static_cast<int>(std::lround(static_cast<double>(v) * scene / std::max(window, 1)));
    };
    for (const CameraView& view : views) {
        if (!view.target.empty()) continue;
        int x0 = to_scene(view.viewport[0], scene_width, width), y0 = to_scene(view.viewport[1], scene_height, height);
        int x1 = to_scene(view.viewport[0] + view.viewport[2], scene_width, width);
        int y1 = to_scene(view.viewport[1] + view.viewport[3], scene_height, height);
        const int viewport[4] = {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
        draw_view(view, sky, light, instancing, stats, bind_scene, viewport);
    }
    // draw_view() leaves the scissor box on, which would clip later drawing to the last view.
    glDisable(GL_SCISSOR_TEST);
    if (scaled) upscale_scene(width, height);
}

// Copies the vertices and joins them to the last batch if the texture is the same. Only neighbours
// are joined, because later triangles cover earlier ones: textures A, A, B, A give three batches,
// not two.
void GlRenderer::queue_overlay(TextureId texture, std::span<const OverlayVertex> vertices) {
    if (vertices.empty()) return;
    if (!overlay_batches_.empty() && overlay_batches_.back().texture == texture) overlay_batches_.back().count += vertices.size();
    else overlay_batches_.push_back({texture, overlay_vertices_.size(), vertices.size()});
    overlay_vertices_.insert(overlay_vertices_.end(), vertices.begin(), vertices.end());
}

// Draws the queued batches over the window in the order they came, at full window size whatever
// the render scale, and empties the queue. It has to follow draw_scene(), which would otherwise
// draw over it.
void GlRenderer::draw_overlay(RenderStats& stats) {
    if (overlay_batches_.empty()) return;
    int width = 0, height = 0;
    target_->size(width, height);
    target_->bind_draw();
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlay_.id);
    glUniform2f(overlay_["u_screen"], static_cast<float>(width), static_cast<float>(height));
    glBindVertexArray(overlay_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, overlay_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(overlay_vertices_.size() * sizeof(OverlayVertex)),
                 overlay_vertices_.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    for (const OverlayBatch& b : overlay_batches_) {
        // Ids are looked up now, not when queued. One that has been released or is unknown gets
        // white_, so its triangles show their vertex colours.
        GLuint tex = white_;
        if (auto it = overlay_textures_.find(b.texture); it != overlay_textures_.end()) tex = it->second;
        else if (auto rt = target_overlay_.find(b.texture); rt != target_overlay_.end()) tex = rt->second;
        glBindTexture(GL_TEXTURE_2D, tex);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++stats.draw_calls;
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    // Clearing keeps the vectors' memory for the next frame's UI.
    overlay_vertices_.clear();
    overlay_batches_.clear();
}

// Reads the window's picture back, which waits for the GPU to finish. GL delivers the bottom row
// first and PixelImage holds the top row first, so the rows are copied in reverse.
PixelImage GlRenderer::read_pixels() {
    int width = 0, height = 0;
    target_->size(width, height);
    PixelImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::vector<std::uint8_t> raw(img.rgba.size());
    target_->bind_read();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&img.rgba[static_cast<std::size_t>(y) * stride], &raw[static_cast<std::size_t>(height - 1 - y) * stride],
                    stride);
    // The framebuffer's alpha is only what blending left there, so the image is made fully opaque.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    target_->bind_draw();
    return img;
}

// `rgba` has to hold width * height * 4 bytes; they are copied. The rows go up unflipped, without
// mipmaps and with clamped edges, unlike mesh textures.
TextureId GlRenderer::create_overlay_texture(int width, int height, const std::uint8_t* rgba) {
    PixelImage img{width, height, std::vector<std::uint8_t>(rgba, rgba + static_cast<std::size_t>(width) * height * 4)};
    TextureId id = next_overlay_texture_++;
    overlay_textures_[id] = upload_texture(img, false, false, false);
    return id;
}

// Replaces the whole picture, so the size may differ from before; the filters and the id stay. An
// unknown id is ignored.
void GlRenderer::update_overlay_texture(TextureId id, int width, int height, const std::uint8_t* rgba) {
    auto it = overlay_textures_.find(id);
    if (it == overlay_textures_.end()) return;
    glBindTexture(GL_TEXTURE_2D, it->second);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace platform
