// Render targets: the shared clear and viewport record, the surface kind and the cube kind.
#include "engine/graphics3d/render/RenderTarget.h"

#include <new>
#include <type_traits>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

// Keeps what a camera's pass needs to know about its target and puts the target's surfaces on the
// device. The base class holds clear values and viewport in this record, allocated from the
// engine's pool, while the two derived kinds hold counted references to Direct3D objects. Setting
// new objects also forgets the viewport, so a viewport has to be set after them. Release at zero,
// Invalidate and the destructors end in the same drop step, which leaves null slots and may run
// repeatedly.
struct RenderTargetRecord {
    RenderTargetType type;
    unsigned long clearFlags = 0;
    XMath::Color clearColor{0, 0, 0, 0};
    float clearZ = 1.0f;
    unsigned long clearStencil = 0;
    D3DVIEWPORT9 viewport{};
    bool viewportSet = false;
};

RenderTarget::RenderTarget(RenderTargetType type) {
    void* block = EngineAllocate(sizeof(RenderTargetRecord));
    if (!block) throw std::bad_alloc();
    // Built in place in a pool block, so the destructor must call the record's destructor itself
    // and return the block with EngineRelease, not delete.
    record_ = new (block) RenderTargetRecord();
    record_->type = type;
}

RenderTarget::~RenderTarget() {
    record_->~RenderTargetRecord();
    EngineRelease(record_);
}

RenderTargetType RenderTarget::GetType() const { return record_->type; }

int RenderTarget::SetClearParam(unsigned long flags, const XMath::Color& color, float z,
                                unsigned long stencil) {
    record_->clearFlags = flags;
    record_->clearColor = color;
    record_->clearZ = z;
    record_->clearStencil = stencil;
    return 0;
}

int RenderTarget::GetClearParam(unsigned long& flags, XMath::Color& color, float& z,
                                unsigned long& stencil) {
    flags = record_->clearFlags;
    color = record_->clearColor;
    z = record_->clearZ;
    stencil = record_->clearStencil;
    return 0;
}

int RenderTarget::GetViewport(D3DVIEWPORT9& viewport) const {
    // The stored viewport may be stale after ForgetViewport, which lowers only the flag, so the
    // flag is tested before anything is copied.
    if (!record_->viewportSet) return -1;
    viewport = record_->viewport;
    return 0;
}

int RenderTarget::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) {
        record_->viewportSet = false;
        return 0;
    }
    record_->viewport = *viewport;
    record_->viewportSet = true;
    return 0;
}

// A single surface has no sub-levels to refill; the cube kind overrides this.
int RenderTarget::UpdateMipMap() { return 0; }

void RenderTarget::ForgetViewport() { record_->viewportSet = false; }

namespace {

// Replaces a counted reference. The type is deduced from the slot alone, which lets callers pass a
// plain nullptr to empty it.
template <class T>
void Hold(T*& slot, std::type_identity_t<T>* object) {
    // The new reference is taken before the old one is dropped: setting the object already held,
    // with a count of 1, goes to 2 and back to 1 instead of destroying it.
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

}  // namespace

SurfaceRenderTarget::SurfaceRenderTarget(RenderDevice* owner)
    : RenderTarget(RenderTargetType_Surface), Resource(owner, "RT_Surface") {}

SurfaceRenderTarget::~SurfaceRenderTarget() { DropSurfaces(); }

void SurfaceRenderTarget::DropSurfaces() {
    Hold(colorSurface_, nullptr);
    Hold(depthSurface_, nullptr);
}

int SurfaceRenderTarget::SetSurfaces(IDirect3DSurface9* color, IDirect3DSurface9* depth) {
    Hold(colorSurface_, color);
    Hold(depthSurface_, depth);
    // The old viewport was chosen for the previous surfaces and may not fit the new ones.
    ForgetViewport();
    return 0;
}

int SurfaceRenderTarget::Apply(unsigned long index, unsigned long /*face*/,
                               unsigned long /*level*/) {
    if (!colorSurface_ && !depthSurface_) return -1;
    // The device is asked of the owner at each call, not stored, so a target without an owner
    // answers -1.
    IDirect3DDevice9* device = owner_ ? owner_->GetDevicePtr() : nullptr;
    if (!device) return -1;
    device->SetRenderTarget(static_cast<DWORD>(index), colorSurface_);
    device->SetDepthStencilSurface(depthSurface_);
    return 0;
}

int SurfaceRenderTarget::SaveToFile(const std::string& path) {
    if (!colorSurface_) return -1;
    return SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_DDS, colorSurface_, nullptr,
                                            nullptr))
               ? 0
               : -1;
}

