// Recast turns the triangles into voxels, keeps what an agent can stand on and walk between, and
// traces that into polygons; Detour answers path queries on them.
#include "platform/navigation/navigation.hpp"
#include "platform/navigation/tiles.hpp"

#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourNode.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace platform {

using nav_detail::TileData;
using nav_detail::TileGrid;
using nav_detail::TileSource;

namespace {

// Frees a Recast object with its matching function when the scope ends, so the early returns in
// build_tile need no cleanup of their own. It must not be copied, as both copies would free the
// same pointer.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};

// Longest run of polygons, and most corners, that find_path can return; its stack buffers are
// sized by it.
constexpr int kMaxPolys = 512;
// Nodes one path search may open. A search that uses them up ends with a partial path towards the
// goal.
constexpr int kSearchNodes = 2048;
// At most 2^14 tiles, which leaves 256 polygons a tile in Detour's 32-bit polygon references.
constexpr long kMaxTiles = 1L << 14;

// Voxels round a tile that it rasterises too, so that the agent's clearance is eroded alike on
// both sides of a border.
int border_cells(const NavBuildSettings& s) { return static_cast<int>(std::ceil(s.agent_radius / s.cell_size)) + 3; }

// Takes the ground inside the solids out of the walkable area, before the erosion keeps the
// agents' clearance from them. A solid's own top stays walkable.
bool mark_solids(rcContext* ctx, const std::vector<NavSolid>& solids, const rcConfig& cfg, rcCompactHeightfield& chf) {
    for (const NavSolid& solid : solids) {
        // With voxels 0.1 m high, anything under 0.3 m is skipped, such as a kerb of 0.15 m.
        if (solid.top - solid.bottom < 3 * cfg.ch) continue;  // too low to stand inside
        float verts[12];
        bool inside = false;
        for (int k = 0; k < 4; ++k) {
            const Vec3& c = solid.footprint[k];
            verts[k * 3] = c.x;
            verts[k * 3 + 1] = c.y;
            verts[k * 3 + 2] = c.z;
        }
        float x_lo = std::min({verts[0], verts[3], verts[6], verts[9]}), x_hi = std::max({verts[0], verts[3], verts[6], verts[9]});
        float z_lo = std::min({verts[2], verts[5], verts[8], verts[11]}), z_hi = std::max({verts[2], verts[5], verts[8], verts[11]});
        // Only a bounding box test against the tile with its border, to skip solids that cannot
        // touch it; the exact footprint is left to Recast.
        inside = x_hi > cfg.bmin[0] && x_lo < cfg.bmax[0] && z_hi > cfg.bmin[2] && z_lo < cfg.bmax[2];
        // The marked heights start a voxel under the bottom, to catch the ground the solid stands
        // on, and end two voxels under the top, to spare its roof. A solid from 0 to 3 m with 0.1
        // m voxels marks -0.1 to 2.8 m.
        if (inside) rcMarkConvexPolyArea(ctx, verts, 4, solid.bottom - cfg.ch, solid.top - 2 * cfg.ch, RC_NULL_AREA, chf);
    }
    // Always true, which lets the call sit in the chain of build steps in build_tile.
    return true;
}

}  // namespace

