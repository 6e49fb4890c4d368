// The two textured strip batches: engine trails and beams as two ribbons crossed at right angles,
// chained inside one triangle strip by degenerate triangles so that a batch draws with a single
// call (two in the one-texture mode). Room is tested once per call with an upper bound of what
// the call appends, so no vertex is ever checked on its own.
#include <algorithm>
#include <cmath>

#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {
namespace {

// Upper bounds of the vertices one call appends: a trail puts 4 count + 18, a beam exactly 32.
constexpr uint32_t kTrailExtra = 28;
constexpr uint32_t kBeamVertices = 32;
// The most trail points that always fit an empty batch.
constexpr uint32_t kMaxTrailPoints = (kStripVertices - kTrailExtra - 1) / 4;

// Appends to one batch; every piece starts with Begin so the strip stays one strip.
struct StripWriter {
    TexturedVertex* strip;
    uint32_t* count;

    void Put(const TexturedVertex& v) { strip[(*count)++] = v; }
    // The chaining repeats: the batch's last vertex before the piece and the piece's first
    // vertex twice, each only when the batch already holds a vertex.
    void Begin(const TexturedVertex& first) {
        const bool chained = *count > 0;
        if (chained) Put(strip[*count - 1]);
        Put(first);
        if (chained) Put(first);
    }
};

TexturedVertex MakeVertex(const Vec3& p, uint32_t colour, float u, float v) {
    return {p.x, p.y, p.z, colour, u, v};
}

uint32_t TrailColour(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return alpha << 24 | (red & 0xFFu) << 16 | (green & 0xFFu) << 8 | (blue & 0xFFu);
}

// The camera's eye and forward direction from a view matrix (its rigid inverse's translation and
// the third column).
void ViewEyeAndForward(const D3DXMATRIX& view, Vec3* eye, Vec3* forward) {
    const Vec3 t = Row(view, 3);
    *eye = -Vec3{Dot(t, Row(view, 0)), Dot(t, Row(view, 1)), Dot(t, Row(view, 2))};
    *forward = {view.m[0][2], view.m[1][2], view.m[2][2]};
}

IDirect3DBaseTexture9* StripTexture(IDirect3DBaseTexture9** set, uint32_t setSize, int32_t row) {
    return set != nullptr && row >= 0 && static_cast<uint32_t>(row) < setSize ? set[row]
                                                                                : nullptr;
}

void DrawStrip(IDirect3DDevice9* d, TexturedVertex* strip, uint32_t count) {
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, count - 2, strip, sizeof(TexturedVertex));
}

