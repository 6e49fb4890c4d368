// The adapter behind the OpenGL device: the desktop's mode and the usual smaller sizes, in
// X8R8G8B8 and R5G6B5; Direct3DCreate9 chooses between it and the recording adapter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/GlDevice.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::d3d {

// Answers the Direct3D 9 questions asked before a device exists: which display modes, formats and
// capabilities there are. The OpenGL adapter works its answers out on each call from the desktop's
// size and fixed format lists, and hands device creation on to the OpenGL device. A configuration
// kept behind a mutex decides which adapter Direct3DCreate9 builds: with one set it is the
// recording adapter, without one the OpenGL adapter. Choosing must therefore come before the
// Direct3DCreate9 call it is meant to affect.
IDirect3D9* CreateRecordingAdapter(const VirtualAdapterConfig& config);

// Builds the identifier from the strings of an OpenGL driver. An empty renderer string means they
// are not known yet, and generic names are given instead, so the caller gets printable text either
// way.
void FillGlAdapterIdentifier(const GlDriverStrings& strings, D3DADAPTER_IDENTIFIER9* identifier) {
    *identifier = D3DADAPTER_IDENTIFIER9{};
    const bool known = strings.renderer[0] != 0;
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s",
                  known ? strings.vendor : "OpenGL 3.3");
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                  known ? strings.renderer : "OpenGL display adapter");
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "DISPLAY1");
    // "4.5 (Core Profile) Mesa 22.3.6": the leading numbers, up to four of them.
    unsigned part[4] = {};
    // n counts the numbers read and p walks the text. The loop ends at four numbers, at a number
    // not followed by a dot, or at a character that is no digit; an empty version leaves the four
    // parts zero.
    int n = 0;
    const char* p = strings.version;
    while (n < 4 && *p >= '0' && *p <= '9') {
        char* end = nullptr;
        // The mask keeps each number within 16 bits, so a large one cannot spill into its
        // neighbour when two are packed into a DWORD below.
        part[n++] = static_cast<unsigned>(std::strtoul(p, &end, 10)) & 0xFFFF;
        p = end;
        if (*p != '.') break;
        ++p;
    }
    // For the example above the parts are 4, 5, 0, 0: the high part becomes 0x00040005 and the low
    // part 0.
    identifier->DriverVersionHighPart = part[0] << 16 | part[1];
    identifier->DriverVersionLowPart = part[2] << 16 | part[3];
}

namespace {

// The list is built anew on each call, so counting and enumerating agree as long as the desktop's
// size stays the same. A format other than the two handled here has no modes at all.
std::vector<D3DDISPLAYMODE> ModesOf(D3DFORMAT format) {
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5) return {};
    int width = 0, height = 0;
    kivo::GetDesktopSize(&width, &height);
    static constexpr UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768}, {1152, 864},
                                         {1280, 720},  {1280, 960},  {1280, 1024}, {1600, 1200},
                                         {1920, 1080}, {1920, 1200}, {2560, 1440}};
    std::vector<D3DDISPLAYMODE> modes;
    bool desktopListed = false;
    for (const auto& size : kSizes) {
        // A size must fit in both directions. On a 1920x1080 desktop 1600x1200 is left out for its
        // height, although its width would fit.
        if (size[0] > static_cast<UINT>(width) || size[1] > static_cast<UINT>(height)) continue;
        modes.push_back({size[0], size[1], 60, format});
        desktopListed |= size[0] == static_cast<UINT>(width) && size[1] == static_cast<UINT>(height);
    }
    // A desktop of an unusual size still gets its own mode, as the last entry: 1366x768 gives
    // 640x480, 800x600, 1024x768, 1280x720 and then 1366x768. When the table held the size
    // already, nothing is added, so it is not listed twice.
    if (!desktopListed)
        modes.push_back({static_cast<UINT>(width), static_cast<UINT>(height), 60, format});
    return modes;
}

// The rule for full screen: the back buffer has the display's layout, except that a 32-bit display
// also takes one with an alpha channel.
bool FormatsMatch(D3DFORMAT display, D3DFORMAT backBuffer) {
    if (display == D3DFMT_X8R8G8B8)
        return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8;
    if (display == D3DFMT_R5G6B5) return backBuffer == D3DFMT_R5G6B5;
    return false;
}

