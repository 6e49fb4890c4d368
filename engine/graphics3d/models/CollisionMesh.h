// The collision geometry of one mesh draw container: copies of its vertex positions and
// triangles, and a collision tree over them for the model collider.
//
// Built once from a collision-only mesh container (the container owns the object and destroys
// it with itself). Index buffers are read at their own width, 16 or 32 bits. Degenerate
// triangles are reported on the debugger output ("CheckFaces : Error %d") and kept.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

namespace Opcode {
class Model;
}

namespace Farhollow {

class CDrawContainer;
struct CollisionMeshRecord;

class TESSARINE_API CollisionMesh {
  public:
    CollisionMesh();
    ~CollisionMesh();
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;

    // Copies the container's geometry and builds the tree. False (nothing kept) when the buffers
    // cannot be read, an index lies beyond the vertices or there are no triangles.
    bool Build(const CDrawContainer& container);
    // The triangle's corners with its plane (unit normal, first corner). False, writing nothing,
    // for an index not below the triangle count.
    bool GetTriangle(uint32_t index, XMath::Triangle& out) const;
    // Null before a successful Build.
    const Opcode::Model* GetModel() const;
    uint32_t GetTriangleCount() const;
    uint32_t GetPointCount() const;
    const CDrawContainer* GetSource() const;

  private:
    CollisionMeshRecord* record_;
};

// The unit normal of the triangle's plane; a zero vector for a degenerate triangle.
TESSARINE_API XMath::Vector3 TriangleUnitNormal(const XMath::Vector3& p0, const XMath::Vector3& p1,
                                                const XMath::Vector3& p2);

}  // namespace Farhollow
