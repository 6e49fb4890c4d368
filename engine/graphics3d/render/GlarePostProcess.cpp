// The glare chain: capture the scene, scale it down, extract and blur its bright parts, spread
// them into a bloom and into star rays, and compose scene, bloom and star into the target that
// was current before the capture. Every pass is a technique of the global shader's first effect.
#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"

namespace Farhollow {
namespace {

// Runs a chain of full-target quads through a D3D9 effect, each step reading the texture an
// earlier one filled. Initialize makes the targets, and Capture redirects drawing into the scene
// texture while holding a reference to the previous target. After that the order is
// ScaleDownScene, ExtractBrightPass, BlurStarSource, ScaleDownBloomSource, then BlurBloom and
// BuildGlarePasses, and last ComposeFinalScene, which draws to the held target and lets it go. The
// selected style decides whether bloom and star are computed or left black. The RenderDevice
// methods at the end change the style and tuning values that these steps read.
constexpr D3DRENDERSTATETYPE kColorWriteEnable = static_cast<D3DRENDERSTATETYPE>(168);
constexpr HRESULT kOk = 0;

// Field order follows D3DFVF_XYZRHW | D3DFVF_TEX1: four position floats, then one texture
// coordinate pair.
struct ScreenVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(ScreenVertex) == 24);

// On failure the outputs are left untouched, so callers set them to zero first.
bool TextureSize(IDirect3DTexture9* texture, uint32_t* width, uint32_t* height) {
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) return false;
    *width = desc.Width;
    *height = desc.Height;
    return true;
}

RECT TextureRect(IDirect3DTexture9* texture) {
    uint32_t w = 0, h = 0;
    TextureSize(texture, &w, &h);
    return RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
}

// Some targets are made two texels larger each way than the picture they hold; this gives the
// picture without that one-texel border. A 342-texel width yields 1 to 341, which is 340 texels.
// Applied to a texture without a border, it trims the outermost texels instead.
RECT InnerRect(IDirect3DTexture9* texture) {
    RECT r = TextureRect(texture);
    return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

void SetFilters(IDirect3DDevice9* d, DWORD sampler, D3DTEXTUREFILTERTYPE filter) {
    d->SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
}

void SetPointClamp(IDirect3DDevice9* d) {
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

D3DXVECTOR4 Lerp(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t};
}

}  // namespace

// Sixteen taps on a 4x4 grid centred on the sampling point, at -1.5, -0.5, 0.5 and 1.5 texels on
// each axis. The size passed must be that of the texture being read, as it turns texels into
// texture coordinates.
int DownScale4x4Offsets(uint32_t width, uint32_t height, SampleOffset offsets[16]) {
    int n = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x, ++n)
            offsets[n] = {(static_cast<float>(x) - 1.5f) / static_cast<float>(width),
                          (static_cast<float>(y) - 1.5f) / static_cast<float>(height)};
    return n;
}

// The 2x2 counterpart, with four taps half a texel either side of the centre. It fills only the
// first four entries of a caller's larger array.
int DownScale2x2Offsets(uint32_t width, uint32_t height, SampleOffset offsets[4]) {
    int n = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x, ++n)
            offsets[n] = {(static_cast<float>(x) - 0.5f) / static_cast<float>(width),
                          (static_cast<float>(y) - 0.5f) / static_cast<float>(height)};
    return n;
}

// Fills 13 taps, a diamond cut from the 5x5 square, and returns that count. Entries 13 to 15 are
// not written, so callers zero both arrays beforehand.
int GaussBlur5x5Kernel(uint32_t width, uint32_t height, float multiplier, SampleOffset offsets[16],
                       D3DXVECTOR4 weights[16]) {
    int n = 0;
    float total = 0;
    for (int x = -2; x <= 2; ++x)
        for (int y = -2; y <= 2; ++y) {
            // Drops the 12 outer cells of the square: (2, 0) and (1, 1) stay, (2, 1) and (2, 2)
            // go.
            if (std::abs(x) + std::abs(y) > 2) continue;
            offsets[n] = {static_cast<float>(x) / static_cast<float>(width),
                          static_cast<float>(y) / static_cast<float>(height)};
            const float g =
                std::exp(-static_cast<float>(x * x + y * y) / 2.0f) / std::sqrt(2.0f * XMath::kPi);
            weights[n] = {g, g, g, g};
            total += g;
            ++n;
        }
    // Dividing by the total makes the weights add up to the multiplier in spite of the dropped
    // cells. With a multiplier of 1 the centre tap gets about 0.184 and its four direct neighbours
    // about 0.112 each.
    for (int i = 0; i < n; ++i) {
        const float w = weights[i].x / total * multiplier;
        weights[i] = {w, w, w, weights[i].w / total * multiplier};
    }
    return n;
}