// Draws a batch with the one-texture passes: tinted with the vertex colours, then again in
// white with the second texture. Stage 0 is disabled afterwards.
void DrawSingleTexturePasses(IDirect3DDevice9* d, TexturedVertex* strip, uint32_t count,
                             IDirect3DBaseTexture9* first, IDirect3DBaseTexture9* second,
                             bool wireframe) {
    d->SetFVF(kTexturedFvf);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    if (!wireframe) d->SetTexture(0, first);
    DrawStrip(d, strip, count);
    for (uint32_t i = 0; i < count; ++i) strip[i].colour |= 0x00FFFFFFu;
    if (!wireframe) d->SetTexture(0, second);
    DrawStrip(d, strip, count);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void DrawDualTexturePass(IDirect3DDevice9* d, TexturedVertex* strip, uint32_t count,
                         IDirect3DBaseTexture9* tinted, IDirect3DBaseTexture9* added,
                         bool wireframe) {
    d->SetFVF(kTexturedFvf);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    if (!wireframe) {
        d->SetTexture(0, tinted);
        d->SetTexture(1, added);
    }
    DrawStrip(d, strip, count);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Batch A is drawn when `needed` more vertices might not fit.
void FlushBatchA(SlgWorld& w, uint32_t needed) {
    if (w.texturedCountA + needed < kStripVertices) return;
    // An empty batch has nothing to draw (a strip needs three vertices).
    if (w.device != nullptr && w.texturedCountA >= 3) {
        DrawSingleTexturePasses(w.device, w.texturedStripA, w.texturedCountA,
                                StripTexture(w.stripTexturesA, w.stripTextureCount, 0),
                                StripTexture(w.stripTexturesB, w.stripTextureCount, 0),
                                w.wireframe != 0);
    }
    w.texturedCountA = 0;
}

// Batch B holds one texture row between flushes: it is drawn when `needed` more vertices might
// not fit or when `row` differs from the row it holds. `dual` picks the two-texture pass.
void FlushBatchB(SlgWorld& w, uint32_t needed, int32_t row, bool dual) {
    if (w.stripTextureIndex == -1) w.stripTextureIndex = row;
    const bool full = w.texturedCountB + needed >= kStripVertices;
    const bool rowChange = w.texturedCountB != 0 && w.stripTextureIndex != row;
    if (!full && !rowChange) return;
    if (w.device != nullptr && w.texturedCountB >= 3) {
        IDirect3DBaseTexture9* a =
            StripTexture(w.stripTexturesA, w.stripTextureCount, w.stripTextureIndex);
        IDirect3DBaseTexture9* b =
            StripTexture(w.stripTexturesB, w.stripTextureCount, w.stripTextureIndex);
        if (dual) {
            DrawDualTexturePass(w.device, w.texturedStripB, w.texturedCountB, a, b,
                                w.wireframe != 0);
        } else {
            DrawSingleTexturePasses(w.device, w.texturedStripB, w.texturedCountB, a, b,
                                    w.wireframe != 0);
        }
    }
    w.texturedCountB = 0;
    w.stripTextureIndex = row;
}

// The shared shape of both trail operations: which caps a trail has and its width factors.
struct TrailShape {
    const D3DXMATRIX* frames;
    uint32_t count;
    uint32_t capacity;
    float h;
    bool tapered;
    bool frontCap;
    bool tailCap;

    // k / capacity, the place of frame i within a full-length trail.
    float Position(uint32_t i) const {
        return static_cast<float>(capacity - count + i) / static_cast<float>(capacity);
    }
    float Scale(uint32_t i) const { return h * (tapered ? Position(i) : 1.0f); }
    Vec3 P(uint32_t i) const { return Row(frames[i], 3); }
    Vec3 Axis(uint32_t i, int r) const { return Row(frames[i], r); }
};

// Trails with fewer than two frames have no segment; more than a batch holds keep the newest.
bool ClampTrail(const D3DXMATRIX*& frames, uint32_t& count, const float** texCoords) {
    if (count < 2) return false;
    if (count > kMaxTrailPoints) {
        const uint32_t skip = count - kMaxTrailPoints;
        frames += skip;
        if (texCoords != nullptr) *texCoords += skip;
        count = kMaxTrailPoints;
    }
    return true;
}

TrailShape MakeShape(const D3DXMATRIX* frames, uint32_t count, uint32_t capacity, float width,
                     uint32_t tapered) {
    TrailShape s{frames, count, std::max(capacity, count), width * 0.5f, tapered != 0, false,
                 false};
    s.frontCap = Length(s.P(1) - s.P(0)) > 2.0f * s.h;
    s.tailCap = Length(s.P(count - 2) - s.P(count - 1)) > s.h;
    return s;
}

}  // namespace

void SlgWorld::DrawFrameTrail(const D3DXMATRIX* frames, uint32_t count, uint32_t capacity,
                              float width, uint32_t red, uint32_t green, uint32_t blue,
                              float alphaScale, uint32_t tapered, uint32_t fadeTail,
                              uint32_t /*glow: no effect*/, uint32_t cutEnd) {
    if (texturedStripA == nullptr || !ClampTrail(frames, count, nullptr)) return;
    FlushBatchA(*this, 4 * count + kTrailExtra);
    const TrailShape shape = MakeShape(frames, count, capacity, width, tapered);
    const float h = shape.h;
    const uint32_t last = count - 1;
    const auto alpha = [&](uint32_t i) -> uint32_t {
        if (fadeTail == 0) return static_cast<uint32_t>(255.0f * alphaScale);
        const auto faded = static_cast<uint32_t>(255.0f * shape.Position(i));
        return static_cast<uint32_t>(static_cast<float>(faded) * alphaScale);
    };
    const uint32_t endColour =
        TrailColour(static_cast<uint32_t>(255.0f * alphaScale), red, green, blue);
    const Vec3 lastForward = shape.Axis(last, 2);
    const Vec3 offset1 = cutEnd != 0 ? -lastForward * h : Vec3{0, 0, 0};
    const Vec3 offset2 = cutEnd != 0 ? Vec3{0, 0, 0} : lastForward * h;

    StripWriter out{texturedStripA, &texturedCountA};
    for (int ribbon = 0; ribbon < 2; ++ribbon) {
        const int sideRow = ribbon == 0 ? 0 : 1;  // R, then U
        const auto pair = [&](const Vec3& centre, const Vec3& side, float s, float v,
                              uint32_t colour, bool first) {
            const TexturedVertex left = MakeVertex(centre - side * s, colour, 0.0f, v);
            if (first) {
                out.Begin(left);
            } else {
                out.Put(left);
            }
            out.Put(MakeVertex(centre + side * s, colour, 1.0f, v));
        };
        const uint32_t c0 = TrailColour(alpha(0), red, green, blue);
        pair(shape.P(0), shape.Axis(0, sideRow), shape.Scale(0), 0.0f, c0, true);
        if (shape.frontCap) {
            pair(shape.P(0) + shape.Axis(0, 2) * (2.0f * h), shape.Axis(0, sideRow),
                 shape.Scale(0), 0.5f, c0, false);
        }
        for (uint32_t i = 1; i + 1 < count; ++i) {
            pair(shape.P(i), shape.Axis(i, sideRow), shape.Scale(i), 0.5f,
                 TrailColour(alpha(i), red, green, blue), false);
        }
        if (shape.tailCap) {
            pair(shape.P(last) + offset1, shape.Axis(last, sideRow), h, 0.5f, endColour, false);
        }
        pair(shape.P(last) + offset2, shape.Axis(last, sideRow), h, 1.0f, endColour, false);
    }
    if (shape.tailCap) {
        // A square of the whole texture turned 45 degrees, in the last frame's R-U plane.
        const Vec3 c = shape.P(last) + offset1;
        const Vec3 r = shape.Axis(last, 0) * h;
        const Vec3 u = shape.Axis(last, 1) * h;
        out.Begin(MakeVertex(c - r, endColour, 0.0f, 0.0f));
        out.Put(MakeVertex(c + u, endColour, 1.0f, 0.0f));
        out.Put(MakeVertex(c - u, endColour, 0.0f, 1.0f));
        out.Put(MakeVertex(c + r, endColour, 1.0f, 1.0f));
    }
    ++stripDrawCount;
}

void SlgWorld::DrawFrameTrailMapped(const D3DXMATRIX* frames, uint32_t count, uint32_t capacity,
                                    float width, uint32_t red, uint32_t green, uint32_t blue,
                                    float alphaScale, uint32_t tapered, uint32_t fadeTail,
                                    uint32_t /*glow*/, uint32_t cutEnd, uint32_t /*spare*/,
                                    uint32_t textureRow, const float* texCoords,
                                    uint32_t edgeFade) {
    if (count == 0 || texturedStripB == nullptr || texCoords == nullptr) return;
    if (!ClampTrail(frames, count, &texCoords)) return;
    FlushBatchB(*this, 4 * count + kTrailExtra, static_cast<int32_t>(textureRow), true);
    const TrailShape shape = MakeShape(frames, count, capacity, width, tapered);
    const float h = shape.h;
    const uint32_t last = count - 1;

    // View directions from the eye to every point, for fading ribbons seen edge-on.
    Vec3* directions = nullptr;
    if (edgeFade != 0) {
        directions = static_cast<Vec3*>(BattleAlloc(sizeof(Vec3) * count));
        if (directions != nullptr) {
            // The active camera's eye; without a camera rig, the view's own position.
            Vec3 eye, forward;
            ViewEyeAndForward(viewMatrix, &eye, &forward);
            if (activeCamera != nullptr) eye = activeCamera->Eye();
            for (uint32_t i = 0; i < count; ++i) directions[i] = Normalize(shape.P(i) - eye);
        }
    }
    const auto edge = [&](uint32_t i, const Vec3& normal) {
        if (directions == nullptr) return 1.0f;
        return std::min(std::fabs(Dot(normal, directions[i])) * 4.0f, 1.0f);
    };
    const auto capV = [&](uint32_t from, uint32_t toward) {
        const float d = Length(shape.P(toward) - shape.P(from));
        if (d <= 0.001f) return texCoords[from];
        return texCoords[from] + (texCoords[toward] - texCoords[from]) * (2.0f * h / d);
    };
    const Vec3 lastForward = shape.Axis(last, 2);
    const Vec3 offset1 = cutEnd != 0 ? -lastForward * h : Vec3{0, 0, 0};
    const Vec3 offset2 = cutEnd != 0 ? Vec3{0, 0, 0} : lastForward * h;
    StripWriter out{texturedStripB, &texturedCountB};
    for (int ribbon = 0; ribbon < 2; ++ribbon) {
        const int sideRow = ribbon == 0 ? 0 : 1;
        const int normalRow = ribbon == 0 ? 1 : 0;
        const auto colourAt = [&](uint32_t i, float b) {
            const float e = edge(i, shape.Axis(i, normalRow));
            return TrailColour(static_cast<uint32_t>(b * alphaScale * e * 255.0f), red, green,
                               blue);
        };
        const auto pair = [&](const Vec3& centre, const Vec3& side, float s, float v,
                              uint32_t colour, bool first) {
            const TexturedVertex left = MakeVertex(centre - side * s, colour, 0.0f, v);
            if (first) {
                out.Begin(left);
            } else {
                out.Put(left);
            }
            out.Put(MakeVertex(centre + side * s, colour, 0.5f, v));
        };
        const auto fade = [&](uint32_t i) { return fadeTail != 0 ? shape.Position(i) : 1.0f; };
        pair(shape.P(0), shape.Axis(0, sideRow), shape.Scale(0), texCoords[0], 0u, true);
        if (shape.frontCap) {
            pair(shape.P(0) + shape.Axis(0, 2) * (2.0f * h), shape.Axis(0, sideRow),
                 shape.Scale(0), capV(0, 1), colourAt(0, fade(0)), false);
        }
        for (uint32_t i = 1; i + 1 < count; ++i) {
            pair(shape.P(i), shape.Axis(i, sideRow), shape.Scale(i), texCoords[i],
                 colourAt(i, fade(i)), false);
        }
        if (shape.tailCap) {
            pair(shape.P(last) + offset1, shape.Axis(last, sideRow), h,
                 capV(last, last - 1), colourAt(last, 1.0f), false);
        }
        pair(shape.P(last) + offset2, shape.Axis(last, sideRow), h, texCoords[last], 0u, false);
    }
    BattleFree(directions);
    ++stripDrawCount;
}

void SlgWorld::DrawBeamStrip(const D3DXMATRIX& beamFrame, float length, float width,
                             uint32_t colour) {
    if (texturedStripB == nullptr) return;
    ++stripDrawCount;
    FlushBatchB(*this, kBeamVertices, 0, dualTexture != 0);
    const float u0 = dualTexture != 0 ? 0.5f : 0.0f;
    const Vec3 right = Row(beamFrame, 0);
    const Vec3 up = Row(beamFrame, 1);
    const Vec3 f = Row(beamFrame, 2);
    const float half = width * 0.5f;
    Vec3 head = Row(beamFrame, 3);
    Vec3 tail = head - f * length;

    Vec3 eye, viewForward;
    ViewEyeAndForward(viewMatrix, &eye, &viewForward);
    const Vec3 plane = eye + viewForward * nearDistance;
    const float sHead = Dot(head - plane, viewForward);
    const float sTail = Dot(tail - plane, viewForward);
    Vec3 headOffset{0, 0, 0};
    Vec3 tailOffset{0, 0, 0};
    if (sHead * sTail < 0.0f) {
        // The cap on the cut side folds back inside the beam: nothing reaches behind the eye.
        if (sHead < 0.0f) {
            Vec3 cut;
            RayPlaneIntersect(plane, viewForward, head, f, &cut);
            head = cut;
            headOffset = -f * half;
        } else if (sTail < 0.0f) {
            Vec3 cut;
            RayPlaneIntersect(plane, viewForward, tail, f, &cut);
            tail = cut;
            tailOffset = f * half;
        }
    }

    StripWriter out{texturedStripB, &texturedCountB};
    for (const Vec3& side : {right, up}) {
        const Vec3 s = side * half;
        const Vec3 h0 = head + f * half + headOffset;
        const Vec3 h1 = head + headOffset;
        const Vec3 t1 = tail + tailOffset;
        const Vec3 t0 = tail - f * half + tailOffset;
        out.Begin(MakeVertex(h0 - s, colour, u0, 0.0f));
        out.Put(MakeVertex(h0 + s, colour, 1.0f, 0.0f));
        out.Put(MakeVertex(h1 - s, colour, u0, 0.5f));
        out.Put(MakeVertex(h1 + s, colour, 1.0f, 0.5f));
        out.Put(MakeVertex(t1 - s, colour, u0, 0.5f));
        out.Put(MakeVertex(t1 + s, colour, 1.0f, 0.5f));
        out.Put(MakeVertex(t0 - s, colour, u0, 1.0f));
        out.Put(MakeVertex(t0 + s, colour, 1.0f, 1.0f));
    }
    for (const Vec3& c : {head + headOffset, tail + tailOffset}) {
        const Vec3 r = right * half;
        const Vec3 u = up * half;
        out.Begin(MakeVertex(c - r, colour, u0, 0.0f));
        out.Put(MakeVertex(c + u, colour, 1.0f, 0.0f));
        out.Put(MakeVertex(c - u, colour, u0, 1.0f));
        out.Put(MakeVertex(c + r, colour, 1.0f, 1.0f));
    }
}

}  // namespace kivo::game
