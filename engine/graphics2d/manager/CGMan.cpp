/*
 * Owns graphic objects and opens, finds, changes, updates, hit-tests and draws them. Two vectors
 * hold the same objects: the draw list, by priority and then address, and the handle list, by
 * address alone, which checks the handles callers pass in. Most calls take the lock, resolve the
 * handle through Find and forward to the object; an unknown handle gives null, 0 or an error code.
 * Init must succeed before objects can be opened, and the file's first four bytes then choose the
 * kind to build. A lost device is dropped by InvalidateDevice and replaced by ValidateDevice while
 * the objects stay listed.
 */
#include "engine/graphics2d/manager/CGMan.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/manager/CGManLocal.h"
#include "engine/graphics2d/manager/CGManRegistry.h"
#include "engine/graphics2d/object/GObjShared.h"
#include "engine/graphics2d/text/CGFontMan.h"
#include "engine/graphics2d/text/TextStates.h"

CRITICAL_SECTION CGMan::ms_cs;
// Starts at -1: the first manager passes through 0, creates the section and moves on to 1. A value
// above 0 therefore means that the section exists.
LONG CGMan::ms_ref = -1;

namespace {

constexpr uint32_t kManagedBuffer = 0x4;

// Objects with a lower priority are drawn first and so end up underneath. The address breaks ties,
// which gives each object exactly one place and lets lower_bound find that very object among equal
// priorities.
bool DrawsBefore(const CGTexObj* a, const CGTexObj* b) {
    if (a->GetPriority() != b->GetPriority()) return a->GetPriority() < b->GetPriority();
    return a < b;
}

// Keeps both vectors in step. An object already present is not added twice, which would lead
// Release to delete it twice.
void InsertSorted(CGManData& d, CGTexObj* o) {
    auto at = std::lower_bound(d.drawList.begin(), d.drawList.end(), o, DrawsBefore);
    if (at == d.drawList.end() || *at != o) d.drawList.insert(at, o);
    auto h = std::lower_bound(d.handles.begin(), d.handles.end(), o);
    if (h == d.handles.end() || *h != o) d.handles.insert(h, o);
}

// The search uses the object's present priority, so this must run before the priority changes;
// otherwise it looks in the wrong place and leaves the old entry behind.
void RemoveFromDrawList(CGManData& d, CGTexObj* o) {
    auto at = std::lower_bound(d.drawList.begin(), d.drawList.end(), o, DrawsBefore);
    if (at != d.drawList.end() && *at == o) d.drawList.erase(at);
}

void RemoveSorted(CGManData& d, CGTexObj* o) {
    RemoveFromDrawList(d, o);
    auto h = std::lower_bound(d.handles.begin(), d.handles.end(), o);
    if (h != d.handles.end() && *h == o) d.handles.erase(h);
}

// Under the default rounding mode halves go to the even number: 2.5 becomes 2 and 3.5 becomes 4.
int32_t RoundNearest(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace


CGMan::CGMan() : data_(new CGManData) {
    if (InterlockedIncrement(&ms_ref) == 0) {
        InterlockedIncrement(&ms_ref);
        InitializeCriticalSection(&ms_cs);
    }
    // The manager becomes visible to others only after the section exists.
    CGManRegistry::Add(this);
}

CGMan::CGMan(const CGMan& source)
    : flags_(source.flags_), lastError_(source.lastError_), data_(new CGManData) {
    CGManLock lock(source.data_->threadSafe);
    InterlockedIncrement(&ms_ref);  // the source keeps the section alive
    CGManRegistry::Add(this);
    const CGManData& s = *source.data_;
    CGManData& d = *data_;
    d.window = s.window;
    d.device = s.device;
    if (d.device) d.device->AddRef();
    // Not set by Init: taken from the source so that the clones keep their coordinates.
    d.imageWidth = s.imageWidth;
    d.imageHeight = s.imageHeight;
    d.scaleX = s.scaleX;
    d.scaleY = s.scaleY;
    D3DVERTEXBUFFER_DESC desc{};
    if (!s.buffer || !d.device || FAILED(s.buffer->GetDesc(&desc)) ||
        FAILED(d.device->CreateVertexBuffer(desc.Size, desc.Usage, desc.FVF, desc.Pool, &d.buffer,
                                            nullptr))) {
        // Without a vertex buffer the copy counts as not initialised and stays without objects;
        // flags_ was copied from the source, so the bit has to be cleared.
        flags_ &= ~kManInitialised;
        return;
    }
    // Each clone belongs to the new manager. Objects that cannot be cloned are left out, so the
    // copy may hold fewer than the source.
    for (CGTexObj* o : s.drawList)
        if (CGTexObj* clone = o->Clone()) InsertSorted(d, clone);
}

CGMan& CGMan::operator=(const CGMan& source) {
    if (this == &source) return *this;
    // Copies first and then swaps, so the old objects, buffer and device reference go away with
    // the local copy when it is destroyed.
    CGMan copy(source);
    std::swap(flags_, copy.flags_);
    std::swap(lastError_, copy.lastError_);
    std::swap(data_, copy.data_);
    return *this;
}

CGMan::~CGMan() {
    // Objects go while the manager's data, its registry entry and the critical section still
    // exist; the section itself is deleted last, and only by the last manager.
    Release();
    ReleaseTextState(this);
    CGManRegistry::Remove(this);
    delete data_;
    if (InterlockedDecrement(&ms_ref) == 0) {
        InterlockedDecrement(&ms_ref);
        DeleteCriticalSection(&ms_cs);
    }
}

void CGMan::SetLastError(uint32_t code) const { lastError_ = code; }
uint32_t CGMan::GetLastError() const { return lastError_; }
void CGMan::ResetLastError() const { lastError_ = 0; }

HWND CGMan::GetHWND() const {
    CGMAN_LOCK;
    return data_->window;
}

int32_t CGMan::Init(HWND window, IDirect3DDevice9* device, unsigned vertexCount, RECT* imageRect,
                    bool threadSafe) {
    CGMAN_LOCK;
    if (flags_ & kManInitialised) return static_cast<int32_t>(0xF10D0000);
    if (!IsWindow(window)) return static_cast<int32_t>(0xF10D0001);
    if (!device) return static_cast<int32_t>(0xF10D0002);
    CGManData& d = *data_;
    d.window = window;
    d.threadSafe = threadSafe;
    // An Init that failed at the vertex buffer leaves its device reference here, so a second
    // attempt gives that one up first.
    if (d.device) d.device->Release();
    d.device = device;
    device->AddRef();
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    D3DPOOL pool = D3DPOOL_SYSTEMMEM;
    flags_ &= ~kManagedBuffer;
    if (caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) {
        // Managed memory is chosen only when the device can use transformed vertices from video
        // memory; otherwise the buffer stays in system memory. The flag records which was taken.
        pool = D3DPOOL_MANAGED;
        flags_ |= kManagedBuffer;
    }
    const UINT vertices = vertexCount ? vertexCount : 4096;
    if (FAILED(device->CreateVertexBuffer(vertices * sizeof(tagVSprite), D3DUSAGE_WRITEONLY, 0x1C4,
                                          pool, &d.buffer, nullptr)))
        return 0x510D0003;
    const RECT image = imageRect ? *imageRect : RECT{0, 0, 640, 480};
    d.imageWidth = image.right - image.left;
    d.imageHeight = image.bottom - image.top;
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        back->Release();
        // Ratio of back buffer to image size: a 1280 x 960 back buffer with the default 640 x 480
        // image gives 2.0 on both axes. If the back buffer cannot be had, the scales keep their
        // earlier values.
        d.scaleX = static_cast<float>(desc.Width) / static_cast<float>(d.imageWidth);
        d.scaleY = static_cast<float>(desc.Height) / static_cast<float>(d.imageHeight);
    }
    flags_ |= kManInitialised;
    return 0;
}

void CGMan::Release() {
    CGMAN_LOCK;
    CGManData& d = *data_;
    std::vector<CGTexObj*> objects;
    // The list is emptied before the first delete, so nothing called during the deletes can find a
    // half-destroyed object through it.
    objects.swap(d.drawList);
    d.handles.clear();
    for (CGTexObj* o : objects) delete o;
    if (d.buffer) d.buffer->Release();
    d.buffer = nullptr;
    if (d.device) d.device->Release();
    d.device = nullptr;
    // Allows a later Init on the same manager.
    flags_ &= ~kManInitialised;
}

// Only compares addresses and never reads through the handle, so a handle to a closed object
// simply is not found. Takes no lock itself; its callers hold one.
CGTexObj* CGMan::Find(void* handle) const {
    const auto& h = data_->handles;
    auto it = std::lower_bound(h.begin(), h.end(), static_cast<CGTexObj*>(handle));
    return it != h.end() && *it == handle ? *it : nullptr;
}

// The manager owns the object from here on and deletes it in CloseGObj or Release.
void* CGMan::SetGObjToList(CGTexObj* object) const {
    CGMAN_LOCK;
    InsertSorted(*data_, object);
    return object;
}

void* CGMan::OpenGObj(const char* name, int show) const {
    CGMAN_LOCK;
    ResetLastError();
    if (!(flags_ & kManInitialised)) {
        SetLastError(0xF1FFFFF7);
        return nullptr;
    }
    if (!name || !*name) {
        SetLastError(0x410D0201);
        return nullptr;
    }
    CMem block;
    const uint32_t code = LoadToCMem(name, &block);
    if (code != 0) {
        // The loader's code is kept and the bits that mark this call are merged into it.
        SetLastError(code | 0x010D0200);
        return nullptr;
    }
    // Takes the lock a second time, which a critical section allows on the same thread.
    return OpenGObjFromCMem(name, block, show);
}

void* CGMan::OpenGObjFromCMem(const char* name, const CMem& data, int show) const {
    CGMAN_LOCK;
    // Empty data returns null without setting an error code, unlike the failures below.
    if (!data.GetPtr() || data.GetSize() == 0) return nullptr;
    // Without a device no kind can be built: refused like a manager that is not initialised.
    if (!(flags_ & kManInitialised) || !data_->device) {
        SetLastError(0xF1FFFFF7);
        return nullptr;
    }
    if (data.GetSize() < 4) {
        SetLastError(0x410D0302);
        return nullptr;
    }
    const auto* b = static_cast<const uint8_t*>(data.GetPtr());
    // The tag is read with the lowest byte first: bytes 01 02 03 04 give 0x04030201. The last byte
    // is made unsigned before the shift, since a value of 0x80 or more would otherwise run into
    // the sign bit of an int.
    const uint32_t tag = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    const GObjCreator creator = GObjKindRegistry::Find(tag);
    const int imageSize[2] = {data_->imageWidth, data_->imageHeight};
    CGTexObj* object = creator ? creator(data_->device, imageSize) : nullptr;
    if (!object) {
        SetLastError(0x410D0302);
        return nullptr;
    }
    const uint32_t code = object->Load(data, name, show);
    if (code != 0) {
        SetLastError(code | 0x010D0304);
        // The object is not in any list yet, so it has to be deleted here.
        delete object;
        return nullptr;
    }
    return SetGObjToList(object);
}

void* CGMan::CopyGObj(void* handle, int show) const {
    CGMAN_LOCK;
    ResetLastError();
    CGTexObj* o = Find(handle);
    if (!o) return nullptr;
    CGTexObj* copy = o->Clone();
    if (!copy) return nullptr;
    SetGObjToList(copy);
    copy->Show(show);
    return copy;
}

int32_t CGMan::ImportGObj(const CGMan& source, void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = source.Find(handle);
    if (!o) return static_cast<int32_t>(0xF1FFFFFF);
    // Taken out of the source before it is added here, so that only one manager ever deletes it.
    // The handle stays the same after the move.
    RemoveSorted(*source.data_, o);
    InsertSorted(*data_, o);
    return 0;
}

void CGMan::CloseGObj(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return;
    // Must come before the delete, because finding the place in the draw list reads the object's
    // priority.
    RemoveSorted(*data_, o);
    delete o;
}

// The index follows the drawing order, so 0 is the object at the very back, and an index may mean
// another object after SetPriority, opening or closing.
void* CGMan::EnumGObj(unsigned i) const {
    CGMAN_LOCK;
    return i < data_->drawList.size() ? data_->drawList[i] : nullptr;
}

int CGMan::Show(void* handle, int show) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0;
    o->Show(show);
    return 1;
}

