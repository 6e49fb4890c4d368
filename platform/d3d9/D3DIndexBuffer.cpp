// Index buffers in memory, shared by both devices.
#include "platform/d3d9/D3DLocal.h"

namespace kivo::d3d {

// Keeps index data in a zero-filled byte vector that callers write through the pointer Lock hands
// out, one lock at a time until Unlock, and keeps a default-pool buffer in its device's count from
// construction to destruction.
MemoryIndexBuffer::MemoryIndexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool)
    : device_(device), desc_{format, D3DRTYPE_INDEXBUFFER, usage, pool, length}, bytes_(length, 0) {
    if (pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

MemoryIndexBuffer::~MemoryIndexBuffer() {
    if (desc_.Pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT MemoryIndexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

// A size of 0 locks from offset to the end, as for vertex buffers.
HRESULT MemoryIndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD /*flags*/) {
    // The offset is tested first so that the subtraction cannot wrap below zero. In a 100-byte
    // buffer, offset 60 passes with size 40 and fails with size 41.
    if (!data || locked_ || offset > bytes_.size() || (size && size > bytes_.size() - offset))
        return D3DERR_INVALIDCALL;
    *data = bytes_.data() + offset;
    locked_ = true;
    return D3D_OK;
}

HRESULT MemoryIndexBuffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

HRESULT MemoryIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

}  // namespace kivo::d3d