// A one-dimensional Gaussian of 15 taps: the centre, seven on the positive side and their mirror
// images. Unlike the 5x5 kernel it is not normalised, and alpha weights are a flat 1. With
// deviation 3 and multiplier 2 the colour weights add up to about 1.98.
int BloomKernel(uint32_t size, float deviation, float multiplier, float offsets[16],
                D3DXVECTOR4 weights[16]) {
    const auto gauss = [deviation](float x) {
        return std::exp(-x * x / (2.0f * deviation * deviation)) /
               std::sqrt(2.0f * XMath::kPi * deviation * deviation);
    };
    offsets[0] = 0;
    const float w0 = multiplier * gauss(0);
    weights[0] = {w0, w0, w0, 1.0f};
    for (int i = 1; i < 8; ++i) {
        offsets[i] = static_cast<float>(i) / static_cast<float>(size);
        const float w = multiplier * gauss(static_cast<float>(i));
        weights[i] = {w, w, w, 1.0f};
    }
    for (int i = 8; i < 15; ++i) {
        // Entry 8 mirrors entry 1 and entry 14 mirrors entry 7; entry 15 is left as the caller had
        // it.
        offsets[i] = -offsets[i - 7];
        weights[i] = weights[i - 7];
    }
    return 15;
}

// Works out texture coordinates for a quad that covers the whole destination. A null rectangle
// stands for the full texture, and coords is written only on success.
HRESULT ComputeQuadCoords(IDirect3DTexture9* source, const RECT* sourceRect,
                          IDirect3DTexture9* destination, const RECT* destinationRect,
                          QuadCoords* coords) {
    if (!source || !destination || !coords) return kInvalidArgument;
    QuadCoords c;
    uint32_t sw = 0, sh = 0, dw = 0, dh = 0;
    if (!TextureSize(source, &sw, &sh) || !TextureSize(destination, &dw, &dh)) return kInvalidArgument;
    if (sourceRect) {
        c.uMin += static_cast<float>(sourceRect->left) / static_cast<float>(sw);
        c.vMin += static_cast<float>(sourceRect->top) / static_cast<float>(sh);
        // The size is cast to LONG first so the subtraction is signed; a rectangle reaching past
        // the edge then gives a negative inset, not a huge unsigned one.
        c.uMax -= static_cast<float>(static_cast<LONG>(sw) - sourceRect->right) / static_cast<float>(sw);
        c.vMax -= static_cast<float>(static_cast<LONG>(sh) - sourceRect->bottom) / static_cast<float>(sh);
    }
    // DrawScreenQuad fills the entire target, so a destination inset is expressed by pushing the
    // coordinates outwards. For a 342-wide target inset by one texel, uMin drops by 1/342 and uMax
    // grows by 1/342, which puts the source edges almost exactly on the inner rectangle.
    if (destinationRect) {
        c.uMin -= static_cast<float>(destinationRect->left) / static_cast<float>(dw);
        c.vMin -= static_cast<float>(destinationRect->top) / static_cast<float>(dh);
        c.uMax += static_cast<float>(static_cast<LONG>(dw) - destinationRect->right) / static_cast<float>(dw);
        c.vMax += static_cast<float>(static_cast<LONG>(dh) - destinationRect->bottom) / static_cast<float>(dh);
    }
    *coords = c;
    return kOk;
}

// Choosing a style also resets tone mapping, blue shift and the key value, so earlier toggles and
// key adjustments do not survive a change of glare type.
void GlareState::SelectStyle(const std::string& glareType) {
    toneMapEnabled = false;
    blueShiftEnabled = false;
    keyValue = 0.18f;
    style = FindGlareStyle(glareType);
}

