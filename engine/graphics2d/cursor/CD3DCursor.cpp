/*
 * Draws the mouse pointer as a 2D object and trades places with the system pointer, using one
 * shared state for the process. SetCursor loads the object and sets the state bits; SetCursorPos
 * then moves it and decides by the client area which pointer shows; Update and Render act only
 * while the bits they need are set. Has and the methods built on it read the shared state without
 * a null check, so a CD3DCursor must be alive when they run.
 */
#include "engine/graphics2d/cursor/CD3DCursor.h"

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics2d/object/GObj.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"

struct CD3DCursor::Impl {
    LONG refs = 0;
    CGTexObj* object = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t state = 0;
    HWND window = nullptr;
};

CD3DCursor::Impl* CD3DCursor::p_impl = nullptr;

namespace {

// Six screen vertices of 32 bytes: position with reciprocal w, two colours, one texture pair.
constexpr DWORD kCursorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
constexpr UINT kCursorBufferBytes = 6 * 32;

// The platform shows the pointer while the display count is 0 or more; these loops leave it
// just past that threshold whatever other callers did to the count.
void HideSystemCursor() {
    // ShowCursor returns the new count: from 1 the calls give 0 and then -1, where the loop ends.
    while (ShowCursor(FALSE) >= 0) {
    }
}
void ShowSystemCursor() {
    while (ShowCursor(TRUE) < 0) {
    }
}

bool Has(uint32_t bits) { return (CD3DCursor::p_impl->state & bits) == bits; }

}  // namespace

CD3DCursor::CD3DCursor() {
    if (!p_impl) {
        p_impl = new Impl;
        InstallIPFProc();
    }
    InterlockedIncrement(&p_impl->refs);
}

CD3DCursor::~CD3DCursor() {
    // InterlockedDecrement returns the new count, so only the destructor that brings it to 0 goes
    // on to tear the shared state down.
    if (!p_impl || InterlockedDecrement(&p_impl->refs) > 0) return;
    delete p_impl->object;
    if (p_impl->buffer) p_impl->buffer->Release();
    UnInstallIPFProc();
    ShowSystemCursor();
    delete p_impl;
    p_impl = nullptr;
}

int32_t CD3DCursor::SetCursor(HWND window, IDirect3DDevice9* device, const char* name) {
    if (!IsWindow(window) || !device) return kBadArgument;
    Impl& impl = *p_impl;
    // Made once and kept for later cursors. Managed and system memory both survive a device Reset,
    // so the buffer need not be released for one.
    if (!impl.buffer) {
        D3DCAPS9 caps{};
        device->GetDeviceCaps(&caps);
        const D3DPOOL pool = (caps.DevCaps & D3DDEVCAPS_TLVERTEXVIDEOMEMORY) ? D3DPOOL_MANAGED
                                                                           : D3DPOOL_SYSTEMMEM;
        if (FAILED(device->CreateVertexBuffer(kCursorBufferBytes, D3DUSAGE_WRITEONLY, kCursorFvf,
                                              pool, &impl.buffer, nullptr)))
            return kNoBuffer;
    }
    impl.window = window;
    CMem data;
    if (const uint32_t error = LoadToCMem(name, &data)) return static_cast<int32_t>(error);
    if (data.GetSize() < 4) return kNoKind;
    const auto* bytes = static_cast<const uint8_t*>(data.GetPtr());
    // The first byte is the lowest: 54 42 4D 20 in hex gives 0x204D4254.
    const uint32_t tag = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
    const GObjCreator creator = GObjKindRegistry::Find(tag);
    RECT client{};
    GetClientRect(window, &client);
    const int imageSize[2] = {client.right - client.left, client.bottom - client.top};
    CGTexObj* object = creator ? creator(device, imageSize) : nullptr;
    if (!object) return kNoKind;
    // The new object is loaded before the old one is touched, so an error here leaves the old
    // picture in use.
    if (const uint32_t error = object->Load(data, name, 1)) {
        delete object;
        return static_cast<int32_t>(error);
    }
    object->SetState(gobj::kTransformOff);
    object->UpdateTransform();
    object->SetPlacement(0x11);
    if (impl.object) {
        float rect[4];
        impl.object->GetRect(rect, 0);
        object->Move(rect[0], rect[1], 0x10000, 0);
        delete impl.object;
    }
    impl.object = object;
    // kInside is not set here, so a first cursor stays undrawn until SetCursorPos finds the
    // pointer in the client area.
    impl.state |= kLoaded | kShown | kDrawn;
    return 0;
}

void CD3DCursor::SetCursorPos(const POINT& clientPoint) {
    if (!Has(kLoaded | kDrawn)) return;
    Impl& impl = *p_impl;
    RECT client{};
    GetClientRect(impl.window, &client);
    // The right and bottom edges are outside: in a client area 800 wide, x = 799 is in and 800 is
    // out.
    if (clientPoint.x >= client.left && clientPoint.x < client.right &&
        clientPoint.y >= client.top && clientPoint.y < client.bottom) {
        impl.state |= kInside;
        impl.object->Move(static_cast<float>(clientPoint.x), static_cast<float>(clientPoint.y),
                          0x10000, 0);
        HideSystemCursor();
    } else {
        impl.state &= ~kInside;
        ShowSystemCursor();
    }
}

int32_t CD3DCursor::Update(float seconds) {
    // The fraction of a millisecond is dropped: 0.0167 seconds advance the object by 16.
    if (Has(kLoaded | kDrawn)) p_impl->object->Update(static_cast<int>(seconds * 1000.0f));
    return 0;
}

int32_t CD3DCursor::Render() {
    if (Has(kLoaded | kInside | kShown | kDrawn)) p_impl->object->DrawAlone(&p_impl->buffer);
    return 0;
}

void CD3DCursor::Show(bool show) {
    Impl& impl = *p_impl;
    if (show)
        impl.state |= kShown;
    else
        impl.state &= ~kShown;
    // While kDrawn is set the bit alone is enough, since Render tests it; the system cursor is
    // changed only when kDrawn is clear.
    if (impl.state & kDrawn) return;
    if (show)
        ShowSystemCursor();
    else
        HideSystemCursor();
}

int32_t CD3DCursor::FilpToGDICursor(BOOL toSystem) {
    if (!Has(kLoaded)) return 0;
    if (toSystem) {
        p_impl->state &= ~kDrawn;
        ShowSystemCursor();
    } else {
        p_impl->state |= kDrawn;
        HideSystemCursor();
    }
    return 0;
}

int32_t CD3DCursor::InvalidateDevice() {
    return Has(kLoaded) ? static_cast<int32_t>(p_impl->object->InvalidateDevice()) : 0;
}

int32_t CD3DCursor::ValidateDevice(IDirect3DDevice9* device) {
    return Has(kLoaded) ? static_cast<int32_t>(p_impl->object->ValidateDevice(device)) : 0;
}

uint32_t CD3DCursor::State() { return p_impl ? p_impl->state : 0; }
CGTexObj* CD3DCursor::Object() { return p_impl ? p_impl->object : nullptr; }
