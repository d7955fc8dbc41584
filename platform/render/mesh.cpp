/*
 * Hands out triangle meshes by name, building each the first time it is asked for and keeping it
 * for later calls. A request enters through find_mesh, which either assembles a built-in shape
 * from quads, rings and discs or reads an OBJ file, then computes the bounds and stores the
 * result, all under one lock. The shape helpers append to a MeshData and offset their indices by
 * the vertices already there, so several parts can share one mesh.
 */
#include "platform/render/mesh.hpp"

#include "platform/render/resources.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace platform {

// No corners are visited: each new half-size sums the old ones weighted by the absolute matrix
// entries, so the result stays axis-aligned and encloses the turned box. A quarter turn about y
// takes extents (1, 2, 3) to (3, 2, 1); an eighth turn takes (1, 1, 1) to about (1.41, 1, 1.41).
Bounds Bounds::transformed(const Mat4& m) const {
    // The w of 1 lets translation move the centre; the extents below use only the upper 3 x 3
    // part, so translation leaves them alone.
    Vec3 c = Vec3(m * Vec4(center, 1));
    Vec3 e{0, 0, 0};
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) e[axis] += std::abs(m[k][axis]) * extents[k];
    return {c, e};
}

namespace {

constexpr float kPi = 3.14159265358979f;

// Has to run after the last vertex is added, since the bounds are taken from the positions present
// now.
void finish(MeshData& m) {
    Vec3 lo(1e30f), hi(-1e30f);
    for (const auto& v : m.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
    }
    // Without this an empty mesh would keep the inverted starting limits and end up with negative
    // extents.
    if (m.vertices.empty()) lo = hi = Vec3(0);
    m.bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// Every quad gets four vertices of its own, so faces meeting at an edge keep separate normals and
// texture coordinates. The axes are full edge vectors, not unit directions.
void add_quad(MeshData& m, Vec3 origin, Vec3 u_axis, Vec3 v_axis, Vec3 normal, Vec2 uv_scale = {1, 1}) {
    auto base = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.push_back({origin, normal, {0, 0}});
    m.vertices.push_back({origin + u_axis, normal, {uv_scale.x, 0}});
    m.vertices.push_back({origin + u_axis + v_axis, normal, {uv_scale.x, uv_scale.y}});
    m.vertices.push_back({origin + v_axis, normal, {0, uv_scale.y}});
    // Wound so that (b - a) x (c - a) points along `normal`.
    bool along = glm::dot(glm::cross(u_axis, v_axis), normal) > 0;
    if (along) m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
}

MeshData make_box() {
    MeshData m;
    // Each face maps its texture so that u runs along the face's horizontal axis and v upwards
    // (or along +z on the top and bottom faces), as a facade or a road would want.
    add_quad(m, {-0.5f, -0.5f, -0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});  // front (-z), seen from -z
    add_quad(m, {0.5f, -0.5f, 0.5f}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1});    // back (+z)
    add_quad(m, {0.5f, -0.5f, -0.5f}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});    // right (+x)
    add_quad(m, {-0.5f, -0.5f, 0.5f}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0});  // left (-x)
    add_quad(m, {-0.5f, 0.5f, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});    // top
    add_quad(m, {-0.5f, -0.5f, 0.5f}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0});  // bottom
    return m;
}

MeshData make_plane() {
    MeshData m;
    add_quad(m, {-5, 0, -5}, {10, 0, 0}, {0, 0, 10}, {0, 1, 0});
    return m;
}

MeshData make_quad() {
    MeshData m;
    add_quad(m, {-0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    return m;
}

// A surface of revolution about y from a profile of (radius, height, normal) rings.
struct Ring {
    float radius, y;
    Vec2 normal;  // (outward, up)
    float v;
};

// Each ring stores segments + 1 vertices: the last repeats the first position but has u = 1
// instead of 0, so the texture does not run backwards across the closing segment. The rings must
// be listed from bottom to top for the winding to face outwards.
void add_revolution(MeshData& m, const std::vector<Ring>& rings, int segments) {
    auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (const auto& r : rings)
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            // Angle 0 points towards -z so the texture seam sits at the back.
            Vec3 dir{std::sin(a), 0, -std::cos(a)};
            Vec3 n = glm::normalize(dir * r.normal.x + Vec3(0, r.normal.y, 0));
            m.vertices.push_back({dir * r.radius + Vec3(0, r.y, 0), n, {static_cast<float>(s) / segments, r.v}});
        }
    auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t i = 0; i + 1 < rings.size(); ++i)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            // With 24 segments a row is 25 vertices, so the first cell of a mesh joins 0 and 1 on
            // the lower ring to 25 and 26 on the one above.
            std::uint32_t a = base + i * row + s, b = a + 1, c = a + row, d = c + 1;
            // Rings go upwards and segments turn from -z towards +x: outward faces are (a, c, b).
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
}

