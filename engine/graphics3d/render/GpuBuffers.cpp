// Index and vertex buffer wrappers over the game's device.
#include "engine/graphics3d/render/GpuBuffers.h"

#include <cstring>
#include <new>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

// Wraps Direct3D 9 index and vertex buffers, each wrapper keeping its state in a record taken from
// the engine's allocator. Index data and static vertices are copied into managed buffers, while
// dynamic vertices stay in a system copy that can be appended to. Both vertex creations go through
// Store for the bytes and MakeDeclaration for the declaration object. When the reference count
// runs out, Release frees the Direct3D objects and the system copy but leaves the record, which
// lives until the destructor.
struct IndexBufferRecord {
    IDirect3DIndexBuffer9* buffer = nullptr;
    int indexFormat = 0;
    uint32_t indexCount = 0;
};

struct VertexBufferRecord {
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint8_t* systemCopy = nullptr;  // dynamic buffers only
    // In bytes. For a dynamic buffer it may exceed what the vertices use, because Store keeps a
    // block that is already large enough.
    uint32_t capacity = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    DWORD fvf = 0;
    // Up to 64 elements and the end marker; a new buffer holds only the marker.
    D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1] = {D3DDECL_END()};
    IDirect3DVertexDeclaration9* declarationObject = nullptr;
    int dynamic = 0;
};

namespace {

// The record is constructed in place in engine memory, so it must be destroyed through
// DeleteRecord and not with delete.
template <class Record>
Record* NewRecord() {
    void* block = EngineAllocate(sizeof(Record));
    if (!block) throw std::bad_alloc();
    return new (block) Record();
}

template <class Record>
void DeleteRecord(Record* record) {
    record->~Record();
    EngineRelease(record);
}

// A null result, from a missing owner or a missing device, makes the creations that need a device
// return -1.
IDirect3DDevice9* DeviceOf(RenderDevice* owner) { return owner ? owner->GetDevicePtr() : nullptr; }

}  // namespace

IndexBuffer::IndexBuffer(RenderDevice* owner)
    : Resource(owner, "IndexBuffer"), record_(NewRecord<IndexBufferRecord>()) {}

IndexBuffer::~IndexBuffer() {
    if (record_->buffer) record_->buffer->Release();
    DeleteRecord(record_);
}

// The old buffer is released before the new one is tried, so after a failure GetBuffer returns
// null and not the former indices.
int IndexBuffer::Create(const void* indices, unsigned sizeBytes, int indexFormat) {
    IndexBufferRecord& r = *record_;
    if (r.buffer) r.buffer->Release();
    r.buffer = nullptr;
    IDirect3DDevice9* device = DeviceOf(owner_);
    const D3DFORMAT format = indexFormat == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    if (!device || FAILED(device->CreateIndexBuffer(sizeBytes, 0, format, D3DPOOL_MANAGED,
                                                    &r.buffer, nullptr)))
        return r.buffer = nullptr, -1;
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    if (FAILED(r.buffer->Lock(0, 0, &data, 0))) {
        r.buffer->Release();
        r.buffer = nullptr;
        return -1;
    }
    if (sizeBytes) std::memcpy(data, indices, sizeBytes);
    r.buffer->Unlock();
    // Any format other than 1 is recorded as 0, matching the 16-bit format chosen above. The count
    // follows from it: 12 bytes are 6 indices of 16 bits or 3 of 32 bits.
    r.indexFormat = indexFormat == 1 ? 1 : 0;
    r.indexCount = sizeBytes / (r.indexFormat == 1 ? 4 : 2);
    return 0;
}

// The count is held at 0, so surplus calls do no harm. Neither the wrapper nor its record is
// deleted here, and the getters still work, with GetBuffer returning null.
int IndexBuffer::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        if (record_->buffer) record_->buffer->Release();
        record_->buffer = nullptr;
    }
    return referenceCount_;
}

IDirect3DIndexBuffer9* IndexBuffer::GetBuffer() const { return record_->buffer; }
int IndexBuffer::GetIndexFormat() const { return record_->indexFormat; }
uint32_t IndexBuffer::GetIndexCount() const { return record_->indexCount; }

