// The render options: building the list from the device's capabilities, reading and setting
// values, and applying them to the render device's flags and device objects.
#include <cstdlib>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "engine/graphics3d/render/ShaderVersion.h"

namespace Farhollow {
namespace {

// Describes the device's abilities as a list of named options, stores the values chosen for them
// and turns those values into flags and device objects. MakeOptions fills the list and
// SetOptionParameter changes strings in it; the device sees nothing of either until ApplyOptions
// reads the strings back. Applying can also write to the list: a low pixel shader level or an
// object that cannot be built sets dependent options to "Off". For that reason the shader level is
// settled before the environment map and the glare are looked at.
constexpr long kNotImplemented = static_cast<long>(0x80004001u);
// The option calls answer a long that holds 0x80070057 as it is (not sign-extended).
constexpr long kOptionInvalidArgument = static_cast<long>(0x80070057u);
constexpr uint32_t kDynamicVertexBufferBytes = 4194304;
// Used for the cube faces and for their depth surface alike; Direct3D needs a depth surface at
// least as large as the target it is bound with.
constexpr uint32_t kEnvironmentEdge = 256;
// The key under which the core's camera is looked up, created and destroyed, so all three must use
// this one name.
const char kEnvironmentCamera[] = "EnvironmentMap";

// A static string, because callers get a reference that has to outlive the call.
const std::string& EmptyValue() {
    static const std::string kEmpty;
    return kEmpty;
}

// The pointer leads into the vector and is dead once the list grows or is rebuilt.
RenderOption* FindOption(std::vector<RenderOption>& options, const std::string& name) {
    for (RenderOption& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

bool Allowed(const RenderOption& o, const std::string& value) {
    for (const std::string& v : o.allowedValues)
        if (v == value) return true;
    return false;
}

// The initial value is set only when it is allowed.
void AddOption(std::vector<RenderOption>& options, const char* name,
               std::vector<std::string> allowed, const std::string& initial) {
    RenderOption o;
    o.name = name;
    o.allowedValues = std::move(allowed);
    // A value outside the list leaves the option empty: "Max Anisotropy" asks for "0" while its
    // levels begin at "1", so it has no value until one is set.
    if (Allowed(o, initial)) o.value = initial;
    options.push_back(std::move(o));
}

// True when all bits of the mask are present, not just some: bits 0x100 against mask 0x300 give
// false.
bool Has(DWORD bits, DWORD mask) { return (bits & mask) == mask; }

// Cameras live in the core; without one (tests of the render device alone) the environment map
// has no camera to draw it.
Camera* EnvironmentCamera() {
    Core* core = Core::getSingletonPtr();
    return core ? core->GetCamera(kEnvironmentCamera) : nullptr;
}

}  // namespace

void RenderDevice::DestroyEnvironmentCamera() {
    Core* core = Core::getSingletonPtr();
    Camera* camera = core ? core->GetCamera(kEnvironmentCamera) : nullptr;
    if (!camera) return;
    // The target is fetched while the camera still exists and deleted after it, so no live camera
    // points at a deleted target. It was created by ApplyEnvironmentMap and handed to the camera
    // there.
    RenderTarget* target = camera->GetRenderTarget();
    core->DestroyCamera(kEnvironmentCamera);
    delete target;
}

// Rebuilding drops every value and fixed flag set so far, and with them the references and
// iterators handed out by the getters below.
bool RenderDevice::MakeOptions() {
    RenderDeviceRecord& r = *record_;
    r.options.clear();
    IDirect3DDevice9* device = r.device;
    if (!device) return false;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(0, &mode);
    // The adapter of the current kind answers the format checks, as the device's own would.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Answers false when no Direct3D object could be made, so the options that depend on a format
    // are then left out of the list.
    const auto formatOk = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        return d3d && SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, usage,
                                                       type, format));
    };
    const bool ps20 = caps.PixelShaderVersion >= PixelShaderVersion(2, 0);
    const bool ps11 = caps.PixelShaderVersion >= PixelShaderVersion(1, 1);
    std::vector<RenderOption>& o = r.options;

