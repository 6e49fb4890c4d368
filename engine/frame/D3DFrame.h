// The application frame with a Direct3D 9 device: what the game derives its frame from.
//
// Create enumerates the adapters and their display modes once, picks the mode that fits the
// creation record (size, bit depth, refresh rate, depth and stencil bits, multisampling), makes
// the window, the drawn cursor and the device. Run waits on the interval timer and the window's
// messages and, while the window is active and the frame neither paused nor minimised, updates,
// draws and presents on every pass; a lost device is reset as soon as it can be. The derived
// class takes part through the virtual On... operations below: a nonzero result of any of them
// is an error code that ends Create or, inside the loop, closes the frame and becomes Run's
// result. Everything runs on the window's thread; nothing is thrown.
#pragma once

#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "engine/frame/Casemont.h"
#include "platform/d3d9/d3d9.h"

class CD3DCursor;
class CTimeCounter;
struct D3DFrameAdapters;
struct D3DFrameMode;

// The creation record of the Direct3D frame: the window's record, then the device's wishes.
// The constructor zeroes these four fields (the base sets the class size and full screen).
struct CASEMONT_API tagD3DAppCreateState : tagAppCreateState {
    tagD3DAppCreateState();

    UINT nAdapter;            // adapter index
    DWORD dwMultiSampleType;  // highest multisample type to try, 0 for none
    DWORD dwDepthBits;        // least depth-buffer bits; 0: no depth buffer
    DWORD dwStencilBits;      // least stencil bits
};

// Results of the frame.
namespace d3dframe {
constexpr int32_t kNoDirect3D = 0x51FFFFFD;
constexpr int32_t kNoMode = 0x51FFFFFC;          // no usable adapter or mode, or no windowed mode
constexpr int32_t kNoDevice = 0x51FFFFFB;        // no multisample type, or CreateDevice failed
constexpr int32_t kResetNoMemory = 0x51FFFFFA;   // Reset: out of video memory
constexpr int32_t kDeviceFailed = 0x51FF0000;    // TestCooperativeLevel failed otherwise
constexpr int32_t kFailed = static_cast<int32_t>(0xF1FFFFFFu);  // Reset failed; bad clear flags

// Frame state bits (Is / Set / Reset).
constexpr DWORD kCreated = 0x001, kReady = 0x002, kActive = 0x004, kFullScreen = 0x008,
                kPaused = 0x010, kUsable = 0x020, kComInitialised = 0x040, kClosePosted = 0x080,
                kMinimised = 0x100, kCursorConfined = 0x200, kScreenShotPending = 0x400;
}  // namespace d3dframe

class CASEMONT_API CD3DFrame : public CCasemont {
  public:
    ~CD3DFrame() override;

    // 0, or the error of the step that failed; the Direct3D object is then released so that a
    // later Create runs again (the enumeration is kept, a new mode is selected).
    int32_t Create(tagD3DAppCreateState* state);
    int32_t Run() override;
    void PostClose() const override;

    virtual int ConfirmDevice(const D3DCAPS9& caps, DWORD behaviour, D3DFORMAT format);
    virtual int32_t OnInitApp();
    virtual int32_t OnInitDevice();
    virtual int32_t OnValidateDevice();  // create default-pool resources here
    virtual int32_t OnUpdateFrame(float seconds);
    virtual int32_t OnScene();
    virtual int32_t OnInvalidateDevice();  // release default-pool resources here
    virtual int32_t OnDeleteDevice();
    virtual int32_t OnCleanupApp();
    virtual int32_t OnIntervalEvent(DWORD extra);  // extra: whole periods missed before this one
    // The screenshot as a 24-bit BMP file image (empty when the capture failed); the block is
    // the frame's and goes when the call returns.
    virtual void OnScreenShot(CMem& image);

    IDirect3D9* GetD3D() const { return d3d_; }
    IDirect3DDevice9* GetD3DDevice() const { return device_; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return presentParameters_; }

