/*
 * Keeps an untextured shape as one vertex array in two halves: the sources as stored, then copies
 * with the matrix and colour applied. SetVertexCount sizes the array, OpenVertices hands out the
 * source half, and CommitVertices converts what was written and runs Update, which refills the
 * second half when kDirty is set. FillVertices copies that second half out for drawing. Load
 * follows the same route with vertices read from data. The bits in flags_ tie the steps together,
 * so the order size, open, write, commit must be kept.
 */
#include "engine/graphics2d/primitive/CGPrimeObj.h"

#include <new>

#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/picture/PieceData.h"

namespace {

// A strip or fan shorter than its first primitive draws nothing (n - 1 or n - 2 would wrap).
uint32_t PrimitivesOf(D3DPRIMITIVETYPE type, uint32_t n) {
    switch (type) {
        case D3DPT_POINTLIST: return n;
        case D3DPT_LINELIST: return n / 2;
        case D3DPT_LINESTRIP: return n >= 1 ? n - 1 : 0;
        case D3DPT_TRIANGLELIST: return n / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return n >= 2 ? n - 2 : 0;
        default: return 0;
    }
}

// In a list no primitive shares vertices with the next, so lists can be joined end to end; joining
// strips or fans would draw extra primitives between them.
bool IsListType(D3DPRIMITIVETYPE type) {
    return type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_TRIANGLELIST;
}

bool ScaleIsOne(const GObjRenderParams& p) { return p.scaleX == 1.0f && p.scaleY == 1.0f; }

CGTexObj* CreatePrimitive(IDirect3DDevice9* device, const int imageSize[2]) {
    return new (std::nothrow) CGPrimeObj(device, imageSize);
}

// Both tags lead to one factory; Load tells the two header lengths apart by the first word.
const GObjKindRegistration kPrimeRegistration{{MakeGObjTag("PRMB"), MakeGObjTag("PRM ")},
                                              CreatePrimitive};

}  // namespace

CGPrimeObj::CGPrimeObj(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize) {
    priority_ = 0x10000;
    params_->diffuse = 0xFFFFFFFF;
    flags_ |= gobj::kUntextured;
}

CGPrimeObj::CGPrimeObj(const CGPrimeObj& other)
    : CGTexObj(other), vertices_(other.vertices_), type_(other.type_), prims_(other.prims_),
      count_(other.count_) {
    // The open bits are not copied, so the copy starts with no write in progress, and kDirty makes
    // its next Update rebuild the transformed half.
    flags_ = (other.flags_ & (kVerticesValid | gobj::kLoaded)) | gobj::kUntextured |
             gobj::kDirty;
}

CGPrimeObj::~CGPrimeObj() = default;

CGTexObj* CGPrimeObj::Clone() { return new (std::nothrow) CGPrimeObj(*this); }

// Zero is refused before anything is touched. Otherwise the old vertices and kVerticesValid go
// first, so a failed allocation leaves an empty, unloaded object, and after success nothing is
// drawn until the vertices are opened.
int CGPrimeObj::SetVertexCount(uint32_t n, D3DPRIMITIVETYPE type) {
    if (n == 0) return -1;
    vertices_.clear();
    vertices_.shrink_to_fit();
    flags_ &= ~(kVerticesValid | gobj::kLoaded);
    count_ = prims_ = 0;
    try {
        vertices_.resize(size_t{n} * 2);
    } catch (const std::exception&) {
        return -2;
    }
    type_ = type;
    count_ = n;
    prims_ = PrimitivesOf(type, n);
    if (IsListType(type))
        flags_ |= gobj::kBatchable;
    else
        flags_ &= ~gobj::kBatchable;
    flags_ |= gobj::kLoaded | gobj::kDirty;
    return 0;
}

tagVSprite* CGPrimeObj::OpenVertices(unsigned mode) {
    flags_ |= kVerticesValid | gobj::kDirty;
    // Remembered until CommitVertices, which must know which coordinates the caller wrote.
    if (!(mode & 1)) flags_ |= kOpenInImage;
    if (count_ == 0) return nullptr;
    flags_ |= kOpen;
    return vertices_.data();
}

void CGPrimeObj::ShiftSources(float dx, float dy) {
    for (uint32_t i = 0; i < count_; ++i) {
        vertices_[i].x += dx;
        vertices_[i].y += dy;
    }
}

void CGPrimeObj::ScaleSourcesDown() {
    for (uint32_t i = 0; i < count_; ++i) {
        vertices_[i].x /= params_->scaleX;
        vertices_[i].y /= params_->scaleY;
    }
}

// Two cases need work: image coordinates under a placement get its offset added, and client pixels
// without a placement are divided by the scale, so 30 at scale 1.5 is stored as 20. Otherwise the
// written values are already in stored form.
void CGPrimeObj::CommitVertices() {
    const uint32_t placement = params_->placement;
    if (flags_ & kOpenInImage) {
        if (placement != 0) {
            float offset[2];
            PlacementOffset(this, placement, offset);
            if (offset[0] != 0.0f || offset[1] != 0.0f) ShiftSources(offset[0], offset[1]);
        }
    } else if (placement == 0 && !ScaleIsOne(*params_)) {
        ScaleSourcesDown();
    }
    flags_ &= ~(kOpen | kOpenInImage);
    Update(0);
}