// Can be called repeatedly, since each pointer is nulled after its release. Clearing glareEnabled
// makes Capture refuse until Initialize succeeds again; the device and style are kept.
void GlareState::FreeTargets() {
    DropCapture();
    const auto drop = [](IDirect3DTexture9*& t) {
        if (t) t->Release();
        t = nullptr;
    };
    drop(sceneTexture);
    drop(scaledSceneTexture);
    drop(brightPassTexture);
    drop(starSourceTexture);
    drop(bloomSourceTexture);
    for (auto& t : bloomTextures) drop(t);
    for (auto& t : starTextures) drop(t);
    glareEnabled = false;
}

// Rebuilds everything for a new device or size, releasing the old targets first. glareEnabled
// becomes true only if every texture was created, while the style is selected either way.
HRESULT GlareState::Initialize(IDirect3DDevice9* target, uint32_t width, uint32_t height,
                               const std::string& glareType) {
    FreeTargets();
    device = target;
    targetWidth = width;
    targetHeight = height;
    // Rounds down to a multiple of 8 so that the quarter and eighth sizes are exact. A 1366x768
    // target aligns to 1360x768, giving 340x192 and 170x96.
    alignedWidth = width - width % 8;
    alignedHeight = height - height % 8;
    const uint32_t w4 = alignedWidth / 4, h4 = alignedHeight / 4;
    const uint32_t w8 = alignedWidth / 8, h8 = alignedHeight / 8;
    struct Plan {
        IDirect3DTexture9** texture;
        uint32_t width, height;
    };
    // The + 2 entries carry a one-texel border around their picture, which InnerRect removes
    // again. The scene copy keeps the full unaligned size, and bloomTextures[0] has no border
    // because it is the finished bloom.
    std::vector<Plan> plan = {{&sceneTexture, width, height},
                              {&scaledSceneTexture, w4, h4},
                              {&brightPassTexture, w4 + 2, h4 + 2},
                              {&starSourceTexture, w4 + 2, h4 + 2},
                              {&bloomSourceTexture, w8 + 2, h8 + 2},
                              {&bloomTextures[1], w8 + 2, h8 + 2},
                              {&bloomTextures[2], w8 + 2, h8 + 2},
                              {&bloomTextures[0], w8, h8}};
    for (auto& t : starTextures) plan.push_back({&t, w4, h4});
    HRESULT result = device ? kOk : E_FAIL;
    for (const Plan& p : plan) {
        if (FAILED(result)) break;
        result = device->CreateTexture(p.width, p.height, 1, D3DUSAGE_RENDERTARGET,
                                       D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, p.texture, nullptr);
        // Keeps the slot null for FreeTargets. Textures made before the failure stay until the
        // next FreeTargets call.
        if (FAILED(result)) *p.texture = nullptr;
    }
    if (SUCCEEDED(result)) {
        for (IDirect3DTexture9* t : {bloomSourceTexture, brightPassTexture, starSourceTexture,
                                     bloomTextures[0], bloomTextures[1], bloomTextures[2]})
            FillBlack(t);
        glareEnabled = true;
    }
    SelectStyle(glareType);
    return SUCCEEDED(result) ? kOk : result;
}

// Binds the texture as render target 0 and clears it to black, keeping the current target.
HRESULT GlareState::FillBlack(IDirect3DTexture9* texture) {
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) return hr;
    // GetRenderTarget adds a reference, which is given back once the target has been rebound.
    IDirect3DSurface9* kept = nullptr;
    if (FAILED(device->GetRenderTarget(0, &kept))) kept = nullptr;
    device->SetRenderTarget(0, surface);
    hr = device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (kept) {
        device->SetRenderTarget(0, kept);
        kept->Release();
    }
    surface->Release();
    return hr;
}

