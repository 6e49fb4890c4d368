// Construction and destruction with the shared state, visibility, colour, files and the device
// reset pair of graphic objects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/object/GObjShared.h"

namespace {

// The live list stays sorted by address; inserting at the lower bound keeps the order that the
// binary searches in RemoveLive and IsLiveGObj need.
void AddLive(CGTexObj* object) {
    auto& live = Shared().live;
    live.insert(std::lower_bound(live.begin(), live.end(), object), object);
}

void RemoveLive(CGTexObj* object) {
    auto& live = Shared().live;
    auto it = std::lower_bound(live.begin(), live.end(), object);
    if (it != live.end() && *it == object) live.erase(it);
}

// Takes a reference that DropDevice gives back. A null device is stored too, but the focus window
// is then left as it was.
void HoldDevice(IDirect3DDevice9* device) {
    GObjShared& s = Shared();
    s.device = device;
    if (!device) return;
    device->AddRef();
    D3DDEVICE_CREATION_PARAMETERS creation{};
    if (SUCCEEDED(device->GetCreationParameters(&creation))) s.focusWindow = creation.hFocusWindow;
    s.statesRecorded = true;
}

void DropDevice() {
    GObjShared& s = Shared();
    s.statesRecorded = false;
    if (s.device) s.device->Release();
    s.device = nullptr;
}

// The scale is back buffer over image size: a buffer 1600 pixels wide and an image 800 wide give
// 2. On a null device, an empty image or a failed query the outputs keep what the caller put in
// them; ValidateDevice then sees no change.
void ScalesFromBackBuffer(IDirect3DDevice9* device, const int imageSize[2], float* sx, float* sy) {
    IDirect3DSurface9* back = nullptr;
    if (!device || imageSize[0] <= 0 || imageSize[1] <= 0 ||
        FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // GetBackBuffer added a reference; if kept, it would make a later device reset fail.
    back->Release();
    *sx = static_cast<float>(desc.Width) / static_cast<float>(imageSize[0]);
    *sy = static_cast<float>(desc.Height) / static_cast<float>(imageSize[1]);
}

}  // namespace

// Built on first use and not deleted, so objects destroyed late in the process can still reach it.
GObjShared& Shared() {
    static GObjShared* shared = [] {
        auto* s = new GObjShared;
        D3DXMatrixIdentity(&s->global);
        return s;
    }();
    return *shared;
}

// Compares addresses without reading through the pointer, so it can be asked about an object that
// may be gone already, such as one named in a posted message.
bool IsLiveGObj(const void* object) {
    const auto& live = Shared().live;
    auto it = std::lower_bound(live.begin(), live.end(), object,
                               [](const CGTexObj* a, const void* b) { return a < b; });
    return it != live.end() && *it == object;
}

// The object travels as a bare address and nothing waits for the receiver. Without a focus window
// the message is dropped.
void PostToFocus(UINT message, const void* object) {
    const HWND focus = Shared().focusWindow;
    if (focus) PostMessageA(focus, message, reinterpret_cast<WPARAM>(object), 0);
}

bool PointInRect(const float rect[4], float x, float y) {
    return rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3];
}

GObjRenderParams::GObjRenderParams() { D3DXMatrixIdentity(&matrix); }

CGObj::CGObj() { InterlockedIncrement(&Shared().objCount); }

CGObj::CGObj(const CGObj& other)
    : name_(other.name_), flags_(other.flags_), priority_(other.priority_), owner_(other.owner_) {
    std::memcpy(rect_, other.rect_, sizeof rect_);
    std::memcpy(origin_, other.origin_, sizeof origin_);
    if (other.effect_) effect_ = std::make_unique<GObjEffect>(*other.effect_);
    InterlockedIncrement(&Shared().objCount);
}

CGObj::~CGObj() { InterlockedDecrement(&Shared().objCount); }

CGObj* CGObj::GetRoot() const {
    CGObj* root = nullptr;
    for (CGObj* o = owner_; o; o = o->owner_) root = o;
    return root;
}

int CGObj::Update(int elapsedMs) {
    return StepEffect(elapsedMs) | ((flags_ & gobj::kDirty) ? 1 : 0);
}

