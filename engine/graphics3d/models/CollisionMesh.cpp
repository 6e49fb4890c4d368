// The buffers are read under read-only locks and copied, so the tree never depends on the
// device's memory; the copies used for contact lookups are kept beside the ones the tree reads.
#include "engine/graphics3d/models/CollisionMesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "platform/d3d9/d3d9.h"
#include "platform/opcode/Model.h"
#include "platform/win32/Windows.h"

namespace Farhollow {

// Copies a container's vertex positions and triangles into arrays of its own, builds an OPCODE
// tree over them and answers triangle lookups by index. Build fills the record only once both
// buffers have been read and the indices checked. The mesh interface is given pointers into
// `points` and `triangles`, so those arrays must not be resized or freed while the tree is in use;
// GetTriangle reads the contact copies instead. The source container is remembered but not owned.
struct CollisionMeshRecord {
    Opcode::Model kitModel;
    Opcode::MeshInterface mesh;
    const CDrawContainer* source = nullptr;
    std::vector<Opcode::Point> points;
    std::vector<Opcode::IndexedTriangle> triangles;
    std::vector<Opcode::Point> contactPoints;
    std::vector<Opcode::IndexedTriangle> contactTriangles;
    bool built = false;
};

namespace {

// Below this length a triangle's normal counts as degenerate.
constexpr float kDegenerateNormal = 0.0001f;

// Holds a buffer lock for the length of a scope. `unlock_` is set only when Lock succeeds, so it
// doubles as the success flag: after a failed lock Data returns null and the destructor does
// nothing.
class ReadLock {
  public:
    template <class Buffer>
    explicit ReadLock(Buffer* buffer) {
        if (buffer && SUCCEEDED(buffer->Lock(0, 0, &data_, D3DLOCK_READONLY)))
            unlock_ = [buffer] { buffer->Unlock(); };
    }
    ~ReadLock() {
        if (unlock_) unlock_();
    }
    const uint8_t* Data() const { return unlock_ ? static_cast<const uint8_t*>(data_) : nullptr; }