// Starts a frame: from a true return until ComposeFinalScene, drawing lands in sceneTexture. A
// false return leaves the render target as it was, with nothing held.
bool GlareState::Capture() {
    // Gives up a capture that was not composed, whose reference would be lost when keptTarget is
    // overwritten.
    DropCapture();
    if (!glareEnabled || !device) return false;
    IDirect3DSurface9* scene = nullptr;
    if (FAILED(device->GetRenderTarget(0, &keptTarget))) keptTarget = nullptr;
    if (!keptTarget || FAILED(sceneTexture->GetSurfaceLevel(0, &scene))) {
        DropCapture();
        return false;
    }
    device->SetRenderTarget(0, scene);
    // The device holds its own reference to a bound target, so the local one can go at once.
    scene->Release();
    return true;
}

void GlareState::DropCapture() {
    if (keptTarget) keptTarget->Release();
    keptTarget = nullptr;
}

// Draws one quad over whatever target is bound, taking the size from the target itself so the same
// code serves every texture size in the chain.
HRESULT GlareState::DrawScreenQuad(const QuadCoords& c) {
    IDirect3DSurface9* target = nullptr;
    D3DSURFACE_DESC desc{};
    HRESULT hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr)) return hr;
    hr = target->GetDesc(&desc);
    target->Release();
    if (FAILED(hr)) return hr;
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel
    // to line texels up with pixels. A 340-wide target is covered from -0.5 to 339.5.
    const float w = static_cast<float>(desc.Width) - 0.5f;
    const float h = static_cast<float>(desc.Height) - 0.5f;
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, c.uMin, c.vMin},
                                  {w, -0.5f, 0.5f, 1, c.uMax, c.vMin},
                                  {-0.5f, h, 0.5f, 1, c.uMin, c.vMax},
                                  {w, h, 0.5f, 1, c.uMax, c.vMax}};
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    // Depth testing is switched on here regardless of its earlier state.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    return hr;
}

// The common shape of a step: technique, destination bound, source on stage 0, one quad per
// pass. Parameters and states are set by the caller before.
HRESULT GlareState::RunTechnique(const char* technique, IDirect3DTexture9* destination,
                                 IDirect3DTexture9* source, const QuadCoords& coords) {
    if (!effect || !destination) return E_FAIL;
    HRESULT hr = effect->SetTechnique(technique);
    if (FAILED(hr)) return hr;
    IDirect3DSurface9* surface = nullptr;
    hr = destination->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) return hr;
    // The destination is still bound on return; the next step or ComposeFinalScene replaces it.
    device->SetRenderTarget(0, surface);
    device->SetTexture(0, source);
    UINT passes = 0;
    // Effect parameters have to be set before BeginPass sends them to the device, which is why
    // callers fill offsets and weights before calling this method.
    hr = effect->Begin(&passes, 0);
    if (SUCCEEDED(hr)) {
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            DrawScreenQuad(coords);
            effect->EndPass();
        }
        effect->End();
    }
    surface->Release();
    return hr;
}

