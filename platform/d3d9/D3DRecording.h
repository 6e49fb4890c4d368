// The recording device: a virtual adapter that tests configure, and a device that keeps its
// resources in memory, logs every call and can be made to lose itself or fail its resets.
//
// After UseRecordingAdapter, Direct3DCreate9 gives the recording object until
// UseOpenGLAdapter. Every answer of the adapter comes from the configuration.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace kivo::d3d {

struct VirtualDisplayFormat {
    D3DFORMAT format;
    std::vector<D3DDISPLAYMODE> modes;  // in the order EnumAdapterModes gives them
};

struct VirtualDeviceType {
    D3DFORMAT displayFormat;
    D3DFORMAT backBufferFormat;
    bool windowed;
};

struct VirtualAdapter {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktop{1280, 1024, 60, D3DFMT_X8R8G8B8};
    std::vector<VirtualDisplayFormat> displayFormats;
    std::vector<VirtualDeviceType> deviceTypes;  // what CheckDeviceType accepts
    // CheckDeviceFormat: accepted formats per usage (0: textures, D3DUSAGE_RENDERTARGET,
    // D3DUSAGE_DEPTHSTENCIL).
    std::map<DWORD, std::vector<D3DFORMAT>> formatsByUsage;
    // CheckDepthStencilMatch: accepted (render target, depth-stencil) pairs.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthStencilMatches;
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes{D3DMULTISAMPLE_NONE};
    D3DCAPS9 caps{};
    // D3DXCheckTextureRequirements: the format granted for each asked format (missing: asked
    // format when it is a texture format of formatsByUsage[0], else D3DFMT_A8R8G8B8), and the
    // largest size granted.
    std::map<D3DFORMAT, D3DFORMAT> textureFormatGranted;
    UINT maxTextureWidth = 2048, maxTextureHeight = 2048;
    // CreateQuery: the types supported, and the samples an occlusion query reports.
    std::vector<D3DQUERYTYPE> queryTypes{D3DQUERYTYPE_EVENT, D3DQUERYTYPE_OCCLUSION};
    DWORD occlusionSamples = 0;
};

struct VirtualAdapterConfig {
    std::vector<VirtualAdapter> adapters;
};

// A typical single adapter: desktop 1280 x 1024 X8R8G8B8, the usual modes in X8R8G8B8 and
// R5G6B5, the texture formats of the 2D library, D16 and D24S8.
VirtualAdapterConfig TypicalAdapterConfig();

void UseRecordingAdapter(const VirtualAdapterConfig& config);
void UseOpenGLAdapter();

// Controls of a recording device; null for a device of another kind.
class RecordingControl {
  public:
    // The device is lost now: TestCooperativeLevel and Present answer D3DERR_DEVICELOST for
    // lostReports calls of TestCooperativeLevel, then D3DERR_DEVICENOTRESET until a Reset works.
    virtual void InjectLoss(int lostReports) = 0;
    // The next count calls of Reset fail with result (the device then stays not reset).
    virtual void FailResets(int count, HRESULT result) = 0;
    // Every call so far, one line each, such as "Clear(0, 1, 0xff000000)".
    virtual const std::vector<std::string>& CallLog() const = 0;
    virtual void ClearCallLog() = 0;
    // Off: calls are no longer logged, for a long run that reads no log (on by default).
    virtual void KeepCallLog(bool keep) = 0;
    // The present parameters of the last successful CreateDevice or Reset.
    virtual D3DPRESENT_PARAMETERS PresentParameters() const = 0;

  protected:
    ~RecordingControl() = default;
};

RecordingControl* GetRecordingControl(IDirect3DDevice9* device);

}  // namespace kivo::d3d