int CGMan::IsShow(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o && !o->GetState(gobj::kHidden) ? 1 : 0;
}

void CGMan::SetClickMode(void* handle, int clickable, int passThrough) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return;
    // Only the exact value 1 sets a bit; any other value, including other non-zero ones, clears
    // it.
    clickable == 1 ? o->SetState(gobj::kClickable) : o->ResetState(gobj::kClickable);
    passThrough == 1 ? o->SetState(gobj::kPassThrough) : o->ResetState(gobj::kPassThrough);
}

int CGMan::Move(void* handle, long x, long y, unsigned flags) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0;
    // Bit 0 of the flags is turned round for the last argument: set gives 0, clear gives 1.
    // GetRect treats its flags the same way.
    o->Move(static_cast<float>(x), static_cast<float>(y), flags, (flags & 1) ? 0 : 1);
    return 1;
}

uint32_t CGMan::GetPriority(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetPriority() : 0;
}

int CGMan::SetPriority(void* handle, unsigned long priority) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0;
    // The order matters: out of the draw list under the old priority, change it, then back in
    // under the new one. Changing it in place would break the sorting that each later search
    // depends on. The handle list is by address and stays as it is.
    RemoveFromDrawList(*data_, o);
    o->CGObj::SetPriority(static_cast<uint32_t>(priority));
    InsertSorted(*data_, o);
    return 1;
}