namespace nav_detail {

// The buffer comes from Detour's allocator and has one owner. The source is left with null so that
// its destructor does not free what was moved.
TileData::TileData(TileData&& o) noexcept
    : tile(o.tile), data(o.data), size(o.size), polygons(o.polygons), ms(o.ms), error(std::move(o.error)) {
    o.data = nullptr;
}

TileData& TileData::operator=(TileData&& o) noexcept {
    if (this != &o) {
        // The buffer held so far has to go first, or it would leak; the self-assignment test keeps
        // this from freeing the very data being moved.
        if (data) dtFree(data);
        tile = o.tile;
        data = std::exchange(o.data, nullptr);
        size = o.size;
        polygons = o.polygons;
        ms = o.ms;
        error = std::move(o.error);
    }
    return *this;
}

TileData::~TileData() {
    if (data) dtFree(data);
}

// Gives the tile columns and rows that a box touches, cut to the grid; lo and hi may come in
// either order. With 28.8 m tiles from x0 = 0, a box from 30 to 50 padded by 20 covers columns 0
// to 2. On false the box misses the grid and the outputs are not clamped, so they must not be used
// as indices.
bool TileGrid::range(const Vec3& lo, const Vec3& hi, float pad, int& x_lo, int& z_lo, int& x_hi, int& z_hi) const {
    // Rounding down rather than towards zero matters left of the origin: -0.3 has to become tile
    // -1, not tile 0.
    x_lo = static_cast<int>(std::floor((std::min(lo.x, hi.x) - pad - x0) / size));
    z_lo = static_cast<int>(std::floor((std::min(lo.z, hi.z) - pad - z0) / size));
    x_hi = static_cast<int>(std::floor((std::max(lo.x, hi.x) + pad - x0) / size));
    z_hi = static_cast<int>(std::floor((std::max(lo.z, hi.z) + pad - z0) / size));
    if (x_hi < 0 || z_hi < 0 || x_lo >= nx || z_lo >= nz) return false;
    x_lo = std::max(x_lo, 0);
    z_lo = std::max(z_lo, 0);
    x_hi = std::min(x_hi, nx - 1);
    z_hi = std::min(z_hi, nz - 1);
    return true;
}

TileGrid make_grid(const Vec3& lo, const Vec3& hi, const NavBuildSettings& s) {
    TileGrid g;
    g.x0 = lo.x;
    g.z0 = lo.z;
    // A side has at least 8 voxels, however small the setting.
    g.size = static_cast<float>(std::max(s.tile_cells, 8)) * s.cell_size;
    // Doubles the tile side until the grid fits the limit. A 10 km square at 28.8 m needs 348 x
    // 348 = 121104 tiles, at 57.6 m still 30276, and at 115.2 m 87 x 87 = 7569, which fits. The
    // voxel size stays as it was, so larger tiles hold more voxels and cost more each.
    for (;;) {
        g.nx = std::max(1, static_cast<int>(std::ceil((hi.x - lo.x) / g.size)));
        g.nz = std::max(1, static_cast<int>(std::ceil((hi.z - lo.z) / g.size)));
        if (static_cast<long>(g.nx) * g.nz <= kMaxTiles) return g;
        g.size *= 2;
    }
}

// Lays the grid over the bounds of the triangles and sorts the triangles into a bucket per tile,
// which build_tile then reads. It must run before any tile is built; false means there is not one
// whole triangle.
bool prepare_source(TileSource& src) {
    const std::size_t nt = src.triangles.size() / 3;
    if (nt == 0) return false;
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const Vec3& v : src.triangles) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    src.grid = make_grid(lo, hi, src.settings);
    src.buckets.assign(static_cast<std::size_t>(src.grid.count()), {});
    // A tile reads the triangles of its border too, so that its edges match its neighbours'.
    const float border = static_cast<float>(border_cells(src.settings)) * src.settings.cell_size;
    for (std::size_t t = 0; t < nt; ++t) {
        const Vec3* p = &src.triangles[t * 3];
        // Buckets go by bounding box, so a long diagonal triangle may be listed in tiles it never
        // crosses. That costs time but does not change the result.
        Vec3 tlo = glm::min(p[0], glm::min(p[1], p[2])), thi = glm::max(p[0], glm::max(p[1], p[2]));
        int x_lo, z_lo, x_hi, z_hi;
        if (!src.grid.range(tlo, thi, border, x_lo, z_lo, x_hi, z_hi)) continue;
        for (int z = z_lo; z <= z_hi; ++z)
            for (int x = x_lo; x <= x_hi; ++x)
                src.buckets[static_cast<std::size_t>(src.grid.index(x, z))].push_back(static_cast<int>(t));
    }
    return true;
}

