#pragma once
// The tile grid of a navigation mesh and the building of one tile from the walkable geometry.
// Building a tile reads only its arguments, so tiles can be built on any thread; adding them to
// the mesh is left to the thread that owns it.
#include "platform/navigation/navigation.hpp"

#include <string>
#include <vector>

namespace platform::nav_detail {

// Square tiles over the ground plane (x, z), the first at the south-west corner.
struct TileGrid {
    float x0 = 0, z0 = 0;  // corner of tile (0, 0), metres
    float size = 1;        // metres along a tile's side
    int nx = 0, nz = 0;    // tiles along x and z

    int count() const { return nx * nz; }
    int index(int x, int z) const { return z * nx + x; }
    // The tiles reaching into the box from `lo` to `hi` (x and z only) grown by `pad` metres,
    // clipped to the grid; false when the box misses the grid.
    bool range(const Vec3& lo, const Vec3& hi, float pad, int& x_lo, int& z_lo, int& x_hi, int& z_hi) const;
};

// The grid over the ground of `lo` to `hi` with tiles of `settings.tile_cells` voxels, coarser
// when that would make more tiles than a mesh can address.
TileGrid make_grid(const Vec3& lo, const Vec3& hi, const NavBuildSettings& settings);

// The geometry one build reads: the triangle soup (three points per triangle), the solids whose
// inside is not walkable and, per tile, the triangles that reach into the tile or its border.
struct TileSource {
    std::vector<Vec3> triangles;
    std::vector<NavSolid> solids;
    TileGrid grid;
    NavBuildSettings settings;
    std::vector<std::vector<int>> buckets;  // triangle numbers per tile index
};

// Lays the grid over the soup's ground and sorts its triangles into the tiles; false when the
// soup has no triangle.
bool prepare_source(TileSource& source);

// One built tile in Detour's format, owned until the mesh takes it; `data` is null for a tile
// with nothing walkable in it.
struct TileData {
    int tile = -1;
    unsigned char* data = nullptr;
    int size = 0;
    int polygons = 0;
    double ms = 0;      // time it took to build
    std::string error;  // why a tile with walkable ground could not be made

    TileData() = default;
    TileData(TileData&& o) noexcept;
    TileData& operator=(TileData&& o) noexcept;
    TileData(const TileData&) = delete;
    TileData& operator=(const TileData&) = delete;
    ~TileData();
};

TileData build_tile(const TileSource& source, int tile);

}  // namespace platform::nav_detail
