// Resources with their pixels and vertices in memory, the device state's defaults and vertex
// layouts.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::d3d {

// Holds Direct3D 9 resources as plain memory (pixel levels, vertex bytes, declarations), sets up
// the starting device state and works out vertex layouts. One TextureStore does the work for both
// texture classes, and surfaces taken from a texture forward their locks to that same store, so
// lock flags and the dirty mark are shared whichever object the caller goes through. Default-pool
// stores and buffers enter a per-device count when constructed and leave it when destroyed. The
// global functions at the end supply the row sizes the store allocates by and offer the layout
// code in D3DX form.
DeviceState::DeviceState() {
    // The state arrays have no initializers of their own, so they are zeroed before single entries
    // are set; a state not named below starts at 0 instead of an indeterminate value.
    std::fill(std::begin(render), std::end(render), 0);
    // Direct3D starts with depth testing on when a device has an automatic depth-stencil buffer.
    // This constructor knows nothing of the device, so it starts with it off.
    render[D3DRS_ZENABLE] = D3DZB_FALSE;
    render[D3DRS_FILLMODE] = 3;   // solid
    render[D3DRS_SHADEMODE] = 2;  // Gouraud
    render[D3DRS_ZWRITEENABLE] = TRUE;
    render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    render[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    render[D3DRS_CULLMODE] = D3DCULL_CCW;
    render[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    render[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    render[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    render[D3DRS_LIGHTING] = TRUE;
    render[D3DRS_COLORVERTEX] = TRUE;
    render[D3DRS_BLENDOP] = 1;  // add
    for (DWORD s = 0; s < 8; ++s) {
        std::fill(std::begin(stage[s]), std::end(stage[s]), 0);
        // Only stage 0 is active at first. The first D3DTOP_DISABLE ends the texture cascade, so
        // stages 1 to 7 have no effect until their operation is set.
        stage[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stage[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stage[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number by default, which is why this
        // depends on s.
        stage[s][D3DTSS_TEXCOORDINDEX] = s;
        std::fill(std::begin(sampler[s]), std::end(sampler[s]), 0);
        sampler[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }
    material.Diffuse = material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
}

// DeviceState has no destructor, so whoever owns one has to call this before letting it go, or the
// bound objects keep their references. Each pointer is cleared after its release, which makes a
// second call harmless.
void DeviceState::ReleaseBindings() {
    for (auto*& t : texture) {
        if (t) t->Release();
        t = nullptr;
    }
    if (stream) stream->Release();
    stream = nullptr;
    if (declaration) declaration->Release();
    declaration = nullptr;
    if (indices) indices->Release();
    indices = nullptr;
}

// Adds up offsets in the fixed order a flexible vertex format prescribes: position, normal, point
// size, diffuse, specular, texture sets. For XYZRHW with diffuse and one two-float set, rhw is at
// 12, diffuse at 16, texcoord0 at 20 and the stride is 28. Fields the format lacks stay -1.
VertexLayout LayoutOf(DWORD fvf) {
    VertexLayout layout;
    UINT offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            layout.position = 0;
            offset = 12;
            break;
        case D3DFVF_XYZRHW:
            layout.position = 0;
            layout.rhw = 12;
            layout.preTransformed = true;
            offset = 16;
            break;
        default: break;
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    // The layout has no field for point size, but its 4 bytes still have to be skipped or
    // everything after it would be read from the wrong place.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    // At most eight sets: the size bits of a ninth would lie past the format's 32 bits.
    const UINT texCount = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (UINT i = 0; i < texCount; ++i) {
        // Texture coordinate sizes: bits 16 + 2i (0: two floats, 1: three, 2: four, 3: one).
        static constexpr UINT kFloats[4] = {2, 3, 4, 1};
        // Only set 0 gets an offset in the layout; later sets merely widen the stride.
        if (i == 0) {
            layout.texcoord0 = static_cast<int>(offset);
            layout.texcoord0Floats = kFloats[(fvf >> 16) & 3];
        }
        offset += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    layout.stride = offset;
    return layout;
}

// Strips and fans share vertices between neighbours: 4 triangles take 12 vertices as a list but 6
// as a strip. A count of 0 still gives 1 for a line strip and 2 for a triangle strip or fan.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT count) {
    switch (type) {
        case D3DPT_POINTLIST: return count;
        case D3DPT_LINELIST: return count * 2;
        case D3DPT_LINESTRIP: return count + 1;
        case D3DPT_TRIANGLELIST: return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count + 2;
        default: return 0;
    }
}

// Depth formats answer false, since D3DFormatBytesPerPixel gives 0 for them even though
// D3DFormatRowBytes can size them.
bool IsTextureFormat(D3DFORMAT format) {
    return D3DFormatBytesPerPixel(format) != 0 || D3DFormatIsCompressed(format);
}

bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24X4S4:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D32F_LOCKABLE: return true;
        default: return false;
    }
}

// Halves both sides, holding each at 1, until both are 1. 256 x 64 takes eight halvings and so has
// 9 levels; the longer side decides.
UINT FullChainLevels(UINT width, UINT height) {
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

namespace {
// Guards g_defaultPool, which all devices share; both functions below take it.
std::mutex g_poolMutex;
// Keyed by the bare device address, with no reference held.
std::map<IDirect3DDevice9*, int> g_defaultPool;
}  // namespace

void CountDefaultPoolResource(IDirect3DDevice9* device, int change) {
    std::lock_guard lock(g_poolMutex);
    // A missing entry starts at 0 through operator[]. Erasing at 0 keeps the map free of devices
    // with nothing left, so a later device at the same address begins with a fresh count.
    if ((g_defaultPool[device] += change) == 0) g_defaultPool.erase(device);
}

int DefaultPoolResources(IDirect3DDevice9* device) {
    std::lock_guard lock(g_poolMutex);
    auto found = g_defaultPool.find(device);
    return found == g_defaultPool.end() ? 0 : found->second;
}

TextureStore::TextureStore(IDirect3DDevice9* device, UINT width, UINT height, UINT faces,
                           UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device), format_(format), usage_(usage), pool_(pool), faces_(faces) {
    const UINT chain = FullChainLevels(width, height);
    // Automatic-mip textures get the whole chain whatever count was asked for, since the hidden
    // levels need storage too. Otherwise the request is capped: 10 levels asked for a 64 x 16
    // texture become 7.
    levelCount_ = levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP) ? chain : std::min(levels, chain);
    for (UINT f = 0; f < faces; ++f) {
        UINT w = width, h = height;
        for (UINT l = 0; l < levelCount_; ++l) {
            PixelLevel level;
            level.width = w;
            level.height = h;
            // Rows are padded to a multiple of 4 bytes. Three R5G6B5 pixels take 6 bytes, and (6 +
            // 3) & ~3 gives a pitch of 8, so code walking the rows must step by pitch and not by
            // width.
            level.pitch = (D3DFormatRowBytes(format, w) + 3) & ~3u;
            level.bytes.assign(static_cast<size_t>(level.pitch) * D3DFormatRowCount(format, h), 0);
            // Levels are appended face by face, which is the order Level() relies on when it
            // indexes face * levelCount_ + level.
            levels_.push_back(std::move(level));
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
    locked_.assign(levels_.size(), false);
    if (pool_ == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

TextureStore::~TextureStore() {
    // Runs in the destructor's body, while every member of the store can still be read by the
    // callback.
    if (destroyName) destroyName(*this);
    if (pool_ == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

long long TextureStore::Bytes() const {
    long long n = 0;
    for (const PixelLevel& level : levels_) n += static_cast<long long>(level.bytes.size());
    return n;
}

HRESULT TextureStore::Desc(UINT level, D3DSURFACE_DESC* desc) const {
    if (level >= levelCount_ || !desc) return D3DERR_INVALIDCALL;
    // Every face is built with the same sizes, so face 0 answers for all of them.
    const PixelLevel& l = Level(0, level);
    *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0,
                            l.width, l.height};
    return D3D_OK;
}

HRESULT TextureStore::Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD /*flags*/) {
    // Each level of each face has its own lock flag: one level can be locked while another is, but
    // the same one cannot be locked twice.
    if (face >= faces_ || level >= levelCount_ || !locked || !lockable ||
        locked_[face * levelCount_ + level])
        return D3DERR_INVALIDCALL;
    // Memory has to catch up with what the device drew before a pointer is given out. readBack
    // fills every level, not just the one asked for, which is why a single call may clear the flag
    // for the whole store.
    if (deviceNewer && readBack) {
        readBack(*this);
        deviceNewer = false;
    }
    PixelLevel& pixels = Level(face, level);
    const bool compressed = D3DFormatIsCompressed(format_);
    UINT x = 0, y = 0;
    if (rect) {
        // The signed tests on left and top come first; a negative right or bottom turns into a
        // huge unsigned value and fails against the size. Empty and inverted rectangles are
        // refused as well.
        if (rect->left < 0 || rect->top < 0 || static_cast<UINT>(rect->right) > pixels.width ||
            static_cast<UINT>(rect->bottom) > pixels.height || rect->left >= rect->right ||
            rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        x = static_cast<UINT>(rect->left);
        y = static_cast<UINT>(rect->top);
        // Compressed levels lock whole blocks.
        if (compressed && ((x | y) & 3)) return D3DERR_INVALIDCALL;
    }
    locked->Pitch = static_cast<int32_t>(pixels.pitch);
    // Compressed data is addressed in blocks. In a DXT1 level 256 pixels wide the pitch is 512, so
    // a rectangle starting at (8, 4) begins at 1 * 512 + 2 * 8 = 528. The other branch takes the
    // size of one pixel from D3DFormatRowBytes, which also knows the depth formats.
    const size_t offset = compressed
                              ? size_t(y / 4) * pixels.pitch + (x / 4) * D3DFormatRowBytes(format_, 4)
                              : size_t(y) * pixels.pitch + size_t(x) * D3DFormatRowBytes(format_, 1);
    locked->pBits = pixels.bytes.data() + offset;
    locked_[face * levelCount_ + level] = true;
    return D3D_OK;
}

HRESULT TextureStore::Unlock(UINT face, UINT level) {
    if (face >= faces_ || level >= levelCount_ || !locked_[face * levelCount_ + level])
        return D3DERR_INVALIDCALL;
    locked_[face * levelCount_ + level] = false;
    // Lock ignores its flags, so even a read-only lock marks the store as changed.
    dirty = true;
    return D3D_OK;
}

void TextureStore::BoxFilterLevels() {
    if (D3DFormatBytesPerPixel(format_) != 4) return;
    for (UINT f = 0; f < faces_; ++f)
        for (UINT l = 1; l < levelCount_; ++l) {
            // Each level is made from the one just above it, so the levels must be filled in
            // ascending order.
            const PixelLevel& src = Level(f, l - 1);
            PixelLevel& dst = Level(f, l);
            for (UINT y = 0; y < dst.height; ++y)
                for (UINT x = 0; x < dst.width; ++x)
                    for (UINT c = 0; c < 4; ++c) {
                        // The clamps matter once one side has shrunk to 1. Going from 8 x 1 to 4 x
                        // 1, y0 and y1 are both 0, and each result averages two texels counted
                        // twice.
                        const UINT x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
                        const UINT y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
                        const auto at = [&](UINT xx, UINT yy) {
                            return UINT{src.bytes[size_t(yy) * src.pitch + xx * 4 + c]};
                        };
                        // Adding 2 before the division rounds to nearest: 10, 10, 11 and 11 sum to
                        // 42, and 44 / 4 gives 11. Four values of 255 give 1022 / 4 = 255, so the
                        // cast never cuts anything off.
                        dst.bytes[size_t(y) * dst.pitch + x * 4 + c] = static_cast<uint8_t>(
                            (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                    }
        }
    dirty = true;
}

// store_ points into the container object itself, so the reference taken here is what keeps the
// pixels alive after the caller has released the texture.
MemorySurface::MemorySurface(IDirect3DBaseTexture9* container, TextureStore* store, UINT face,
                             UINT level)
    : container_(container), store_(store), face_(face), level_(level) {
    container_->AddRef();
    store_->Desc(level, &desc_);
}

// Leaves container_ and store_ null; the other methods tell the two kinds of surface apart by
// those pointers.
MemorySurface::MemorySurface(IDirect3DDevice9* device, D3DSURFACE_DESC desc,
                             std::function<void(PixelLevel&)> read)
    : device_(device), desc_(desc), read_(std::move(read)) {
    device_->AddRef();
}

MemorySurface::~MemorySurface() {
    if (container_) container_->Release();
    if (device_) device_->Release();
}

HRESULT MemorySurface::GetDevice(IDirect3DDevice9** device) {
    // A surface of a texture has no device_ of its own, so the container has to answer.
    if (container_) return container_->GetDevice(device);
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT MemorySurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT MemorySurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (store_) return store_->Lock(face_, level_, locked, rect, flags);
    if (!locked || locked_) return D3DERR_INVALIDCALL;
    // pixels_ starts out as 0 x 0 and gets its size from read_, so the range check below can only
    // come after this call.
    read_(pixels_);
    const UINT bpp = D3DFormatBytesPerPixel(desc_.Format);
    const UINT x = rect ? static_cast<UINT>(rect->left) : 0;
    const UINT y = rect ? static_cast<UINT>(rect->top) : 0;
    if (x >= pixels_.width || y >= pixels_.height) return D3DERR_INVALIDCALL;
    locked->Pitch = static_cast<int32_t>(pixels_.pitch);
    locked->pBits = pixels_.bytes.data() + y * pixels_.pitch + x * bpp;
    locked_ = true;
    return D3D_OK;
}

HRESULT MemorySurface::UnlockRect() {
    if (store_) return store_->Unlock(face_, level_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;  // a read-back copy: writes to it go nowhere
    return D3D_OK;
}

MemoryTexture::MemoryTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                             DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : store_(device, width, height, 1, levels, usage, format, pool) {}

HRESULT MemoryTexture::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    store_.Device()->AddRef();
    *device = store_.Device();
    return D3D_OK;
}

void TextureStore::GenerateMipSubLevels() {
    if (!(usage_ & D3DUSAGE_AUTOGENMIPMAP)) return;
    if (deviceName)
        mipsStale = true;  // the device filters its own copy at the next use
    else
        BoxFilterLevels();
}

void MemoryTexture::GenerateMipSubLevels() { store_.GenerateMipSubLevels(); }

// For an automatic-mip texture only level 0 passes this check, although the store holds the whole
// chain. The lock and surface methods apply the same limit.
HRESULT MemoryTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= store_.VisibleLevels()) return D3DERR_INVALIDCALL;
    return store_.Desc(level, desc);
}

// Makes a new surface object on each call, owned by the caller through its first reference. Two
// surfaces of one level still exclude each other's locks, because the flag sits in the store.
HRESULT MemoryTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (level >= store_.VisibleLevels() || !surface) return D3DERR_INVALIDCALL;
    *surface = new MemorySurface(this, &store_, 0, level);
    return D3D_OK;
}

HRESULT MemoryTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                DWORD flags) {
    if (level >= store_.VisibleLevels()) return D3DERR_INVALIDCALL;
    return store_.Lock(0, level, locked, rect, flags);
}

// Needs no visible-level check: LockRect and GetSurfaceLevel refuse hidden levels, and the store
// turns away an unlock of a level that is not locked.
HRESULT MemoryTexture::UnlockRect(UINT level) { return store_.Unlock(0, level); }

MemoryCubeTexture::MemoryCubeTexture(IDirect3DDevice9* device, UINT edge, UINT levels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : store_(device, edge, edge, 6, levels, usage, format, pool) {}

HRESULT MemoryCubeTexture::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    store_.Device()->AddRef();
    *device = store_.Device();
    return D3D_OK;
}

void MemoryCubeTexture::GenerateMipSubLevels() { store_.GenerateMipSubLevels(); }

HRESULT MemoryCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= store_.VisibleLevels()) return D3DERR_INVALIDCALL;
    return store_.Desc(level, desc);
}

HRESULT MemoryCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                             IDirect3DSurface9** surface) {
    // The face is checked here because the surface constructor accepts whatever it is given, and a
    // bad one would only show up at a later lock.
    if (face > 5 || level >= store_.VisibleLevels() || !surface) return D3DERR_INVALIDCALL;
    *surface = new MemorySurface(this, &store_, face, level);
    return D3D_OK;
}

HRESULT MemoryCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                    const RECT* rect, DWORD flags) {
    if (level >= store_.VisibleLevels()) return D3DERR_INVALIDCALL;
    // The store checks the face against its own count of six.
    return store_.Lock(face, level, locked, rect, flags);
}

HRESULT MemoryCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    return store_.Unlock(face, level);
}

// The texture starts with one reference, the surface adds a second, and the release below leaves
// the surface's alone, so releasing the surface frees both. If GetSurfaceLevel fails, for instance
// on a null surface pointer, that same release deletes the texture at once.
HRESULT MakeStandaloneSurface(IDirect3DDevice9* device, UINT width, UINT height,
                              D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                              IDirect3DSurface9** surface) {
    auto* texture = new MemoryTexture(device, width, height, 1, usage, format, pool);
    texture->Store().lockable = lockable;
    const HRESULT hr = texture->GetSurfaceLevel(0, surface);
    texture->Release();
    return hr;
}

// A null texture passes through both casts as null and gives null.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture) {
    if (auto* t = dynamic_cast<MemoryTexture*>(texture)) return &t->Store();
    if (auto* c = dynamic_cast<MemoryCubeTexture*>(texture)) return &c->Store();
    return nullptr;
}

UINT DeclTypeSize(uint8_t type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_UBYTE4N: return 4;
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_SHORT4: return 8;
        case D3DDECLTYPE_FLOAT3: return 12;
        case D3DDECLTYPE_FLOAT4: return 16;
        default: return 0;
    }
}

int DeclarationLength(const D3DVERTEXELEMENT9* elements) {
    if (!elements) return -1;
    // The bound is inclusive so that a list of MAXD3DDECLLENGTH elements may have its end marker
    // in the slot after them.
    for (UINT i = 0; i <= MAXD3DDECLLENGTH; ++i) {
        // Has to come before the range test: the marker's stream, 0xFF, is itself above 15 and
        // would be rejected as malformed.
        if (elements[i].Stream == 0xFF) return static_cast<int>(i);
        if (elements[i].Stream > 15 || DeclTypeSize(elements[i].Type) == 0) return -1;
    }
    return -1;
}

// The list must already have passed DeclarationLength, since a result of -1 would put the end of
// the copied range before its start.
MemoryVertexDeclaration::MemoryVertexDeclaration(IDirect3DDevice9* device,
                                                 const D3DVERTEXELEMENT9* elements)
    : device_(device), elements_(elements, elements + DeclarationLength(elements)) {
    // Declarations hold a reference to the device, whereas texture stores and vertex buffers keep
    // a bare pointer.
    device_->AddRef();
}

MemoryVertexDeclaration::~MemoryVertexDeclaration() { device_->Release(); }

HRESULT MemoryVertexDeclaration::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT MemoryVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    // The count includes the end marker, so three elements need room for four. With elements null
    // only the count is returned, which lets a caller size its array first.
    const UINT needed = static_cast<UINT>(elements_.size()) + 1;
    if (elements) {
        if (*count < needed) return D3DERR_INVALIDCALL;
        std::copy(elements_.begin(), elements_.end(), elements);
        elements[needed - 1] = D3DDECL_END();
    }
    *count = needed;
    return D3D_OK;
}

VertexLayout LayoutOf(const std::vector<D3DVERTEXELEMENT9>& elements) {
    VertexLayout layout;
    for (const D3DVERTEXELEMENT9& e : elements) {
        if (e.Stream != 0) continue;
        // The stride is the furthest end of an element, not the sum of sizes, so gaps and any
        // element order are handled. Three floats at 0 and two floats at 16 give 24.
        layout.stride = std::max(layout.stride, e.Offset + DeclTypeSize(e.Type));
        const int at = e.Offset;
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITIONT:
                layout.position = at;
                // A transformed position is four floats, x, y, z and rhw, so rhw follows 12 bytes
                // after the start.
                layout.rhw = at + 12;
                layout.preTransformed = true;
                break;
            case D3DDECLUSAGE_POSITION:
                if (e.UsageIndex == 0) layout.position = at;
                break;
            case D3DDECLUSAGE_NORMAL:
                if (e.UsageIndex == 0) layout.normal = at;
                break;
            case D3DDECLUSAGE_COLOR:
                // Colour 0 is diffuse and colour 1 specular, the same numbering
                // D3DXDeclaratorFromFVF writes.
                if (e.UsageIndex == 0) layout.diffuse = at;
                if (e.UsageIndex == 1) layout.specular = at;
                break;
            case D3DDECLUSAGE_TEXCOORD:
                if (e.UsageIndex == 0) {
                    layout.texcoord0 = at;
                    layout.texcoord0Floats = DeclTypeSize(e.Type) / 4;
                }
                break;
            default: break;
        }
    }
    return layout;
}

