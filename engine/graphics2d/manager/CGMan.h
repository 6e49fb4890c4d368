// The graphic-object manager: the exported class through which the game opens, changes, draws
// and closes the 2D objects of a screen.
//
// The game sees only handles (the objects' addresses), checked on every call by binary search in
// the manager's handle set. A manager keeps its objects in a draw list ordered by priority, then
// address; it updates them once per frame, fills one vertex buffer (doubled when a frame needs
// more) and draws them on the game's Direct3D 9 device. Messages go to the device's focus window.
// All managers of a process share one lock, taken by every member when the manager was
// initialised thread-safe. Creating members report failures through GetLastError; the others
// through their results. Nothing is thrown.
#pragma once

#include <cstdint>

#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/object/GObj.h"
#include "platform/gdi/WinGdi.h"

// The public effect numbers of CGMan::SetEffect.
enum GOBJ_EFFECT : uint32_t {
    GOBJ_EFFECT_NONE = 0,
    GOBJ_EFFECT_FADEIN = 1,
    GOBJ_EFFECT_FADEOUT = 2,
    GOBJ_EFFECT_TO_COLOR = 3,
    GOBJ_EFFECT_FROM_COLOR = 4,
    GOBJ_EFFECT_ADD_IN = 5,
    GOBJ_EFFECT_ADD_OUT = 6,
    GOBJ_EFFECT_HALF = 7,
    GOBJ_EFFECT_FLASH = 8,
    GOBJ_EFFECT_FLASH_ADD = 9,
};

struct CGManData;
class IRat;
class IScrollBar;
struct CGTextState;

class PLANISCA_API CGMan {
  public:
    virtual void SetLastError(uint32_t code) const;
    CGMan();
    // A copy holds clones of the source's objects (sharing their image data), the same window
    // and device, and a vertex buffer like the source's; without one it is left uninitialised.
    CGMan(const CGMan& source);
    CGMan& operator=(const CGMan& source);
    virtual ~CGMan();

    // Binds the manager to its window and device: 0; 0xF10D0000 already initialised;
    // 0xF10D0001 not a window; 0xF10D0002 no device; 0x510D0003 no vertex buffer. vertexCount
    // 0 means 4096; no imageRect means 640 x 480.
    int32_t Init(HWND window, IDirect3DDevice9* device, unsigned vertexCount, RECT* imageRect,
                 bool threadSafe);
    // Destroys every object, releases buffer and device; the manager may be initialised again.
    void Release();
    HWND GetHWND() const;
    uint32_t GetLastError() const;
    void ResetLastError() const;
    uint32_t Is(uint32_t mask) const { return flags_ & mask; }
    void Set(uint32_t mask) { flags_ |= mask; }
    void Reset(uint32_t mask) { flags_ &= ~mask; }

    // Opens a file or archive member as the kind its first four bytes name; null on failure.
    void* OpenGObj(const char* name, int show) const;
    void* OpenGObjFromCMem(const char* name, const CMem& data, int show) const;
    void* CopyGObj(void* handle, int show) const;
    int32_t ImportGObj(const CGMan& source, void* handle) const;
    void CloseGObj(void* handle) const;
    void* EnumGObj(unsigned i) const;

    int Show(void* handle, int show) const;
    int IsShow(void* handle) const;
    void SetClickMode(void* handle, int clickable, int passThrough) const;
    // Flag bit 0: (x, y) in client coordinates, else image; 0x20000: relative.
    int Move(void* handle, long x, long y, unsigned flags) const;
    uint32_t GetPriority(void* handle) const;
    int SetPriority(void* handle, unsigned long priority) const;
    int SetZ(void* handle, float z) const;
    float GetZ(void* handle) const;
    void EnableTransform(void* handle, int enable) const;
    uint32_t GetPlacement(void* handle) const;
    void SetPlacement(void* handle, unsigned long placement) const;
    void SetScale(void* handle, float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                  const D3DXQUATERNION* rotation) const;
    void SetRotate(void* handle, const D3DXQUATERNION* rotation, unsigned flags,
                   const D3DXVECTOR3* centre) const;
    void SetDiffuseColor(void* handle, unsigned long argb) const;
    uint32_t GetDiffuseColor(void* handle) const;
    D3DFORMAT GetTextureFormat(void* handle);
    uint32_t SetColorOp(void* handle, DWORD op, DWORD arg1, DWORD arg2) const;
    uint32_t SetAlphaOp(void* handle, DWORD op, DWORD arg1, DWORD arg2) const;
    // The device's current stage-0 states (not the object's stored values).
    uint32_t GetColorOp(void* handle, DWORD* op, DWORD* arg1, DWORD* arg2) const;
    uint32_t GetAlphaOp(void* handle, DWORD* op, DWORD* arg1, DWORD* arg2) const;
    uint32_t SetEffect(void* handle, GOBJ_EFFECT effect, unsigned long durationMs,
                       unsigned long colour, unsigned long countOrLevel) const;
    uint32_t GetState(void* handle, unsigned long mask) const;
    uint32_t SetSaturation(void* handle, int on) const;
    // Flag bit 0: client coordinates, else image; edges rounded to nearest, halves to even.
    int GetRect(void* handle, RECT* rect, unsigned flags) const;
    uint32_t GetType(void* handle) const;
    // The topmost visible object under a client point that is clickable; null when none or
    // when a blocking object lies above it.
    void* PtCanClick(const POINT& clientPoint) const;