  private:
    void* data_ = nullptr;
    std::function<void()> unlock_;
};

XMath::Vector3 ToVector(const Opcode::Point& p) { return {p.x, p.y, p.z}; }

}  // namespace

// Normalises the cross product (p1 - p0) x (p2 - p0), so the corner order decides the side:
// (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping the last two corners gives (0,0,-1).
XMath::Vector3 TriangleUnitNormal(const XMath::Vector3& p0, const XMath::Vector3& p1,
                                  const XMath::Vector3& p2) {
    const XMath::Vector3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const XMath::Vector3 b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const XMath::Vector3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Corners on one line or at one point can give a zero cross product, and dividing by its
    // length would yield NaN.
    if (length == 0) return {0, 0, 0};
    return {n.x / length, n.y / length, n.z / length};
}

CollisionMesh::CollisionMesh() : record_(new CollisionMeshRecord) {}

CollisionMesh::~CollisionMesh() { delete record_; }

// A refusal before the moves into the record leaves an earlier tree and its arrays untouched.
bool CollisionMesh::Build(const CDrawContainer& container) {
    CollisionMeshRecord& r = *record_;
    const VertexBuffer* vb = container.GetVertexBuffer();
    const IndexBuffer* ib = container.GetIndexBuffer();
    if (!vb || !ib || !vb->GetBuffer() || !ib->GetBuffer()) return false;
    const uint32_t vertexCount = static_cast<uint32_t>(container.GetNumVertices());
    const uint32_t faceCount = static_cast<uint32_t>(container.GetNumFaces());
    const uint32_t stride = vb->GetStride();
    const int indexFormat = ib->GetIndexFormat();
    // A position is three floats, 12 bytes, at the start of each vertex. The count checks keep the
    // two copy loops inside the locked buffers.
    if (faceCount == 0 || stride < 12 || (indexFormat != 0 && indexFormat != 1) ||
        vertexCount > vb->GetVertexCount() || faceCount * 3 > ib->GetIndexCount())
        return false;

    std::vector<Opcode::Point> points(vertexCount);
    {
        // The inner scope releases the vertex lock before the index buffer is locked.
        ReadLock lock(vb->GetBuffer());
        if (!lock.Data()) return false;
        for (uint32_t i = 0; i < vertexCount; ++i)
            std::memcpy(&points[i], lock.Data() + size_t{i} * stride, sizeof(Opcode::Point));
    }
    std::vector<Opcode::IndexedTriangle> triangles(faceCount);
    {
        ReadLock lock(ib->GetBuffer());
        if (!lock.Data()) return false;
        for (uint32_t i = 0; i < faceCount * 3; ++i) {
            uint32_t index;
            if (indexFormat == 0) {
                uint16_t narrow;
                std::memcpy(&narrow, lock.Data() + size_t{i} * 2, 2);
                index = narrow;
            } else {
                std::memcpy(&index, lock.Data() + size_t{i} * 4, 4);
            }
            // With 4 vertices, 3 is the last valid index. The code below and GetTriangle index the
            // points without a further test.
            if (index >= vertexCount) return false;
            // Flat index 7 is corner 1 of triangle 2.
            triangles[i / 3].v[i % 3] = index;
        }
    }

    r.points = std::move(points);
    r.triangles = std::move(triangles);
    r.contactPoints = r.points;
    r.contactTriangles = r.triangles;
    r.mesh.SetNbTriangles(faceCount);
    r.mesh.SetNbVertices(vertexCount);
    // The pointers are taken from the record's vectors after the moves, since the local vectors
    // end with this call.
    r.mesh.SetPointers(r.triangles.data(), r.points.data());
    Opcode::OPCODECREATE create;
    create.mIMesh = &r.mesh;
    // One triangle per leaf makes a complete tree, which OPCODE requires for this kind of model.
    create.mSettings.mLimit = 1;
    create.mSettings.mRules = Opcode::SPLIT_BEST_AXIS;
    create.mNoLeaf = true;
    create.mQuantized = false;
    create.mKeepOriginal = false;
    // Without remapping OPCODE leaves the triangle order alone, so its triangle numbers match
    // those GetTriangle takes.
    create.mCanRemap = false;
    r.built = r.kitModel.Build(create);
    if (!r.built) return false;
    r.source = &container;

    for (uint32_t i = 0; i < faceCount; ++i) {
        const Opcode::IndexedTriangle& t = r.triangles[i];
        const XMath::Vector3 a = ToVector(r.points[t.v[0]]), b = ToVector(r.points[t.v[1]]),
                             c = ToVector(r.points[t.v[2]]);
        const XMath::Vector3 n = TriangleUnitNormal(a, b, c);
        if (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) < kDegenerateNormal) {
            // The longest line is 19 characters of text, 11 for an int, a newline and the
            // terminator: 32 bytes.
            char line[48];
            std::snprintf(line, sizeof line, "CheckFaces : Error %d\n", static_cast<int>(i));
            OutputDebugStringA(line);
        }
    }
    return true;
}

bool CollisionMesh::GetTriangle(uint32_t index, XMath::Triangle& out) const {
    const CollisionMeshRecord& r = *record_;
    if (index >= r.contactTriangles.size()) return false;
    const Opcode::IndexedTriangle& t = r.contactTriangles[index];
    const XMath::Vector3 p0 = ToVector(r.contactPoints[t.v[0]]),
                         p1 = ToVector(r.contactPoints[t.v[1]]),
                         p2 = ToVector(r.contactPoints[t.v[2]]);
    // The normal is worked out on each call, and the first corner serves as the plane's point.
    out = XMath::Triangle(TriangleUnitNormal(p0, p1, p2), p0, p0, p1, p2);
    return true;
}

// The model belongs to this object and goes with it. It becomes null again if a later Build fails
// in the tree step.
const Opcode::Model* CollisionMesh::GetModel() const {
    return record_->built ? &record_->kitModel : nullptr;
}
uint32_t CollisionMesh::GetTriangleCount() const {
    return static_cast<uint32_t>(record_->triangles.size());
}
uint32_t CollisionMesh::GetPointCount() const {
    return static_cast<uint32_t>(record_->points.size());
}
const CDrawContainer* CollisionMesh::GetSource() const { return record_->source; }

}  // namespace Farhollow