class GlAdapter : public RefCounted<IDirect3D9> {
  public:
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD,
                                 D3DADAPTER_IDENTIFIER9* identifier) override {
        if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
        FillGlAdapterIdentifier(GetGlDriverStrings(), identifier);
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        return adapter == 0 ? static_cast<UINT>(ModesOf(format).size()) : 0;
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* displayMode) override {
        const auto modes = ModesOf(format);
        // The index is checked against a list made in this same call, so a count fetched before
        // the desktop shrank leads to an error and not to a read past the end.
        if (adapter != 0 || !displayMode || mode >= modes.size()) return D3DERR_INVALIDCALL;
        *displayMode = modes[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
        int width = 0, height = 0;
        kivo::GetDesktopSize(&width, &height);
        *mode = D3DDISPLAYMODE{static_cast<UINT>(width), static_cast<UINT>(height), 60,
                               D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                            D3DFORMAT backBuffer, BOOL windowed) override {
        // Only the hardware device type exists here; the reference and software types are refused
        // as invalid calls.
        if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
        if (windowed) {
            // Any back buffer the device can draw into, on the desktop's format.
            if (display != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
            return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8 ||
                           backBuffer == D3DFMT_R5G6B5 || backBuffer == D3DFMT_X1R5G5B5
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        }
        return FormatsMatch(display, backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
        if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
        // The usage is tested before the resource type, and depth before render target, so a
        // request with either usage bit is answered from that bit's list whatever resource it
        // names.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
                           format == D3DFMT_D32
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET)
            return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ||
                           format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
            return IsTextureFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD* qualityLevels) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        // The quality count is written for refused sample types too: one level without
        // multisampling, zero for the others.
        if (qualityLevels) *qualityLevels = multiSample == D3DMULTISAMPLE_NONE ? 1 : 0;
        return multiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                   D3DFORMAT depthStencil) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        return IsDepthFormat(depthStencil) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (adapter != 0 || type != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
        return GlDeviceCaps(caps);
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        if (adapter != 0 || type != D3DDEVTYPE_HAL || !parameters || !device)
            return D3DERR_INVALIDCALL;
        // The window in the parameters wins; the focus window serves only when that one is null.
        const HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
        return CreateGlDevice(window, *parameters, device);
    }
};

// Guards g_recording, which may be replaced on one thread while another creates an adapter.
std::mutex g_adapterMutex;
// Null means that the OpenGL adapter is in use.
std::unique_ptr<VirtualAdapterConfig> g_recording;

}  // namespace

VirtualAdapterConfig TypicalAdapterConfig() {
    VirtualAdapter adapter;
    std::snprintf(adapter.identifier.Description, sizeof adapter.identifier.Description,
                  "Recording adapter");
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        VirtualDisplayFormat display{format, {}};
        // Four sizes at two rates give eight modes for each of the two display formats.
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}})
            for (UINT rate : {60u, 75u}) display.modes.push_back({w, h, rate, format});
        adapter.displayFormats.push_back(display);
    }
    adapter.deviceTypes = {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
                           {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
                           {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
                           {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
                           {D3DFMT_R5G6B5, D3DFMT_R5G6B5, false}};
    adapter.formatsByUsage[0] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4};
    adapter.formatsByUsage[D3DUSAGE_RENDERTARGET] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                                     D3DFMT_R5G6B5};
    adapter.formatsByUsage[D3DUSAGE_DEPTHSTENCIL] = {D3DFMT_D16, D3DFMT_D24S8};
    for (D3DFORMAT target : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24S8})
            adapter.depthStencilMatches.push_back({target, depth});
    // Each pair starts with a format missing from the plain list above and ends with one that is
    // in it.
    adapter.textureFormatGranted = {{D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},
                                    {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4}};
    GlDeviceCaps(&adapter.caps);
    // Set after the call that fills the caps, so that the limit of 2048 stands.
    adapter.caps.MaxTextureWidth = adapter.caps.MaxTextureHeight = 2048;
    return VirtualAdapterConfig{{adapter}};
}

void UseRecordingAdapter(const VirtualAdapterConfig& config) {
    std::lock_guard lock(g_adapterMutex);
    // Keeps a copy, so the caller's configuration need not outlive the call; a second call
    // replaces the first one's copy.
    g_recording = std::make_unique<VirtualAdapterConfig>(config);
}

void UseOpenGLAdapter() {
    std::lock_guard lock(g_adapterMutex);
    g_recording.reset();
}

}  // namespace kivo::d3d

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    // Held until the adapter is made, so the configuration cannot be replaced or freed while
    // CreateRecordingAdapter reads it.
    std::lock_guard lock(kivo::d3d::g_adapterMutex);
    if (kivo::d3d::g_recording) return kivo::d3d::CreateRecordingAdapter(*kivo::d3d::g_recording);
    return new kivo::d3d::GlAdapter;
}