// Shrinks the captured scene to a quarter on each axis. It also sets the colour write mask to all
// four channels and turns blending and alpha test off, which the following steps rely on without
// setting them all again.
HRESULT GlareState::ScaleDownScene() {
    device->SetRenderState(kColorWriteEnable, 0xF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    RECT source;
    // Centres the aligned area in the scene. At 1366 wide and 1360 aligned, columns 3 to 1363 are
    // read and three are cut on each side.
    source.left = static_cast<LONG>((targetWidth - alignedWidth) / 2);
    source.top = static_cast<LONG>((targetHeight - alignedHeight) / 2);
    source.right = source.left + static_cast<LONG>(alignedWidth);
    source.bottom = source.top + static_cast<LONG>(alignedHeight);
    QuadCoords coords;
    HRESULT hr = ComputeQuadCoords(sceneTexture, &source, scaledSceneTexture, nullptr, &coords);
    if (FAILED(hr)) return hr;
    SampleOffset offsets[16];
    // Uses the full target size, not the aligned one, because sceneTexture is the texture being
    // sampled.
    DownScale4x4Offsets(targetWidth, targetHeight, offsets);
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    SetPointClamp(device);
    return RunTechnique("DownScale4x4", scaledSceneTexture, sceneTexture, coords);
}

// Filters the scaled scene into the bright pass texture. The scaled scene has no border, so its
// inner rectangle trims the outermost texels, while on the destination the same call skips the
// added border.
HRESULT GlareState::ExtractBrightPass() {
    uint32_t w = 0, h = 0;
    TextureSize(scaledSceneTexture, &w, &h);
    SampleOffset offsets[16] = {};
    D3DXVECTOR4 weights[16] = {};
    GaussBlur5x5Kernel(w, h, 1.0f, offsets, weights);
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    effect->SetValue("g_avSampleWeights", weights, sizeof weights);
    const RECT sourceRect = InnerRect(scaledSceneTexture);
    const RECT destRect = InnerRect(brightPassTexture);
    QuadCoords coords;
    HRESULT hr = ComputeQuadCoords(scaledSceneTexture, &sourceRect, brightPassTexture, &destRect, &coords);
    if (FAILED(hr)) return hr;
    device->SetTexture(1, nullptr);
    device->SetScissorRect(&destRect);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    SetFilters(device, 0, D3DTEXF_POINT);
    SetFilters(device, 1, D3DTEXF_POINT);
    hr = RunTechnique("BrightPassFilter", brightPassTexture, scaledSceneTexture, coords);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    return hr;
}

HRESULT GlareState::BlurStarSource() {
    const RECT destRect = InnerRect(starSourceTexture);
    QuadCoords coords;
    // The null source rectangle takes in the bright pass with its border, and the result is fitted
    // to the inner part of an equally large target.
    HRESULT hr = ComputeQuadCoords(brightPassTexture, nullptr, starSourceTexture, &destRect, &coords);
    if (FAILED(hr)) return hr;
    uint32_t w = 0, h = 0;
    TextureSize(brightPassTexture, &w, &h);
    SampleOffset offsets[16] = {};
    D3DXVECTOR4 weights[16] = {};
    GaussBlur5x5Kernel(w, h, 1.0f, offsets, weights);
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    effect->SetValue("g_avSampleWeights", weights, sizeof weights);
    device->SetScissorRect(&destRect);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    SetPointClamp(device);
    hr = RunTechnique("GaussBlur5x5", starSourceTexture, brightPassTexture, coords);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    return hr;
}

// Halves the blurred bright parts to an eighth of the aligned size, inner picture to inner
// picture: 340 texels become 170.
HRESULT GlareState::ScaleDownBloomSource() {
    const RECT sourceRect = InnerRect(starSourceTexture);
    const RECT destRect = InnerRect(bloomSourceTexture);
    QuadCoords coords;
    HRESULT hr = ComputeQuadCoords(starSourceTexture, &sourceRect, bloomSourceTexture, &destRect, &coords);
    if (FAILED(hr)) return hr;
    uint32_t w = 0, h = 0;
    // The bright pass and star source textures are created with the same size, so these dimensions
    // also suit the star source that is actually sampled.
    TextureSize(brightPassTexture, &w, &h);
    SampleOffset offsets[16] = {};
    DownScale2x2Offsets(w, h, offsets);
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    device->SetScissorRect(&destRect);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    SetPointClamp(device);
    hr = RunTechnique("DownScale2x2", bloomSourceTexture, starSourceTexture, coords);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    return hr;
}

// Three blurs in sequence: 5x5 from the bloom source into texture 2, horizontal from 2 into 1,
// vertical from 1 into 0. Two one-dimensional passes of 15 taps stand in for a 225-tap square.
HRESULT GlareState::BlurBloom() {
    // Cleared before the early return because ComposeFinalScene binds this texture every time;
    // otherwise a style without bloom would show an old one.
    FillBlack(bloomTextures[0]);
    if (style.glareStrength <= 0 || style.bloomStrength <= 0) return kOk;
    const RECT sourceRect = InnerRect(bloomSourceTexture);
    const RECT destRect = InnerRect(bloomTextures[2]);
    QuadCoords coords;
    HRESULT hr = ComputeQuadCoords(bloomSourceTexture, &sourceRect, bloomTextures[2], &destRect, &coords);
    if (FAILED(hr)) return hr;
    uint32_t w = 0, h = 0;
    TextureSize(bloomSourceTexture, &w, &h);
    SampleOffset offsets[16] = {};
    D3DXVECTOR4 weights[16] = {};
    GaussBlur5x5Kernel(w, h, 1.0f, offsets, weights);
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    effect->SetValue("g_avSampleWeights", weights, sizeof weights);
    device->SetScissorRect(&destRect);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    SetFilters(device, 0, D3DTEXF_POINT);
    hr = RunTechnique("GaussBlur5x5", bloomTextures[2], bloomSourceTexture, coords);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    if (FAILED(hr)) return hr;

    float along[16] = {};
    // The arrays still hold the 5x5 kernel. BloomKernel writes 15 of 16 entries, so clearing keeps
    // the last one at zero.
    for (auto& o : offsets) o = {};
    std::memset(weights, 0, sizeof weights);
    TextureSize(bloomTextures[2], &w, &h);
    BloomKernel(w, 3.0f, 2.0f, along, weights);
    for (int i = 0; i < 16; ++i) offsets[i] = {along[i], 0};
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    effect->SetValue("g_avSampleWeights", weights, sizeof weights);
    device->SetScissorRect(&destRect);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    SetFilters(device, 0, D3DTEXF_POINT);
    // The coordinates are reused as they are, because bloom textures 1 and 2 have the same size
    // and border.
    hr = RunTechnique("Bloom", bloomTextures[1], bloomTextures[2], coords);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    if (FAILED(hr)) return hr;

    const RECT innerOne = InnerRect(bloomTextures[1]);
    // The last blur reads only the inner picture and fills all of texture 0, so the border is gone
    // from the finished bloom.
    hr = ComputeQuadCoords(bloomTextures[1], &innerOne, bloomTextures[0], nullptr, &coords);
    if (FAILED(hr)) return hr;
    std::memset(weights, 0, sizeof weights);
    TextureSize(bloomTextures[1], &w, &h);
    // This pass runs vertically, so the tap spacing comes from the height and the offsets go into
    // the second component.
    BloomKernel(h, 3.0f, 2.0f, along, weights);
    for (int i = 0; i < 16; ++i) offsets[i] = {0, along[i]};
    effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
    effect->SetValue("g_avSampleWeights", weights, sizeof weights);
    SetFilters(device, 0, D3DTEXF_POINT);
    return RunTechnique("Bloom", bloomTextures[0], bloomTextures[1], coords);
}

// Draws each star ray by repeated smearing of the star source. Intermediate passes alternate
// between star textures 1 and 2, the last pass of ray d goes to texture 4 + d, and the rays are
// then averaged into texture 0.
HRESULT GlareState::BuildGlarePasses() {
    // Composition reads this texture even when the star is off or has no rays, so it must be black
    // by then.
    FillBlack(starTextures[0]);
    if (style.glareStrength <= 0 || style.starStrength <= 0) return kOk;
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const D3DXVECTOR4 white{0.63f, 0.63f, 0.63f, 0};
    D3DXVECTOR4 colors[3][8];
    for (int p = 0; p < 3; ++p)
        for (int s = 0; s < 8; ++s) {
            const float* a = AberrationColor(s);
            // Row 0 moves the aberration colour a third of the way to white, row 1 two thirds, and
            // row 2 all the way. The style's amount then blends from plain white to that tint, so
            // an amount of 0 gives no colour fringes.
            const D3DXVECTOR4 c = Lerp({a[0], a[1], a[2], a[3]}, white, static_cast<float>(p + 1) / 3.0f);
            colors[p][s] = Lerp(white, c, style.aberrationAmount);
        }
    uint32_t sw = 0, sh = 0;
    TextureSize(starSourceTexture, &sw, &sh);
    // Falls as the texture grows, which keeps the fade tied to the picture's size rather than to a
    // number of texels. For a 342x194 star source it is about 159.3 / 536 = 0.297.
    const float baseScale =
        (std::atan(XMath::kPi / 8) + 0.1f) * 280.0f / static_cast<float>(sw + sh) * 1.2f;
    const StarShape& shape = style.starShape;
    float starAngle = style.starAngle + shape.angle;
    if (shape.followsRotation) starAngle += starRotation;
    // Takes the smaller of the declared count and the rays really present, so the indexing below
    // stays inside the vector.
    const int rays = static_cast<int>(shape.rays.size()) < shape.rayCount
                         ? static_cast<int>(shape.rays.size())
                         : shape.rayCount;
    HRESULT hr = kOk;
    // Ray results start at star texture 4, and the second condition keeps the index below 16,
    // which allows at most 12 rays.
    for (int d = 0; d < rays && d + 4 < 16; ++d) {
        const StarRay& ray = shape.rays[static_cast<std::size_t>(d)];
        const float a = starAngle + ray.angle;
        // One sample step in texture coordinates. Each axis is divided by its own size so the ray
        // keeps its angle in texels when the texture is not square.
        float stepX = std::sin(a) * ray.sampleSpacing / static_cast<float>(sw);
        float stepY = std::cos(a) * ray.sampleSpacing / static_cast<float>(sh);
        float scale = baseScale;
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        IDirect3DTexture9* source = starSourceTexture;
        int k = 1;
        for (int p = 0; p < ray.passCount; ++p) {
            IDirect3DTexture9* destination =
                p == ray.passCount - 1 ? starTextures[d + 4] : starTextures[k];
            SampleOffset offsets[16] = {};
            D3DXVECTOR4 weights[8] = {};
            // Colour rows are used in reverse: three passes take rows 2, 1 and 0, so the strongest
            // tint comes last. Rows beyond the table fall back to row 0.
            const int row = ray.passCount - 1 - p;
            for (int i = 0; i < 8; ++i) {
                // The fade depends on distance along the ray. Since scale and step both grow
                // eightfold per pass, sample 1 of the second pass fades as much as a sample 8 of
                // the first would.
                const float l = std::pow(ray.falloff, scale * static_cast<float>(i));
                // Later passes are weighted up: 0.5 for the first, 1 for the second, 1.5 for the
                // third.
                const float f = l * static_cast<float>(p + 1) * 0.5f;
                const D3DXVECTOR4& c = colors[row >= 0 && row < 3 ? row : 0][i];
                weights[i] = {c.x * f, c.y * f, c.z * f, c.w * f};
                offsets[i] = {stepX * static_cast<float>(i), stepY * static_cast<float>(i)};
                // Samples that would land nine tenths of the texture away or more on either axis
                // get no weight, which limits the long steps of later passes.
                if (std::fabs(offsets[i].x) >= 0.9f || std::fabs(offsets[i].y) >= 0.9f) {
                    offsets[i] = {0, 0};
                    weights[i] = {0, 0, 0, 0};
                }
            }
            effect->SetValue("g_avSampleOffsets", offsets, sizeof offsets);
            effect->SetVectorArray("g_avSampleWeights", weights, 8);
            SetFilters(device, 0, D3DTEXF_LINEAR);
            hr = RunTechnique("Star", destination, source, QuadCoords{});
            if (FAILED(hr)) return hr;
            // Each pass takes eight samples, so stepping eight times further lets the next one
            // join its smears end to end: 8, 64, then 512 steps of reach.
            stepX *= 8;
            stepY *= 8;
            scale *= 8;
            // Picks up the texture just written before k moves on to the other one. After the
            // final pass the value is not used, as the next ray starts from the star source again.
            source = starTextures[k];
            if (++k > 2) k = 1;
        }
    }
    if (rays <= 0) return kOk;
    D3DXVECTOR4 weights[16] = {};
    for (int i = 0; i < rays && i < 8; ++i) {
        device->SetTexture(static_cast<DWORD>(i), starTextures[4 + i]);
        SetFilters(device, static_cast<DWORD>(i), D3DTEXF_LINEAR);
        // Equal shares keep the merged brightness independent of the ray count; six rays get about
        // 0.167 each.
        const float w = 1.0f / static_cast<float>(rays);
        weights[i] = {w, w, w, w};
    }
    effect->SetVectorArray("g_avSampleWeights", weights, static_cast<UINT>(rays));
    // The effect has to provide a technique for the ray count, such as MergeTextures_6 for six
    // rays.
    const std::string technique = "MergeTextures_" + std::to_string(rays);
    hr = RunTechnique(technique.c_str(), starTextures[0], starTextures[4], QuadCoords{});
    // Unbinds the ray textures, which become render targets again the next time the star is built.
    for (int i = 0; i < rays && i < 8; ++i) device->SetTexture(static_cast<DWORD>(i), nullptr);
    return hr;
}

// Ends the frame begun by Capture and fails if no target is held. finalOutScene 0 gives the
// complete picture, while other values select a texture of the chain for stage 0 and tell the
// shader not to complete the scene.
HRESULT GlareState::ComposeFinalScene(int finalOutScene) {
    if (!keptTarget) return E_FAIL;
    HRESULT hr = effect->SetTechnique("FinalScenePass");
    if (FAILED(hr)) {
        // The held reference is released on this path too, so a failed frame does not keep the
        // target alive.
        DropCapture();
        return hr;
    }
    D3DXVECTOR4 params{glareParams[0], glareParams[1], glareParams[2], glareParams[3]};
    effect->SetVector("g_vGlareParams", &params);
    effect->SetBool("g_bCompleteFinalScene", finalOutScene == 0);
    device->SetRenderTarget(0, keptTarget);
    // Values 0 and 1 both pick the scene and differ only in the flag above. The mask keeps the
    // index within the eight entries.
    IDirect3DTexture9* const shown[8] = {sceneTexture,       sceneTexture,      scaledSceneTexture,
                                         brightPassTexture,  starSourceTexture, bloomSourceTexture,
                                         starTextures[0],    bloomTextures[0]};
    device->SetTexture(0, shown[finalOutScene & 7]);
    device->SetTexture(1, bloomTextures[0]);
    device->SetTexture(2, starTextures[0]);
    device->SetTexture(3, nullptr);
    // The scene matches the target's size and is read point by point; bloom and star are smaller
    // and are stretched with linear filtering.
    SetFilters(device, 0, D3DTEXF_POINT);
    SetFilters(device, 3, D3DTEXF_POINT);
    SetFilters(device, 1, D3DTEXF_LINEAR);
    SetFilters(device, 2, D3DTEXF_LINEAR);
    UINT passes = 0;
    hr = effect->Begin(&passes, 0);
    if (SUCCEEDED(hr)) {
        for (UINT p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            DrawScreenQuad(QuadCoords{});
            effect->EndPass();
        }
        effect->End();
    }
    // The scene and glare textures stay bound otherwise, and the device holds them.
    for (DWORD stage = 0; stage < 3; ++stage) device->SetTexture(stage, nullptr);
    // Only the extra reference goes; the target itself remains bound for whatever is drawn next.
    DropCapture();
    return hr;
}

long RenderDevice::SetGlareType(const std::string& glareType) {
    SetOptionParameter("Glare Type", glareType, false);
    // Reads the option back instead of using the argument, so the style follows the value the
    // option actually holds.
    record_->glare.SelectStyle(GetCurrentParameter("Glare Type"));
    return 0;
}

// The pairs are stored swapped: arguments 1, 2, 3, 4 end up as 3, 4, 1, 2 in the shader's vector.
// The fifth is the star rotation, which affects only shapes that follow it.
void RenderDevice::SetGlareParameters(float a, float b, float c, float d, float e) {
    float* p = record_->glare.glareParams;
    p[0] = c;
    p[1] = d;
    p[2] = a;
    p[3] = b;
    record_->glare.starRotation = e;
}

void RenderDevice::ToggleToneMap() { record_->glare.toneMapEnabled = !record_->glare.toneMapEnabled; }
void RenderDevice::ToggleBlueShift() {
    record_->glare.blueShiftEnabled = !record_->glare.blueShiftEnabled;
}

// Moves in steps of 0.01 from the 0.18 that SelectStyle sets, and stops at 1.
void RenderDevice::IncreaseKeyValue() {
    float& k = record_->glare.keyValue;
    k += 0.01f;
    if (k > 1.0f) k = 1.0f;
}

// The same step downwards, stopping at 0 so the key value does not turn negative.
void RenderDevice::DecreaseKeyValue() {
    float& k = record_->glare.keyValue;
    k -= 0.01f;
    if (k < 0.0f) k = 0.0f;
}

}  // namespace Farhollow