// Runs the whole Recast pipeline for one tile. It only reads the source and writes only its own
// result, so the source must stay unchanged while tiles are being built. A result with neither
// data nor error means that nothing in the tile is walkable.
TileData build_tile(const TileSource& src, int tile) {
    const auto started = std::chrono::steady_clock::now();
    TileData out;
    out.tile = tile;
    const NavBuildSettings& s = src.settings;
    const std::vector<int>& bucket = src.buckets[static_cast<std::size_t>(tile)];
    // Each return goes through here so that failed and empty tiles report their time too. The
    // explicit move is needed because out is captured by reference, and it empties out, so nothing
    // may use it afterwards.
    auto done = [&]() -> TileData {
        out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        return std::move(out);
    };
    if (bucket.empty()) return done();
    // Tiles are numbered row by row along x: in a grid 5 wide, tile 13 is column 3 of row 2.
    const int tx = tile % src.grid.nx, tz = tile / src.grid.nx;
    rcConfig cfg{};
    cfg.cs = s.cell_size;
    cfg.ch = s.cell_height;
    cfg.walkableSlopeAngle = s.max_slope;
    // Headroom and clearance round up and the climb rounds down, so voxels do not let through what
    // the settings forbid. With the defaults 1.8 m becomes 18 voxels, and a climb of 0.35 m
    // becomes 3, which is 0.3 m.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agent_height / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agent_climb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agent_radius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
    // In voxels: an outline may stray 1.3 x 0.3 m = 0.39 m from the traced edge at the default
    // size.
    cfg.maxSimplificationError = 1.3f;
    // Counted in voxels seen from above, so with 0.3 m voxels an isolated patch under 64 x 0.09 =
    // 5.76 square metres is dropped.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    // Detour accepts at most six vertices a polygon.
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    // Taken from the grid and not from tile_cells, since make_grid may have enlarged the tiles.
    // Rounding absorbs a quotient that falls just short of a whole number.
    cfg.tileSize = static_cast<int>(std::lround(src.grid.size / cfg.cs));
    cfg.borderSize = border_cells(s);
    // The border is added on both sides: 96 voxels and a border of 4 give 104, and the box below
    // starts 1.2 m before the tile's own corner.
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.width;
    const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] = src.grid.x0 + static_cast<float>(tx) * src.grid.size - pad;
    cfg.bmin[2] = src.grid.z0 + static_cast<float>(tz) * src.grid.size - pad;
    cfg.bmax[0] = cfg.bmin[0] + static_cast<float>(cfg.width) * cfg.cs;
    cfg.bmax[2] = cfg.bmin[2] + static_cast<float>(cfg.height) * cfg.cs;
    // The height range is that of the triangles reaching in, with headroom over the highest.
    float y_lo = std::numeric_limits<float>::max(), y_hi = -y_lo;
    std::vector<int> tris;
    tris.reserve(bucket.size() * 3);
    for (int t : bucket) {
        for (int k = 0; k < 3; ++k) {
            const float y = src.triangles[static_cast<std::size_t>(t) * 3 + static_cast<std::size_t>(k)].y;
            y_lo = std::min(y_lo, y);
            y_hi = std::max(y_hi, y);
            // Recast wants point indices, three to a triangle, into the shared point array, so the
            // tile's triangles need not be copied.
            tris.push_back(t * 3 + k);
        }
    }
    cfg.bmin[1] = y_lo - 1;
    cfg.bmax[1] = y_hi + s.agent_height + 1;
    // Relies on Vec3 being exactly three packed floats.
    const auto* verts = reinterpret_cast<const float*>(src.triangles.data());
    const int nv = static_cast<int>(src.triangles.size());
    const int nt = static_cast<int>(bucket.size());

    // False turns off Recast's logging and timers.
    rcContext ctx(false);
    Owned<rcHeightfield, rcFreeHeightField> solid{rcAllocHeightfield()};
    if (!solid.p || !rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        out.error = "out of memory for the height field";
        return done();
    }
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
    // Marks triangles by the slope of their upward normal. One wound the wrong way faces down and
    // is never walkable, which is why the winding of the input matters.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts, nv, tris.data(), areas.data(), nt, *solid.p, cfg.walkableClimb)) {
        out.error = "the geometry could not be rasterised";
        return done();
    }
    // This filter makes low obstacles within climbing height walkable, while the next two take
    // away ledges and places without headroom. It has to come first, or it could give back spans
    // they removed.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);
    Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf{rcAllocCompactHeightfield()};
    // Each step works on what the one before left in the compact field, and the chain stops at the
    // first failure. The regions need the distance field, and they set the border apart so that no
    // polygons are made from it.
    if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p) ||
        !mark_solids(&ctx, src.solids, cfg, *chf.p) || !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p) || !rcBuildDistanceField(&ctx, *chf.p) ||
        !rcBuildRegions(&ctx, *chf.p, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) {
        out.error = "the walkable regions could not be built";
        return done();
    }
    if (chf.p->spanCount == 0) return done();
    Owned<rcContourSet, rcFreeContourSet> cset{rcAllocContourSet()};
    Owned<rcPolyMesh, rcFreePolyMesh> pmesh{rcAllocPolyMesh()};
    Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh{rcAllocPolyMeshDetail()};
    if (!cset.p || !rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p)) {
        out.error = "the walkable outlines could not be traced";
        return done();
    }
    if (cset.p->nconts == 0) return done();
    // The detail mesh samples heights from the compact field, so the field has to live until this
    // is done.
    if (!pmesh.p || !rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pmesh.p) || !dmesh.p ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh.p)) {
        out.error = "the walkable polygons could not be traced";
        return done();
    }
    if (pmesh.p->npolys == 0) return done();
    // Recast's walkable mark becomes area 0. The flag must not be zero, as the default query
    // filter passes over polygons that share no flag with it.
    for (int i = 0; i < pmesh.p->npolys; ++i) {
        if (pmesh.p->areas[i] == RC_WALKABLE_AREA) pmesh.p->areas[i] = 0;
        pmesh.p->flags[i] = 1;
    }
    dtNavMeshCreateParams params{};
    params.verts = pmesh.p->verts;
    params.vertCount = pmesh.p->nverts;
    params.polys = pmesh.p->polys;
    params.polyAreas = pmesh.p->areas;
    params.polyFlags = pmesh.p->flags;
    params.polyCount = pmesh.p->npolys;
    params.nvp = pmesh.p->nvp;
    params.detailMeshes = dmesh.p->meshes;
    params.detailVerts = dmesh.p->verts;
    params.detailVertsCount = dmesh.p->nverts;
    params.detailTris = dmesh.p->tris;
    params.detailTriCount = dmesh.p->ntris;
    // These three are in metres, unlike the voxel counts given to Recast above.
    params.walkableHeight = s.agent_height;
    params.walkableRadius = s.agent_radius;
    params.walkableClimb = s.agent_climb;
    params.tileX = tx;
    // Detour's second tile axis is the world's z.
    params.tileY = tz;
    params.tileLayer = 0;
    // These bounds already exclude the border, which Recast took off when it traced the outlines.
    std::memcpy(params.bmin, pmesh.p->bmin, sizeof(params.bmin));
    std::memcpy(params.bmax, pmesh.p->bmax, sizeof(params.bmax));
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    // On success the buffer belongs to out, whose destructor frees it unless a mesh takes it over.
    if (!dtCreateNavMeshData(&params, &out.data, &out.size)) {
        out.data = nullptr;
        out.error = "the tile's navigation data could not be made (more than 65535 vertices?)";
        return done();
    }
    out.polygons = pmesh.p->npolys;
    return done();
}

}  // namespace nav_detail

