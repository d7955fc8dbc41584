// Recast turns the triangles into voxels, keeps what an agent can stand on and walk between, and
// traces that into polygons; Detour answers path queries on them.
#include "platform/navigation/navigation.hpp"

#include "platform/core/log.hpp"
#include "platform/physics/physics.hpp"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};

constexpr int kMaxPolys = 512;

}  // namespace

NavMesh::~NavMesh() {
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
}

std::unique_ptr<NavMesh> NavMesh::build(const std::vector<Vec3>& triangles, const NavBuildSettings& s, std::string& error) {
    if (triangles.size() < 3) {
        error = "no static geometry to walk on";
        return nullptr;
    }
    const auto* verts = reinterpret_cast<const float*>(triangles.data());
    int nv = static_cast<int>(triangles.size());
    int nt = nv / 3;
    std::vector<int> tris(static_cast<std::size_t>(nt) * 3);
    for (int i = 0; i < nv; ++i) tris[i] = i;
    rcConfig cfg{};
    cfg.cs = s.cell_size;
    cfg.ch = s.cell_height;
    cfg.walkableSlopeAngle = s.max_slope;
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agent_height / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agent_climb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agent_radius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts, nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0 || static_cast<long>(cfg.width) * cfg.height > 40'000'000L) {
        error = "the walkable area is empty or too large for one mesh";
        return nullptr;
    }
    rcContext ctx(false);
    Owned<rcHeightfield, rcFreeHeightField> solid{rcAllocHeightfield()};
    if (!solid.p || !rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        error = "out of memory for the height field";
        return nullptr;
    }
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts, nv, tris.data(), areas.data(), nt, *solid.p, cfg.walkableClimb)) {
        error = "the geometry could not be rasterised";
        return nullptr;
    }
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);
    Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf{rcAllocCompactHeightfield()};
    if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p) || !rcBuildDistanceField(&ctx, *chf.p) ||
        !rcBuildRegions(&ctx, *chf.p, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "the walkable regions could not be built";
        return nullptr;
    }
    Owned<rcContourSet, rcFreeContourSet> cset{rcAllocContourSet()};
    Owned<rcPolyMesh, rcFreePolyMesh> pmesh{rcAllocPolyMesh()};
    Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh{rcAllocPolyMeshDetail()};
    if (!cset.p || !rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p) || !pmesh.p ||
        !rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pmesh.p) || !dmesh.p ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh.p)) {
        error = "the walkable polygons could not be traced";
        return nullptr;
    }
    if (pmesh.p->npolys == 0) {
        error = "nothing in the geometry is walkable";
        return nullptr;
    }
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
    params.walkableHeight = s.agent_height;
    params.walkableRadius = s.agent_radius;
    params.walkableClimb = s.agent_climb;
    std::memcpy(params.bmin, pmesh.p->bmin, sizeof(params.bmin));
    std::memcpy(params.bmax, pmesh.p->bmax, sizeof(params.bmax));
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        error = "the navigation data could not be made (too many vertices for one tile?)";
        return nullptr;
    }
    std::unique_ptr<NavMesh> out(new NavMesh());
    out->mesh_ = dtAllocNavMesh();
    if (!out->mesh_ || dtStatusFailed(out->mesh_->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        error = "the navigation mesh could not be set up";
        return nullptr;
    }
    out->query_ = dtAllocNavMeshQuery();
    if (!out->query_ || dtStatusFailed(out->query_->init(out->mesh_, 2048))) {
        error = "the path search could not be set up";
        return nullptr;
    }
    out->filter_ = std::make_unique<dtQueryFilter>();
    out->polygons_ = pmesh.p->npolys;
    return out;
}

std::optional<Vec3> NavMesh::nearest_point(const Vec3& p, float reach) const {
    float extents[3] = {reach, reach, reach};
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(query_->findNearestPoly(&p.x, extents, filter_.get(), &ref, nearest)) || !ref) return std::nullopt;
    return Vec3(nearest[0], nearest[1], nearest[2]);
}

std::vector<Vec3> NavMesh::find_path(const Vec3& from, const Vec3& to) const {
    std::vector<Vec3> out;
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
    if (dtStatusFailed(query_->findStraightPath(s, e, polys, count, corners, nullptr, nullptr, &n, kMaxPolys))) return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.emplace_back(corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]);
    return out;
}

void gather_static_boxes(const Engine& engine, const Vec3& region_lo, const Vec3& region_hi, std::vector<Vec3>& out) {
    for (BoxCollider* box : engine.find_components<BoxCollider>()) {
        if (box->is_trigger || !box->enabled() || box->attached_rigidbody()) continue;
        const SceneObject& o = box->object();
        Vec3 h = box->size * 0.5f;
        Vec3 c = box->center;
        Vec3 p[8];
        for (int i = 0; i < 8; ++i)
            p[i] = o.transform_point(c + Vec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z));
        Vec3 lo = p[0], hi = p[0];
        for (const Vec3& q : p) {
            lo = glm::min(lo, q);
            hi = glm::max(hi, q);
        }
        if (hi.x < region_lo.x || lo.x > region_hi.x || hi.z < region_lo.z || lo.z > region_hi.z) continue;
        // The six faces as two triangles each, wound outwards.
        static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            Vec3 a = p[f[0]], b = p[f[1]], cc = p[f[2]], d = p[f[3]];
            // Mirrored boxes (a negative scale) turn the winding inside out: put it right.
            Vec3 centre = (lo + hi) * 0.5f;
            bool inward = glm::dot(glm::cross(b - a, cc - a), (a + cc) * 0.5f - centre) < 0;
            if (inward) std::swap(b, d);
            out.insert(out.end(), {a, b, cc, a, cc, d});
        }
    }
}

}  // namespace platform
