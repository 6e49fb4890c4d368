// Primitive objects: untextured points, lines, triangles, strips and fans whose screen vertices
// the caller writes (CGMan::CreatePrimeObj and LockPrimeVertex), or loaded from files tagged
// 'PRM ' (40-byte header) or 'PRMB' (44 bytes, with a placement word), each followed by n pairs
// of int32 x, y.
//
// The source vertices hold image coordinates for placement 0 and client pixels otherwise; the
// transformed ones, what the vertex buffer receives, carry the object's matrix (scaled to the
// back buffer when not anchored) and its colour: per-vertex colours written by the caller are
// replaced. The object is updated and drawn only after its vertices were committed once. List
// types batch with neighbouring objects; strips and fans are drawn alone. Primitives never take
// or block clicks. Load results: 0; 0xF1230101 another tag; 0xF1230102 data shorter than its
// header and vertices; -1 no vertices; -2 out of memory.
#pragma once

#include <vector>

#include "engine/graphics2d/object/GObj.h"

class PLANISCA_API CGPrimeObj : public CGTexObj {
  public:
    static constexpr uint32_t kType = 0x1000;
    // State bits of this kind.
    static constexpr uint32_t kVerticesValid = 0x10000000u, kOpen = 0x20000000u,
                              kOpenInImage = 0x40000000u;
    static constexpr uint32_t kShortData = 0xF1230102u;

    CGPrimeObj(IDirect3DDevice9* device, const int imageSize[2]);
    CGPrimeObj(const CGPrimeObj& other);
    ~CGPrimeObj() override;

    uint32_t Load(const CMem& data, const char* name, int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return kType; }
    int Update(int elapsedMs) override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    int Draw() override;
    void SetPlacement(uint32_t placement) override;
    D3DPRIMITIVETYPE GetPrimType() override { return type_; }
    int GetPieceVertices() override { return static_cast<int>(count_); }
    int GetPiecePrims() override { return static_cast<int>(prims_); }
    uint32_t RestorePixels() override;
    CGTexObj* Clone() override;

    // 0; -1 for n = 0; -2 when the arrays cannot be had. The vertices start unwritten.
    int SetVertexCount(uint32_t n, D3DPRIMITIVETYPE type);
    // Opens the source vertices for writing: image coordinates when bit 0 of mode is clear,
    // client pixels when set. Null before SetVertexCount.
    tagVSprite* OpenVertices(unsigned mode);
    // Ends a write: the vertices are converted to the stored coordinates and transformed.
    void CommitVertices();

    uint32_t VertexCount() const { return count_; }
    uint32_t PrimitiveCount() const { return prims_; }
    const tagVSprite* Transformed() const { return count_ ? &vertices_[count_] : nullptr; }

  private:
    void ShiftSources(float dx, float dy);
    void ScaleSourcesDown();

    std::vector<tagVSprite> vertices_;  // n sources, then n transformed
    D3DPRIMITIVETYPE type_ = D3DPT_POINTLIST;
    uint32_t prims_ = 0;
    uint32_t count_ = 0;
};