// The query points into the mesh, so it goes first. Both calls accept null, which a mesh abandoned
// halfway through create relies on; tiles handed over by add_tile are freed with the mesh.
NavMesh::~NavMesh() {
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
}

float NavMesh::tile_size() const { return grid_->size; }

std::unique_ptr<NavMesh> NavMesh::create(const TileGrid& grid, std::string& error) {
    std::unique_ptr<NavMesh> out(new NavMesh());
    out->grid_ = std::make_unique<TileGrid>(grid);
    out->ready_.assign(static_cast<std::size_t>(grid.count()), 0);
    out->stats_.tiles = grid.count();
    // A polygon reference has 22 bits for the tile and the polygon within it.
    int tile_bits = 0;
    while ((1 << tile_bits) < grid.count()) ++tile_bits;
    // The rest of Detour's 32 bits hold a counter that tells stale references apart. 100 tiles
    // take 7 bits and leave 2^15 = 32768 polygons each; the cap in make_grid keeps tile_bits at 14
    // or less.
    out->max_polygons_ = 1 << (22 - tile_bits);
    dtNavMeshParams params{};
    params.orig[0] = grid.x0;
    params.orig[1] = 0;
    params.orig[2] = grid.z0;
    params.tileWidth = grid.size;
    params.tileHeight = grid.size;
    params.maxTiles = 1 << tile_bits;
    params.maxPolys = out->max_polygons_;
    out->mesh_ = dtAllocNavMesh();
    // Returning here destroys the half-made mesh, which frees whatever was allocated.
    if (!out->mesh_ || dtStatusFailed(out->mesh_->init(&params))) {
        error = "the navigation mesh could not be set up";
        return nullptr;
    }
    out->query_ = dtAllocNavMeshQuery();
    if (!out->query_ || dtStatusFailed(out->query_->init(out->mesh_, kSearchNodes))) {
        error = "the path search could not be set up";
        return nullptr;
    }
    out->filter_ = std::make_unique<dtQueryFilter>();
    // The tile table and the lookup grid Detour keeps, and the search's node pool and open list.
    const auto tiles = static_cast<std::size_t>(params.maxTiles), nodes = static_cast<std::size_t>(kSearchNodes);
    out->stats_.memory_bytes = tiles * sizeof(dtMeshTile) + tiles / 4 * sizeof(dtMeshTile*) +
                               nodes * (sizeof(dtNode) + sizeof(dtNodeIndex) + sizeof(dtNode*)) +
                               nodes / 4 * sizeof(dtNodeIndex);
    return out;
}

