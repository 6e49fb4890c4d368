// The device resources of the geometry: index buffers and vertex buffers.
//
// Both live in the managed pool or in system memory, so a device reset leaves them alone:
// Invalidate and Restore do nothing. Creation failures return -1 and leave the wrapper without
// a Direct3D buffer.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/render/Resource.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

struct IndexBufferRecord;
struct VertexBufferRecord;

class TESSARINE_API IndexBuffer final : public Resource {
  public:
    explicit IndexBuffer(RenderDevice* owner);
    ~IndexBuffer();

    // indexFormat 0: 16-bit indices, 1: 32-bit. Replaces the previous buffer by a managed one
    // holding a copy of the bytes.
    int Create(const void* indices, unsigned sizeBytes, int indexFormat);

    int Release() override;
    void Restore() override {}
    void Invalidate() override {}

    IDirect3DIndexBuffer9* GetBuffer() const;
    int GetIndexFormat() const;
    uint32_t GetIndexCount() const;

  private:
    IndexBufferRecord* record_;
};

class TESSARINE_API VertexBuffer final : public Resource {
  public:
    // dynamic 0: the vertices live in a managed vertex buffer; 1: only in system memory, streamed
    // at each draw. Any other value makes a buffer whose creations do nothing.
    VertexBuffer(RenderDevice* owner, int dynamic);
    ~VertexBuffer();

    // Both creations also set the declaration (from the format, or a copy of the one given, up
    // to 64 elements and the end marker) and make its declaration object; the stride is the
    // declaration's stream 0 size. -1 when a buffer or the declaration object cannot be made.
    int CreateFromFVF(const void* vertices, unsigned count, DWORD fvf);
    int CreateFromDeclaration(const D3DVERTEXELEMENT9* declaration, const void* vertices,
                              unsigned count);
    // Dynamic buffers only (static: -1): adds vertices after the current ones.
    int Append(const void* vertices, unsigned count);

    int Release() override;
    void Restore() override {}
    void Invalidate() override {}

    IDirect3DVertexBuffer9* GetBuffer() const;
    // The system copy of a dynamic buffer (null for a static one).
    const void* GetSystemCopy() const;
    uint32_t GetCapacity() const;
    uint32_t GetStride() const;
    uint32_t GetVertexCount() const;
    DWORD GetFVF() const;
    // Closed by the end marker.
    const D3DVERTEXELEMENT9* GetDeclaration() const;
    IDirect3DVertexDeclaration9* GetDeclarationObject() const;
    int IsDynamic() const;

  private:
    void ReleaseObjects();
    int Store(const void* vertices, uint32_t size);
    int MakeDeclaration();
    VertexBufferRecord* record_;
};

}  // namespace Farhollow
