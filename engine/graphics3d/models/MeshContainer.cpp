// The mesh container's queries, materials and drawing.
#include "engine/graphics3d/models/MeshContainer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/CollisionMesh.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

XMath::Vector3 Sub(const XMath::Vector3& a, const XMath::Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
XMath::Vector3 CrossOf(const XMath::Vector3& a, const XMath::Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float DotOf(const XMath::Vector3& a, const XMath::Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Read locks of both buffers for the length of a query.
class GeometryView {
  public:
    // A null buffer or a failed lock only leaves its flag false, so callers must ask HasVertices
    // or HasIndices before reading. Offset and size 0 lock the whole buffer.
    GeometryView(VertexBuffer* vb, IndexBuffer* ib) : vb_(vb), ib_(ib) {
        if (vb_ && vb_->GetBuffer() &&
            SUCCEEDED(vb_->GetBuffer()->Lock(0, 0, &vertices_, D3DLOCK_READONLY)))
            vertexLocked_ = true;
        if (ib_ && ib_->GetBuffer() &&
            SUCCEEDED(ib_->GetBuffer()->Lock(0, 0, &indices_, D3DLOCK_READONLY)))
            indexLocked_ = true;
    }
    ~GeometryView() {
        // Only locks that were obtained are released, so an early return from a query leaves no
        // buffer locked.
        if (vertexLocked_) vb_->GetBuffer()->Unlock();
        if (indexLocked_) ib_->GetBuffer()->Unlock();
    }
    bool HasVertices() const { return vertexLocked_; }
    bool HasIndices() const { return indexLocked_ && vertexLocked_; }
    uint32_t VertexCount() const { return vb_->GetVertexCount(); }
    XMath::Vector3 Position(uint32_t i) const {
        XMath::Vector3 p;
        // The position is taken to be the first 12 bytes of a vertex, which both loaders ensure by
        // refusing smaller vertices. The index is widened to size_t before the multiplication so
        // that the byte offset is not cut to 32 bits.
        std::memcpy(&p, static_cast<const uint8_t*>(vertices_) + size_t{i} * vb_->GetStride(),
                    sizeof p);
        return p;
    }
    uint32_t Index(uint32_t i) const {
        // Format 0 holds 16-bit indices; any other value is read as 32-bit. There is no range
        // check here, so the caller compares the result with VertexCount before using it.
        if (ib_->GetIndexFormat() == 0) {
            uint16_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(indices_) + size_t{i} * 2, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(indices_) + size_t{i} * 4, 4);
        return v;
    }

  private:
    VertexBuffer* vb_;
    IndexBuffer* ib_;
    void* vertices_ = nullptr;
    void* indices_ = nullptr;
    bool vertexLocked_ = false;
    bool indexLocked_ = false;
};

}  // namespace

CMeshContainer::CMeshContainer() : CDrawContainer(Kind_Mesh) {}

CMeshContainer::~CMeshContainer() { FreeData(); }

// Shared by the destructor, the last Release and a failed Load. Each pointer is nulled and each
// count zeroed, so a second run finds nothing to free, and Load accepts the container again.
void CMeshContainer::FreeData() {
    delete collisionMesh;
    collisionMesh = nullptr;
    delete[] materials;
    materials = nullptr;
    numMaterials = 0;
    delete[] attributeRanges;
    attributeRanges = nullptr;
    numAttributeRanges = 0;
    // Buffers are reference counted: the object is deleted only when this was the last reference,
    // while the container's own pointer is dropped either way.
    if (vertexBuffer && vertexBuffer->Release() == 0) delete vertexBuffer;
    vertexBuffer = nullptr;
    if (indexBuffer && indexBuffer->Release() == 0) delete indexBuffer;
    indexBuffer = nullptr;
}

uint32_t CMeshContainer::Release() {
    // The guard keeps an extra call from taking the count below zero. Reaching zero frees the mesh
    // data but not the container object itself.
    if (refCount > 0) --refCount;
    if (refCount == 0) FreeData();
    return refCount;
}

unsigned long CMeshContainer::GetNumVertices() const {
    return vertexBuffer ? vertexBuffer->GetVertexCount() : 0;
}

unsigned long CMeshContainer::GetNumFaces() const {
    if (!indexBuffer) return 0;
    const int format = indexBuffer->GetIndexFormat();
    // Three indices make a face, so 36 indices give 12 faces. A format other than 0 or 1 reports
    // no faces, which also leaves Intersect with nothing to test.
    return format == 0 || format == 1 ? indexBuffer->GetIndexCount() / 3 : 0;
}

template <class Visit>
void CMeshContainer::ForEachPosition(Visit visit) const {
    // The view keeps the vertex buffer locked while `visit` runs and unlocks it on return. With no
    // buffer or a failed lock `visit` is not called at all, so callers must have a sensible result
    // for zero vertices.
    GeometryView view(vertexBuffer, nullptr);
    if (!view.HasVertices()) return;
    for (uint32_t i = 0; i < view.VertexCount(); ++i) visit(view.Position(i));
}

void CMeshContainer::ComputeBoundingBox() {
    // The first position seeds both corners, so the box does not depend on its earlier contents.
    // When no vertex can be read, the box stays as it was.
    bool first = true;
    ForEachPosition([&](const XMath::Vector3& p) {
        if (first) {
            boundingBox[0] = boundingBox[1] = p;
            first = false;
            return;
        }
        boundingBox[0] = {std::min(boundingBox[0].x, p.x), std::min(boundingBox[0].y, p.y),
                          std::min(boundingBox[0].z, p.z)};
        boundingBox[1] = {std::max(boundingBox[1].x, p.x), std::max(boundingBox[1].y, p.y),
                          std::max(boundingBox[1].z, p.z)};
    });
}

bool CMeshContainer::Intersect(const XMath::Vector3& origin, const XMath::Vector3& direction,
                               bool* hit, unsigned long* face, float* u, float* v,
                               float* t) const {
    GeometryView view(vertexBuffer, indexBuffer);
    if (!view.HasIndices()) return false;
    bool any = false;
    const unsigned long faces = GetNumFaces();
    for (unsigned long i = 0; i < faces; ++i) {
        const uint32_t i0 = view.Index(3 * i), i1 = view.Index(3 * i + 1), i2 = view.Index(3 * i + 2);
        // A triangle naming a vertex outside the buffer is skipped, as Position would read past
        // the locked memory.
        if (i0 >= view.VertexCount() || i1 >= view.VertexCount() || i2 >= view.VertexCount())
            continue;
        const XMath::Vector3 p0 = view.Position(i0), p1 = view.Position(i1), p2 = view.Position(i2);
        const XMath::Vector3 e1 = Sub(p1, p0), e2 = Sub(p2, p0);
        const XMath::Vector3 p = CrossOf(direction, e2);
        float det = DotOf(e1, p);
        XMath::Vector3 s;
        // The sign of det tells which side of the triangle the ray meets. Negating both s and det
        // for the negative case flips uu, vv and tt along with it, so one set of tests serves both
        // sides and back faces count as hits.
        if (det > 0) {
            s = Sub(origin, p0);
        } else {
            s = Sub(p0, origin);
            det = -det;
        }
        // This rejects rays nearly parallel to the triangle and triangles without area before
        // anything is divided by det. det is not normalised: it grows with the edge lengths and
        // the length of `direction`.
        if (det < 0.0001f) continue;
        // uu and vv are still multiplied by det, so they are compared with det instead of 1. With
        // det 4, uu 1 and vv 2, the sum 3 is within 4 and the stored values become u 0.25 and v
        // 0.5.
        const float uu = DotOf(s, p);
        if (uu < 0 || uu > det) continue;
        const XMath::Vector3 q = CrossOf(s, e1);
        const float vv = DotOf(direction, q);
        if (vv < 0 || uu + vv > det) continue;
        const float tt = DotOf(e2, q) / det;
        // Triangles behind the origin are not hits: they must never win over one in front.
        if (tt < 0) continue;
        any = true;
        // `hit` and `t` are inputs as well as outputs: set *hit to false before the first mesh,
        // then pass the same variables on to keep the nearest hit over several. On equal t the
        // earlier triangle stays. The return value is true even when this mesh's hit was farther
        // away and changed nothing.
        if (!*hit || tt < *t) {
            *hit = true;
            *face = i;
            *u = uu / det;
            *v = vv / det;
            *t = tt;
        }
    }
    return any;
}

float CMeshContainer::PlaneDistance(const XMath::PlaneNormal& plane) const {
    float best = FLT_MAX;
    bool behind = false;
    ForEachPosition([&](const XMath::Vector3& x) {
        // The distance is positive on the side the normal points away from. With the plane point
        // at the origin and normal (0,0,1), vertex (0,0,-3) gives 3, while (0,0,2) gives -2 and
        // makes the whole result 0. Without readable vertices the result is FLT_MAX.
        const float d = DotOf(Sub(plane.point, x), plane.normal);
        if (d < 0) behind = true;
        if (d < best) best = d;
    });
    return behind ? 0.0f : best;
}

float CMeshContainer::PlaneDistance2(const XMath::PlaneNormal& plane, float limit,
                                     const XMath::Matrix& m) const {
    float best = FLT_MAX;
    D3DXMATRIX dm;
    std::memcpy(dm.m, m.m, sizeof dm.m);
    ForEachPosition([&](const XMath::Vector3& x) {
        const float d = DotOf(Sub(plane.point, x), plane.normal);
        // Vertices that could not improve the result are dropped before the costlier transform.
        // The negated form also drops a NaN distance.
        if (!(d >= 0 && d < limit) || d >= best) return;
        const D3DXVECTOR3 in(x.x, x.y, x.z);
        D3DXVECTOR3 out;
        // TransformCoord divides by w, so m may include a projection. Only x and y are tested;
        // depth is left to the distance limit. FLT_MAX comes back when no vertex passes.
        D3DXVec3TransformCoord(&out, &in, &dm);
        if (std::fabs(out.x) <= 1 && std::fabs(out.y) <= 1) best = d;
    });
    return best;
}

long CMeshContainer::Render(const RenderObject& object, const Camera& camera,
                            const XMath::Matrix& world, RenderPriority priority,
                            RenderOperationFlag flags) {
    // The box middle is taken in mesh space and then moved by the world matrix, so
    // ComputeBoundingBox must have run for it to mean anything. It is stored before RenderMesh is
    // called, which receives this container.
    const D3DXVECTOR3 mid((boundingBox[0].x + boundingBox[1].x) * 0.5f,
                          (boundingBox[0].y + boundingBox[1].y) * 0.5f,
                          (boundingBox[0].z + boundingBox[1].z) * 0.5f);
    D3DXMATRIX m;
    std::memcpy(m.m, world.m, sizeof m.m);
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, &mid, &m);
    center = {c.x, c.y, c.z};
    RenderDevice* device = GetEngineServices().renderDevice;
    return device ? device->RenderMesh(object, this, camera, world, priority, flags) : 0;
}

void CMeshContainer::SetMaterial(const Material& source) {
    bool vertexColor = false;
    if (vertexBuffer && vertexBuffer->GetDeclaration()) {
        // The declaration has no count; its end is the element with stream 0xFF.
        for (const D3DVERTEXELEMENT9* e = vertexBuffer->GetDeclaration(); e->Stream != 0xFF; ++e)
            if (e->Type == 4 && e->Usage == 10) vertexColor = true;  // D3DCOLOR as COLOR
    }
    // An automatic name has to be brought up to date before the loop below reads it from the
    // source. Clearing the mark spares the next call the rebuild.
    if (source.IsAutoTechniqueName() && source.IsTechniqueDirty()) {
        source.BuildAutoTechniqueName();
        source.ClearTechniqueDirty();
    }
    for (uint32_t i = 0; i < numMaterials; ++i) {
        Material& own = materials[i];
        own.SetBlendMode(source.GetBlendMode());
        own.SetCullMode(source.GetCullMode());
        own.ExcludeLight(LightType_Hemisphere, source.IsExcludeLight(LightType_Hemisphere));
        own.ExcludeLight(LightType_Point, source.IsExcludeLight(LightType_Point));
        // The base name depends on each material's own colour map, which is kept. A source
        // technique "_X" on a mesh with vertex colours gives "ColorMap_X_VertexColor" with a map
        // and "SurfaceColor_X_VertexColor" without. The comparison below must come before the
        // suffixes are added.
        std::string technique = own.GetColorMapName().empty() ? "SurfaceColor" : "ColorMap";
        if (technique == "SurfaceColor") own.SetSurfaceColor({1, 1, 1, 1});
        technique += source.GetTechniqueName();
        if (vertexColor) technique += "_VertexColor";
        own.SetTechniqueName(technique);
    }
}

}  // namespace Farhollow