void CGObj::GetPos(float point[2], int) {
    point[0] = origin_[0];
    point[1] = origin_[1];
}

// The record is copied, so its source may go afterwards. Either way the object becomes dirty,
// since its vertices carry the colour and have to be written again.
void CGObj::CopyEffectState(const GObjEffect& record) {
    if (record.kind != 0) {
        effect_ = std::make_unique<GObjEffect>(record);
        flags_ |= gobj::kEffectRunning;
    } else {
        effect_.reset();
        flags_ &= ~gobj::kEffectRunning;
    }
    flags_ |= gobj::kDirty;
}

bool CGObj::GetFocusPoint(POINT* out) {
    if ((flags_ & (gobj::kLoaded | gobj::kClickable)) != (gobj::kLoaded | gobj::kClickable))
        return false;
    float f[4];
    GetRect(f, 0);
    // A rectangle placed or scaled far off the screen may lie beyond the integer range; only its
    // part on the client counts, so its edges are limited first (a NaN edge has no such part).
    constexpr float kEdgeLimit = 1 << 30;
    LONG r[4];
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(f[i])) return false;
        r[i] = static_cast<LONG>(std::nearbyint(std::clamp(f[i], -kEdgeLimit, kEdgeLimit)));
    }
    RECT client{};
    // Without a focus window the client rectangle stays empty and the size test below gives false.
    if (Shared().focusWindow) GetClientRect(Shared().focusWindow, &client);
    r[0] = std::max(r[0], client.left);
    r[1] = std::max(r[1], client.top);
    r[2] = std::min(r[2], client.right);
    r[3] = std::min(r[3], client.bottom);
    if (r[2] <= r[0] || r[3] <= r[1]) return false;
    POINT p{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    const LONG n = std::max(r[2] - r[0], r[3] - r[1]);
    // HitTest also reports blocking objects, with code 1; focus needs the clickable code 3.
    auto hits = [&](POINT q) {
        int code = 0;
        return HitTest(&q, &code) != nullptr && code == 3;
    };
    // Each turn runs right, down, left and up over i, i, i + 1 and i + 1 points: 1, 1, 2, 2, then
    // 3, 3, 4, 4. A point is tested before the step away from it, so a corner is tested once, by
    // the run that leaves it.
    for (LONG i = 1; i < n; i += 2) {
        for (LONG k = 0; k < i; ++k, ++p.x)
            if (hits(p)) return *out = p, true;
        for (LONG k = 0; k < i; ++k, ++p.y)
            if (hits(p)) return *out = p, true;
        if (i + 1 < n) {
            for (LONG k = 0; k < i + 1; ++k, --p.x)
                if (hits(p)) return *out = p, true;
            for (LONG k = 0; k < i + 1; ++k, --p.y)
                if (hits(p)) return *out = p, true;
        }
    }
    return false;
}

CGTexObj::CGTexObj(IDirect3DDevice9* device, const int imageSize[2])
    : params_(std::make_unique<GObjRenderParams>()) {
    imageSize_[0] = imageSize[0];
    imageSize_[1] = imageSize[1];
    GObjShared& s = Shared();
    // The count rests at -1 while no object lives. The first object brings it to 0, raises it to 1
    // and sets up the shared state; later ones see 2 or more, and their device serves just for the
    // scales below.
    if (InterlockedIncrement(&s.liveCount) == 0) {
        InterlockedIncrement(&s.liveCount);
        s.live.clear();
        s.batch = DrawBatch{};
        s.beginCount = -1;
        HoldDevice(device);
        InitTexturePagePool(device);
    }
    AddLive(this);
    ScalesFromBackBuffer(device, imageSize_, &params_->scaleX, &params_->scaleY);
    CGTexObj::UpdateTransform();
}