int CGMan::SetZ(void* handle, float z) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0;
    o->SetZ(z);
    return 1;
}

float CGMan::GetZ(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetZ() : 0.0f;
}

void CGMan::EnableTransform(void* handle, int enable) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return;
    // The state bit means off, so enabling clears it. The object's transform is then brought up to
    // date at once.
    enable ? o->ResetState(gobj::kTransformOff) : o->SetState(gobj::kTransformOff);
    o->UpdateTransform();
}

uint32_t CGMan::GetPlacement(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetPlacement() : 0;
}

void CGMan::SetPlacement(void* handle, unsigned long placement) const {
    CGMAN_LOCK;
    if (CGTexObj* o = Find(handle)) o->SetPlacement(static_cast<uint32_t>(placement));
}

void CGMan::SetScale(void* handle, float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                     const D3DXQUATERNION* rotation) const {
    CGMAN_LOCK;
    if (CGTexObj* o = Find(handle)) o->SetScale(sx, sy, flags, centre, rotation);
}

void CGMan::SetRotate(void* handle, const D3DXQUATERNION* rotation, unsigned flags,
                      const D3DXVECTOR3* centre) const {
    CGMAN_LOCK;
    if (CGTexObj* o = Find(handle)) o->SetRotate(rotation, flags, centre);
}

