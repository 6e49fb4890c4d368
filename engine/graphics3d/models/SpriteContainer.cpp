// Sprite containers: camera-facing quads built on the CPU for each draw.
#include "engine/graphics3d/models/SpriteContainer.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

// Turns a list of placed, coloured instances into camera-facing quads in screen pixels and queues
// them on the render device. Load or Copy fills the quad table and the material; Render then
// projects the corners of each usable instance on the CPU, gathers them in the shared scratch
// array and hands full batches, then the remainder, to RenderMesh. Batches take their vertex
// buffers from a pool that starts over once the device's execute count changes. The buffer, face
// count, range and centre describe the latest batch only.
constexpr uint32_t kBatchVertices = kSpriteQuadsPerBatch * 6;
// Quads less than 1.5 pixels across (squared) are not drawn.
constexpr float kMinimumSpanSquared = 2.25f;

// The shared scratch batch: every sprite container builds its vertices here, one call at a time.
SpriteScreenVertex g_batch[1140];

void FreeBuffer(VertexBuffer*& buffer) {
    if (buffer && buffer->Release() == 0) delete buffer;
    buffer = nullptr;
}

bool Finite(const D3DXVECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// Testing for "not above 0" also sends NaN to 0, whose conversion to an integer would be
// undefined. 0.5 gives 127.5 + 0.5 = 128.
uint32_t SpriteChannel(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

CSpriteContainer::CSpriteContainer() : CDrawContainer(Kind_Sprite) {}

CSpriteContainer::~CSpriteContainer() { FreeData(); }

void CSpriteContainer::FreeData() {
    for (VertexBuffer*& buffer : batchBuffers_) FreeBuffer(buffer);
    batchBuffers_.clear();
    batchesUsed_ = 0;
    // This points at one of the pooled buffers released above, so it is cleared and not freed a
    // second time.
    vertexBuffer = nullptr;
    delete material;
    material = nullptr;
    quads.clear();
}

uint32_t CSpriteContainer::Release() {
    if (refCount > 0) --refCount;
    if (refCount == 0) FreeData();
    return refCount;
}

long CSpriteContainer::Load(const char* texture, const float* quadData, unsigned long count) {
    delete material;
    material = new Material();
    material->SetColorTexture(texture ? texture : "", TextureAddress_Wrap, TextureAddress_Wrap);
    material->SetTechniqueName("Billboard");
    material->ExcludeLight(LightType_Hemisphere, true);
    material->ExcludeLight(LightType_Point, true);
    material->CreateTexture();
    if (material->GetColorTexture().IsNull()) return kContainerFail;
    quads.clear();
    // Six floats make one quad centred on its origin, hence the halved sizes: 0, 0, 0.5, 1, 2, 4
    // gives x from -1 to 1, y from -2 to 2 and u from 0 to 0.5. A null quadData leaves the list
    // empty.
    for (unsigned long i = 0; i < count && quadData; ++i) {
        const float* q = quadData + 6 * i;
        const float u0 = q[0], v0 = q[1], u1 = q[2], v1 = q[3], hw = q[4] / 2, hh = q[5] / 2;
        quads.push_back({{{-hw, +hh, 0, u0, v0},
                          {+hw, +hh, 0, u1, v0},
                          {-hw, -hh, 0, u0, v1},
                          {+hw, -hh, 0, u1, v1}}});
    }
    attributeRange = {0, 0, 0, 0, 0};
    return 0;
}

long CSpriteContainer::Copy(const CSpriteContainer& source) {
    delete material;
    material = new Material();
    // Cloned and not shared, because each container deletes its own material.
    if (source.material) material->Clone(*source.material);
    quads = source.quads;
    attributeRange = {0, 0, 0, 0, 0};
    return 0;
}

void CSpriteContainer::ComputeBoundingBox() {
    if (quads.empty()) {
        boundingBox[0] = boundingBox[1] = {0, 0, 0};
        return;
    }
    const SpriteQuad::Vertex& bl = quads[0].corner[SpriteQuad::BottomLeft];
    const SpriteQuad::Vertex& tr = quads[0].corner[SpriteQuad::TopRight];
    boundingBox[0] = {bl.x, bl.y, bl.z};
    boundingBox[1] = {tr.x, tr.y, tr.z};
}

void CSpriteContainer::SetMaterial(const Material& source) {
    // Settings are copied into the existing material, so its texture stays and the source need not
    // outlive the call.
    if (!material) return;
    material->SetBlendMode(source.GetBlendMode());
    material->ExcludeLight(LightType_Hemisphere, source.IsExcludeLight(LightType_Hemisphere));
    material->ExcludeLight(LightType_Point, source.IsExcludeLight(LightType_Point));
    switch (source.GetBlendMode()) {
        case Blend_Opacity:
        case Blend_Transparency: material->SetTechniqueName("Billboard"); break;
        case Blend_AdditiveTransparency: material->SetTechniqueName("Billboard_Additive"); break;
        default: break;
    }
}

VertexBuffer* CSpriteContainer::NextBatchBuffer() {
    RenderDevice* device = GetEngineServices().renderDevice;
    // Batches queued before the last frame was executed have been drawn: reuse their buffers.
    const unsigned long mark = device ? device->GetExecuteCallCount() : 0;
    // Only the position in the pool goes back to 0; the buffers stay allocated until FreeData. Two
    // calls drawing 200 quads each in one frame take four buffers, and the next frame starts again
    // with the first of them.
    if (mark != frameMark_) {
        frameMark_ = mark;
        batchesUsed_ = 0;
    }
    if (batchesUsed_ == batchBuffers_.size()) {
        auto* buffer = new VertexBuffer(device, 1);
        buffer->SetResourceName(batchBuffers_.empty()
                                    ? "VB_" + name
                                    : "VB_" + name + "_" + std::to_string(batchBuffers_.size()));
        batchBuffers_.push_back(buffer);
    }
    return batchBuffers_[batchesUsed_++];
}

long CSpriteContainer::Render(const RenderObject& object, const Camera& camera,
                              const XMath::Matrix& world, const void* instances,
                              RenderPriority priority, RenderOperationFlag flags) {
    RenderDevice* device = GetEngineServices().renderDevice;
    if (!instances || !material || !device) return 0;
    uint32_t count;
    // Record i starts at byte 4 + 84 * i, the third at 172. memcpy makes no demand on the
    // alignment of the caller's memory.
    std::memcpy(&count, instances, 4);
    const auto* records = reinterpret_cast<const uint8_t*>(instances) + 4;

    D3DVIEWPORT9 viewport{};
    const RenderTarget* target = camera.GetRenderTarget();
    if (!target || target->GetViewport(viewport) == -1) {
        IDirect3DDevice9* d3d = device->GetDevicePtr();
        if (!d3d || FAILED(d3d->GetViewport(&viewport))) return 0;
    }
    const D3DXMATRIX projection = XMath::ToD3DX(camera.GetProjection());
    D3DXMATRIX view = XMath::ToD3DX(camera.GetView());
    // Must come before the inverse, since both matrices shape the billboard. Without the
    // translation, positions count as offsets from the camera, so sprites keep their place around
    // it as it moves.
    if (flags & RenderOperationFlag_IgnoreTranslation) view.m[3][0] = view.m[3][1] = view.m[3][2] = 0;
    D3DXMATRIX viewInverse;
    if (!D3DXMatrixInverse(&viewInverse, nullptr, &view)) return 0;
    const bool transparency = material->GetBlendMode() == Blend_Transparency;

    long result = 0;
    uint32_t vertices = 0, drawn = 0;
    XMath::Vector3 positionSum{0, 0, 0};
    // Queues the batch built so far with its own vertex buffer.
    const auto flush = [&]() {
        // The closing call can find an empty batch, as after exactly 185 quads; returning also
        // avoids dividing by a drawn count of 0.
        if (vertices == 0) return;
        // RenderMesh receives this container, so its fields must describe the batch before the
        // call. The centre is the mean instance position: x 2 and 4 give 3.
        vertexBuffer = NextBatchBuffer();
        vertexBuffer->CreateFromFVF(g_batch, vertices, kSpriteFvf);
        numFaces = vertices / 3;
        attributeRange = {0, 0, numFaces, 0, vertices};
        const float n = static_cast<float>(drawn);
        center = {positionSum.x / n, positionSum.y / n, positionSum.z / n};
        result = device->RenderMesh(object, this, camera, world, priority, flags);
        vertices = drawn = 0;
        positionSum = {0, 0, 0};
    };

    for (uint32_t i = 0; i < count; ++i) {
        SpriteInstance instance;
        std::memcpy(&instance, records + std::size_t(i) * sizeof(SpriteInstance), sizeof instance);
        // Quad indices come from description files: one past the quads draws nothing.
        if (instance.quad >= quads.size()) continue;
        const D3DXMATRIX w = XMath::ToD3DX(instance.world);
        // The quad stands at the instance's position, turned to face the camera.
        D3DXMATRIX billboard = viewInverse;
        billboard.m[3][0] = w.m[3][0];
        billboard.m[3][1] = w.m[3][1];
        billboard.m[3][2] = w.m[3][2];
        D3DXMATRIX t;
        // The camera rotation in viewInverse cancels against view, leaving t with just the
        // instance's position in camera space. The depth test below therefore looks at the origin,
        // not the corners.
        D3DXMatrixMultiply(&t, &billboard, &view);
        if (t.m[3][2] < 0) continue;  // behind the camera
        // The instance's rotation and scale stay in w0 and act on the corners within the camera's
        // axes. Keeping the translation too would apply the position twice.
        D3DXMATRIX w0 = w;
        w0.m[3][0] = w0.m[3][1] = w0.m[3][2] = 0;

        XMath::Color c = instance.color;
        // Outside Blend_Transparency, alpha also scales the colour: red 0.8 at alpha 0.5 becomes
        // 0.4, stored as 102.
        if (!transparency) {
            c.r *= c.a;
            c.g *= c.a;
            c.b *= c.a;
        }
        const SpriteQuad& q = quads[instance.quad];
        D3DXVECTOR3 screen[4];
        const auto project = [&](int corner) {
            const D3DXVECTOR3 p(q.corner[corner].x, q.corner[corner].y, q.corner[corner].z);
            D3DXVec3Project(&screen[corner], &p, &viewport, &projection, &t, &w0);
        };
        // One diagonal settles the size test, so a rejected quad costs two projections instead of
        // four. At equal depth, 1 by 1 pixel gives 2 and is skipped; 1.2 by 1.2 gives 2.88 and
        // passes.
        project(SpriteQuad::TopRight);
        project(SpriteQuad::BottomLeft);
        const float dx = screen[1].x - screen[2].x, dy = screen[1].y - screen[2].y,
                    dz = screen[1].z - screen[2].z;
        const float span = dx * dx + dy * dy + dz * dz;
        if (!(span >= kMinimumSpanSquared)) continue;  // too small, or not finite
        project(SpriteQuad::TopLeft);
        project(SpriteQuad::BottomRight);
        // An infinite span passes the size test, and two corners were not part of it, so all four
        // are checked before any is stored.
        if (!Finite(screen[0]) || !Finite(screen[1]) || !Finite(screen[2]) || !Finite(screen[3]))
            continue;

        const uint32_t argb = SpriteChannel(c.a) << 24 | SpriteChannel(c.r) << 16 |
                              SpriteChannel(c.g) << 8 | SpriteChannel(c.b);
        for (int corner : {0, 1, 2, 2, 1, 3}) {
            g_batch[vertices++] = {screen[corner].x, screen[corner].y, screen[corner].z, 1.0f,
                                   argb, q.corner[corner].u, q.corner[corner].v};
        }
        positionSum = positionSum + XMath::Vector3{w.m[3][0], w.m[3][1], w.m[3][2]};
        ++drawn;
        // Vertices arrive six at a time, so the count lands exactly on 1110 and stays inside the
        // array. 400 drawable instances give batches of 185, 185 and 30 quads.
        if (vertices == kBatchVertices) flush();
    }
    flush();
    return result;
}

}  // namespace Farhollow
