// Render targets: the shared clear and viewport record, and the surface kind.
#include "engine/graphics3d/render/RenderTarget.h"

#include <new>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/DdsFile.h"

namespace Farhollow {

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

int RenderTarget::UpdateMipMap() { return 0; }

void RenderTarget::ForgetViewport() { record_->viewportSet = false; }

namespace {

void Hold(IDirect3DSurface9*& slot, IDirect3DSurface9* surface) {
    if (slot) slot->Release();
    slot = surface;
    if (slot) slot->AddRef();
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
    ForgetViewport();
    return 0;
}

int SurfaceRenderTarget::Apply(unsigned long index, unsigned long /*face*/,
                               unsigned long /*level*/) {
    if (!colorSurface_ && !depthSurface_) return -1;
    IDirect3DDevice9* device = owner_ ? owner_->GetDevicePtr() : nullptr;
    if (!device) return -1;
    device->SetRenderTarget(static_cast<DWORD>(index), colorSurface_);
    device->SetDepthStencilSurface(depthSurface_);
    return 0;
}

int SurfaceRenderTarget::SaveToFile(const std::string& path) {
    if (!colorSurface_) return -1;
    return SUCCEEDED(WriteSurfaceDds(path.c_str(), colorSurface_)) ? 0 : -1;
}

int SurfaceRenderTarget::Release() {
    if (--referenceCount_ <= 0) {
        referenceCount_ = 0;
        DropSurfaces();
    }
    return referenceCount_;
}

void SurfaceRenderTarget::Invalidate() { DropSurfaces(); }

}  // namespace Farhollow