void add_disc(MeshData& m, float y, float radius, bool up, int segments) {
    auto centre = static_cast<std::uint32_t>(m.vertices.size());
    Vec3 n{0, up ? 1.0f : -1.0f, 0};
    m.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        Vec3 dir{std::sin(a), 0, -std::cos(a)};
        m.vertices.push_back({dir * radius + Vec3(0, y, 0), n, {0.5f + dir.x * 0.5f, 0.5f - dir.z * 0.5f}});
    }
    // The rim turns from -z towards +x, so the order (centre, b, a) faces up and the swapped order
    // faces down.
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
        std::uint32_t a = centre + 1 + s, b = a + 1;
        if (up) m.indices.insert(m.indices.end(), {centre, b, a});
        else m.indices.insert(m.indices.end(), {centre, a, b});
    }
}

MeshData make_cylinder() {
    MeshData m;
    constexpr int kSegments = 24;
    // The side's normals are purely outward, while the discs bring their own rim vertices with
    // vertical normals; sharing them would shade the sharp edge as if it were round.
    add_revolution(m, {{0.5f, -1, {1, 0}, 0}, {0.5f, 1, {1, 0}, 1}}, kSegments);
    add_disc(m, 1, 0.5f, true, kSegments);
    add_disc(m, -1, 0.5f, false, kSegments);
    return m;
}

MeshData make_sphere_like(float half_middle) {
    // A sphere of radius 0.5 split at the equator and pulled apart by 2 * half_middle (a capsule).
    MeshData m;
    constexpr int kSegments = 24, kRings = 8;  // rings per hemisphere
    std::vector<Ring> rings;
    // The full height makes v run from 0 at the bottom to 1 at the top. For a capsule with
    // half_middle 0.5 it is 2, and the equator rings at y = -0.5 and 0.5 get v = 0.25 and 0.75.
    float total = 1 + 2 * half_middle;
    for (int i = 0; i <= kRings; ++i) {
        float a = -kPi / 2 + (kPi / 2) * static_cast<float>(i) / kRings;
        float y = 0.5f * std::sin(a) - half_middle;
        rings.push_back({0.5f * std::cos(a), y, {std::cos(a), std::sin(a)}, (y + total / 2) / total});
    }
    // The equator is added a second time, shifted up, so the strip between the two copies forms
    // the capsule's straight wall. For a sphere the copies coincide and the strip has no area.
    for (int i = 0; i <= kRings; ++i) {
        float a = (kPi / 2) * static_cast<float>(i) / kRings;
        float y = 0.5f * std::sin(a) + half_middle;
        rings.push_back({0.5f * std::cos(a), y, {std::cos(a), std::sin(a)}, (y + total / 2) / total});
    }
    add_revolution(m, rings, kSegments);
    return m;
}