    // Full-screen modes of the current adapter: one index per (mode, refresh rate); 0 past the
    // last index.
    int EnumScreenMode(UINT index, D3DDISPLAYMODE& mode) const;
    int32_t ToggleScreenMode();
    int32_t ChangeScreenMode(const D3DDISPLAYMODE& mode);
    int IsFullScreen() const { return Is(d3dframe::kFullScreen) ? 1 : 0; }

    // Nonzero when the next presented surface is the one GDI drawing would show.
    int IsGDISurfaceFront() const;
    // Presents black surfaces until the front one is surface 0 (stops at a failed Present).
    void PresentGDISurface() const;
    // TRUE stops the time counter (no updates, no drawing); FALSE starts it again.
    void Pause(BOOL pause) const;
    float GetCurrentFPS() const { return framesPerSecond_; }

    int32_t LoadCursorA(const char* name);
    void EncloseCursor(BOOL confine);
    // flags 0: the defaults; flags naming no clear target: kFailed, nothing changes.
    int32_t SetDeviceClearParam(DWORD flags, DWORD colour, float z, DWORD stencil) const;
    void GetDeviceClearParam(DWORD* flags, DWORD* colour, float* z, DWORD* stencil) const;

    // For tests and diagnostics: the frame state bits and the present count.
    DWORD GetFrameState() const { return flags_; }
    DWORD GetPresentCount() const { return presentCount_; }
    CD3DCursor* GetCursor() const { return cursor_; }

  protected:
    CD3DFrame();
    int32_t ResetDevice();
    int32_t ResetPresentParam();
    int32_t ResetScreenMode();
    HRESULT Present() const;
    DWORD GetCurrentSurfaceNo() const;
    // Stops the time counter; the next drawn frame is captured without the cursor.
    void RequestScreenShot() const;

  private:
    DWORD Is(DWORD bits) const { return flags_ & bits; }
    void Set(DWORD bits) const { flags_ |= bits; }
    void Reset(DWORD bits) const { flags_ &= ~bits; }

    int32_t EnumDevice();
    int FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                               D3DFORMAT* out);
    int32_t InitDevice();
    void CleanupDevice();
    int32_t AdjustWindow();
    int32_t ForceWindowed() { return d3dframe::kNoMode; }
    // The multisample type to use on the current adapter, or false when none fits.
    bool ChooseMultiSample(D3DFORMAT format, BOOL windowed);
    // The first mode entry of exactly mode's size and format decides (rate at or below asked).
    bool SelectExactMode(const D3DDISPLAYMODE& mode);
    int32_t ApplyModeChange();
    int32_t DeviceCheck();
    int32_t IntervalEvent();
    int32_t UpdateFrame();
    int32_t RenderScene();
    void CreateScreenShot();
    void ClearAndPresent() const;
    void ConfineCursor() const;

    int32_t OnActivate(UINT state, LPARAM lParam);
    int32_t OnKillFocus(HWND newFocus);
    int32_t OnSetFocus(HWND previousFocus);
    int32_t OnSysCommand(WPARAM command, LPARAM lParam);

    mutable DWORD flags_ = 0;
    CD3DCursor* cursor_ = nullptr;
    D3DFrameAdapters* adapters_ = nullptr;
    DWORD usableAdapters_ = 0;
    UINT adapter_ = 0;
    D3DFrameMode* currentMode_ = nullptr;
    DWORD behaviour_ = 0;
    mutable DWORD presentCount_ = 0;
    mutable DWORD clearFlags_ = 0;
    mutable D3DCOLOR clearColour_ = 0;
    mutable float clearZ_ = 1.0f;
    mutable DWORD clearStencil_ = 0;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS presentParameters_{};
    D3DCAPS9 deviceCaps_{};
    D3DSURFACE_DESC backBuffer_{};
    tagD3DAppCreateState createState_;
    CTimeCounter* timeCounter_ = nullptr;
    float lastUpdateTime_ = 0.0f;
    float framesPerSecond_ = 0.0f;

    friend struct D3DFrameHandlers;
};