    // Primitive objects: n untextured vertices of a Direct3D primitive type in one colour; null
    // on failure (the last error is -1 for no vertices, -2 out of memory). The object is drawn
    // once its vertices were written: LockPrimeVertex(object, 1, mode) returns the array (image
    // coordinates when bit 0 of mode is clear, client pixels when set), (object, 0, mode)
    // commits it. GetPrimeInfo gives the vertex count and the type and answers 0; 0xF1FFFFFF
    // (outputs untouched) for any other object.
    void* CreatePrimeObj(unsigned vertexCount, D3DPRIMITIVETYPE type, unsigned long colour) const;
    tagVSprite* LockPrimeVertex(void* handle, int lock, unsigned mode) const;
    uint32_t GetPrimeInfo(void* handle, unsigned* vertexCount, D3DPRIMITIVETYPE* type) const;
    // Restart and halt an animation (kind 0x800): Play answers the animation's result, 0xF1FFFFFF
    // for any other object; Stop leaves other objects alone.
    uint32_t Play(void* handle) const;
    void Stop(void* handle) const;

    int32_t UpdateObjects(unsigned long elapsedMs) const;
    int32_t Render() const;
    int32_t InvalidateDevice();
    int32_t ValidateDevice(IDirect3DDevice9* device);

    static void SetTransform(const D3DXMATRIX& matrix);
    static int ClientToImage(void* handle, POINT* point);
    static int ImageToClient(void* handle, POINT* point);
    static void ReportGObjStatus() {}
    static void TextureToBmp() {}

    // Input of the buttons, scroll bars and button sets: the window's mouse and key messages
    // (wParam and client point; wParam and lParam) and the frame time. Routed to the process-wide
    // input router; nothing happens while no button list exists.
    static void OnLButtonDown(UINT keys, POINT point);
    static void OnLButtonUp(UINT keys, POINT point);
    static void OnLButtonDblClk(UINT keys, POINT point);
    static void OnMouseMove(UINT keys, POINT point);
    static void OnRButtonDown(UINT keys, POINT point);
    static void OnKeyDown(int key, long flags);
    static void OnKeyUp(int key, long flags);
    static void OnUpdateFrame(float seconds);

    // Facades for a button set, or a scroll bar (for a button set: its scroll bar with the ID);
    // null for other kinds. Released by the caller.
    IRat* GetRatInterface(void* handle) const;
    IScrollBar* GetScrollbarInterface(void* handle, long id) const;

    // Fonts and text. SetFontTable: 1 when the font manager has its memory DC afterwards. SetFont
    // answers the previously selected font (null when nothing changed); the manager owns the
    // handle it was given until it is replaced.
    int SetFontTable(const char* name);
    int SetFontDefaultColor(unsigned long argb);
    HFONT SetFont(HFONT font);
    int GetTextMetricsA(TEXTMETRICA* metrics);
    void SetFontSmooth(int on);
    int IsFontSmooth() const;
    // A text object at (x, y) in image coordinates; ms per character 0 shows it at once.
    void* CreateTextObj(const char* text, int x, int y, unsigned long msPerChar) const;
    int ResetText(void* handle, const char* text, unsigned long msPerChar) const;

    // The device and image size the manager was initialised with (null / 0 before).
    IDirect3DDevice9* Device() const;
    void GetImageSize(int size[2]) const;
    CGTextState* TextState() const;

    // For diagnostics and tests: the stamp of the manager's last drawn frame in the registry
    // that orders managers for input (newest drawn first).
    uint32_t GetStamp() const;

  protected:
    void* SetGObjToList(CGTexObj* object) const;

  private:
    CGTexObj* Find(void* handle) const;
    // An empty object of the kind tagged tag for the manager's device and image size.
    CGTexObj* CreateKind(uint32_t tag) const;

    uint32_t flags_ = 0;
    mutable uint32_t lastError_ = 0;
    CGManData* data_;

    static CRITICAL_SECTION ms_cs;
    static LONG ms_ref;
    friend class CGManLock;
};
