// Resources with their pixels and vertices in memory, the device state's defaults and vertex
// layouts.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::d3d {

DeviceState::DeviceState() {
    std::fill(std::begin(render), std::end(render), 0);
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
        stage[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stage[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stage[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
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

void DeviceState::ReleaseBindings() {
    for (auto*& t : texture) {
        if (t) t->Release();
        t = nullptr;
    }
    if (stream) stream->Release();
    stream = nullptr;
}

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
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT i = 0; i < texCount; ++i) {
        // Texture coordinate sizes: bits 16 + 2i (0: two floats, 1: three, 2: four, 3: one).
        static constexpr UINT kFloats[4] = {2, 3, 4, 1};
        if (i == 0) layout.texcoord0 = static_cast<int>(offset);
        offset += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    layout.stride = offset;
    return layout;
}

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

bool IsTextureFormat(D3DFORMAT format) { return D3DFormatBytesPerPixel(format) != 0; }

bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24X4S4: return true;
        default: return false;
    }
}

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
std::mutex g_poolMutex;
std::map<IDirect3DDevice9*, int> g_defaultPool;
}  // namespace

void CountDefaultPoolResource(IDirect3DDevice9* device, int change) {
    std::lock_guard lock(g_poolMutex);
    if ((g_defaultPool[device] += change) == 0) g_defaultPool.erase(device);
}

int DefaultPoolResources(IDirect3DDevice9* device) {
    std::lock_guard lock(g_poolMutex);
    auto found = g_defaultPool.find(device);
    return found == g_defaultPool.end() ? 0 : found->second;
}

MemorySurface::MemorySurface(MemoryTexture* texture, UINT level) : texture_(texture), level_(level) {
    texture_->AddRef();
    texture_->GetLevelDesc(level, &desc_);
}

MemorySurface::MemorySurface(IDirect3DDevice9* device, D3DSURFACE_DESC desc,
                             std::function<void(PixelLevel&)> read)
    : device_(device), desc_(desc), read_(std::move(read)) {
    device_->AddRef();
}

MemorySurface::~MemorySurface() {
    if (texture_) texture_->Release();
    if (device_) device_->Release();
}

HRESULT MemorySurface::GetDevice(IDirect3DDevice9** device) {
    if (texture_) return texture_->GetDevice(device);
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
    if (texture_) return texture_->LockRect(level_, locked, rect, flags);
    if (!locked || locked_) return D3DERR_INVALIDCALL;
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
    if (texture_) return texture_->UnlockRect(level_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;  // a read-back copy: writes to it go nowhere
    return D3D_OK;
}

MemoryTexture::MemoryTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                             DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : device_(device), format_(format), usage_(usage), pool_(pool) {
    const UINT bpp = D3DFormatBytesPerPixel(format);
    UINT w = width, h = height;
    for (;;) {
        PixelLevel level;
        level.width = w;
        level.height = h;
        level.pitch = (w * bpp + 3) & ~3u;
        level.bytes.assign(static_cast<size_t>(level.pitch) * h, 0);
        levels_.push_back(std::move(level));
        if ((levels && levels_.size() == levels) || (w == 1 && h == 1)) break;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    locked_.assign(levels_.size(), false);
    if (pool_ == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

MemoryTexture::~MemoryTexture() {
    if (destroyName) destroyName(deviceName);
    if (pool_ == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT MemoryTexture::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT MemoryTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size() || !desc) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0,
                            levels_[level].width, levels_[level].height};
    return D3D_OK;
}

HRESULT MemoryTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (level >= levels_.size() || !surface) return D3DERR_INVALIDCALL;
    *surface = new MemorySurface(this, level);
    return D3D_OK;
}

HRESULT MemoryTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                DWORD /*flags*/) {
    if (level >= levels_.size() || !locked || locked_[level]) return D3DERR_INVALIDCALL;
    PixelLevel& pixels = levels_[level];
    const UINT x = rect ? static_cast<UINT>(rect->left) : 0;
    const UINT y = rect ? static_cast<UINT>(rect->top) : 0;
    if (rect && (rect->left < 0 || rect->top < 0 || static_cast<UINT>(rect->right) > pixels.width ||
                 static_cast<UINT>(rect->bottom) > pixels.height || rect->left >= rect->right ||
                 rect->top >= rect->bottom))
        return D3DERR_INVALIDCALL;
    locked->Pitch = static_cast<int32_t>(pixels.pitch);
    locked->pBits = pixels.bytes.data() + y * pixels.pitch + x * D3DFormatBytesPerPixel(format_);
    locked_[level] = true;
    return D3D_OK;
}

HRESULT MemoryTexture::UnlockRect(UINT level) {
    if (level >= levels_.size() || !locked_[level]) return D3DERR_INVALIDCALL;
    locked_[level] = false;
    dirty = true;
    return D3D_OK;
}

MemoryVertexBuffer::MemoryVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage,
                                       DWORD fvf, D3DPOOL pool)
    : device_(device),
      desc_{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
      bytes_(length, 0) {
    if (pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, 1);
}

MemoryVertexBuffer::~MemoryVertexBuffer() {
    if (desc_.Pool == D3DPOOL_DEFAULT) CountDefaultPoolResource(device_, -1);
}

HRESULT MemoryVertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD /*flags*/) {
    if (!data || locked_ || offset > bytes_.size() ||
        (size && size > bytes_.size() - offset))
        return D3DERR_INVALIDCALL;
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

UINT D3DXGetFVFVertexSize(DWORD fvf) { return kivo::d3d::LayoutOf(fvf).stride; }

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
    auto* requirements = dynamic_cast<kivo::d3d::TextureRequirements*>(device);
    if (!requirements) return D3DERR_NOTAVAILABLE;
    return requirements->CheckTextureRequirements(width, height, levels, usage, format, pool);
}