// Wavefront OBJ: v, vt, vn and polygonal f lines; other lines are ignored.
bool load_obj(const std::filesystem::path& file, MeshData& m, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = file.string() + ": no such file";
        return false;
    }
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> uvs;
    // Maps a position, texture and normal index triple to its vertex, so corners that agree in all
    // three share one and those that differ in any get their own.
    std::map<std::array<int, 3>, std::uint32_t> seen;
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& problem) {
        error = file.string() + ": line " + std::to_string(line_no) + ": " + problem;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_no;
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "v" || kind == "vn") {
            Vec3 p;
            if (!(s >> p.x >> p.y >> p.z) || !is_finite(p)) return fail("expected three numbers");
            (kind == "v" ? positions : normals).push_back(p);
        } else if (kind == "vt") {
            Vec2 t;
            if (!(s >> t.x >> t.y)) return fail("expected two numbers");
            uvs.push_back(t);
        } else if (kind == "f") {
            std::vector<std::uint32_t> face;
            std::string corner;
            while (s >> corner) {
                std::array<int, 3> idx{0, 0, 0};
                std::istringstream cs(corner);
                std::string part;
                for (int k = 0; k < 3 && std::getline(cs, part, '/'); ++k) {
                    // An omitted part, as in "1//3", leaves the index at 0, which below means that
                    // the corner has no such attribute.
                    if (part.empty()) continue;
                    try {
                        idx[k] = std::stoi(part);
                    } catch (...) {
                        return fail("bad face index \"" + corner + "\"");
                    }
                }
                // Negative indices count back from the latest entry read: with 4 positions, -1
                // becomes 4 and -4 becomes 1.
                auto resolve = [](int i, std::size_t n) { return i < 0 ? static_cast<int>(n) + i + 1 : i; };
                idx[0] = resolve(idx[0], positions.size());
                idx[1] = resolve(idx[1], uvs.size());
                idx[2] = resolve(idx[2], normals.size());
                // A position is required, so 0 is refused there but accepted for the other two.
                // The limits are the counts read so far, so a face must follow the data it refers
                // to.
                if (idx[0] < 1 || idx[0] > static_cast<int>(positions.size()) || idx[1] > static_cast<int>(uvs.size()) ||
                    idx[2] > static_cast<int>(normals.size()) || idx[1] < 0 || idx[2] < 0)
                    return fail("face index out of range \"" + corner + "\"");
                auto [it, fresh] = seen.try_emplace(idx, static_cast<std::uint32_t>(m.vertices.size()));
                if (fresh)
                    m.vertices.push_back({positions[idx[0] - 1], idx[2] ? normals[idx[2] - 1] : Vec3(0),
                                          idx[1] ? uvs[idx[1] - 1] : Vec2(0)});
                face.push_back(it->second);
            }
            if (face.size() < 3) return fail("a face needs three corners");
            // Splits the polygon into a fan around its first corner: four corners give (0, 1, 2)
            // and (0, 2, 3).
            for (std::size_t i = 1; i + 1 < face.size(); ++i) m.indices.insert(m.indices.end(), {face[0], face[i], face[i + 1]});
        }
    }
    // Faces without normals get the face normal.
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        auto& a = m.vertices[m.indices[i]];
        auto& b = m.vertices[m.indices[i + 1]];
        auto& c = m.vertices[m.indices[i + 2]];
        Vec3 n = glm::cross(b.position - a.position, c.position - a.position);
        // A triangle without area keeps a zero n, since normalizing it would divide by zero. Its
        // vertices then stay marked as lacking a normal, and a later triangle sharing them can
        // still supply one.
        if (glm::length(n) > 0) n = glm::normalize(n);
        for (auto* v : {&a, &b, &c})
            if (v->normal == Vec3(0)) v->normal = n;
    }
    return true;
}

}  // namespace

// The returned pointer stays valid until the program's static objects are destroyed, because
// entries are never erased and each mesh has its own allocation. Failures are not stored, so a
// later call with the same name tries again.
const MeshData* find_mesh(const std::string& name, std::string* error) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<MeshData>, std::less<>> meshes;
    std::lock_guard lock(mutex);
    if (auto it = meshes.find(name); it != meshes.end()) return it->second.get();
    auto m = std::make_unique<MeshData>();
    if (name == "box") *m = make_box();
    else if (name == "sphere") *m = make_sphere_like(0);
    else if (name == "cylinder") *m = make_cylinder();
    else if (name == "capsule") *m = make_sphere_like(0.5f);
    else if (name == "plane") *m = make_plane();
    else if (name == "quad") *m = make_quad();
    else if (name.size() > 4 && name.ends_with(".obj")) {
        std::string err;
        if (!safe_content_path(name)) err = "invalid mesh path \"" + name + "\"";
        else load_obj(resource_file(name, "meshes", ".obj"), *m, err);
        // A message in err is the only sign of failure used here; a partly filled mesh is dropped
        // with m.
        if (!err.empty()) {
            if (error) *error = err;
            return nullptr;
        }
    } else {
        if (error) *error = "unknown mesh \"" + name + "\" (box, sphere, cylinder, capsule, plane, quad or a .obj file)";
        return nullptr;
    }
    m->name = name;
    finish(*m);
    // Taken before the move, which leaves m empty.
    const MeshData* out = m.get();
    meshes.emplace(name, std::move(m));
    return out;
}

}  // namespace platform
