// The glare post-process kept in the render device's record: its render targets, the current
// glare style and the chain of full-screen passes that turns the captured scene into bloom and
// star and composes them over the target that was current before the capture.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/render/GlareStyles.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

struct SampleOffset {
    float x = 0, y = 0;
};

// Texture coordinates of a full-screen quad's top-left and bottom-right corners.
struct QuadCoords {
    float uMin = 0, vMin = 0, uMax = 1, vMax = 1;
};

// Kernels of the chain, also used by tests. Offsets and weights are written from index 0; the
// count written is returned.
TESSARINE_API int DownScale4x4Offsets(uint32_t width, uint32_t height, SampleOffset offsets[16]);
TESSARINE_API int DownScale2x2Offsets(uint32_t width, uint32_t height, SampleOffset offsets[4]);
TESSARINE_API int GaussBlur5x5Kernel(uint32_t width, uint32_t height, float multiplier, SampleOffset offsets[16],
                       D3DXVECTOR4 weights[16]);
// 15 samples: 0 at the centre, 1..7 at +i/size, 8..14 at -(i-7)/size.
TESSARINE_API int BloomKernel(uint32_t size, float deviation, float multiplier, float offsets[16],
                D3DXVECTOR4 weights[16]);
// E_INVALIDARG without source, destination or result. Rectangles may be null.
TESSARINE_API HRESULT ComputeQuadCoords(IDirect3DTexture9* source, const RECT* sourceRect,
                          IDirect3DTexture9* destination, const RECT* destinationRect,
                          QuadCoords* coords);

struct GlareState {
    uint32_t targetWidth = 0, targetHeight = 0;
    IDirect3DTexture9* sceneTexture = nullptr;
    IDirect3DTexture9* scaledSceneTexture = nullptr;
    IDirect3DTexture9* brightPassTexture = nullptr;
    IDirect3DTexture9* starSourceTexture = nullptr;
    IDirect3DTexture9* bloomSourceTexture = nullptr;
    IDirect3DTexture9* bloomTextures[3] = {};  // 0 holds the finished bloom
    IDirect3DTexture9* starTextures[16] = {};  // 0 holds the finished star
    GlareStyle style;
    uint32_t alignedWidth = 0, alignedHeight = 0;  // rounded down to a multiple of 8
    float keyValue = 0.18f;
    float starRotation = 0;
    float glareParams[4] = {1.0f, 1.0f, 0.18823529f, 0};  // 0.18823529: nearest float to 48/255
    bool toneMapEnabled = false;
    bool blueShiftEnabled = false;
    bool glareEnabled = false;
    ID3DXEffect* effect = nullptr;      // not owned
    IDirect3DDevice9* device = nullptr;  // not owned
    // Kept between the capture and the final pass.
    IDirect3DSurface9* keptTarget = nullptr;

    GlareState() = default;
    GlareState(const GlareState&) = delete;
    GlareState& operator=(const GlareState&) = delete;
    ~GlareState() { FreeTargets(); }

    // Builds every target for a width x height render target; 0, or the failing creation's
    // result (the state then stays off). Style, key value and switches are reset either way.
    HRESULT Initialize(IDirect3DDevice9* device, uint32_t width, uint32_t height,
                       const std::string& glareType);
    void FreeTargets();
    void SelectStyle(const std::string& glareType);

    // Before the scene: keeps render target 0 and binds the scene texture. False when the
    // capture could not be made (the scene then goes where it would have).
    bool Capture();
    HRESULT ScaleDownScene();
    HRESULT ExtractBrightPass();
    HRESULT BlurStarSource();
    HRESULT ScaleDownBloomSource();
    HRESULT BlurBloom();
    HRESULT BuildGlarePasses();
    // Composes into the kept target and releases it; the failing Begin's result, else 0.
    HRESULT ComposeFinalScene(int finalOutScene);
    // Releases the kept target without composing.
    void DropCapture();
    HRESULT DrawScreenQuad(const QuadCoords& coords);

  private:
    HRESULT FillBlack(IDirect3DTexture9* texture);
    HRESULT RunTechnique(const char* technique, IDirect3DTexture9* destination,
                         IDirect3DTexture9* source, const QuadCoords& coords);
};

}  // namespace Farhollow