    const bool streamOffset = ps20 && Has(caps.DevCaps2, D3DDEVCAPS2_STREAMOFFSET);
    AddOption(o, "Stream Offset",
              streamOffset ? std::vector<std::string>{"Disable", "Enable"}
                           : std::vector<std::string>{"Disable"},
              streamOffset ? "Enable" : "Disable");
    // With a null result pointer the call creates nothing and just tells whether the query type is
    // supported.
    const bool query = device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) != D3DERR_NOTAVAILABLE;
    AddOption(o, "Occlusion Query",
              query ? std::vector<std::string>{"Disable", "Enable"}
                    : std::vector<std::string>{"Disable"},
              query ? "Enable" : "Disable");
    // Read back from the list being built, so "Occlusion Query" has to be added before this line.
    const bool zFill = GetCurrentParameter("Occlusion Query") == "Enable";
    AddOption(o, "Z-fill pass",
              zFill ? std::vector<std::string>{"Disable", "Enable"}
                    : std::vector<std::string>{"Disable"},
              "Disable");
    const bool autogen = Has(caps.Caps2, D3DCAPS2_CANAUTOGENMIPMAP);
    AddOption(o, "Autogen MipMap",
              autogen ? std::vector<std::string>{"Disable", "Enable"}
                      : std::vector<std::string>{"Disable"},
              autogen ? "Enable" : "Disable");
    const DWORD filters = caps.TextureFilterCaps;
    // A device without linear minifying and magnifying gets no "Texture Filter" option at all;
    // ApplyOptions then reads an empty value and uses filter 0.
    if (Has(filters, D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) {
        std::vector<std::string> values{"Point", "Bilinear"};
        const bool mip = Has(filters, D3DPTFILTERCAPS_MIPFLINEAR);
        if (mip) values.push_back("Trilinear");
        // The mask includes linear mip filtering, so "Anisotropic" appears only behind "Trilinear"
        // and the list keeps the order of the numbers 0 to 3 that ApplyOptions assigns.
        const bool anisotropic =
            Has(caps.RasterCaps, D3DPRASTERCAPS_ANISOTROPY) &&
            Has(filters, D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                             D3DPTFILTERCAPS_MIPFLINEAR);
        if (anisotropic) values.push_back("Anisotropic");
        AddOption(o, "Texture Filter", std::move(values), mip ? "Trilinear" : "Bilinear");
        if (anisotropic) {
            std::vector<std::string> levels;
            for (DWORD i = 1; i < caps.MaxAnisotropy; ++i)
                levels.push_back(std::to_string(i));
            AddOption(o, "Max Anisotropy", std::move(levels), "0");
        }
    }
    if (formatOk(0, D3DRTYPE_TEXTURE, D3DFMT_DXT1) && formatOk(0, D3DRTYPE_TEXTURE, D3DFMT_DXT5))
        AddOption(o, "Texture Compression", {"Off", "On"}, "Off");
    if (ps11 && formatOk(D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8))
        AddOption(o, "Environment Map", {"Off", "On"}, "On");
    if (ps20) {
        AddOption(o, "Normal Map", {"Off", "On"}, "On");
        AddOption(o, "Glare", {"Off", "On"}, "On");
        // The initial name must be spelled exactly as in the list of glare types, or the option
        // starts empty.
        AddOption(o, "Glare Type", GlareTypeNames(), "Spectral Snow Cross");
    }
    std::vector<std::string> shaders{"Off"};
    if (ps11) shaders.push_back("PS1.1");
    if (ps20) shaders.push_back("PS2.0");
    // Starts "Off" whatever the device can do. Applying the untouched list therefore also turns
    // off the environment map, glare and normal map, which start "On"; a caller who wants them
    // sets this option before the first ApplyOptions.
    AddOption(o, "Pixel Shader", std::move(shaders), "Off");
    // Not before this point, since the format checks above still use the object.
    if (d3d) d3d->Release();
    return true;
}

// The iterators walk the option's own vector, not a copy. For an unknown name both come from one
// shared empty vector, which keeps them a valid, empty range.
VectorIterator<std::vector<std::string>> RenderDevice::GetValidParameters(const std::string& name) {
    static std::vector<std::string> none;
    RenderOption* o = FindOption(record_->options, name);
    std::vector<std::string>& values = o ? o->allowedValues : none;
    return VectorIterator<std::vector<std::string>>(values.begin(), values.end());
}

bool RenderDevice::IsValidParameter(const std::string& name, const std::string& value) const {
    const RenderOption* o = FindOption(record_->options, name);
    return o && Allowed(*o, value);
}

// The reference is to the stored string, so it shows later changes of the option and ends with the
// next MakeOptions.
const std::string& RenderDevice::GetCurrentParameter(const std::string& name) const {
    const RenderOption* o = FindOption(record_->options, name);
    return o ? o->value : EmptyValue();
}

