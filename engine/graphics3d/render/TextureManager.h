// Textures shared by the materials: one texture per key (from the file's base name), handed out
// as handles with a reference count, each in a CMTex that reloads itself after a device reset.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/render/Resource.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

// Direct3D 9 memory pools.
enum Pool : int32_t { Pool_Default = 0, Pool_Managed = 1, Pool_SystemMem = 2, Pool_Scratch = 3 };
// Accepted and unused: a loaded texture keeps its file's pixel format.
enum SurfaceFormat : int32_t { SurfaceFormat_Unknown = 0 };

class TESSARINE_API CMTex final : public Resource {
  public:
    explicit CMTex(RenderDevice* owner);
    ~CMTex();

    // Loads the file (an archive member as "archive+member" too) into the pool. The resource
    // name becomes the file part of the path. 0, or -1 when the file cannot be read or made.
    int Load(const std::string& path, Pool pool);

    // At zero the texture is released.
    int Release() override;
    // Reloads a texture outside the managed pool that a reset dropped, into the managed pool.
    void Restore() override;
    // Drops a texture outside the managed pool.
    void Invalidate() override;

    IDirect3DBaseTexture9* GetTexture() const { return texture_; }
    // Adopts a texture made elsewhere (the reference is the caller's, now held here).
    void SetTexture(IDirect3DBaseTexture9* texture, Pool pool);
    const std::string& GetPath() const { return path_; }
    Pool GetPool() const { return pool_; }

  private:
    IDirect3DBaseTexture9* texture_ = nullptr;
    std::string path_;
    Pool pool_ = Pool_Default;
};

// Makes a texture from an image file's bytes as a loaded texture is made: a DDS file whose
// caps mark a cube map gives a cube texture, with the header's mip count when its flags say the
// count is valid and it is not 0; other files (and DDS files without a count) get a full mip
// chain. Usage 0, the file's own format, the given pool. The device's or the reader's failure.
TESSARINE_API HRESULT CreateTextureFromFileData(IDirect3DDevice9* device, const uint8_t* data,
                                                std::size_t size, Pool pool,
                                                IDirect3DBaseTexture9** texture);

// The key of a texture name: the base (the name cut at its last '.' after the first character,
// folders dropped) hashed as the key of its bytes.
TESSARINE_API uint32_t TextureKeyOfName(const char* name);
// The key of the bytes as they stand (what Attach uses).
TESSARINE_API uint32_t TextureKeyOfBytes(const char* bytes, std::size_t length);

struct TextureManagerRecord;

class TESSARINE_API CMTexMgr {
  public:
    // The engine core makes the one manager over its render device.
    explicit CMTexMgr(RenderDevice* device);
    ~CMTexMgr();
    CMTexMgr(const CMTexMgr&) = delete;
    CMTexMgr& operator=(const CMTexMgr&) = delete;

    // The texture of the name's key, with one more reference; when none is recorded and load is
    // set, the file is loaded. Null handle: empty name, not recorded without load, load failure.
    Handle<tagModelTexture> GetTexture(const char* name, SurfaceFormat format, Pool pool,
                                       bool load);
    // 0; E_FAIL (0x80004005) for a null, stale or unknown handle. The texture goes at zero.
    long DeleteTexture(Handle<tagModelTexture> handle);
    // The texture's resource name. At most *size bytes reach buffer, always ending with a
    // terminator (a short buffer gets the name cut); *size receives the name's length plus one.
    // 0, or E_HANDLE (0x80070006).
    long GetName(Handle<tagModelTexture> handle, char* buffer, unsigned long* size);
    // Records a texture made elsewhere under the key of the whole name. When the key is taken
    // the recorded texture gains a reference and the given object stays the caller's; otherwise
    // the manager owns it.
    Handle<tagModelTexture> Attach(const char* name, CMTex* texture);
    // No reference is taken; null for a bad handle.
    CMTex* GetTexturePtr(Handle<tagModelTexture> handle);
    // Destroys every texture whatever its count; 0.
    int Release();

  private:
    RenderDevice* device_;
    TextureManagerRecord* record_;
};

}  // namespace Farhollow