// The first reference comes from construction, so one Release without an AddReference drops the
// surfaces. Further calls are held at 0 and find the slots already empty.
int SurfaceRenderTarget::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        DropSurfaces();
    }
    return referenceCount_;
}

// Direct3D refuses a reset while default-pool surfaces are still referenced, so the references go
// whatever the reference count is.
void SurfaceRenderTarget::Invalidate() { DropSurfaces(); }

CubeTextureRenderTarget::CubeTextureRenderTarget(RenderDevice* owner)
    : RenderTarget(RenderTargetType_TextureCube), Resource(owner, "RT_Cube") {}

CubeTextureRenderTarget::~CubeTextureRenderTarget() { DropObjects(); }

void CubeTextureRenderTarget::DropObjects() {
    Hold<IDirect3DCubeTexture9>(cubeTexture_, nullptr);
    Hold<IDirect3DSurface9>(depthSurface_, nullptr);
}

int CubeTextureRenderTarget::SetCubeTexture(IDirect3DCubeTexture9* cube, IDirect3DSurface9* depth) {
    Hold(cubeTexture_, cube);
    Hold(depthSurface_, depth);
    ForgetViewport();
    return 0;
}

int CubeTextureRenderTarget::Apply(unsigned long index, unsigned long face, unsigned long level) {
    IDirect3DDevice9* device = owner_ ? owner_->GetDevicePtr() : nullptr;
    IDirect3DSurface9* surface = nullptr;
    // The tests run left to right: the face is checked before it is cast to the enumeration, and
    // the texture before it is used. A level the texture lacks makes GetCubeMapSurface fail, which
    // also gives -1 before the device is changed.
    if (!device || !cubeTexture_ || face > 5 ||
        FAILED(cubeTexture_->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face),
                                               static_cast<UINT>(level), &surface)))
        return -1;
    device->SetRenderTarget(static_cast<DWORD>(index), surface);
    surface->Release();  // the device holds its own
    device->SetDepthStencilSurface(depthSurface_);
    return 0;
}

int CubeTextureRenderTarget::SaveToFile(const std::string& path) {
    if (!cubeTexture_) return -1;
    return SUCCEEDED(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, cubeTexture_, nullptr))
               ? 0
               : -1;
}

// Chooses between the texture's own generation and filtering in D3DX. A face or level whose
// surface cannot be had is skipped, and the result is still 0.
int CubeTextureRenderTarget::UpdateMipMap() {
    if (!cubeTexture_) return 0;
    if (owner_ && owner_->GetCurrentParameter("Autogen MipMap") == "Enable") {
        cubeTexture_->GenerateMipSubLevels();
        return 0;
    }
    const DWORD levels = cubeTexture_->GetLevelCount();
    // Level 0 alone leaves nothing to fill. With 9 levels, the loops below filter 8 sub-levels on
    // each of 6 faces, 48 copies in all.
    if (levels <= 1) return 0;
    for (UINT face = 0; face < 6; ++face) {
        IDirect3DSurface9* top = nullptr;
        if (FAILED(cubeTexture_->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &top)))
            continue;
        // Every level from level 0, not from the level above it.
        for (UINT level = 1; level < levels; ++level) {
            IDirect3DSurface9* below = nullptr;
            if (FAILED(cubeTexture_->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level,
                                                       &below)))
                continue;
            // The null rectangles take both surfaces whole, so the filter shrinks level 0 to the
            // size of the sub-level; the final 0 turns colour keying off.
            D3DXLoadSurfaceFromSurface(below, nullptr, nullptr, top, nullptr, nullptr, D3DX_DEFAULT,
                                       0);
            // GetCubeMapSurface adds a reference for each surface it returns, so each is given
            // back once its copy is done.
            below->Release();
        }
        top->Release();
    }
    return 0;
}

// Same counting as the surface kind: at zero the texture and depth surface go, while the object
// itself stays.
int CubeTextureRenderTarget::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        DropObjects();
    }
    return referenceCount_;
}

void CubeTextureRenderTarget::Invalidate() { DropObjects(); }

}  // namespace Farhollow