void CGMan::SetDiffuseColor(void* handle, unsigned long argb) const {
    CGMAN_LOCK;
    if (CGTexObj* o = Find(handle)) o->SetDiffuseColor(static_cast<D3DCOLOR>(argb));
}

uint32_t CGMan::GetDiffuseColor(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetDiffuseColor() : 0;
}

D3DFORMAT CGMan::GetTextureFormat(void* handle) {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetTextureFormat() : D3DFMT_UNKNOWN;
}

uint32_t CGMan::SetColorOp(void* handle, DWORD op, DWORD arg1, DWORD arg2) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->SetColorOp(op, arg1, arg2) : 0xF1FFFFFF;
}

uint32_t CGMan::SetAlphaOp(void* handle, DWORD op, DWORD arg1, DWORD arg2) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->SetAlphaOp(op, arg1, arg2) : 0xF1FFFFFF;
}

uint32_t CGMan::GetColorOp(void* handle, DWORD* op, DWORD* arg1, DWORD* arg2) const {
    CGMAN_LOCK;
    if (!Find(handle)) return 0xF1FFFFFF;
    // The values are those currently set on stage 0 of the device, and the handle only has to be
    // valid. Without a device the outputs stay untouched and the call still returns 0.
    if (IDirect3DDevice9* device = data_->device) {
        device->GetTextureStageState(0, D3DTSS_COLOROP, op);
        device->GetTextureStageState(0, D3DTSS_COLORARG1, arg1);
        device->GetTextureStageState(0, D3DTSS_COLORARG2, arg2);
    }
    return 0;
}

