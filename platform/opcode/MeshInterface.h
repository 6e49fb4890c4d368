// The collision kit's view of a triangle mesh: borrowed arrays of vertex positions and of index
// triples, and the row-vector 4x4 matrices that place a mesh in the world.
//
// The interface owns nothing: the arrays stay with the caller and must outlive every model built
// over them. Indices are 32-bit; callers holding 16-bit index buffers widen them first.
#pragma once

#include <cstdint>

namespace Opcode {

struct Point {
    float x, y, z;
};

struct IndexedTriangle {
    uint32_t v[3];
};

// Row-major, points are row vectors (p' = p x M), the fourth row is the translation.
struct Matrix4x4 {
    float m[4][4];
};

// Where a null world matrix leaves a mesh: as it is.
inline constexpr Matrix4x4 kIdentityMatrix{
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// p x m with the fourth coordinate 1; the one transform every collision test uses, so that the
// tree and the reference see the same world coordinates bit for bit.
inline Point TransformPoint(const Point& p, const Matrix4x4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

class MeshInterface {
  public:
    void SetNbTriangles(uint32_t count) { triangleCount_ = count; }
    void SetNbVertices(uint32_t count) { vertexCount_ = count; }
    uint32_t GetNbTriangles() const { return triangleCount_; }
    uint32_t GetNbVertices() const { return vertexCount_; }
    // Both arrays borrowed; false (nothing stored) when either is null.
    bool SetPointers(const IndexedTriangle* triangles, const Point* vertices) {
        if (!triangles || !vertices) return false;
        triangles_ = triangles;
        vertices_ = vertices;
        return true;
    }
    const IndexedTriangle* GetTris() const { return triangles_; }
    const Point* GetVerts() const { return vertices_; }
    // Every index of every triangle is below the vertex count.
    bool IsValid() const;
    // The three corners of triangle `index` (which must be below the triangle count).
    void GetTriangle(uint32_t index, Point out[3]) const {
        const IndexedTriangle& t = triangles_[index];
        out[0] = vertices_[t.v[0]];
        out[1] = vertices_[t.v[1]];
        out[2] = vertices_[t.v[2]];
    }

  private:
    const IndexedTriangle* triangles_ = nullptr;
    const Point* vertices_ = nullptr;
    uint32_t triangleCount_ = 0;
    uint32_t vertexCount_ = 0;
};

}  // namespace Opcode
