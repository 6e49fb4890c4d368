// The world's render pass, its render-state set-ups and the per-frame draw lists: lines, markers
// and flashes are plain vertex arrays drawn with one immediate-mode call per list, and the two
// screen strips join many shapes into one call through degenerate triangles.
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// In Direct3D 9's numbering, fill mode 2 is wireframe and blend operation 1 is addition.
constexpr DWORD kFillWireframe = 2;
constexpr DWORD kBlendOpAdd = 1;
// Gives an empty strip a last vertex to repeat. Its colour is 0, and in the triangle queues the
// triangles that touch it have two equal corners, so it never shows.
const ScreenVertex kStripSeed{0.0f, 0.0f, 0.0f, 1.0f, 0};

// a = trunc(A x level); alpha becomes a and each colour byte (byte x a) >> 8.
uint32_t ScaleBlinkColour(uint32_t colour, float level) {
    // The mask keeps a within one byte, so alpha x level has to stay below 256 or it wraps. With
    // colour 0x80FF4000 and level 0.5, a is 64, red (255 x 64) >> 8 = 63, green 16 and blue 0,
    // giving 0x403F1000. The shift divides by 256 rather than 255, so full white at level 1 comes
    // out as 254 per colour byte.
    const auto a = static_cast<uint32_t>(static_cast<float>(colour >> 24) * level) & 0xFFu;
    const uint32_t r = (((colour >> 16) & 0xFFu) * a) >> 8;
    const uint32_t g = (((colour >> 8) & 0xFFu) * a) >> 8;
    const uint32_t b = ((colour & 0xFFu) * a) >> 8;
    return a << 24 | r << 16 | g << 8 | b;
}

// Channels arrive as single bits and become indices into blinkLevels. Zero or a combination such
// as 3 yields -1, and the queueing methods then drop the whole shape.
int BlinkChannel(uint32_t code) {
    switch (code) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return -1;
    }
}

// Turns a vertex count into a primitive count: 5 line vertices give 2 lines and the odd one is
// ignored, while 6 strip vertices give 4 triangles. A strip holding just its seed draws nothing.
// The stride comes from Vertex but the vertex format does not, so the caller must set the matching
// FVF first. The list is left for the caller to clear.
template <class Vertex>
void DrawList(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, std::vector<Vertex>& list) {
    const auto n = static_cast<UINT>(list.size());
    if (type == D3DPT_LINELIST && n > 1) {
        device->DrawPrimitiveUP(type, n / 2, list.data(), sizeof(Vertex));
    } else if (type == D3DPT_TRIANGLESTRIP && n > 2) {
        device->DrawPrimitiveUP(type, n - 2, list.data(), sizeof(Vertex));
    }
}

}  // namespace

// Lines go in as pairs so the list length stays even; a single extra vertex would shift the
// pairing of each line queued after it.
void SlgWorld::AddRenderPair(const LineVertex& a, const LineVertex& b) {
    worldLines.push_back(a);
    worldLines.push_back(b);
}

// These lines share the format and render states of worldLines and are drawn directly after them.
void SlgWorld::AddOverlayPair(const LineVertex& a, const LineVertex& b) {
    overlayLines.push_back(a);
    overlayLines.push_back(b);
}

// Adds no joining vertices: the new vertex forms a triangle with the two before it. A caller
// starting a separate shape must repeat the end and start vertices itself.
void SlgWorld::QueueScreenVertex(const ScreenVertex& v) { screenStrip.push_back(v); }

// On an empty list with seed S the strip becomes S S a a b c. Its triangles are SSa, Saa, aab and
// abc, and only the last has area. A following triangle d e f adds c d d e f, five more vertices.
// The winding can flip from one triangle to the next, which is harmless only while culling is off,
// as the set-ups here have it.
void SlgWorld::QueueScreenTriangle(const ScreenVertex& a, const ScreenVertex& b,
                                   const ScreenVertex& c) {
    if (screenStrip.empty()) screenStrip.push_back(kStripSeed);
    screenStrip.push_back(screenStrip.back());
    screenStrip.push_back(a);
    screenStrip.push_back(screenStrip.back());
    screenStrip.push_back(b);
    screenStrip.push_back(c);
}