CGTexObj::CGTexObj(const CGTexObj& other)
    : CGObj(other), params_(std::make_unique<GObjRenderParams>()) {
    imageSize_[0] = other.imageSize_[0];
    imageSize_[1] = other.imageSize_[1];
    const GObjRenderParams& o = *other.params_;
    GObjRenderParams& p = *params_;
    p.matrix = o.matrix;
    p.transform = o.transform;
    p.z = o.z;
    p.scaleX = o.scaleX;
    p.scaleY = o.scaleY;
    p.colorOp = o.colorOp;
    p.colorArg1 = o.colorArg1;
    p.colorArg2 = o.colorArg2;
    p.alphaOp = o.alphaOp;
    p.alphaArg1 = o.alphaArg1;
    p.alphaArg2 = o.alphaArg2;
    p.placement = o.placement;
    p.format = o.format;
    p.diffuse = o.diffuse;
    for (const auto& piece : o.pieces) p.pieces.push_back(std::make_unique<TexPieceSlot>(*piece));
    // The source is alive, so the count is already at least 1 and no shared setup is needed.
    InterlockedIncrement(&Shared().liveCount);
    AddLive(this);
}

CGTexObj::~CGTexObj() {
    // Pieces and parameters go while the page pool still exists; the last object shuts it down
    // below.
    ReleasePieces();
    params_.reset();
    RemoveLive(this);
    GObjShared& s = Shared();
    // The last object brings the count from 1 to 0 and then back to the resting -1, so that the
    // next object sets the shared state up anew.
    if (InterlockedDecrement(&s.liveCount) == 0) {
        InterlockedDecrement(&s.liveCount);
        DropDevice();
        s.live.clear();
        s.live.shrink_to_fit();
        s.batch = DrawBatch{};
        s.focusWindow = nullptr;
        ShutdownTexturePagePool();
    }
}

uint32_t CGTexObj::OpenFile(const char* name, int show) {
    CMem block;
    const uint32_t code = LoadToCMem(name, &block);
    if (code != 0) return code;
    return Load(block, name, show);
}

uint32_t CGTexObj::Load(const CMem&, const char*, int) { return 0xFFFFFFFFu; }

// Showing marks the object dirty and updates it at once with no time passed, because Update leaves
// the vertices of a hidden object unwritten.
int CGTexObj::Show(int show) {
    if (show) {
        flags_ &= ~gobj::kHidden;
        flags_ |= gobj::kDirty;
        Update(0);
    } else {
        flags_ |= gobj::kHidden | gobj::kDirty;
        StartEffect(gobj_effect::kStop, 0, 0, 0, 0);
    }
    return 0;
}

void CGTexObj::SetClickMode(int, int) {}

// While an effect runs or is held, Update takes the colour from the effect record, so this one
// shows afterwards.
void CGTexObj::SetDiffuseColor(D3DCOLOR argb) {
    params_->diffuse = argb;
    flags_ |= gobj::kDirty;
}

void CGTexObj::SetZ(float z) {
    params_->z = z;
    flags_ |= gobj::kDirty;
}

float CGTexObj::GetZ() { return params_->z; }

D3DFORMAT CGTexObj::GetTextureFormat() { return params_->format; }

// Called for one object after another, but the first call drops the shared device, and the rest
// find it null and do nothing.
uint32_t CGTexObj::InvalidateDevice() {
    if (Shared().device) {
        DropDevice();
        InvalidateTexturePages();
    }
    return 0;
}

// The first object called takes the device and restores the pages; that comes before
// RestorePixels, which runs for each object.
uint32_t CGTexObj::ValidateDevice(IDirect3DDevice9* device) {
    if (!Shared().device) {
        HoldDevice(device);
        ValidateTexturePages(device);
    }
    RestorePixels();
    // Keep the image position across a change of back-buffer size.
    float sx = params_->scaleX, sy = params_->scaleY;
    ScalesFromBackBuffer(device, imageSize_, &sx, &sy);
    if (sx == params_->scaleX && sy == params_->scaleY) return 0;
    // Read before the new scales are stored, because the shift of an anchored object depends on
    // the scales.
    float r[4], o[2];
    GetRect(r, 1);
    GetPos(o, 1);
    params_->scaleX = sx;
    params_->scaleY = sy;
    Move(r[0], r[1], 0x10000, 1);
    float offset[2];
    PlacementOffset(this, params_->placement, offset);
    // Replaces the origin that Move left with the saved image position plus the shift for the new
    // scales.
    origin_[0] = o[0] + offset[0];
    origin_[1] = o[1] + offset[1];
    return 0;
}