// Takes over the tile's data only when it succeeds; otherwise the data stays with the caller's
// TileData and is freed there.
bool NavMesh::add_tile(TileData&& tile, std::string& error) {
    const auto i = static_cast<std::size_t>(tile.tile);
    // The sign is tested before the index is used, and a second copy of a tile is refused so that
    // the counts stay right.
    if (tile.tile < 0 || i >= ready_.size() || ready_[i]) {
        error = "a tile that is not in the grid or is there already";
        return false;
    }
    // Set before the checks for errors on purpose of order: a tile that fails below still counts
    // as ready, so area_ready and complete do not wait for it for ever.
    ready_[i] = 1;
    ++stats_.tiles_ready;
    stats_.build_ms += tile.ms;
    stats_.slowest_tile_ms = std::max(stats_.slowest_tile_ms, tile.ms);
    if (!tile.error.empty()) {
        error = tile.error;
        return false;
    }
    if (!tile.data) return true;
    // Polygon numbers beyond this would not fit into their bits of a reference.
    if (tile.polygons > max_polygons_) {
        error = fmt::format("{} polygons, more than the {} a tile can hold", tile.polygons, max_polygons_);
        return false;
    }
    // With this flag Detour frees the buffer together with the tile, but only if it accepted it.
    if (dtStatusFailed(mesh_->addTile(tile.data, tile.size, DT_TILE_FREE_DATA, 0, nullptr))) {
        error = "Detour refused the tile";
        return false;
    }
    tile.data = nullptr;  // the mesh owns it now
    ++stats_.tiles_walkable;
    stats_.polygons += tile.polygons;
    stats_.memory_bytes += static_cast<std::size_t>(tile.size);
    return true;
}

bool NavMesh::area_ready(const Vec3& lo, const Vec3& hi, float pad) const {
    int x_lo, z_lo, x_hi, z_hi;
    // Outside the grid there are no tiles to wait for.
    if (!grid_->range(lo, hi, pad, x_lo, z_lo, x_hi, z_hi)) return true;
    for (int z = z_lo; z <= z_hi; ++z)
        for (int x = x_lo; x <= x_hi; ++x)
            if (!tile_ready(grid_->index(x, z))) return false;
    return true;
}

// Does in one call what is otherwise spread over frames: sorts the triangles, creates an empty
// mesh, then builds and adds the tiles in order. One tile with an error abandons the whole mesh,
// and the error names that tile.
std::unique_ptr<NavMesh> NavMesh::build(const std::vector<Vec3>& triangles, const NavBuildSettings& s, std::string& error,
                                        const std::vector<NavSolid>& solids) {
    TileSource src;
    src.triangles = triangles;
    src.solids = solids;
    src.settings = s;
    if (triangles.size() < 3 || !prepare_source(src)) {
        error = "no static geometry to walk on";
        return nullptr;
    }
    std::unique_ptr<NavMesh> out = create(src.grid, error);
    if (!out) return nullptr;
    for (int t = 0; t < src.grid.count(); ++t) {
        TileData tile = build_tile(src, t);
        std::string problem;
        if (!out->add_tile(std::move(tile), problem)) {
            error = fmt::format("tile {}: {}", t, problem);
            return nullptr;
        }
    }
    // Tiles without polygons are no error on their own, so an entirely empty mesh shows up only
    // here.
    if (out->polygon_count() == 0) {
        error = "nothing in the geometry is walkable";
        return nullptr;
    }
    return out;
}

std::optional<Vec3> NavMesh::nearest_point(const Vec3& p, float reach) const {
    // Half sizes of a search box, so reach applies along each axis separately.
    float extents[3] = {reach, reach, reach};
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success with a zero reference when the box holds no polygon, hence both
    // tests.
    if (dtStatusFailed(query_->findNearestPoly(&p.x, extents, filter_.get(), &ref, nearest)) || !ref) return std::nullopt;
    return Vec3(nearest[0], nearest[1], nearest[2]);
}