uint32_t CGMan::GetAlphaOp(void* handle, DWORD* op, DWORD* arg1, DWORD* arg2) const {
    CGMAN_LOCK;
    if (!Find(handle)) return 0xF1FFFFFF;
    if (IDirect3DDevice9* device = data_->device) {
        device->GetTextureStageState(0, D3DTSS_ALPHAOP, op);
        device->GetTextureStageState(0, D3DTSS_ALPHAARG1, arg1);
        device->GetTextureStageState(0, D3DTSS_ALPHAARG2, arg2);
    }
    return 0;
}

uint32_t CGMan::SetEffect(void* handle, GOBJ_EFFECT effect, unsigned long durationMs,
                          unsigned long colour, unsigned long countOrLevel) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0xF1FFFFFF;
    // A button set reads the number itself: 1 restarts its timeline, 2 plays on from the wait.
    if (o->GetType() == rat::kType) return o->StartEffect(effect, 0, 0, 0, 0);
    // The top byte of the colour is its alpha: 0x80FFFFFF gives 128.
    const auto alpha = static_cast<uint8_t>(o->GetDiffuseColor() >> 24);
    // Only the low byte is kept, so 256 becomes 0.
    const auto count = static_cast<uint8_t>(countOrLevel);
    uint32_t kind = effect;
    uint8_t start = 0, target = 0;
    // Odd numbers run up and even ones down for 1 to 6. With a present alpha of 128, effect 1
    // fades from 0 to 128 and effect 2 from 128 to 0, while 3 to 6 run between 0 and 255. Effects
    // 8 and 9 keep their number and take the count as target; others pass through with 0 for both.
    switch (effect) {
        case 1: kind = gobj_effect::kFade, target = alpha; break;
        case 2: kind = gobj_effect::kFade, start = alpha; break;
        case 3: kind = gobj_effect::kBlendFlat, target = 255; break;
        case 4: kind = gobj_effect::kBlendFlat, start = 255; break;
        case 5: kind = gobj_effect::kAddColour, target = 255; break;
        case 6: kind = gobj_effect::kAddColour, start = 255; break;
        case 8:
        case 9: target = count; break;
        default: break;
    }
    return o->StartEffect(kind, static_cast<D3DCOLOR>(colour), start, target,
                          static_cast<uint32_t>(durationMs));
}

uint32_t CGMan::GetState(void* handle, unsigned long mask) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetState(static_cast<uint32_t>(mask)) : 0;
}

uint32_t CGMan::SetSaturation(void* handle, int on) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return 0xF1FFFFFF;
    on ? o->SetState(gobj::kAdditive) : o->ResetState(gobj::kAdditive);
    return 0;
}

int CGMan::GetRect(void* handle, RECT* rect, unsigned flags) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o || !rect) return 0;
    float r[4];
    // The object answers in floats; each edge is rounded on its own to the nearest whole pixel.
    o->GetRect(r, (flags & 1) ? 0 : 1);
    *rect = RECT{RoundNearest(r[0]), RoundNearest(r[1]), RoundNearest(r[2]), RoundNearest(r[3])};
    return 1;
}

