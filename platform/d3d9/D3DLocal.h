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

// Where each element of a flexible vertex format sits.
struct VertexLayout {
    UINT stride = 0;
    int position = -1, rhw = -1, normal = -1, diffuse = -1, specular = -1, texcoord0 = -1;
    UINT texcoord0Floats = 2;
    bool preTransformed = false;
};
VertexLayout LayoutOf(DWORD fvf);
// The layout of stream 0 of a declaration (elements without the end marker).
VertexLayout LayoutOf(const std::vector<D3DVERTEXELEMENT9>& elements);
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
    IDirect3DVertexDeclaration9* declaration = nullptr;  // held; replaces fvf when set
    IDirect3DIndexBuffer9* indices = nullptr;            // held with a reference
    RECT scissor{};
    // The vertex layout of the next draw: the declaration's, else the flexible format's.
    VertexLayout Layout() const;
    // Drops the references this state holds.
    void ReleaseBindings();
};

// Vertices a draw of count primitives uses; 0 for an unknown type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT count);

// Pixels in memory for one texture level or a read-back surface. Compressed levels hold rows
// of 4 x 4 blocks.
struct PixelLevel {
    UINT width = 0, height = 0;
    UINT pitch = 0;
    std::vector<uint8_t> bytes;
};

// Every face and level of a texture in memory, with what a device keeps beside it.
class TextureStore {
  public:
    // levels 0 makes the whole chain down to 1 x 1; faces is 1 or 6.
    TextureStore(IDirect3DDevice9* device, UINT width, UINT height, UINT faces, UINT levels,
                 DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    UINT Faces() const { return faces_; }
    UINT Levels() const { return levelCount_; }
    // Levels the application sees: 1 for an automatic-mip texture.
    UINT VisibleLevels() const { return (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levelCount_; }
    D3DFORMAT Format() const { return format_; }
    D3DPOOL Pool() const { return pool_; }
    DWORD Usage() const { return usage_; }
    IDirect3DDevice9* Device() const { return device_; }
    PixelLevel& Level(UINT face, UINT level) { return levels_[face * levelCount_ + level]; }
    const PixelLevel& Level(UINT face, UINT level) const {
        return levels_[face * levelCount_ + level];
    }
    HRESULT Desc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);
    // Refills levels 1.. of every face from level 0 by 2 x 2 box filtering (formats of 4 bytes a
    // pixel; others are left alone).
    void BoxFilterLevels();
    // Automatic-mip textures only: the device's copy is marked, a memory one box-filtered.
    void GenerateMipSubLevels();

    // Pixels changed in memory since the device last took them.
    bool dirty = true;
    // The device drew into it: memory is stale until readBack fills every level again.
    bool deviceNewer = false;
    // The device's hidden levels need filtering again from level 0.
    bool mipsStale = true;
    // Render targets made without their lockable flag, and depth formats other than the
    // lockable ones, refuse locks.
    bool lockable = true;
    std::function<void(TextureStore&)> readBack;
    // The device's own object for the texture, removed with it.
    uint32_t deviceName = 0;
    void (*destroyName)(TextureStore& store) = nullptr;
    // Bytes of every face and level in memory (what the device's copy holds too).
    long long Bytes() const;

  private:
    IDirect3DDevice9* device_;  // not held: a device outlives nothing of its own
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    UINT faces_, levelCount_ = 0;
    std::vector<PixelLevel> levels_;
    std::vector<bool> locked_;
};

// A level of a texture's face, or a surface with its own pixels (the back buffer's copy).
class MemorySurface : public RefCounted<IDirect3DSurface9> {
  public:
    // A level of a texture face (holds a reference to the container).
    MemorySurface(IDirect3DBaseTexture9* container, TextureStore* store, UINT face, UINT level);
    // A surface whose pixels are filled by read at each lock.
    MemorySurface(IDirect3DDevice9* device, D3DSURFACE_DESC desc,
                  std::function<void(PixelLevel&)> read);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Null for the read-back kind.
    TextureStore* Store() const { return store_; }
    IDirect3DBaseTexture9* Container() const { return container_; }
    UINT Face() const { return face_; }
    UINT MipLevel() const { return level_; }

  protected:
    ~MemorySurface() override;

  private:
    IDirect3DBaseTexture9* container_ = nullptr;
    TextureStore* store_ = nullptr;
    UINT face_ = 0, level_ = 0;
    IDirect3DDevice9* device_ = nullptr;
    D3DSURFACE_DESC desc_{};
    std::function<void(PixelLevel&)> read_;
    PixelLevel pixels_;
    bool locked_ = false;
};

class MemoryTexture : public RefCounted<IDirect3DTexture9> {
  public:
    MemoryTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                  D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return store_.VisibleLevels(); }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    TextureStore& Store() { return store_; }
    D3DFORMAT Format() const { return store_.Format(); }
    D3DPOOL Pool() const { return store_.Pool(); }
    const PixelLevel& Level(UINT level) const { return store_.Level(0, level); }

  protected:
    ~MemoryTexture() override = default;

  private:
    TextureStore store_;
};

class MemoryCubeTexture : public RefCounted<IDirect3DCubeTexture9> {
  public:
    MemoryCubeTexture(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                      D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return store_.VisibleLevels(); }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    TextureStore& Store() { return store_; }

  protected:
    ~MemoryCubeTexture() override = default;

  private:
    TextureStore store_;
};

// The store behind a texture of either kind; null for other objects.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture);

class MemoryVertexDeclaration : public RefCounted<IDirect3DVertexDeclaration9> {
  public:
    // elements end with D3DDECL_END(); the caller has checked their count.
    MemoryVertexDeclaration(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    // Without the end marker.
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }

  protected:
    ~MemoryVertexDeclaration() override;

  private:
    IDirect3DDevice9* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;
};

// Elements before the end marker, or -1 when there is none within MAXD3DDECLLENGTH or an
// element is malformed (stream above 15, unknown type).
int DeclarationLength(const D3DVERTEXELEMENT9* elements);
// Bytes of one element of the type, 0 for unknown types.
UINT DeclTypeSize(uint8_t type);

// Vertices in memory. Lock flags are kept for the device that backs the buffer: see
// LastLockFlags.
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
    DWORD LastLockFlags() const { return lastLockFlags_; }

  protected:
    ~MemoryVertexBuffer() override;

  private:
    IDirect3DDevice9* device_;
    D3DVERTEXBUFFER_DESC desc_;
    std::vector<uint8_t> bytes_;
    bool locked_ = false;
    DWORD lastLockFlags_ = 0;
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
// Makes a one-level surface of a texture store: render targets, depth-stencil and plain
// surfaces. *surface holds the only reference to its hidden container.
HRESULT MakeStandaloneSurface(IDirect3DDevice9* device, UINT width, UINT height,
                              D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                              IDirect3DSurface9** surface);
bool IsDepthFormat(D3DFORMAT format);

}  // namespace kivo::d3d
