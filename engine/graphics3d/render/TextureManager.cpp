// The texture manager, its keys and the reloading texture resource.
#include "engine/graphics3d/render/TextureManager.h"

#include <cstring>
#include <map>
#include <new>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

namespace {

// Going through int32_t makes the value negative even where long has 64 bits, so it keeps the sign
// of a failed HRESULT.
constexpr long kBadHandle = static_cast<long>(static_cast<int32_t>(0x80070006u));  // E_HANDLE

}  // namespace

// Reads just enough of a DDS header to choose between the cube and the flat D3DX loader and to fix
// the mip count, then leaves decoding to D3DX. *texture is null after any failure past the
// argument check.
HRESULT CreateTextureFromFileData(IDirect3DDevice9* device, const uint8_t* data, std::size_t size,
                                  Pool pool, IDirect3DBaseTexture9** texture) {
    // D3DX takes the byte count as a 32-bit UINT, so a larger size is refused here rather than cut
    // by the cast below.
    if (!device || !data || !texture || size > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Builds a little-endian value byte by byte, so the data needs no alignment. The caller must
    // make sure that at + 3 lies within the data.
    const auto get32 = [data](std::size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    bool cube = false;
    // 0 asks D3DX for the full chain down to 1x1.
    UINT mips = 0;
    // 128 bytes are the 4-byte magic plus the 124-byte DDS header, which keeps the reads at 8, 28
    // and 112 within the data. Shorter or other files go to the flat loader with mips 0.
    if (size >= 128 && std::memcmp(data, "DDS ", 4) == 0) {
        constexpr uint32_t kMipCountValid = 0x20000, kCubeMap = 0x200;
        cube = (get32(112) & kCubeMap) != 0;
        if ((get32(8) & kMipCountValid) && get32(28) != 0) mips = get32(28);
    }
    const DWORD filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, mipFilter = D3DX_FILTER_BOX;
    const UINT bytes = static_cast<UINT>(size);
    if (cube) {
        IDirect3DCubeTexture9* made = nullptr;
        const HRESULT hr = D3DXCreateCubeTextureFromFileInMemoryEx(
            device, data, bytes, D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN, static_cast<D3DPOOL>(pool),
            filter, mipFilter, 0, nullptr, nullptr, &made);
        if (SUCCEEDED(hr)) *texture = made;
        return hr;
    }
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, data, bytes, D3DX_DEFAULT, D3DX_DEFAULT, mips, 0, D3DFMT_UNKNOWN,
        static_cast<D3DPOOL>(pool), filter, mipFilter, 0, nullptr, nullptr, &made);
    if (SUCCEEDED(hr)) *texture = made;
    return hr;
}

// Packs two hashes into one key: the byte sum modulo 256 in the top 8 bits and a base-256
// remainder in the low 24. Only the sum folds ASCII capitals. "ab" gives 97 + 98 = 0xC3 and
// 0x6162, so the key is 0xC3006162; "AB" has the same sum but the remainder 0x4142. No bytes give
// 0.
uint32_t TextureKeyOfBytes(const char* bytes, std::size_t length) {
    uint32_t s = 0, h = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const uint32_t b = static_cast<unsigned char>(bytes[i]);
        s += (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
        h = h * 256 + b;
        // Reducing once h reaches 0x800000 keeps it below 2^24, so the next h * 256 + b fits 32
        // bits and the final h never reaches the sum's byte.
        if (h & 0xFF800000u) h %= 0xFFF9D7u;
    }
    return (s % 256) << 24 | h;
}

uint32_t TextureKeyOfName(const char* name) {
    const std::string whole(name);
    const std::size_t dot = whole.rfind('.');
    // Without a usable dot the whole name is hashed, folders included: "tex/wall.dds" is keyed as
    // "wall", but "tex/wall" as it stands.
    if (dot == std::string::npos || dot == 0) return TextureKeyOfBytes(whole.data(), whole.size());
    const std::string stem = whole.substr(0, dot);
    const std::size_t start = FilePartStart(stem);
    return TextureKeyOfBytes(stem.data() + start, stem.size() - start);
}

CMTex::CMTex(RenderDevice* owner) : Resource(owner, "Texture") {}

CMTex::~CMTex() {
    if (texture_) texture_->Release();
}

void CMTex::SetTexture(IDirect3DBaseTexture9* texture, Pool pool) {
    if (texture_) texture_->Release();
    texture_ = texture;
    pool_ = pool;
}

// The path is stored before the file is read, so it stays known after a failure. The pool and the
// old texture change only on success, through SetTexture.
int CMTex::Load(const std::string& path, Pool pool) {
    resourceName_ = path.substr(FilePartStart(path));
    path_ = path;
    CMem file;
    if (LoadToCMem(path.c_str(), &file) != 0) return -1;
    IDirect3DDevice9* device = owner_ ? owner_->GetDevicePtr() : nullptr;
    IDirect3DBaseTexture9* made = nullptr;
    if (FAILED(CreateTextureFromFileData(device, static_cast<const uint8_t*>(file.GetPtr()),
                                         file.GetSize(), pool, &made)))
        return -1;
    SetTexture(made, pool);
    return 0;
}

// Reaching zero gives up the Direct3D texture but not this object; CMTexMgr::DeleteTexture deletes
// that afterwards. Clearing the pointer keeps the destructor from releasing the texture twice.
int CMTex::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        if (texture_) texture_->Release();
        texture_ = nullptr;
    }
    return referenceCount_;
}