VertexLayout DeviceState::Layout() const {
    // The cast is unchecked, so only MemoryVertexDeclaration objects may be bound as the
    // declaration.
    if (declaration) return LayoutOf(static_cast<MemoryVertexDeclaration*>(declaration)->Elements());
    return LayoutOf(fvf);
}

MemoryVertexBuffer::MemoryVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage,
                                       DWORD fvf, D3DPOOL pool)
    : device_(device),
      desc_{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
      bytes_(length, 0) {
    if (pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

MemoryVertexBuffer::~MemoryVertexBuffer() {
    // Tests the same pool value as the constructor, which keeps additions and removals in balance;
    // buffers of other pools never touch the count.
    if (desc_.Pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT MemoryVertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    // An offset equal to the buffer's size is accepted with size 0 and yields a pointer just past
    // the end.
    if (!data || locked_ || offset > bytes_.size() ||
        (size && size > bytes_.size() - offset))
        return D3DERR_INVALIDCALL;
    // Stored only once the lock is accepted, so a refused call leaves the flags of the previous
    // lock in place. The pointer given out next stays good because bytes_ is not resized after
    // construction.
    lastLockFlags_ = flags;
    *data = bytes_.data() + offset;
    locked_ = true;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

}  // namespace kivo::d3d

// A result of 0 means the format has no entry as plain colour pixels, which covers compressed and
// depth formats too. IsTextureFormat uses it as a test.
UINT D3DFormatBytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return 2;
        default: return 0;
    }
}

bool D3DFormatIsCompressed(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// Compressed widths round up to whole blocks of 4 pixels, at 8 bytes a block for DXT1 and 16 for
// the others: a DXT1 row 5 pixels wide has 2 blocks and 16 bytes. Small mip levels of 1 or 2
// pixels therefore still take a full block.
UINT D3DFormatRowBytes(D3DFORMAT format, UINT width) {
    switch (format) {
        case D3DFMT_DXT1: return std::max(1u, (width + 3) / 4) * 8;
        case D3DFMT_DXT3:
        case D3DFMT_DXT5: return std::max(1u, (width + 3) / 4) * 16;
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1: return width * 2;
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D32:
        case D3DFMT_D32F_LOCKABLE: return width * 4;
        default: return width * D3DFormatBytesPerPixel(format);
    }
}

// Counts rows of blocks for compressed formats, so a height of 10 gives 3. Multiplied by the
// pitch, this is the size of a level.
UINT D3DFormatRowCount(D3DFORMAT format, UINT height) {
    return D3DFormatIsCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return kivo::d3d::LayoutOf(fvf).stride; }

// The check may change the size, level count and format through the pointers to these local
// copies, so the texture can differ from the request. Callers that depend on the real values
// should read them from the level description.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr =
        D3DXCheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
    if (FAILED(hr)) return hr;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height,
                                     UINT* levels, DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
    // A cast across to a second base class, which succeeds when the device object also implements
    // TextureRequirements. Other devices, and a null one, end in D3DERR_NOTAVAILABLE.
    auto* requirements = dynamic_cast<kivo::d3d::TextureRequirements*>(device);
    if (!requirements) return D3DERR_NOTAVAILABLE;
    return requirements->CheckTextureRequirements(width, height, levels, usage, format, pool);
}

// Emits elements in the order LayoutOf counts them, so both agree on every offset; a change to one
// needs the same change in the other. XYZ with a normal and one two-float set gives offsets 0, 12
// and 24, with the end marker in slot 3.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1]) {
    if (!declaration) return D3DERR_INVALIDCALL;
    UINT n = 0;
    WORD offset = 0;
    const auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        declaration[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + kivo::d3d::DeclTypeSize(type));
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
        case 0: break;
        case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
        case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
        default: return D3DERR_INVALIDCALL;  // blend weights are not drawn here
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Refuses more than eight sets, where LayoutOf caps the count. By now earlier elements may
    // already be written without an end marker, so the array must not be used after a failure.
    if (texCount > 8) return D3DERR_INVALIDCALL;
    static constexpr uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                          D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    for (UINT i = 0; i < texCount; ++i)
        add(kTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i));
    declaration[n] = D3DDECL_END();
    return D3D_OK;
}

// A null or malformed declaration has length -1, so the loop never runs and the size is 0, the
// same answer as for a stream with no elements.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream) {
    const int length = kivo::d3d::DeclarationLength(declaration);
    UINT size = 0;
    for (int i = 0; i < length; ++i)
        if (declaration[i].Stream == stream)
            size = std::max(size, declaration[i].Offset + kivo::d3d::DeclTypeSize(declaration[i].Type));
    return size;
}