long RenderDevice::SetOptionParameter(const std::string& name, const std::string& value,
                                      bool fixed) {
    RenderOption* o = FindOption(record_->options, name);
    if (!o) return kNotImplemented;
    // A fixed option yields only to another fixing call. After "Glare" is fixed to "Off", setting
    // "On" with fixed false is refused and with fixed true accepted; the lock itself lasts until
    // MakeOptions rebuilds the list.
    if (!Allowed(*o, value) || (o->fixed && !fixed)) return kOptionInvalidArgument;
    o->value = value;
    o->fixed = fixed;
    return 0;
}

// The result is the caller's own string, so it must not be kept when the argument was a temporary.
const std::string& RenderDevice::GetValidTechniqueName(const std::string& name) const {
    return name;
}

long RenderDevice::ApplyOptions() {
    RenderDeviceRecord& r = *record_;
    IDirect3DDevice9* device = r.device;
    const auto is = [&](const char* name, const char* value) {
        return GetCurrentParameter(name) == value;
    };
    r.streamOffsetEnabled = is("Stream Offset", "Enable");
    // Default-pool memory does not survive a device reset, so the buffer is made whenever the
    // pointer is null and kept otherwise. On failure pointer and size go back to zero together.
    if (!r.dynamicVertexBuffer && device) {
        r.dynamicVertexBufferSize = kDynamicVertexBufferBytes;
        if (FAILED(device->CreateVertexBuffer(kDynamicVertexBufferBytes,
                                              D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                              D3DPOOL_DEFAULT, &r.dynamicVertexBuffer, nullptr))) {
            r.dynamicVertexBuffer = nullptr;
            r.dynamicVertexBufferSize = 0;
        }
    }
    // Writing starts over at the front even when the buffer itself was kept.
    r.dynamicVertexBufferOffset = 0;
    if (is("Occlusion Query", "Enable")) {
        if (!r.occlusionQuery && device &&
            FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &r.occlusionQuery)))
            r.occlusionQuery = nullptr;
        // The flag follows the object, not the option: if the query cannot be created the option
        // still reads "Enable" while the flag is false.
        r.occlusionQueryEnabled = r.occlusionQuery != nullptr;
        r.zFillPassEnabled = is("Z-fill pass", "Enable");
    } else {
        r.occlusionQueryEnabled = false;
    }
    r.autogenMipMapEnabled = is("Autogen MipMap", "Enable");
    const std::string& filter = GetCurrentParameter("Texture Filter");
    // "Point" and a missing option both come out as 0.
    r.textureFilter = filter == "Bilinear" ? 1 : filter == "Trilinear" ? 2 : filter == "Anisotropic" ? 3 : 0;
    const std::string& anisotropy = GetCurrentParameter("Max Anisotropy");
    // Without a value the number from before stays, instead of becoming the 0 that atoi gives for
    // empty text.
    if (!anisotropy.empty()) r.maxAnisotropy = std::atoi(anisotropy.c_str());

    const std::string shaders = GetCurrentParameter("Pixel Shader");
    if (shaders == "Off") {
        // Set with fixed false, so an option that a caller has fixed keeps its value here.
        SetOptionParameter("Environment Map", "Off", false);
        SetOptionParameter("Glare", "Off", false);
        SetOptionParameter("Normal Map", "Off", false);
        r.pixelShaderLevel = 0;
    } else if (shaders == "PS1.1") {
        r.pixelShaderLevel = 1;
        SetOptionParameter("Glare", "Off", false);
        SetOptionParameter("Normal Map", "Off", false);
    } else if (shaders == "PS2.0") {
        r.pixelShaderLevel = 2;
    }

    // Asked after the shader step, which may just have switched the option off. A cube that
    // already exists is kept with the usage it was created with, so a changed "Autogen MipMap"
    // reaches it only once it has been released.
    if (is("Environment Map", "On")) {
        if (!r.environmentCube) ApplyEnvironmentMap();
    } else {
        DestroyEnvironmentCamera();
        ReleaseEnvironmentObjects();
    }

    if (is("Glare", "On")) {
        // Starts as failed, so a missing effect, device, render target or description ends in the
        // same branch as targets that could not be built.
        HRESULT built = E_FAIL;
        Shader* global = r.globalEffect;
        ID3DXEffect* effect =
            global && global->GetEffectCount() > 0 ? global->GetEffectEntry(0).effect : nullptr;
        IDirect3DSurface9* target = nullptr;
        D3DSURFACE_DESC desc{};
        // Without a global effect there is nothing to draw the passes with: as failed targets.
        if (effect && device && SUCCEEDED(device->GetRenderTarget(0, &target))) {
            const HRESULT described = target->GetDesc(&desc);
            // GetRenderTarget added a reference; the surface was needed just for its size, which
            // the glare targets are based on.
            target->Release();
            if (SUCCEEDED(described)) {
                r.glare.effect = effect;
                built = r.glare.Initialize(device, desc.Width, desc.Height,
                                           GetCurrentParameter("Glare Type"));
            }
        }
        if (FAILED(built)) {
            r.glare.FreeTargets();
            SetOptionParameter("Glare", "Off", false);
        }
    } else {
        r.glare.FreeTargets();
        r.glare.device = nullptr;
    }
    return 0;
}

