// Buffer objects behind the OpenGL device's vertex and index buffers.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d9/GlBuffers.h"

#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

#include "platform/d3d9/GlDevice.h"

namespace kivo::d3d {

namespace {

// Keeps vertex and index data in OpenGL buffer objects and tallies the OpenGL objects the devices
// hold. The two Direct3D buffer classes pass Lock and Unlock to a shared buffer object class,
// which either edits a memory copy and uploads it at the unlock or maps the OpenGL storage
// directly. A lock must be followed by its unlock before the next one. The tallies are atomic
// counters shared by the devices of the process.
std::atomic<long> liveTextures{0}, liveBuffers{0}, liveFramebuffers{0}, liveRenderbuffers{0},
    livePrograms{0};
std::atomic<long long> liveTextureBytes{0}, liveBufferBytes{0};

}  // namespace

// delta is +1 when a name is made and -1 when it is deleted, with bytes carrying the same sign.
// The size matters for textures and buffers only; the other kinds ignore it.
void CountGlObject(GlObjectKind kind, long delta, long long bytes) {
    switch (kind) {
        case GlObjectKind::kTexture:
            liveTextures += delta;
            liveTextureBytes += bytes;
            break;
        case GlObjectKind::kBuffer:
            liveBuffers += delta;
            liveBufferBytes += bytes;
            break;
        case GlObjectKind::kFramebuffer: liveFramebuffers += delta; break;
        case GlObjectKind::kRenderbuffer: liveRenderbuffers += delta; break;
        case GlObjectKind::kProgram: livePrograms += delta; break;
    }
}

GlObjectCounts LiveGlObjects() {
    GlObjectCounts c;
    // Each counter is read on its own, so numbers taken while another thread makes or deletes
    // objects may belong to slightly different moments.
    c.textures = liveTextures;
    c.buffers = liveBuffers;
    c.framebuffers = liveFramebuffers;
    c.renderbuffers = liveRenderbuffers;
    c.programs = livePrograms;
    c.textureBytes = liveTextureBytes;
    c.bufferBytes = liveBufferBytes;
    return c;
}

GlBufferObject::GlBufferObject(GLenum target, UINT length, bool dynamic, void (*makeCurrent)(void*),
                               void* context)
    : target_(target),
      length_(length),
      dynamic_(dynamic),
      makeCurrent_(makeCurrent),
      context_(context) {
    makeCurrent_(context_);
    glGenBuffers(1, &name_);
    CountGlObject(GlObjectKind::kBuffer, 1, length_);
    glBindBuffer(target_, name_);
    glBufferData(target_, length_, nullptr, dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // Zero-filled, so a lock that reads before anything was written sees zeros.
    if (!dynamic_) copy_.assign(length_, 0);
}

// The device may be gone already: then its context went with the buffer's storage.
GlBufferObject::~GlBufferObject() {
    // Counted down before the context is looked at, so the tally comes out right even when the
    // deletion below is skipped.
    CountGlObject(GlObjectKind::kBuffer, -1, -static_cast<long long>(length_));
    if (!SDL_GL_GetCurrentContext()) return;
    if (mapped_) {
        glBindBuffer(target_, name_);
        glUnmapBuffer(target_);
    }
    glDeleteBuffers(1, &name_);
}

HRESULT GlBufferObject::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    // The size is compared with what is left after the offset, which cannot overflow as offset +
    // size could. With 100 bytes, offset 40 takes a size of up to 60; offset 100 passes only with
    // size 0.
    if (!data || locked_ || offset > length_ || (size && size > length_ - offset))
        return D3DERR_INVALIDCALL;
    // Size 0 asks for everything from the offset to the end.
    if (size == 0) size = length_ - offset;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    if (!dynamic_) {
        *data = copy_.data() + offset;
        locked_ = true;
        return D3D_OK;
    }
    makeCurrent_(context_);
    glBindBuffer(target_, name_);
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & D3DLOCK_DISCARD) {
        // Orphaning: the draws still queued keep the old storage.
        glBufferData(target_, length_, nullptr, GL_DYNAMIC_DRAW);
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    } else if (flags & D3DLOCK_NOOVERWRITE) {
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    } else {
        access |= GL_MAP_READ_BIT;
    }
    // Reached only when the offset equals the length, since size 0 was widened above.
    // glMapBufferRange refuses a length of zero.
    if (size == 0) {
        // Nothing to map; a valid pointer all the same.
        *data = copy_.data();
        locked_ = true;
        return D3D_OK;
    }
    void* mapped = glMapBufferRange(target_, offset, size, access);
    // locked_ is still false here, so a failed mapping leaves the buffer free for another Lock.
    if (!mapped) return D3DERR_INVALIDCALL;
    *data = mapped;
    locked_ = mapped_ = true;
    return D3D_OK;
}

HRESULT GlBufferObject::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (mapped_) {
        makeCurrent_(context_);
        glBindBuffer(target_, name_);
        glUnmapBuffer(target_);
        mapped_ = false;
        return D3D_OK;
    }
    // Only the locked range is sent, and nothing after a read-only or empty lock. Bytes written
    // outside that range stay in the copy and do not reach OpenGL.
    if (!dynamic_ && !(lockFlags_ & D3DLOCK_READONLY) && lockSize_) {
        makeCurrent_(context_);
        glBindBuffer(target_, name_);
        glBufferSubData(target_, lockOffset_, lockSize_, copy_.data() + lockOffset_);
    }
    return D3D_OK;
}

GlVertexBuffer::GlVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                               D3DPOOL pool, void (*makeCurrent)(void*), void* context)
    : device_(device),
      desc_{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
      buffer_(GL_ARRAY_BUFFER, length, (usage & D3DUSAGE_DYNAMIC) != 0, makeCurrent, context) {
    // Default-pool buffers are counted against the device, which refuses a Reset while that count
    // is above zero; the destructor takes this one off again.
    if (pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

GlVertexBuffer::~GlVertexBuffer() {
    if (desc_.Pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT GlVertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT GlVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

GlIndexBuffer::GlIndexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool, void (*makeCurrent)(void*), void* context)
    : device_(device),
      desc_{format, D3DRTYPE_INDEXBUFFER, usage, pool, length},
      buffer_(GL_ELEMENT_ARRAY_BUFFER, length, (usage & D3DUSAGE_DYNAMIC) != 0, makeCurrent,
              context) {
    if (pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

GlIndexBuffer::~GlIndexBuffer() {
    if (desc_.Pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT GlIndexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own to release. The buffer itself stores the device
    // pointer without taking one in its constructor.
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT GlIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

}  // namespace kivo::d3d
