#pragma once
// Mesh data on the CPU: the primitives and meshes read from Wavefront OBJ files. Each fits the
// conventions below, so templates can size parts with the object's scale:
//   box      1 x 1 x 1, centred
//   sphere   diameter 1, centred
//   cylinder diameter 1, height 2 along y, centred
//   capsule  diameter 1, height 2 along y (hemispherical ends), centred
//   plane    10 x 10 in x and z, facing up (+y)
//   quad     1 x 1 in x and y, facing -z (towards a camera looking along +z)
#include "platform/core/math.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An axis-aligned box in world (or local) space.
struct Bounds {
    Vec3 center{0, 0, 0};
    Vec3 extents{0, 0, 0};  // half the size along each axis
    Vec3 size() const { return extents * 2.0f; }
    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
    // The box around this one after the affine `m`.
    Bounds transformed(const Mat4& m) const;
};

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

struct MeshData {
    std::string name;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles, counter-clockwise seen from outside
    Bounds bounds;
};

// A primitive by name or a mesh file ("meshes/arrow.obj" under the content folder), loaded once
// and kept for the process. nullptr and `error` when there is no such mesh.
const MeshData* find_mesh(const std::string& name, std::string* error = nullptr);

}  // namespace platform