void RenderDevice::ReleaseEnvironmentObjects() {
    RenderDeviceRecord& r = *record_;
    if (r.environmentDepth) r.environmentDepth->Release();
    if (r.environmentCube) r.environmentCube->Release();
    // The null cube is what makes the next ApplyOptions build the set again, and it makes a second
    // release do nothing.
    r.environmentDepth = nullptr;
    r.environmentCube = nullptr;
}

void RenderDevice::ApplyEnvironmentMap() {
    RenderDeviceRecord& r = *record_;
    IDirect3DDevice9* device = r.device;
    // Shared by both creation failures: whatever was stored in the record is released, the option
    // reads "Off" and a camera left from an earlier set goes too.
    const auto fail = [&] {
        ReleaseEnvironmentObjects();
        SetOptionParameter("Environment Map", "Off", false);
        DestroyEnvironmentCamera();
    };
    IDirect3DCubeTexture9* cube = nullptr;
    // Zero levels in the creation call below asks for the full mip chain, from 256 down to 1,
    // which is nine levels; with automatic mip maps the driver fills the smaller ones.
    const DWORD usage = D3DUSAGE_RENDERTARGET | (r.autogenMipMapEnabled ? D3DUSAGE_AUTOGENMIPMAP : 0);
    if (!device || FAILED(device->CreateCubeTexture(kEnvironmentEdge, 0, usage, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_DEFAULT, &cube, nullptr))) {
        fail();
        return;
    }
    // Stored before the depth surface is tried, so that fail() finds the cube in the record and
    // releases it.
    r.environmentCube = cube;
    IDirect3DSurface9* depth = nullptr;
    // Takes the first format the device accepts, from 32 bits of depth down to 16.
    for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
        if (SUCCEEDED(device->CreateDepthStencilSurface(kEnvironmentEdge, kEnvironmentEdge, format,
                                                        D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                        nullptr)))
            break;
        depth = nullptr;
    }
    if (!depth) {
        fail();
        return;
    }
    r.environmentDepth = depth;

    // Both getters add a reference, given back once the surfaces are bound again. A device without
    // a depth surface answers with a failure, which is kept as null.
    IDirect3DSurface9* keptTarget = nullptr;
    IDirect3DSurface9* keptDepth = nullptr;
    if (FAILED(device->GetRenderTarget(0, &keptTarget))) keptTarget = nullptr;
    if (FAILED(device->GetDepthStencilSurface(&keptDepth))) keptDepth = nullptr;
    device->SetDepthStencilSurface(depth);
    // New surfaces have undefined contents, so each face is cleared to zero before anything can
    // sample it. The device holds its own reference on a bound face, so ours can go at once.
    for (unsigned face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface)))
            continue;
        device->SetRenderTarget(0, surface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        surface->Release();
    }
    if (keptTarget) {
        device->SetRenderTarget(0, keptTarget);
        keptTarget->Release();
    }
    // Done for null too: that unbinds the cube's depth surface when there was none before.
    device->SetDepthStencilSurface(keptDepth);
    if (keptDepth) keptDepth->Release();

    Core* core = Core::getSingletonPtr();
    // Without a core the cube and its depth surface stay in the record, just with no camera.
    if (!core) return;
    Camera* camera = EnvironmentCamera();
    // The first time, camera and target are made together. If the camera outlived the old cube,
    // its target is handed the new surfaces instead, so the camera and its settings remain; a
    // target of another type is left alone.
    if (!camera) {
        RenderTarget* target = core->CreateRenderTarget_TextureCube(cube, depth);
        target->SetClearParam(D3DCLEAR_ZBUFFER, XMath::Color{0, 0, 0, 0}, 1.0f, 0);
        camera = core->CreateCamera(kEnvironmentCamera, 0);
        camera->SetRenderTarget(target);
        target->UpdateMipMap();
    } else if (auto* target = dynamic_cast<CubeTextureRenderTarget*>(camera->GetRenderTarget())) {
        target->SetCubeTexture(cube, depth);
        target->UpdateMipMap();
    }
}

}  // namespace Farhollow
