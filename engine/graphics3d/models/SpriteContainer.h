// The sprite draw container behind billboards and particles: one texture (through its one
// material) and a list of quads, each a rectangle of that texture with its size. It has no fixed
// vertices: each draw receives a list of instances (quad, world matrix, colour), builds
// camera-facing screen-space quads for them on the CPU (pre-transformed, FVF 0x144) and queues
// them through the render device as triangle lists drawn by the "Billboard" techniques.
//
// Every drawing call keeps its own vertex buffers until the device executes the frame, so one
// container drawn for several cameras in a frame draws each camera's quads. A call draws every
// instance, in batches of 185 quads. Instances behind the camera, quads under 1.5 pixels across,
// instances whose projected corners are not finite, and instances naming a quad the container
// does not have are skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/models/DrawContainer.h"

namespace Farhollow {

// The four corners of a quad in its own plane (z = 0): position x, y, z and texture u, v.
struct SpriteQuad {
    enum Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
    struct Vertex {
        float x, y, z, u, v;
    };
    Vertex corner[4];
};

// One record of an instance list. A list is a 32-bit count followed by that many records; the
// caller owns it.
struct SpriteInstance {
    uint32_t quad;
    XMath::Matrix world;
    XMath::Color color;
};
static_assert(sizeof(SpriteInstance) == 84, "instance records are 84 bytes");

// A pre-transformed vertex as the sprite draws it (XYZRHW | DIFFUSE | TEX1).
struct SpriteScreenVertex {
    float x, y, z, rhw;
    uint32_t color;  // a << 24 | r << 16 | g << 8 | b
    float u, v;
};
constexpr uint32_t kSpriteFvf = 0x144;
constexpr uint32_t kSpriteQuadsPerBatch = 185;

// A colour channel in 8 bits: 255 from 1 up, 0 from 0 down, else c x 255 + 0.5 truncated.
TESSARINE_API uint32_t SpriteChannel(float c);

class TESSARINE_API CSpriteContainer final : public CDrawContainer {
  public:
    CSpriteContainer();
    ~CSpriteContainer() override;

    // Drops a reference; at 0 frees the quads, the material and the vertex buffers.
    uint32_t Release() override;
    // Sprites do not read mesh records: E_NOTIMPL.
    using CDrawContainer::Load;
    // A new material for `texture` (wrap addressing, technique "Billboard", no hemisphere or
    // point lights) and `count` quads of six floats u0, v0, u1, v1, width, height. E_FAIL when
    // the texture cannot be made.
    long Load(const char* texture, const float* quads, unsigned long count);
    // The loading step of a clone: a copy of the source's material and quads. 0.
    long Copy(const CSpriteContainer& source);

    // The last batch's counts.
    unsigned long GetNumVertices() const override { return 3 * numFaces; }
    unsigned long GetNumFaces() const override { return numFaces; }
    VertexBuffer* GetVertexBuffer() const override { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const override { return nullptr; }
    uint32_t GetNumAttributeRanges() const override { return 1; }
    const AttributeRange* GetAttributeRanges() const override { return &attributeRange; }
    uint32_t GetNumMaterials() const override { return 1; }
    Material* GetMaterials() const override { return material; }
    // The first quad's bottom-left to top-right corner; zeros without quads.
    void ComputeBoundingBox() override;
    // `instances`: an instance list. 0 when nothing is drawn, else the render device's result.
    long Render(const RenderObject& object, const Camera& camera, const XMath::Matrix& world,
                const void* instances, RenderPriority priority, RenderOperationFlag flags) override;
    // Blend mode and light exclusions from the source (not the cull mode); blend 0 and 1 draw
    // with "Billboard", 2 with "Billboard_Additive"; other modes keep the technique.
    void SetMaterial(const Material& source) override;

    VertexBuffer* vertexBuffer = nullptr;  // the batch being queued
    uint32_t numFaces = 0;
    std::vector<SpriteQuad> quads;
    Material* material = nullptr;
    AttributeRange attributeRange = {0, 0, 0, 0, 0};

  private:
    // A vertex buffer for the next batch of this frame.
    VertexBuffer* NextBatchBuffer();
    void FreeData();

    std::vector<VertexBuffer*> batchBuffers_;
    std::size_t batchesUsed_ = 0;
    unsigned long frameMark_ = 0;  // the device's execute count when the batches were queued
};

}  // namespace Farhollow