VertexBuffer::VertexBuffer(RenderDevice* owner, int dynamic)
    : Resource(owner, "VertexBuffer"), record_(NewRecord<VertexBufferRecord>()) {
    record_->dynamic = dynamic;
}

VertexBuffer::~VertexBuffer() {
    ReleaseObjects();
    DeleteRecord(record_);
}

// Each pointer is cleared once released, because both Release and later the destructor come
// through here. The declaration array, stride, vertex count and FVF keep their values.
void VertexBuffer::ReleaseObjects() {
    VertexBufferRecord& r = *record_;
    if (r.buffer) r.buffer->Release();
    r.buffer = nullptr;
    if (r.systemCopy) EngineRelease(r.systemCopy);
    r.systemCopy = nullptr;
    r.capacity = 0;
    if (r.declarationObject) r.declarationObject->Release();
    r.declarationObject = nullptr;
}

// Static: a new managed vertex buffer holding the bytes; dynamic: the system copy, grown when it
// is too small.
int VertexBuffer::Store(const void* vertices, uint32_t size) {
    VertexBufferRecord& r = *record_;
    if (r.dynamic == 0) {
        if (r.buffer) r.buffer->Release();
        r.buffer = nullptr;
        IDirect3DDevice9* device = DeviceOf(owner_);
        if (!device ||
            FAILED(device->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &r.buffer, nullptr)))
            return r.buffer = nullptr, -1;
        r.capacity = size;
        void* data = nullptr;
        if (FAILED(r.buffer->Lock(0, 0, &data, 0))) {
            r.buffer->Release();
            r.buffer = nullptr;
            return -1;
        }
        if (size) std::memcpy(data, vertices, size);
        r.buffer->Unlock();
        return 0;
    }
    // The old block can go before the new one is allocated, since its contents are about to be
    // replaced in full. Append has to do it the other way round.
    if (r.capacity < size && r.systemCopy) {
        EngineRelease(r.systemCopy);
        r.systemCopy = nullptr;
    }
    if (!r.systemCopy) {
        // At least one byte is requested, so an empty dynamic buffer still has a non-null system
        // copy.
        r.systemCopy = static_cast<uint8_t*>(EngineAllocate(size ? size : 1));
        if (!r.systemCopy) return r.capacity = 0, -1;
        r.capacity = size;
    }
    if (size) std::memcpy(r.systemCopy, vertices, size);
    return 0;
}

// Replaces the declaration object by one made from the record's declaration.
int VertexBuffer::MakeDeclaration() {
    // The caller must have filled the record's declaration, end marker included, before this runs.
    VertexBufferRecord& r = *record_;
    if (r.declarationObject) r.declarationObject->Release();
    r.declarationObject = nullptr;
    IDirect3DDevice9* device = DeviceOf(owner_);
    if (!device || FAILED(device->CreateVertexDeclaration(r.declaration, &r.declarationObject)))
        return r.declarationObject = nullptr, -1;
    return 0;
}

int VertexBuffer::CreateFromFVF(const void* vertices, unsigned count, DWORD fvf) {
    VertexBufferRecord& r = *record_;
    // Any other value of dynamic reports success without storing anything.
    if (r.dynamic != 0 && r.dynamic != 1) return 0;
    // The declaration is built in a local array and copied to the record only after Store
    // succeeds, so a failure up to that point leaves the recorded declaration unchanged.
    D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1];
    if (FAILED(D3DXDeclaratorFromFVF(fvf, declaration))) return -1;
    const uint32_t stride = D3DXGetFVFVertexSize(fvf);
    // The product is taken in 64 bits because it could wrap in 32: a stride of 32 with 134217728
    // vertices is exactly 2^32, which would become 0 and pass as an empty buffer.
    const uint64_t size64 = uint64_t(stride) * count;
    if (size64 > 0xFFFFFFFFu) return -1;
    if (Store(vertices, static_cast<uint32_t>(size64)) != 0) return -1;
    std::memcpy(r.declaration, declaration, sizeof declaration);
    r.vertexCount = count;
    r.stride = D3DXGetDeclVertexSize(r.declaration, 0);
    r.fvf = fvf;
    return MakeDeclaration();
}