void SlgWorld::QueueScreenLine(const ScreenVertex& a, const ScreenVertex& b) {
    screenLines.push_back(a);
    screenLines.push_back(b);
}

// Same joining pattern as the screen strip, but the colours are scaled at queueing time, so a
// later change of blinkLevels does not affect shapes already in the list. A channel at level zero
// or below adds nothing, not even joining vertices.
void SlgWorld::QueueBlinkTriangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, uint32_t channel) {
    const int k = BlinkChannel(channel);
    if (k < 0 || blinkLevels[k] <= 0.0f) return;
    const float level = blinkLevels[k];
    if (blinkStrip.empty()) blinkStrip.push_back(kStripSeed);
    // The repeated vertex already carries its scaled colour and must not be scaled a second time.
    blinkStrip.push_back(blinkStrip.back());
    blinkStrip.push_back(a);
    blinkStrip.back().colour = ScaleBlinkColour(a.colour, level);
    // Copied after a's colour was scaled, so both copies of a are identical.
    blinkStrip.push_back(blinkStrip.back());
    blinkStrip.push_back(b);
    blinkStrip.back().colour = ScaleBlinkColour(b.colour, level);
    blinkStrip.push_back(c);
    blinkStrip.back().colour = ScaleBlinkColour(c.colour, level);
}

// Like QueueScreenVertex this leaves the joining to the caller. A dark channel drops each vertex
// passed with it, so all vertices of one shape should use the same channel.
void SlgWorld::QueueBlinkVertex(const ScreenVertex& v, uint32_t channel) {
    const int k = BlinkChannel(channel);
    if (k < 0 || blinkLevels[k] <= 0.0f) return;
    blinkStrip.push_back(v);
    blinkStrip.back().colour = ScaleBlinkColour(v.colour, blinkLevels[k]);
}

// Both ends are added or neither is, which keeps the line list paired.
void SlgWorld::QueueBlinkLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t channel) {
    const int k = BlinkChannel(channel);
    if (k < 0 || blinkLevels[k] <= 0.0f) return;
    blinkLines.push_back(a);
    blinkLines.back().colour = ScaleBlinkColour(a.colour, blinkLevels[k]);
    blinkLines.push_back(b);
    blinkLines.back().colour = ScaleBlinkColour(b.colour, blinkLevels[k]);
}

namespace {

// The common rows of the solid and wire set-ups.
void SetSceneStates(IDirect3DDevice9* d, bool wire) {
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    if (!wire) d->SetRenderState(D3DRS_BLENDOP, kBlendOpAdd);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Source colour times alpha is added to the target, so overlapping shapes brighten each other
    // and their drawing order does not matter. That also suits leaving depth writes off.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    d->SetRenderState(D3DRS_FILLMODE, wire ? kFillWireframe : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (DWORD stage = 0; stage < 2; ++stage) {
        // With stage 0 disabled the fixed pipeline passes the vertex colour straight through,
        // which is what the untextured lists need. The arguments are still filled in because the
        // one-texture path of DrawTexturedStrip switches on only the operations of stage 0 and
        // relies on texture and diffuse being set here.
        d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(stage, D3DTSS_COLORARG2, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG1,
                                stage == 1 && !wire ? D3DTA_TFACTOR : D3DTA_TEXTURE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        // Both stages read coordinate set 0, so one pair of texture coordinates per vertex serves
        // both textures.
        d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        if (stage == 1 || !wire) {
            d->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            d->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        }
    }
    d->SetFVF(kLineFvf);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Line and strip vertices are given in world space already, so no world matrix may be left
    // over from an earlier draw.
    d->SetTransform(D3DTS_WORLD, &identity);
}

}  // namespace

void SlgWorld::SetSolidStates() {
    if (device != nullptr) SetSceneStates(device, false);
}

