// The Direct3D frame's creation: adapter and mode enumeration, device creation and cleanup.
#include <algorithm>

#include "engine/base/TimeCounter.h"
#include "engine/base/archive/FileAccess.h"
#include "engine/frame/D3DFrameLocal.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"

using namespace d3dframe;

namespace {

// The display formats the enumeration walks, in the order mode indexes run through them.
constexpr D3DFORMAT kModeFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A2R10G10B10,
                                      D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5};

// A depth-buffer format with the bit counts that FindDepthStencilFormat compares with the creation
// record.
struct DepthCandidate {
    D3DFORMAT format;
    DWORD depthBits, stencilBits;
};
// The order is the preference: the first candidate with enough bits that the adapter accepts wins,
// so a request for 16 depth bits tries the 32-bit format first. A request for 24 depth and 8
// stencil bits leaves D24S8 alone.
constexpr DepthCandidate kDepthCandidates[] = {
    {D3DFMT_D32, 32, 0},     {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4},
    {D3DFMT_D24X8, 24, 0},   {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
};

bool FormatIn(std::initializer_list<D3DFORMAT> group, D3DFORMAT format) {
    return std::find(group.begin(), group.end(), format) != group.end();
}

// Within one format group the first entry of the size decides; false when its rates are all
// above the asked one.
bool SelectInGroup(D3DFrameAdapter* adapter, std::initializer_list<D3DFORMAT> group, UINT width,
                   UINT height, UINT rate) {
    // The modes are sorted by format value, so among equal sizes the lower format value comes
    // first, whatever the order inside group.
    for (size_t i = 0; i < adapter->modes.size(); ++i) {
        const D3DFrameMode& mode = adapter->modes[i];
        if (mode.width != width || mode.height != height || !FormatIn(group, mode.format))
            continue;
        // The rates ascend, so the walk from the end finds the highest one not above the request.
        // With rates 60, 75 and 85 a request for 80 takes index 1, 75 Hz; a request for 50 finds
        // none.
        for (size_t r = mode.refreshRates.size(); r-- > 0;) {
            if (mode.refreshRates[r] <= rate) {
                adapter->currentMode = static_cast<UINT>(i);
                adapter->currentRefresh = static_cast<UINT>(r);
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace

namespace d3dframe {

// Keeps the list ascending and free of duplicates, which the backward search in SelectInGroup
// depends on: 75, 60, 75 gives 60, 75.
void AddRefreshRate(std::vector<UINT>* rates, UINT rate) {
    auto at = std::lower_bound(rates->begin(), rates->end(), rate);
    if (at == rates->end() || *at != rate) rates->insert(at, rate);
}

// Tries the formats of the asked depth first and falls back to the other depth when the size is
// missing there or its rates are too high. Depths other than 16 and 32 fail at once. On failure
// the adapter keeps its earlier selection, so the indexes count only after a true result.
bool SelectMode(D3DFrameAdapter* adapter, UINT width, UINT height, DWORD bitDepth, UINT rate) {
    const std::initializer_list<D3DFORMAT> sixteen = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                                      D3DFMT_A1R5G5B5};
    const std::initializer_list<D3DFORMAT> thirtyTwo = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    if (bitDepth == 16)
        return SelectInGroup(adapter, sixteen, width, height, rate) ||
               SelectInGroup(adapter, thirtyTwo, width, height, rate);
    if (bitDepth == 32)
        return SelectInGroup(adapter, thirtyTwo, width, height, rate) ||
               SelectInGroup(adapter, sixteen, width, height, rate);
    return false;
}

}  // namespace d3dframe

tagD3DAppCreateState::tagD3DAppCreateState()
    : nAdapter(0), dwMultiSampleType(0), dwDepthBits(0), dwStencilBits(0) {}

CD3DFrame::CD3DFrame() {
    // COM has nothing to start on this platform; the frame still owns its (no-op) use of it.
    Set(kComInitialised);
    // Runs after the base constructor has filled the message map, so entries registered now take
    // precedence over the base handlers.
    InstallD3DFrameHandlers(this);
    InstallIPFProc();
}

CD3DFrame::~CD3DFrame() {
    // Device and Direct3D object go before the window the device draws to. The operations called
    // during this cleanup are the versions of CD3DFrame, as an object of a derived class has
    // already lost its own part.
    if (d3d_) CleanupDevice();
    // The window goes while this is still a Direct3D frame: its handlers are this class's.
    if (window_ && IsWindow(window_)) {
        // The base destructor would come too late: by then the virtual calls would end in
        // CCasemont. It finds the window gone afterwards and just removes the map entry.
        DestroyWindow(window_);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // CleanupDevice has already deleted the cursor if it ran. After a failed Create it did not
    // run, because d3d_ is null then, and the cursor is still here.
    delete cursor_;
    cursor_ = nullptr;
    delete adapters_;
    delete timeCounter_;
    UnInstallIPFProc();
}

int32_t CD3DFrame::Create(tagD3DAppCreateState* state) {
    // An existing Direct3D object marks a finished Create; the new record is then not even looked
    // at.
    if (d3d_) return 0;
    // With a null state the stored record is used again. The copy takes over the text pointers,
    // not the texts, so the class name and title must still exist when the window is made.
    if (state) createState_ = *state;
    intervalRate_ = createState_.dwIntervalRate;
    adapter_ = createState_.nAdapter;
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return kNoDirect3D;
    clientWidth_ = createState_.dwWidth;
    clientHeight_ = createState_.dwHeight;
    if (createState_.bFullScreen)
        Set(kFullScreen);
    else
        Reset(kFullScreen);
    if (!timeCounter_) timeCounter_ = new CTimeCounter(CTIMECOUNTER_DEFAULT);

    // Clearing d3d_ is what lets a later Create pass the test at the top. Window, cursor, time
    // counter and adapter list are kept, and the next attempt picks them up.
    auto fail = [this](int32_t error) {
        d3d_->Release();
        d3d_ = nullptr;
        return error;
    };
    // Comes before the window, so that a request no mode can satisfy leaves no new window behind.
    if (const int32_t error = EnumDevice()) return fail(error);
    // In a repeated attempt the window usually exists already, and this call then merely confirms
    // it.
    if (const int32_t error = CCasemont::Create(&createState_)) return fail(error);
    if (!cursor_) cursor_ = new CD3DCursor;
    // Runs again in each attempt that gets this far, so an override must cope with a second call
    // after InitDevice has failed.
    if (const int32_t error = OnInitApp()) return fail(error);
    if (const int32_t error = InitDevice()) return fail(error);
    timeCounter_->Start();
    Set(kCreated | kReady);
    return 0;
}

// Works in two parts. The first call collects, for each adapter, the modes whose format a device
// can be created with, and keeps that list for the frame's lifetime. Each call then selects the
// mode for the present request, sets currentMode_ to it and returns kNoMode when nothing fits.
int32_t CD3DFrame::EnumDevice() {
    if (!adapters_) {
        auto list = new D3DFrameAdapters;
        list->adapters.resize(d3d_->GetAdapterCount());
        for (UINT a = 0; a < list->adapters.size(); ++a) {
            D3DFrameAdapter& adapter = list->adapters[a];
            d3d_->GetAdapterIdentifier(a, 0, &adapter.identifier);
            d3d_->GetAdapterDisplayMode(a, &adapter.desktop);
            // The desktop format is always a candidate, even if the adapter lists no mode for it,
            // because windowed operation depends on it.
            std::vector<D3DFORMAT> formats{adapter.desktop.Format};
            std::vector<D3DFrameMode> entries;
            for (D3DFORMAT listed : kModeFormats) {
                const UINT count = d3d_->GetAdapterModeCount(a, listed);
                for (UINT m = 0; m < count; ++m) {
                    D3DDISPLAYMODE mode{};
                    if (FAILED(d3d_->EnumAdapterModes(a, listed, m, &mode))) continue;
                    // Modes that differ in nothing but the refresh rate become one entry: 1024x768
                    // at 60 and at 75 Hz gives a single entry with two rates.
                    auto entry = std::find_if(entries.begin(), entries.end(), [&](auto& e) {
                        return e.width == mode.Width && e.height == mode.Height &&
                               e.format == mode.Format;
                    });
                    if (entry == entries.end()) {
                        entries.push_back({mode.Width, mode.Height, mode.Format, 0,
                                           D3DFMT_UNKNOWN, {}});
                        // push_back may move the entries, so the iterator has to be taken anew.
                        entry = entries.end() - 1;
                        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                            formats.push_back(mode.Format);
                    }
                    AddRefreshRate(&entry->refreshRates, mode.RefreshRate);
                }
            }
            // Groups the entries by format value and puts the larger sizes first; SelectInGroup
            // takes the first match in this order.
            std::stable_sort(entries.begin(), entries.end(), [](auto& x, auto& y) {
                if (x.format != y.format) return x.format < y.format;
                if (x.width != y.width) return x.width > y.width;
                return x.height > y.height;
            });
            d3d_->GetDeviceCaps(a, D3DDEVTYPE_HAL, &adapter.caps);

            struct Usable {
                D3DFORMAT format;
                DWORD behaviour;
                D3DFORMAT depthStencil;
            };
            std::vector<Usable> usable;
            for (D3DFORMAT format : formats) {
                if (FAILED(d3d_->CheckDeviceType(a, D3DDEVTYPE_HAL, format, format, FALSE)))
                    continue;
                // The ways to process vertices in order of preference, from pure hardware down to
                // software, which is offered whatever the capabilities say. The first one
                // ConfirmDevice accepts is used for every mode of this format; if it refuses them
                // all, the format drops out.
                std::vector<DWORD> behaviours;
                const DWORD devCaps = adapter.caps.DevCaps;
                if (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
                    if (devCaps & kDevCapsPureDevice) behaviours.push_back(kPureHardware);
                    behaviours.push_back(kHardware);
                    behaviours.push_back(kMixed);
                }
                behaviours.push_back(kSoftware);
                const auto accepted = std::find_if(behaviours.begin(), behaviours.end(),
                                                   [&](DWORD b) {
                                                       return ConfirmDevice(adapter.caps, b,
                                                                            format) != 0;
                                                   });
                if (accepted == behaviours.end()) continue;
                D3DFORMAT depth = D3DFMT_UNKNOWN;
                // Without a depth request the format stays D3DFMT_UNKNOWN and no search is made;
                // with one, a format lacking a suitable depth buffer is dropped.
                if (createState_.dwDepthBits != 0 &&
                    !FindDepthStencilFormat(a, D3DDEVTYPE_HAL, format, &depth))
                    continue;
                usable.push_back({format, *accepted, depth});
            }
            // Copies the modes with a usable format to the adapter and fills in the two fields
            // left as placeholders above.
            for (D3DFrameMode& entry : entries) {
                auto found = std::find_if(usable.begin(), usable.end(),
                                          [&](auto& u) { return u.format == entry.format; });
                if (found == usable.end()) continue;
                entry.behaviour = found->behaviour;
                entry.depthStencil = found->depthStencil;
                adapter.modes.push_back(entry);
            }
            adapter.windowedUsable =
                std::any_of(usable.begin(), usable.end(),
                            [&](auto& u) { return u.format == adapter.desktop.Format; });
        }
        adapters_ = list;
    }
    // Selection runs on every Create, so a Create after a failed one picks its mode anew.
    usableAdapters_ = 0;
    // Cleared first, so that a failed selection leaves no mode of an earlier Create behind.
    currentMode_ = nullptr;
    for (D3DFrameAdapter& adapter : adapters_->adapters) {
        // The result may be ignored here, since the adapter in use is selected again below and
        // checked there.
        SelectMode(&adapter, clientWidth_, clientHeight_, createState_.dwBitDepth,
                   createState_.dwRefreshRate);
        adapter.windowed = adapter.windowedUsable && !Is(kFullScreen);
        if (!adapter.modes.empty()) ++usableAdapters_;
    }
    // Also guards the access below against an adapter index from the record that does not exist.
    if (usableAdapters_ == 0 || adapter_ >= adapters_->adapters.size()) return kNoMode;
    D3DFrameAdapter& chosen = adapters_->adapters[adapter_];
    if (!SelectMode(&chosen, clientWidth_, clientHeight_, createState_.dwBitDepth,
                    createState_.dwRefreshRate))
        return kNoMode;
    if (!Is(kFullScreen) && !chosen.windowed) return kNoMode;
    // Points into the adapter's mode list, so it is valid while adapters_ lives and that list is
    // not changed.
    currentMode_ = &chosen.modes[chosen.currentMode];
    return 0;
}

// Looks for the first candidate that satisfies both bit counts and writes it to out, or
// D3DFMT_UNKNOWN if there is none. Without a stencil request a second search looks for a format
// that has no stencil. If D24S8 and D24X8 fit, the result is D24X8; if D24S8 and D16 fit, D24S8
// stays, as the plain one would lose depth.
int CD3DFrame::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      D3DFORMAT* out) {
    // The adapter must offer the format as a depth surface and also accept it together with a
    // render target of the display format; either test alone is not enough.
    auto fits = [&](const DepthCandidate& c) {
        return SUCCEEDED(d3d_->CheckDeviceFormat(adapter, type, adapterFormat,
                                                 D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                 c.format)) &&
               SUCCEEDED(d3d_->CheckDepthStencilMatch(adapter, type, adapterFormat,
                                                      adapterFormat, c.format));
    };
    const DWORD depthBits = createState_.dwDepthBits, stencilBits = createState_.dwStencilBits;
    const DepthCandidate* first = nullptr;
    for (const DepthCandidate& c : kDepthCandidates)
        if (c.depthBits >= depthBits && c.stencilBits >= stencilBits && fits(c)) {
            first = &c;
            break;
        }
    *out = first ? first->format : D3DFMT_UNKNOWN;
    // With a stencil request the first search is the whole answer.
    if (stencilBits != 0) return first != nullptr;
    const DepthCandidate* plain = nullptr;
    for (const DepthCandidate& c : kDepthCandidates)
        if (c.depthBits >= depthBits && c.stencilBits == 0 && fits(c)) {
            plain = &c;
            break;
        }
    if (!plain) return first != nullptr;
    // Without a stencil request a stencil-free format of equal depth is preferred.
    if (!first || first->depthBits <= plain->depthBits) *out = plain->format;
    return 1;
}

bool CD3DFrame::ChooseMultiSample(D3DFORMAT format, BOOL windowed) {
    const DWORD start = createState_.dwMultiSampleType;
    // Type 1 is Direct3D's nonmaskable kind and not a sample count, and 16 is the highest type, so
    // neither 1 nor anything above 16 is a valid request.
    if (start == 1 || start > 16) return false;
    D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    auto works = [&](DWORD type) {
        return SUCCEEDED(d3d_->CheckDeviceMultiSampleType(adapter_, D3DDEVTYPE_HAL, format,
                                                          windowed,
                                                          static_cast<D3DMULTISAMPLE_TYPE>(type),
                                                          nullptr));
    };
    // Steps down to 2 and leaves out 1. A request for 4 tries 4, 3, 2 and then no multisampling; a
    // request for 0 skips the loop.
    for (DWORD type = start; type >= 2; --type)
        if (works(type)) {
            adapter.multiSample = static_cast<D3DMULTISAMPLE_TYPE>(type);
            return true;
        }
    if (!works(0)) return false;
    // ResetPresentParam reads this field, so the choice has to be made before the parameters are
    // built.
    adapter.multiSample = D3DMULTISAMPLE_NONE;
    return true;
}

// Makes the device and brings it into its first usable state. The steps build on each other: the
// multisample type goes into the presentation parameters, and those must be complete before
// CreateDevice. On an error from the derived class everything done here is undone, so that device_
// is null whenever the result is not 0.
int32_t CD3DFrame::InitDevice() {
    D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    if (!ChooseMultiSample(currentMode_->format, adapter.windowed)) return kNoDevice;
    AdjustWindow();
    ResetPresentParam();
    if (FAILED(d3d_->CreateDevice(adapter_, D3DDEVTYPE_HAL, window_, currentMode_->behaviour,
                                  &presentParameters_, &device_))) {
        device_ = nullptr;
        return kNoDevice;
    }
    presentCount_ = 0;
    // Flags of 0 select the default clear settings, which the first Clear below uses. The picture
    // is then presented, so the window shows a cleared surface while OnInitDevice loads.
    SetDeviceClearParam(0, 0, 0.0f, 0);
    device_->Clear(0, nullptr, clearFlags_, clearColour_, clearZ_, clearStencil_);
    Present();
    device_->GetDeviceCaps(&deviceCaps_);
    behaviour_ = currentMode_->behaviour;
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
        surface->GetDesc(&backBuffer_);
        // GetBackBuffer added a reference. If it were kept, a later reset of the device would
        // fail.
        surface->Release();
    }
    int32_t error = OnInitDevice();
    if (error == 0) error = OnValidateDevice();
    if (error == 0) {
        cursor_->ValidateDevice(device_);
        Set(kActive);
        return 0;
    }
    // The reverse of the set-up. These calls come even when OnInitDevice itself failed and
    // OnValidateDevice never ran, so overrides must accept resources that were not created.
    cursor_->InvalidateDevice();
    OnInvalidateDevice();
    OnDeleteDevice();
    device_->Release();
    device_ = nullptr;
    return error;
}

// Rebuilds the presentation parameters from the current mode and adapter, then writes the mode
// really chosen back to the creation record. If 80 Hz was asked and 75 Hz selected, the record
// says 75 afterwards, and a Create without a new record starts from that.
int32_t CD3DFrame::ResetPresentParam() {
    const D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    const D3DFrameMode& mode = *currentMode_;
    D3DPRESENT_PARAMETERS& pp = presentParameters_;
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferCount = 1;
    pp.MultiSampleType = adapter.multiSample;
    // Direct3D 9 allows multisampling with this swap effect alone.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = adapter.windowed;
    pp.EnableAutoDepthStencil = createState_.dwDepthBits != 0;
    pp.AutoDepthStencilFormat = mode.depthStencil;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    const UINT rate = mode.refreshRates.empty() ? 0 : mode.refreshRates[adapter.currentRefresh];
    // Full screen needs a size, format and rate the adapter lists. A windowed device takes the
    // client size and the desktop format, and its refresh rate has to stay at the 0 set above.
    if (Is(kFullScreen)) {
        pp.BackBufferWidth = mode.width;
        pp.BackBufferHeight = mode.height;
        pp.BackBufferFormat = mode.format;
        pp.FullScreen_RefreshRateInHz = rate;
    } else {
        pp.BackBufferWidth = clientWidth_;
        pp.BackBufferHeight = clientHeight_;
        pp.BackBufferFormat = adapter.desktop.Format;
    }
    createState_.dwWidth = mode.width;
    createState_.dwHeight = mode.height;
    createState_.dwBitDepth =
        mode.format == D3DFMT_A8R8G8B8 || mode.format == D3DFMT_X8R8G8B8 ? 32 : 16;
    createState_.dwRefreshRate = rate;
    return 0;
}

// Gives the window the style and size of the present mode. Full screen covers the client size from
// the corner 0, 0 above other windows; windowed mode returns to the position last recorded by the
// Move handler.
int32_t CD3DFrame::AdjustWindow() {
    const int width = static_cast<int>(clientWidth_), height = static_cast<int>(clientHeight_);
    if (Is(kFullScreen)) {
        SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(fullScreenStyle_));
        ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, width, height,
                       SWP_SHOWWINDOW | SWP_NOACTIVATE);
        return 0;
    }
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(windowedStyle_));
    RECT rect{0, 0, width, height};
    // Computed with the same style as set above and with the menu the window really has, so that
    // the client area comes out at exactly the asked size.
    AdjustWindowRect(&rect, windowedStyle_, ::GetMenu(window_) != nullptr);
    ::SetWindowPos(window_, HWND_NOTOPMOST, windowLeft_, windowTop_, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return 0;
}

// Takes everything down in the reverse order of Create. The state bits go first, so the frame no
// longer counts as ready while the operations run, and device_ is still valid inside them. Without
// a device the two device operations are skipped, but OnCleanupApp is called in either case.
void CD3DFrame::CleanupDevice() {
    Reset(kReady | kActive);
    if (device_) {
        if (cursor_) cursor_->InvalidateDevice();
        OnInvalidateDevice();
        OnDeleteDevice();
    }
    delete cursor_;
    cursor_ = nullptr;
    if (device_) device_->Release();
    device_ = nullptr;
    if (d3d_) d3d_->Release();
    d3d_ = nullptr;
    OnCleanupApp();
}

// Accepts the first behaviour offered; an override can return 0 to make the enumeration try the
// next one.
int CD3DFrame::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT) { return 1; }
// The result 0 in this and the following defaults means success, so a derived class overrides just
// the steps it needs.
int32_t CD3DFrame::OnInitApp() { return 0; }
int32_t CD3DFrame::OnInitDevice() { return 0; }
int32_t CD3DFrame::OnValidateDevice() { return 0; }
int32_t CD3DFrame::OnUpdateFrame(float) { return 0; }
int32_t CD3DFrame::OnScene() { return 0; }
int32_t CD3DFrame::OnInvalidateDevice() { return 0; }
int32_t CD3DFrame::OnDeleteDevice() { return 0; }
int32_t CD3DFrame::OnCleanupApp() { return 0; }
int32_t CD3DFrame::OnIntervalEvent(DWORD) { return 0; }
void CD3DFrame::OnScreenShot(CMem&) {}