int CGPrimeObj::Update(int elapsedMs) {
    if (!(flags_ & (kVerticesValid | gobj::kLoaded))) return 0;
    int r = StepEffect(elapsedMs);
    const bool dirty = (flags_ & gobj::kDirty) != 0;
    // A hidden object keeps kDirty, so its vertices are computed by a later Update once it is
    // shown, though the change is still reported through kRebuilt and bit 0 of the result.
    if (dirty && !(flags_ & gobj::kHidden)) {
        const D3DXMATRIX m = DrawMatrix();
        const D3DCOLOR colour = (flags_ & (gobj::kEffectRunning | gobj::kEffectHeld)) && effect_
                                    ? effect_->current
                                    : params_->diffuse;
        for (uint32_t i = 0; i < count_; ++i) {
            const tagVSprite& s = vertices_[i];
            tagVSprite& t = vertices_[count_ + i];
            t = s;
            // Row vector times matrix, with the last row as translation: x = 10 under a scale of 2
            // and a shift of 5 gives 25. The source stays untouched, so repeated updates do not
            // accumulate.
            t.x = s.x * m.m[0][0] + s.y * m.m[1][0] + s.z * m.m[2][0] + m.m[3][0];
            t.y = s.x * m.m[0][1] + s.y * m.m[1][1] + s.z * m.m[2][1] + m.m[3][1];
            t.diffuse = colour;
        }
        flags_ &= ~gobj::kDirty;
    }
    if (dirty) {
        flags_ |= gobj::kRebuilt;
        r |= 1;
    }
    return r;
}

// For a visible object the full count is returned even when the range is too short and nothing is
// copied.
int CGPrimeObj::FillVertices(tagVSprite* at, tagVSprite* end) {
    if ((flags_ & gobj::kHidden) || !(flags_ & kVerticesValid)) return 0;
    if ((flags_ & gobj::kRebuilt) && (flags_ & gobj::kDirty)) Update(0);
    flags_ &= ~gobj::kRebuilt;
    if (end - at >= static_cast<ptrdiff_t>(count_))
        for (uint32_t i = 0; i < count_; ++i) at[i] = vertices_[count_ + i];
    return static_cast<int>(count_);
}

int CGPrimeObj::Draw() { return (flags_ & kVerticesValid) ? CGTexObj::Draw() : 0; }

CGObj* CGPrimeObj::HitTest(const POINT*, int* code) {
    *code = 0;
    return nullptr;
}

uint32_t CGPrimeObj::RestorePixels() {
    flags_ |= gobj::kDirty;
    return 0;
}

// The sources already contain the old placement's offset, so only the difference is added: going
// from an offset of 10 to one of 25 moves them by 15. A value with bits outside 0x77 counts as 0.
void CGPrimeObj::SetPlacement(uint32_t placement) {
    const uint32_t old = params_->placement;
    if (placement == old) return;
    if (placement != 0) {
        if (placement & ~0x77u) placement = 0;
        float now[2], before[2];
        PlacementOffset(this, placement, now);
        PlacementOffset(this, old, before);
        const float dx = now[0] - before[0], dy = now[1] - before[1];
        if (dx != 0.0f || dy != 0.0f) {
            ShiftSources(dx, dy);
            flags_ |= gobj::kDirty;
            Update(0);
        }
    } else if (!ScaleIsOne(*params_)) {
        ScaleSourcesDown();
        flags_ |= gobj::kDirty;
        Update(0);
    }
    params_->placement = placement;
}

uint32_t CGPrimeObj::Load(const CMem& data, const char* name, int show) {
    flags_ &= ~gobj::kLoaded;
    const planisca::DataReader r(data);
    // Zeroed so that w[10], the placement, stays 0 for the 40-byte header, whose loop ends at
    // w[9].
    uint32_t w[11] = {};
    if (!r.Word(0, &w[0])) return 0xF1230101u;
    const bool longForm = w[0] == MakeGObjTag("PRMB");
    if (!longForm && w[0] != MakeGObjTag("PRM ")) return 0xF1230101u;
    const size_t headerBytes = longForm ? 44 : 40;
    for (size_t i = 1; i < headerBytes / 4; ++i)
        if (!r.Word(4 * i, &w[i])) return kShortData;
    const uint32_t n = w[5];
    // The vertex count is bounded by the data: every vertex needs its two words.
    if ((r.Size() - headerBytes) / 8 < n) return kShortData;
    if (const int error = SetVertexCount(n, static_cast<D3DPRIMITIVETYPE>(w[4])))
        return static_cast<uint32_t>(error);
    const uint32_t placement = (w[10] & ~0x77u) ? 0 : w[10];
    params_->placement = placement;
    flags_ |= kVerticesValid | gobj::kDirty | kOpen;
    // The file's coordinates are already in stored form for their placement, so the bits are set
    // to pick the CommitVertices case that converts nothing.
    if (placement == 0) flags_ |= kOpenInImage;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x = 0, y = 0;
        r.Word(headerBytes + 8 * size_t{i}, &x);
        r.Word(headerBytes + 8 * size_t{i} + 4, &y);
        vertices_[i] = tagVSprite{};
        // The cast through int32_t keeps negative coordinates: the word 0xFFFFFFFF becomes -1, not
        // 4294967295.
        vertices_[i].x = static_cast<float>(static_cast<int32_t>(x));
        vertices_[i].y = static_cast<float>(static_cast<int32_t>(y));
        vertices_[i].rhw = 1.0f;
    }
    CommitVertices();
    flags_ |= w[1];
    priority_ = w[2];
    SetDiffuseColor(w[3]);
    for (int i = 0; i < 4; ++i) rect_[i] = static_cast<float>(static_cast<int32_t>(w[6 + i]));
    planisca::KeepName(&name_, name);
    // CommitVertices may have cleared kDirty while the previous colour was in use; setting it
    // again lets the next Update apply the file's colour.
    flags_ |= kVerticesValid | gobj::kLoaded | gobj::kDirty;
    Show(show);
    UpdateTransform();
    return 0;
}
