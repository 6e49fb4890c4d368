// Pieces both devices share: reference counting, the device's state with Direct3D's defaults,
// resources with their pixels in memory, and vertex layouts.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace kivo::d3d {

template <typename Interface>
class RefCounted : public Interface {
  public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    ~RefCounted() override = default;

  private:
    std::atomic<ULONG> refs_{1};
};

inline D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

struct DeviceState {
    DeviceState();
    DWORD render[kRenderStateCount];
    DWORD stage[8][kTextureStageStateCount];
    DWORD sampler[8][kSamplerStateCount];
    IDirect3DBaseTexture9* texture[8] = {};  // held with a reference
    D3DMATRIX world = Identity(), view = Identity(), projection = Identity();
    D3DMATERIAL9 material{};
    D3DVIEWPORT9 viewport{};
    DWORD fvf = 0;
    IDirect3DVertexBuffer9* stream = nullptr;  // held with a reference
    UINT streamOffset = 0, streamStride = 0;
    // Drops the references this state holds.
    void ReleaseBindings();
};

// Where each element of a flexible vertex format sits.
struct VertexLayout {
    UINT stride = 0;
    int position = -1, rhw = -1, normal = -1, diffuse = -1, specular = -1, texcoord0 = -1;
    bool preTransformed = false;
};
VertexLayout LayoutOf(DWORD fvf);
// Vertices a draw of count primitives uses; 0 for an unknown type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT count);

// Pixels in memory for one texture level or a read-back surface.
struct PixelLevel {
    UINT width = 0, height = 0;
    UINT pitch = 0;
    std::vector<uint8_t> bytes;
};

class MemoryTexture;

// A level of a texture, or a surface with its own pixels (the back buffer's copy).
class MemorySurface : public RefCounted<IDirect3DSurface9> {
  public:
    // A level of a texture (holds a reference to it).
    MemorySurface(MemoryTexture* texture, UINT level);
    // A surface whose pixels are filled by read at each lock.
    MemorySurface(IDirect3DDevice9* device, D3DSURFACE_DESC desc,
                  std::function<void(PixelLevel&)> read);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

  protected:
    ~MemorySurface() override;

  private:
    MemoryTexture* texture_ = nullptr;
    UINT level_ = 0;
    IDirect3DDevice9* device_ = nullptr;
    D3DSURFACE_DESC desc_{};
    std::function<void(PixelLevel&)> read_;
    PixelLevel pixels_;
    bool locked_ = false;
};

class MemoryTexture : public RefCounted<IDirect3DTexture9> {
  public:
    // levels 0 makes the whole chain down to 1 x 1.
    MemoryTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                  D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    D3DFORMAT Format() const { return format_; }
    D3DPOOL Pool() const { return pool_; }
    const PixelLevel& Level(UINT level) const { return levels_[level]; }
    // Pixels changed since the device last took them.
    bool dirty = true;
    // The device's own object for the texture, removed with it.
    uint32_t deviceName = 0;
    void (*destroyName)(uint32_t name) = nullptr;

  protected:
    ~MemoryTexture() override;

  private:
    IDirect3DDevice9* device_;  // not held: a device outlives nothing of its own
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    std::vector<PixelLevel> levels_;
    std::vector<bool> locked_;
};

class MemoryVertexBuffer : public RefCounted<IDirect3DVertexBuffer9> {
  public:
    MemoryVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                       D3DPOOL pool);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    const uint8_t* Data() const { return bytes_.data(); }
    UINT Size() const { return static_cast<UINT>(bytes_.size()); }

  protected:
    ~MemoryVertexBuffer() override;

  private:
    IDirect3DDevice9* device_;
    D3DVERTEXBUFFER_DESC desc_;
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
};

// Indices in memory; the devices draw from the bytes.
class MemoryIndexBuffer : public RefCounted<IDirect3DIndexBuffer9> {
  public:
    MemoryIndexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                      D3DPOOL pool);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    const uint8_t* Data() const { return bytes_.data(); }
    UINT Size() const { return static_cast<UINT>(bytes_.size()); }

  protected:
    ~MemoryIndexBuffer() override;

  private:
    IDirect3DDevice9* device_;
    D3DINDEXBUFFER_DESC desc_;
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
};

// The checks both devices make before CreateIndexBuffer: a buffer pointer, a length and an index
// format.
inline bool ValidIndexBufferRequest(UINT length, D3DFORMAT format,
                                    IDirect3DIndexBuffer9** buffer) {
    return buffer && length != 0 && (format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32);
}

// What a device answers for D3DXCheckTextureRequirements.
class TextureRequirements {
  public:
    virtual HRESULT CheckTextureRequirements(UINT* width, UINT* height, UINT* levels, DWORD usage,
                                             D3DFORMAT* format, D3DPOOL pool) = 0;

  protected:
    ~TextureRequirements() = default;
};

// Levels of a full chain down to 1 x 1.
UINT FullChainLevels(UINT width, UINT height);

// Resources of the default pool alive per device: Reset refuses to run while any exist.
void CountDefaultPoolResource(IDirect3DDevice9* device, int change);
int DefaultPoolResources(IDirect3DDevice9* device);

bool IsTextureFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);

}  // namespace kivo::d3d
