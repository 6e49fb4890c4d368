// The mesh draw container: one mesh of a scene file (a static vertex buffer, an index buffer,
// attribute ranges and the materials they name), read from a mesh record in format 0 or 1, with
// ray and plane queries over its triangles and vertices.
//
// A collision-only mesh keeps its geometry (for the model collider) and has no materials or
// ranges. Loading checks every count, length, range and index against the record: a record that
// does not read gives E_FAIL and leaves nothing behind.
#pragma once

#include "engine/graphics3d/models/DrawContainer.h"

namespace Farhollow {

class CollisionMesh;

class TESSARINE_API CMeshContainer final : public CDrawContainer {
  public:
    CMeshContainer();
    ~CMeshContainer() override;

    uint32_t Release() override;
    // `body` follows the record's name. `*consumed` gives on entry the bytes of the body the
    // record holds (null: nothing can be read); format 1 stores the bytes it read there. 0, or
    // E_FAIL for another format or a record that does not read.
    long Load(unsigned long format, const void* body, const char* basePath,
              unsigned long* consumed, bool collisionOnly) override;
    unsigned long GetNumVertices() const override;
    unsigned long GetNumFaces() const override;
    VertexBuffer* GetVertexBuffer() const override { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const override { return indexBuffer; }
    uint32_t GetNumAttributeRanges() const override { return numAttributeRanges; }
    const AttributeRange* GetAttributeRanges() const override { return attributeRanges; }
    uint32_t GetNumMaterials() const override { return numMaterials; }
    Material* GetMaterials() const override { return materials; }
    // Moller-Trumbore against every triangle; only hits at t >= 0 count. Updates the outputs
    // when *hit is false or the hit is nearer than *t; true when any triangle was hit.
    bool Intersect(const XMath::Vector3& origin, const XMath::Vector3& direction, bool* hit,
                   unsigned long* face, float* u, float* v, float* t) const override;
    // The smallest (P - x) . n over the vertices; 0 when any vertex lies behind the plane.
    float PlaneDistance(const XMath::PlaneNormal& plane) const override;
    // The smallest distance in [0, limit) of a vertex that m maps into |x| <= 1, |y| <= 1.
    float PlaneDistance2(const XMath::PlaneNormal& plane, float limit,
                         const XMath::Matrix& m) const override;
    void ComputeBoundingBox() override;
    // Sets the centre from the box and the world matrix, then queues through the render device.
    long Render(const RenderObject& object, const Camera& camera, const XMath::Matrix& world,
                RenderPriority priority, RenderOperationFlag flags) override;
    // Blend, cull and light exclusions from the source, and a technique built from the source's.
    void SetMaterial(const Material& source) override;

    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    uint32_t numAttributeRanges = 0;
    AttributeRange* attributeRanges = nullptr;
    uint32_t numMaterials = 0;
    Material* materials = nullptr;
    // Built by a collision-only load; owned, destroyed with the data.
    CollisionMesh* collisionMesh = nullptr;

  private:
    long LoadFormat0(const uint8_t* body, std::size_t size, const char* basePath,
                     bool collisionOnly);
    long LoadFormat1(const uint8_t* body, std::size_t size, const char* basePath,
                     unsigned long* consumed, bool collisionOnly);
    // Reads every vertex position (the first three floats of each vertex) under a read lock.
    template <class Visit>
    void ForEachPosition(Visit visit) const;
    void FreeData();
};

}  // namespace Farhollow