uint32_t CGMan::GetType(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    return o ? o->GetType() : 0;
}

void* CGMan::PtCanClick(const POINT& clientPoint) const {
    CGMAN_LOCK;
    const auto& list = data_->drawList;
    // Walks from the last drawn object to the first, so what lies on top is asked first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        CGTexObj* o = *it;
        if (o->GetState(gobj::kHidden)) continue;
        int code = 0;
        CGObj* hit = o->HitTest(&clientPoint, &code);
        // Code 3 ends the search with the object hit. Code 1 ends it with nothing, so objects
        // further down in this manager are not reached; with other codes the search goes on below.
        if (code == 3) return hit;
        if (code == 1) return nullptr;
    }
    return nullptr;
}

int32_t CGMan::UpdateObjects(unsigned long elapsedMs) const {
    CGMAN_LOCK;
    if (!(flags_ & kManInitialised) || data_->drawList.empty() || elapsedMs == 0) return 0;
    // Walk a copy: an update may post, never close, but keep the walk independent of the list.
    const std::vector<CGTexObj*> list = data_->drawList;
    for (CGTexObj* o : list) o->Update(static_cast<int>(elapsedMs));
    return 0;
}

int32_t CGMan::Render() const {
    CGMAN_LOCK;
    CGManData& d = *data_;
    if (!(flags_ & kManInitialised) || d.drawList.empty() || !d.buffer || !d.device) return 0;
    // Fill pass: grow the buffer until every vertex fits. A frame whose buffer cannot be locked
    // or grown draws nothing rather than vertices of an earlier frame.
    for (;;) {
        D3DVERTEXBUFFER_DESC desc{};
        d.buffer->GetDesc(&desc);
        const UINT capacity = desc.Size / sizeof(tagVSprite);
        void* data = nullptr;
        if (FAILED(d.buffer->Lock(0, 0, &data, 0))) return 0;
        auto* base = static_cast<tagVSprite*>(data);
        // Every object is asked, also past the end (it then writes nothing), so the total
        // tells whether the whole frame fits.
        UINT v = 0;
        // When the buffer is full the start is held at its end, so the object gets an empty range
        // and can only report its size. With room for 4096 and a total of 5000, the buffer doubles
        // to 8192 and all objects fill again.
        for (CGTexObj* o : d.drawList)
            v += static_cast<UINT>(o->FillVertices(base + std::min(v, capacity), base + capacity));
        d.buffer->Unlock();
        if (v <= capacity) break;
        IDirect3DVertexBuffer9* bigger = nullptr;
        if (FAILED(d.device->CreateVertexBuffer(desc.Size * 2, desc.Usage, desc.FVF, desc.Pool,
                                                &bigger, nullptr)))
            return 0;
        // The old buffer is given up only after the new one exists, so a failed creation leaves
        // the manager with a usable buffer.
        d.buffer->Release();
        d.buffer = bigger;
    }
    if (BeginGObjStates(true) == 0) {
        d.device->SetStreamSource(0, d.buffer, 0, sizeof(tagVSprite));
        // Objects draw in the order in which they filled the buffer.
        for (CGTexObj* o : d.drawList) o->Draw();
        // Batched sprites must reach the device before the render states are put back.
        FlushGObjBatch();
        BeginGObjStates(false);
    }
    // Marks this manager as the latest drawn.
    CGManRegistry::Renew(this);
    return 0;
}

// Gives up the manager's device reference, then has each object and the fonts do their part. The
// objects stay in the list, and while the device is null Render draws nothing and no object can be
// opened. The result is the sum of the objects' codes, so 0 means that none reported a problem.
int32_t CGMan::InvalidateDevice() {
    CGMAN_LOCK;
    CGManData& d = *data_;
    if (!(flags_ & kManInitialised) || !d.device) return 0;
    d.device->Release();
    d.device = nullptr;
    uint32_t sum = 0;
    for (CGTexObj* o : d.drawList) sum += o->InvalidateDevice();
    if (CGFontMan* fonts = CGFontMan::Get()) fonts->InvalidateDevice();
    return static_cast<int32_t>(sum);
}