int VertexBuffer::CreateFromDeclaration(const D3DVERTEXELEMENT9* declaration,
                                        const void* vertices, unsigned count) {
    VertexBufferRecord& r = *record_;
    if (r.dynamic != 0 && r.dynamic != 1) return 0;
    int length = 0;
    // The bound lets the marker stand at index 64 at the latest. If none is found by then, length
    // reaches 65 and the declaration is refused, so the copy below cannot overrun the record's 65
    // entries.
    while (length <= static_cast<int>(MAXD3DDECLLENGTH) && declaration &&
           declaration[length].Stream != 0xFF)
        ++length;
    if (!declaration || length > static_cast<int>(MAXD3DDECLLENGTH)) return -1;
    // One more than length, to copy the end marker too.
    std::memcpy(r.declaration, declaration, sizeof(D3DVERTEXELEMENT9) * (length + 1));
    if (MakeDeclaration() != 0) return -1;
    // The byte size depends on the stride, which is read from the declaration, so here the
    // declaration is handled before the vertices.
    const uint32_t stride = D3DXGetDeclVertexSize(r.declaration, 0);
    const uint64_t size64 = uint64_t(stride) * count;
    if (size64 > 0xFFFFFFFFu || Store(vertices, static_cast<uint32_t>(size64)) != 0) return -1;
    r.stride = stride;
    r.vertexCount = count;
    // No FVF describes these vertices, and 0 replaces one left by an earlier CreateFromFVF.
    r.fvf = 0;
    return 0;
}

// The new vertices must have the layout of the last creation, whose stride gives both their size
// and the place where they are written.
int VertexBuffer::Append(const void* vertices, unsigned count) {
    VertexBufferRecord& r = *record_;
    if (r.dynamic != 1) return -1;
    const uint64_t bytes = uint64_t(r.stride) * count;
    const uint64_t used = uint64_t(r.stride) * r.vertexCount;
    // Sizes are kept in 32 bits, so a total beyond that is refused before anything changes.
    if (used + bytes > 0xFFFFFFFFu) return -1;
    if (r.capacity - used < bytes) {
        // A failed allocation keeps the buffer as it was.
        auto* grown = static_cast<uint8_t*>(EngineAllocate(static_cast<size_t>(used + bytes)));
        if (!grown) return -1;
        if (used) std::memcpy(grown, r.systemCopy, used);
        if (r.systemCopy) EngineRelease(r.systemCopy);
        r.systemCopy = grown;
        // Growth is exact, with no slack. With a stride of 32 and 10 vertices filling 320 bytes,
        // appending 5 moves to a block of 480, and appending one more moves again.
        r.capacity = static_cast<uint32_t>(used + bytes);
    }
    if (bytes) std::memcpy(r.systemCopy + used, vertices, bytes);
    r.vertexCount += count;
    return 0;
}

int VertexBuffer::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        ReleaseObjects();
    }
    return referenceCount_;
}

IDirect3DVertexBuffer9* VertexBuffer::GetBuffer() const { return record_->buffer; }
const void* VertexBuffer::GetSystemCopy() const { return record_->systemCopy; }
uint32_t VertexBuffer::GetCapacity() const { return record_->capacity; }
uint32_t VertexBuffer::GetStride() const { return record_->stride; }
uint32_t VertexBuffer::GetVertexCount() const { return record_->vertexCount; }
DWORD VertexBuffer::GetFVF() const { return record_->fvf; }
const D3DVERTEXELEMENT9* VertexBuffer::GetDeclaration() const { return record_->declaration; }
IDirect3DVertexDeclaration9* VertexBuffer::GetDeclarationObject() const {
    return record_->declarationObject;
}
int VertexBuffer::IsDynamic() const { return record_->dynamic; }

}  // namespace Farhollow