// Snaps both ends to polygons, finds the chain of polygons between them, then pulls that chain
// tight into corners. An empty list stands for each kind of failure.
std::vector<Vec3> NavMesh::find_path(const Vec3& from, const Vec3& to) const {
    std::vector<Vec3> out;
    // The start may be up to 2 m off sideways and 4 m up or down. The goal is tried with the same
    // box first and with the wide one only if that finds nothing.
    float extents[3] = {2, 4, 2};
    dtPolyRef start = 0, end = 0;
    float s[3], e[3];
    if (dtStatusFailed(query_->findNearestPoly(&from.x, extents, filter_.get(), &start, s)) || !start) return out;
    // A goal a little off the mesh (inside a wall, over a ledge) counts from the nearest walkable point.
    float wide[3] = {20, 4, 20};
    if ((dtStatusFailed(query_->findNearestPoly(&to.x, extents, filter_.get(), &end, e)) || !end) &&
        (dtStatusFailed(query_->findNearestPoly(&to.x, wide, filter_.get(), &end, e)) || !end))
        return out;
    dtPolyRef polys[kMaxPolys];
    int count = 0;
    if (dtStatusFailed(query_->findPath(start, end, s, e, filter_.get(), polys, &count, kMaxPolys)) || count == 0) return out;
    // A partial path ends at the nearest point of the last polygon it reached.
    if (polys[count - 1] != end) query_->closestPointOnPoly(polys[count - 1], e, e, nullptr);
    float corners[kMaxPolys * 3];
    int n = 0;
    // Turns the chain into the points where the path bends, with s first and e last; this is the
    // start point that the agent's plan drops.
    if (dtStatusFailed(query_->findStraightPath(s, e, polys, count, corners, nullptr, nullptr, &n, kMaxPolys))) return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.emplace_back(corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]);
    return out;
}

// Appends to both lists without clearing them, so a caller can gather several regions, though a
// box that overlaps two of them is then added twice.
void gather_static_boxes(const Engine& engine, const Vec3& region_lo, const Vec3& region_hi, std::vector<Vec3>& out,
                         std::vector<NavSolid>* solids) {
    for (BoxCollider* box : engine.find_components<BoxCollider>()) {
        // Triggers do not block, and a collider with a rigid body may move, so neither belongs in
        // a fixed mesh.
        if (box->is_trigger || !box->enabled() || box->attached_rigidbody()) continue;
        const SceneObject& o = box->object();
        Vec3 h = box->size * 0.5f;
        Vec3 c = box->center;
        Vec3 p[8];
        // The bits of the corner number pick the sides: bit 0 is x, bit 1 is y and bit 2 is z.
        // Corner 5 is thus +x, -y, +z, and corner 2 lies straight above corner 0 in the box's own
        // space.
        for (int i = 0; i < 8; ++i)
            p[i] = o.transform_point(c + Vec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z));
        Vec3 lo = p[0], hi = p[0];
        for (const Vec3& q : p) {
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        }
        // Height plays no part; a box far above or below the region still counts.
        if (hi.x < region_lo.x || lo.x > region_hi.x || hi.z < region_lo.z || lo.z > region_hi.z) continue;
        // A box standing upright (its up axis within a degree of the world's) is a solid; corners
        // 0, 1, 5 and 4 go round its bottom face.
        Vec3 up = p[2] - p[0];
        // The length test keeps a box without height from being normalised. The absolute value
        // admits boxes turned upside down, whose heights still come out right because they are
        // taken from the bounds.
        if (solids && glm::length(up) > 1e-4f && std::abs(glm::normalize(up).y) > 0.9998f)
            solids->push_back(NavSolid{{p[0], p[1], p[5], p[4]}, lo.y, hi.y});
        // The six faces as two triangles each, wound outwards.
        static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            Vec3 a = p[f[0]], b = p[f[1]], cc = p[f[2]], d = p[f[3]];
            // Mirrored boxes (a negative scale) turn the winding inside out: put it right.
            Vec3 centre = (lo + hi) * 0.5f;
            // a and cc are opposite corners, so their middle is the middle of the face, and an
            // outward normal points from the box's centre towards it. For the top face 2, 6, 7, 3
            // of an unmirrored box the cross product points up.
            bool inward = glm::dot(glm::cross(b - a, cc - a), (a + cc) * 0.5f - centre) < 0;
            // Exchanging b and d walks the same face the other way round.
            if (inward) std::swap(b, d);
            out.insert(out.end(), {a, b, cc, a, cc, d});
        }
    }
}

}  // namespace platform