int32_t CGMan::ValidateDevice(IDirect3DDevice9* device) {
    CGMAN_LOCK;
    if (!(flags_ & kManInitialised)) return 0;
    if (!device) return static_cast<int32_t>(0xF1FFFFFF);
    CGManData& d = *data_;
    // A different device replaces the old one, whose reference InvalidateDevice drops first. With
    // the same device the reference count stays as it is, and only the fonts and objects are
    // validated again.
    if (device != d.device) {
        InvalidateDevice();
        d.device = device;
        device->AddRef();
    }
    uint32_t sum = 0;
    if (CGFontMan* fonts = CGFontMan::Get()) fonts->ValidateDevice(device);
    for (CGTexObj* o : d.drawList) sum += o->ValidateDevice(device);
    // The single codes are lost in the sum; the caller learns only that at least one object
    // reported something.
    return sum != 0 ? 0x510D0101 : 0;
}

void CGMan::SetTransform(const D3DXMATRIX& matrix) {
    // The section exists only while a manager does.
    const bool lock = ms_ref > 0;
    if (lock) EnterCriticalSection(&ms_cs);
    GObjShared& s = Shared();
    s.global = matrix;
    s.globalIdentity = D3DXMatrixIsIdentity(&s.global);
    // Reaches the live objects of all managers, since the matrix is shared. The walk uses a copy,
    // so a change to the live list does not disturb it.
    const std::vector<CGTexObj*> live = s.live;
    for (CGTexObj* o : live) o->UpdateTransform();
    if (lock) LeaveCriticalSection(&ms_cs);
}

namespace {

// Needs no manager, so the handle is checked against the live objects instead of a handle list.
// With both scales at 1 the point comes back unchanged. With a placement the offset is added
// towards the client and subtracted the other way; otherwise the point is multiplied or divided by
// the scale. Rounding can lose a pixel: at scale 2, client x = 101 gives 50.5, rounded to 50, and
// mapping back gives 100.
int MapPoint(void* handle, POINT* point, bool toClient) {
    if (!point || !handle || !IsLiveGObj(handle)) return 0;
    auto* o = static_cast<CGTexObj*>(handle);
    const GObjRenderParams& p = o->RenderParams();
    if (p.scaleX == 1.0f && p.scaleY == 1.0f) return 1;
    float x = static_cast<float>(point->x), y = static_cast<float>(point->y);
    if (p.placement != 0) {
        float offset[2];
        PlacementOffset(o, p.placement, offset);
        const float sign = toClient ? 1.0f : -1.0f;
        x += sign * offset[0];
        y += sign * offset[1];
    } else if (toClient) {
        x *= p.scaleX;
        y *= p.scaleY;
    } else {
        x /= p.scaleX;
        y /= p.scaleY;
    }
    point->x = RoundNearest(x);
    point->y = RoundNearest(y);
    return 1;
}

}  // namespace

int CGMan::ClientToImage(void* handle, POINT* point) { return MapPoint(handle, point, false); }
int CGMan::ImageToClient(void* handle, POINT* point) { return MapPoint(handle, point, true); }

uint32_t CGMan::GetStamp() const { return CGManRegistry::Stamp(this); }

// No reference is added, so the caller must not release the pointer, and it may be null after
// Release or InvalidateDevice.
IDirect3DDevice9* CGMan::Device() const { return data_->device; }

void CGMan::GetImageSize(int size[2]) const {
    size[0] = data_->imageWidth;
    size[1] = data_->imageHeight;
}

// The new object is in no list, so the caller owns it until it is handed to SetGObjToList. Null
// when the tag has no creator, the device is missing or the creator fails.
CGTexObj* CGMan::CreateKind(uint32_t tag) const {
    const GObjCreator creator = GObjKindRegistry::Find(tag);
    const int imageSize[2] = {data_->imageWidth, data_->imageHeight};
    return creator && data_->device ? creator(data_->device, imageSize) : nullptr;
}
