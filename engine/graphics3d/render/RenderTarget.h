// Where a camera draws: a colour surface with its depth-stencil surface, or the six faces of a
// cube texture, with the clear parameters and an optional viewport of that camera's pass.
//
// A target is a device resource: Invalidate (before a reset) drops its surfaces and Restore
// brings nothing back, so after a reset Apply answers -1 until the owner gives it new surfaces.
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/render/Resource.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

// 1 is used by no kind: every value up to 1 is drawn as a single surface, 2 as a cube.
enum RenderTargetType : int32_t {
    RenderTargetType_Surface = 0,
    RenderTargetType_TextureCube = 2,
};

struct RenderTargetRecord;

class TESSARINE_API RenderTarget {
  public:
    RenderTargetType GetType() const;

    // Makes the target the device's colour target number index and its depth-stencil surface;
    // face and level choose a cube face's mip level. 0, or -1 with the device untouched.
    virtual int Apply(unsigned long index, unsigned long face, unsigned long level) = 0;
    // Writes the target as a DDS file: 0, or -1 on failure.
    virtual int SaveToFile(const std::string& path) = 0;
    virtual int SetClearParam(unsigned long flags, const XMath::Color& color, float z,
                              unsigned long stencil);
    virtual int GetClearParam(unsigned long& flags, XMath::Color& color, float& z,
                              unsigned long& stencil);
    // -1 (viewport untouched) when none is set.
    virtual int GetViewport(D3DVIEWPORT9& viewport) const;
    // Null clears the viewport.
    virtual int SetViewport(const D3DVIEWPORT9* viewport);
    virtual int UpdateMipMap();

    virtual ~RenderTarget();

  protected:
    explicit RenderTarget(RenderTargetType type);
    void ForgetViewport();

  private:
    RenderTargetRecord* record_;
};

class TESSARINE_API SurfaceRenderTarget : public RenderTarget, public Resource {
  public:
    explicit SurfaceRenderTarget(RenderDevice* owner);
    ~SurfaceRenderTarget() override;

    // Holds a reference on each non-null surface, drops the previous ones and forgets the
    // viewport. Returns 0.
    int SetSurfaces(IDirect3DSurface9* color, IDirect3DSurface9* depth);
    IDirect3DSurface9* GetColorSurface() const { return colorSurface_; }
    IDirect3DSurface9* GetDepthSurface() const { return depthSurface_; }

    // face and level are ignored.
    int Apply(unsigned long index, unsigned long face, unsigned long level) override;
    int SaveToFile(const std::string& path) override;

    int Release() override;
    void Restore() override {}
    void Invalidate() override;

  private:
    void DropSurfaces();
    IDirect3DSurface9* colorSurface_ = nullptr;
    IDirect3DSurface9* depthSurface_ = nullptr;
};

// Draws into the faces of a cube texture (environment maps), faces numbered as Direct3D does:
// +X, -X, +Y, -Y, +Z, -Z.
class TESSARINE_API CubeTextureRenderTarget : public RenderTarget, public Resource {
  public:
    explicit CubeTextureRenderTarget(RenderDevice* owner);
    ~CubeTextureRenderTarget() override;

    // Holds a reference on each non-null object, drops the previous ones and forgets the
    // viewport. Returns 0.
    int SetCubeTexture(IDirect3DCubeTexture9* cube, IDirect3DSurface9* depth);
    IDirect3DCubeTexture9* GetCubeTexture() const { return cubeTexture_; }
    IDirect3DSurface9* GetDepthSurface() const { return depthSurface_; }

    // The face's surface at the level becomes colour target number index; -1 (device untouched)
    // when the face cannot be had.
    int Apply(unsigned long index, unsigned long face, unsigned long level) override;
    // Every face and level, as a cube DDS file.
    int SaveToFile(const std::string& path) override;
    // Refills the sub-levels of every face from level 0: by the texture itself when the render
    // option "Autogen MipMap" is "Enable", else level by level from level 0. Returns 0.
    int UpdateMipMap() override;

    int Release() override;
    void Restore() override {}
    void Invalidate() override;

  private:
    void DropObjects();
    IDirect3DCubeTexture9* cubeTexture_ = nullptr;
    IDirect3DSurface9* depthSurface_ = nullptr;
};

}  // namespace Farhollow