void SlgWorld::SetWireStates() {
    if (device != nullptr) SetSceneStates(device, true);
}

// Meant to follow SetSolidStates or SetWireStates, since fill mode, lighting and texture stages
// are not touched here.
void SlgWorld::SetBlinkStates(uint32_t mode) {
    if (device == nullptr) return;
    IDirect3DDevice9* d = device;
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOP, kBlendOpAdd);
    // The source factor is one because ScaleBlinkColour has already multiplied the colour by its
    // alpha. With a nonzero mode the target is dimmed first: red 63 at alpha 64 over 200 gives 63
    // + 200 x 191 / 255, about 213. With mode 0 the sum is 263 and saturates at 255.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, mode != 0 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_LASTPIXEL, TRUE);
}

void SlgWorld::SetHudStates() {
    if (device == nullptr) return;
    IDirect3DDevice9* d = device;
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Pixels pass whatever depth is already stored, so this drawing is not hidden by the scene.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Stage 1 needs switching off only in the two-texture mode, the one in which DrawTexturedStrip
    // enables it.
    const DWORD stages = dualTexture != 0 ? 2 : 1;
    for (DWORD unit = 0; unit < stages; ++unit) {
        d->SetTextureStageState(unit, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(unit, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// Runs scenes first, then the object chain, whose objects can fill the lists and batches, then the
// lists themselves, the blink shapes and finally the time-stopping windows. An early return leaves
// the lists uncleared, so anything queued meanwhile stays until the next pass that runs.
void SlgWorld::Render() {
    if (stageActive == 0 || skipRender != 0) return;
    const bool windowStop = IsTimeStoppedByWindow() != 0;
    stripDrawCount = 0;
    // Comes before the scenes are rendered so that they see this frame's sky scale.
    UpdateSkyModels();
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    if (glareEnabled != 0 && activeCamera != nullptr) {
        // The glare's light shines along +z: its strength follows the view's z component.
        glareViewFactor = activeCamera->forward.z;
        if (core != nullptr) {
            core->GetRenderDevice().SetGlareParameters(glareParams[0], glareParams[1],
                                                       glareParams[2], glareParams[3],
                                                       glareViewFactor);
        }
    }
    // The stage's scenes, flares and debris, when the stage has them.
    if (backgroundScene != nullptr && backgroundCamera != nullptr) {
        backgroundScene->Render(*backgroundCamera);
    }
    if (mainScene != nullptr && mainCamera != nullptr) mainScene->Render(*mainCamera);
    RenderCloseup();
    const bool flares = flaresEnabled != 0 && flare != nullptr && mainCamera != nullptr;
    if (flares) flare->Render(*mainCamera);
    if (core != nullptr) core->GetRenderDevice().Execute();
    if (flares) flare->RenderFakeToneMap();
    if (device != nullptr) device->SetTransform(D3DTS_PROJECTION, &projectionMatrix);
    if (debris != nullptr && mainCamera != nullptr) debris->Render(*mainCamera);
    if (wireframe != 0) {
        SetWireStates();
    } else {
        SetSolidStates();
    }
    if (device != nullptr) device->SetTransform(D3DTS_VIEW, &viewMatrix);
    // View times projection, in D3DX's row-vector order, recomputed before the object walk so that
    // it matches the matrices just set on the device.
    D3DXMatrixMultiply(&viewProjMatrix, &viewMatrix, &projectionMatrix);

    // -1 means that no texture row is chosen yet; the first FlushBatchB of the frame replaces it
    // with its own row.
    stripTextureIndex = -1;
    // The link is read after Render returns, so an object must keep its next pointer valid during
    // its own Render.
    for (SlgObject* walk = chainHead; walk->next != ChainEnd(); walk = walk->next) walk->Render();

    if (device != nullptr) {
        IDirect3DDevice9* d = device;
        // Set again because a strip batch flushed during the walk leaves the textured format on
        // the device.
        d->SetFVF(kLineFvf);
        DrawList(d, D3DPT_LINELIST, worldLines);
        DrawList(d, D3DPT_LINELIST, overlayLines);
        d->SetFVF(kScreenFvf);
        DrawList(d, D3DPT_TRIANGLESTRIP, screenStrip);
        DrawList(d, D3DPT_LINELIST, screenLines);
        // No call picked a row this frame, so the two-texture path falls back to row 0.
        if (stripTextureIndex == -1) stripTextureIndex = 0;
        d->SetFVF(kTexturedFvf);
        DrawTexturedStrip(texturedStripA, &texturedCountA);
        DrawTexturedStrip(texturedStripB, &texturedCountB);
    }
    // Clearing happens without a device too, otherwise the lists would grow from frame to frame.
    worldLines.clear();
    screenStrip.clear();
    // The seed goes back in at once, so a strip is never empty between frames and its last vertex
    // can be read.
    screenStrip.push_back(kStripSeed);
    screenLines.clear();
    texturedCountA = texturedCountB = 0;
    overlayLines.clear();

    // The textured strips changed textures and stage operations, and SetBlinkStates does not reset
    // the operations, so the base set-up has to be repeated before the blink lists.
    if (wireframe != 0) {
        SetWireStates();
    } else {
        SetSolidStates();
    }
    if (device != nullptr) {
        IDirect3DDevice9* d = device;
        // Without depth testing the blink shapes cover whatever was drawn before them.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        SetBlinkStates(blinkBlendMode);
        d->SetFVF(kScreenFvf);
        DrawList(d, D3DPT_TRIANGLESTRIP, blinkStrip);
        DrawList(d, D3DPT_LINELIST, blinkLines);
    }
    blinkStrip.clear();
    blinkStrip.push_back(kStripSeed);
    blinkLines.clear();
    if (windowStop) {
        // The windows that stop time come out on top of everything drawn so far.
        if (device != nullptr) device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        for (const SlgHandle* sheet : {&mapWindow, &machineInfoWindow}) {
            // A handle that resolves to no object is skipped, so a closed window needs no special
            // handling.
            if (SlgObject* o = GetObject(*sheet); o != nullptr) o->Render();
        }
    }
    if (device != nullptr) {
        IDirect3DDevice9* d = device;
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// Computes a square centred horizontally and 150 base units below the middle of the screen. For
// size 0.25, f is 0.5, so at scale 1 the square is 80 pixels wide and starts 40 left of centre. At
// size 0.5 and above it is 160 wide.
D3DVIEWPORT9 SlgWorld::CloseupViewport(float size) {
    // Small units are drawn larger in proportion; from half a unit on the view has full size.
    const float f = size <= 0.5f ? 2.0f * size : 1.0f;
    const float cx = static_cast<float>(static_cast<int32_t>(screenBaseWidth * scaleX * 0.5f));
    const float cy =
        static_cast<float>(static_cast<int32_t>((screenBaseHeight * 0.5f + 150.0f) * scaleY));
    D3DVIEWPORT9 v{};
    // The value passes through a signed integer before becoming a DWORD, so a negative corner
    // would wrap to a huge number; the square has to fit on the screen.
    v.X = static_cast<DWORD>(static_cast<int32_t>(cx - 80.0f * f * scaleX));
    v.Y = static_cast<DWORD>(static_cast<int32_t>(cy - 80.0f * f * scaleY));
    v.Width = static_cast<DWORD>(static_cast<int32_t>(160.0f * f * scaleX));
    v.Height = static_cast<DWORD>(static_cast<int32_t>(160.0f * f * scaleY));
    v.MinZ = 0.0f;
    v.MaxZ = 1.0f;
    return v;
}

void SlgWorld::RenderCloseup() {
    if (playerUnitId == -1 || closeupModel.IsNull()) return;
    const SlgUnit* unit = FindUnitById(static_cast<uint32_t>(playerUnitId), true);
    if (unit == nullptr) return;
    // The viewport and the counter are updated even when the object manager or camera is absent
    // and nothing is drawn.
    closeupViewport = CloseupViewport(unit->displaySize);
    closeupDrawn += 1;
    if (objectManager == nullptr || closeupCamera == nullptr) return;
    D3DVIEWPORT9 saved{};
    // The old viewport is put back only if it was really read; otherwise saved holds zeros and
    // restoring it would set an empty viewport.
    const bool restore = device != nullptr && SUCCEEDED(device->GetViewport(&saved));
    if (device != nullptr) device->SetViewport(&closeupViewport);
    objectManager->Render(closeupModel, 0, *closeupCamera, Farhollow::Priority_0,
                          Farhollow::RenderOperationFlag_None);
    if (restore) device->SetViewport(&saved);
}

void SlgWorld::UpdateSkyModels() {
    if (mainCamera == nullptr) return;
    const float nearPlane = mainCamera->GetNearClip();
    const float farPlane = mainCamera->GetFarClip();
    // The midpoint between the clip planes: near 1 and far 1001 give 501, so the three scales are
    // 501, 250.5 and 0.501. A model of about unit size therefore stays inside the far plane.
    const float s = nearPlane + (farPlane - nearPlane) * 0.5f;
    const bool outer = requestValues[2] != 0;
    const float scales[3] = {s, s * 0.5f, s * 0.001f};
    // The middle model is updated whenever it is present, the other two only while
    // requestValues[2] is set.
    const bool wanted[3] = {outer, true, outer};
    for (int i = 0; i < 3; ++i) {
        if (!wanted[i] || skyModels[i].present == 0 || objectManager == nullptr) continue;
        XMath::Matrix m{};
        // A pure scale with no translation, so the models are placed at the world origin.
        m.m[0][0] = m.m[1][1] = m.m[2][2] = scales[i];
        m.m[3][3] = 1.0f;
        objectManager->SetWorldMatrix(skyModels[i].model, m);
        objectManager->ComputeBoundary(skyModels[i].model);
        objectManager->Update(skyModels[i].model);
    }
}

// Draws what is left in a batch and empties it. The caller must have checked the device and set
// kTexturedFvf.
void SlgWorld::DrawTexturedStrip(TexturedVertex* strip, uint32_t* count) {
    if (strip == nullptr || *count == 0) return;
    IDirect3DDevice9* d = device;
    // A missing set or an index out of range yields null, which unbinds the texture instead of
    // reading past the array.
    const auto texture = [this](IDirect3DBaseTexture9** set, int32_t index) {
        return set != nullptr && index >= 0 && static_cast<uint32_t>(index) < stripTextureCount
                   ? set[index]
                   : nullptr;
    };
    // The test avoids unsigned wrap-around: a count of 1 minus 2 would become a huge number of
    // triangles.
    const UINT triangles = *count >= 2 ? *count - 2 : 0;
    if (dualTexture == 0) {
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        if (wireframe == 0) d->SetTexture(0, texture(stripTexturesA, 0));
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, strip, sizeof(TexturedVertex));
        // Keeps alpha but turns the colour white, for example 0x80402010 to 0x80FFFFFF, so the
        // second texture is added untinted yet equally faded. This overwrites the batch's
        // vertices, which is acceptable only because the batch is emptied right after.
        for (uint32_t i = 0; i < *count; ++i) strip[i].colour |= 0x00FFFFFFu;
        if (wireframe == 0) d->SetTexture(0, texture(stripTexturesB, 0));
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, strip, sizeof(TexturedVertex));
    } else {
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        // Does in one call what the other branch needs two for: stage 0 tints the first texture,
        // stage 1 adds the second one's colour, and SELECTARG2 passes on the alpha from stage 0.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        if (wireframe == 0) {
            d->SetTexture(0, texture(stripTexturesA, stripTextureIndex));
            d->SetTexture(1, texture(stripTexturesB, stripTextureIndex));
        }
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, triangles, strip, sizeof(TexturedVertex));
    }
    *count = 0;
}

}  // namespace kivo::game
