// Vertex and index buffers of the OpenGL device, in OpenGL buffer objects.
//
// Buffers that are not dynamic keep a copy in memory: a read-only lock is served from it without
// touching the device, any other lock uploads the locked range at the unlock. Dynamic buffers
// have no copy and map the buffer object: D3DLOCK_DISCARD orphans its storage (the draws still
// queued keep the old one), D3DLOCK_NOOVERWRITE maps without waiting for those draws, a plain
// lock waits for them.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "platform/d3d9/D3DLocal.h"

namespace kivo::d3d {

// Every name the devices make and delete is counted here (LiveGlObjects, GlDevice.h).
enum class GlObjectKind { kTexture, kBuffer, kFramebuffer, kRenderbuffer, kProgram };
void CountGlObject(GlObjectKind kind, long delta, long long bytes = 0);

class GlBufferObject {
  public:
    // target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. makeCurrent selects the device's
    // context before each OpenGL call.
    GlBufferObject(GLenum target, UINT length, bool dynamic, void (*makeCurrent)(void*),
                   void* context);
    ~GlBufferObject();
    GlBufferObject(const GlBufferObject&) = delete;
    GlBufferObject& operator=(const GlBufferObject&) = delete;

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    GLuint Name() const { return name_; }
    UINT Length() const { return length_; }
    // The copy in memory, null for a dynamic buffer.
    const uint8_t* Copy() const { return dynamic_ ? nullptr : copy_.data(); }

  private:
    GLenum target_;
    GLuint name_ = 0;
    UINT length_;
    bool dynamic_;
    void (*makeCurrent_)(void*);
    void* context_;
    std::vector<uint8_t> copy_;
    bool locked_ = false, mapped_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
    DWORD lockFlags_ = 0;
};

class GlVertexBuffer : public RefCounted<IDirect3DVertexBuffer9> {
  public:
    GlVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                   void (*makeCurrent)(void*), void* context);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        return buffer_.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return buffer_.Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    const GlBufferObject& Buffer() const { return buffer_; }

  protected:
    ~GlVertexBuffer() override;

  private:
    IDirect3DDevice9* device_;
    D3DVERTEXBUFFER_DESC desc_;
    GlBufferObject buffer_;
};

class GlIndexBuffer : public RefCounted<IDirect3DIndexBuffer9> {
  public:
    GlIndexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool, void (*makeCurrent)(void*), void* context);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        return buffer_.Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return buffer_.Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    const GlBufferObject& Buffer() const { return buffer_; }
    D3DFORMAT Format() const { return desc_.Format; }

  protected:
    ~GlIndexBuffer() override;

  private:
    IDirect3DDevice9* device_;
    D3DINDEXBUFFER_DESC desc_;
    GlBufferObject buffer_;
};

}  // namespace kivo::d3d
