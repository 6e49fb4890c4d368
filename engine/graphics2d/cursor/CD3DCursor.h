// The mouse cursor drawn with Direct3D, so that it can be animated and shown in full-screen modes.
//
// Every CD3DCursor of a process drives one shared cursor (CD3DCursor::p_impl): the first one
// creates it, the last one destroys it and gives the system cursor back. The cursor picture is
// any 2D object kind the registry makes from the file's tag (a picture or an animation), placed
// by its top-left corner at the mouse position in client coordinates. While the pointer is
// outside the client area, or after FilpToGDICursor(TRUE), the system cursor shows instead and
// nothing is drawn. Used from the thread that drives the frame; results are 0 or the library's
// codes (below), nothing is thrown.
#pragma once

#include <cstdint>

#include "engine/graphics2d/PlaniscaApi.h"
#include "platform/d3d9/d3d9.h"

class CGTexObj;

class PLANISCA_API CD3DCursor {
  public:
    // State bits of the shared cursor.
    static constexpr uint32_t kLoaded = 0x1, kInside = 0x2, kShown = 0x4, kDrawn = 0x8;
    // SetCursor: not a window or no device; no vertex buffer; no object kind for the file.
    static constexpr int32_t kBadArgument = static_cast<int32_t>(0xF1220101u);
    static constexpr int32_t kNoBuffer = 0x51220102;
    static constexpr int32_t kNoKind = 0x41220103;

    struct Impl;
    static Impl* p_impl;

    CD3DCursor();
    ~CD3DCursor();
    CD3DCursor(const CD3DCursor&) = delete;
    CD3DCursor& operator=(const CD3DCursor&) = delete;

    // Loads the picture file (a path or archive+member) as the cursor for window and device;
    // a cursor loaded before is replaced and its position kept. On failure the old one stays.
    int32_t SetCursor(HWND window, IDirect3DDevice9* device, const char* name);
    // Moves the drawn cursor to a client point; outside the client area the system cursor shows.
    void SetCursorPos(const POINT& clientPoint);
    // Advances the cursor's animation by the elapsed seconds (whole milliseconds).
    int32_t Update(float seconds);
    // Draws the cursor inside the current scene when loaded, inside, shown and drawn.
    int32_t Render();
    void Show(bool show);
    // TRUE: the system cursor takes over (an inactive window); FALSE: the drawn one again.
    int32_t FilpToGDICursor(BOOL toSystem);
    int32_t InvalidateDevice();
    int32_t ValidateDevice(IDirect3DDevice9* device);

    // For tests and diagnostics: the shared state bits and the cursor object (null when none).
    static uint32_t State();
    static CGTexObj* Object();
};