void CMTex::Invalidate() {
    if (pool_ != Pool_Managed && texture_) {
        texture_->Release();
        texture_ = nullptr;
    }
}

// A successful reload sets the pool to managed, so later resets leave this texture alone. After a
// failed one the pool is unchanged and the next Restore tries again. A texture set without a path
// has nothing to reload from.
void CMTex::Restore() {
    if (pool_ != Pool_Managed && !texture_ && !path_.empty()) Load(path_, Pool_Managed);
}

// Each key in byKey must lead to a live slot of the table: GetTexture and Attach use the resolved
// slot without a null check. Whoever frees a slot must therefore drop its key too.
struct TextureManagerRecord {
    HandleTable<tagModelTexture, CMTex*> table;
    std::map<uint32_t, Handle<tagModelTexture>> byKey;
};

CMTexMgr::CMTexMgr(RenderDevice* device) : device_(device) {
    // The record is built in engine memory with placement new, so the destructor has to end its
    // lifetime by hand before giving the block back; a plain delete would not match.
    void* block = EngineAllocate(sizeof(TextureManagerRecord));
    if (!block) throw std::bad_alloc();
    record_ = new (block) TextureManagerRecord();
}

CMTexMgr::~CMTexMgr() {
    Release();
    record_->~TextureManagerRecord();
    EngineRelease(record_);
}

Handle<tagModelTexture> CMTexMgr::GetTexture(const char* name, SurfaceFormat, Pool pool,
                                             bool load) {
    if (!name || !*name) return {};
    const uint32_t key = TextureKeyOfName(name);
    auto found = record_->byKey.find(key);
    // On a hit the pool and load arguments play no part: the texture stays in the pool it already
    // has.
    if (found != record_->byKey.end()) {
        (*record_->table.Resolve(found->second))->AddReference();
        return found->second;
    }
    if (!load) return {};
    Handle<tagModelTexture> handle;
    CMTex** slot = record_->table.Acquire(handle);
    if (!slot) return {};
    auto* texture = new CMTex(device_);
    *slot = texture;
    // The entry is made before the load, so a failed load has to undo the object, the slot and the
    // key; otherwise the next request would find a texture that holds nothing.
    record_->byKey[key] = handle;
    if (texture->Load(name, pool) == 0) return handle;
    delete texture;
    *slot = nullptr;
    record_->table.Free(handle);
    record_->byKey.erase(key);
    return {};
}

// Hashes the name uncut, while GetTexture drops folders and extension. A texture attached as
// "wall" is found by GetTexture("wall.dds"); one attached as "wall.dds" is not. If no slot can be
// had, the null handle leaves the object with the caller.
Handle<tagModelTexture> CMTexMgr::Attach(const char* name, CMTex* texture) {
    const uint32_t key = TextureKeyOfBytes(name, std::strlen(name));
    auto found = record_->byKey.find(key);
    if (found != record_->byKey.end()) {
        (*record_->table.Resolve(found->second))->AddReference();
        return found->second;
    }
    Handle<tagModelTexture> handle;
    CMTex** slot = record_->table.Acquire(handle);
    if (!slot) return {};
    *slot = texture;
    record_->byKey[key] = handle;
    return handle;
}

long CMTexMgr::DeleteTexture(Handle<tagModelTexture> handle) {
    CMTex** slot = record_->table.Resolve(handle);
    if (!slot || !*slot) return kFail;
    if ((*slot)->Release() > 0) return 0;
    // The texture does not know its key, so the map is searched by handle. A handle is entered
    // under one key only, so the first match ends the search.
    for (auto it = record_->byKey.begin(); it != record_->byKey.end(); ++it) {
        if (it->second == handle) {
            record_->byKey.erase(it);
            break;
        }
    }
    record_->table.Free(handle);
    delete *slot;
    *slot = nullptr;
    return 0;
}

long CMTexMgr::GetName(Handle<tagModelTexture> handle, char* buffer, unsigned long* size) {
    CMTex** slot = record_->table.Resolve(handle);
    if (!slot || !*slot) return kBadHandle;
    const std::string& name = (*slot)->GetResourceName();
    const unsigned long needed = static_cast<unsigned long>(name.size() + 1);
    // The copy ends with a terminator within the capacity, cutting the name when it must; a
    // buffer without its capacity gets nothing, as there is no safe length to write.
    if (buffer && size && *size > 0) {
        // *size is read as the capacity here and overwritten with the needed length below. For
        // "wall" with *size 3, "wa" and a terminator are written and *size becomes 5; with *size 5
        // the name fits whole.
        const unsigned long copied = *size < needed ? *size - 1 : needed - 1;
        std::memcpy(buffer, name.data(), copied);
        buffer[copied] = '\0';
    }
    if (size) *size = needed;
    return 0;
}

CMTex* CMTexMgr::GetTexturePtr(Handle<tagModelTexture> handle) {
    CMTex** slot = record_->table.Resolve(handle);
    return slot ? *slot : nullptr;
}

// Handles given out earlier must not be used after this, whatever references they stood for. The
// table and the key map are emptied together, and the destructor comes through here as well.
int CMTexMgr::Release() {
    for (uint32_t i = 0; i < record_->table.SlotCount(); ++i) {
        if (record_->table.InUse(i)) delete record_->table.SlotAt(i);
        record_->table.SlotAt(i) = nullptr;
    }
    record_->table.Clear();
    record_->byKey.clear();
    return 0;
}

}  // namespace Farhollow
