/*
 * Runs the Direct3D 9 interface on an adapter whose abilities come from a configuration, and
 * checks the result codes, descriptions and call log it gives back. The fixture fills in a typical
 * configuration, a test may change it, Open then installs it and creates the Direct3D object, and
 * CreateDevice makes the device from that. Changes to the configuration therefore come before
 * Open. Loss, failing resets and logging are steered through the RecordingControl obtained from
 * the device, while the outcome is mostly read through the ordinary device calls.
 */
#include <gtest/gtest.h>

#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/d3dx9.h"

using kivo::d3d::GetRecordingControl;
using kivo::d3d::RecordingControl;

namespace {

// Holds one configuration, one Direct3D object and one device for each test. Open and CreateDevice
// are left to the test, so it can adjust config_ first and can also check a creation that fails.
class RecordingDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_ = kivo::d3d::TypicalAdapterConfig();
    }
    void Open() {
        kivo::d3d::UseRecordingAdapter(config_);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }
    // The parameters are taken by value because Direct3D may write to the structure it is given; a
    // caller can change one field and try again with the rest intact.
    HRESULT CreateDevice(D3DPRESENT_PARAMETERS pp) {
        return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_);
    }
    // The common starting point, with every field not named here zero. That leaves the automatic
    // depth buffer off, so tests that need one ask for it.
    static D3DPRESENT_PARAMETERS Windowed() {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        return pp;
    }
    // Either pointer may still be null if a test stopped early. The device goes before the object
    // that made it, and the OpenGL adapter is selected again so later tests in the process do not
    // get the recording one.
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }

    kivo::d3d::VirtualAdapterConfig config_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(RecordingDeviceTest, InjectedLossReportsLostThenNotReset) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    RecordingControl* control = GetRecordingControl(device_);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    // The 2 is how many more times TestCooperativeLevel answers lost before it asks for a reset.
    // The failed Present and the refused Reset below do not use any of them up.
    control->InjectLoss(2);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed();
    EXPECT_EQ(device_->Reset(&pp), D3DERR_DEVICELOST);  // still lost: too early
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Both lost answers are spent. From here the answer stays the same however often it is asked,
    // until a Reset succeeds.
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(RecordingDeviceTest, FailedResetsLeaveTheDeviceNotReset) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    RecordingControl* control = GetRecordingControl(device_);
    // With 0 there is no lost phase to wait through, so the device can be reset at once and the
    // next Reset gets as far as the injected failure.
    control->InjectLoss(0);
    control->FailResets(1, D3DERR_OUTOFVIDEOMEMORY);
    D3DPRESENT_PARAMETERS pp = Windowed();
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    EXPECT_EQ(device_->Reset(&pp), D3DERR_OUTOFVIDEOMEMORY);
    // A failed reset leaves the device waiting for another attempt; it neither goes back to lost
    // nor becomes usable.
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The 800 x 600 request is recorded only once a reset succeeds, so the old size is still
    // reported here.
    EXPECT_EQ(control->PresentParameters().BackBufferWidth, 640u);
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(control->PresentParameters().BackBufferWidth, 800u);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
}

// Holds one texture in each pool, so that releasing only the default-pool one shows which of them
// blocks the reset.
TEST_F(RecordingDeviceTest, ResetRefusedWhileDefaultPoolResourcesLive) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* video = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed,
                                     nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &video,
                                     nullptr),
              D3D_OK);
    D3DPRESENT_PARAMETERS pp = Windowed();
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    video->Release();
    // The managed texture is still held here, so holding one does not block a reset.
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    // Managed resources survive, with their pixels.
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A level can have one lock at a time; the second attempt fails and leaves the first in place,
    // to be ended by the single unlock below.
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // locked twice
    EXPECT_EQ(managed->UnlockRect(0), D3D_OK);
    managed->Release();
}

TEST_F(RecordingDeviceTest, EveryCallIsLogged) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    RecordingControl* control = GetRecordingControl(device_);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    device_->BeginScene();
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const float v[3][4] = {};
    device_->SetFVF(D3DFVF_XYZRHW);
    // The stride of 16 is one row of v: the four floats of a transformed position.
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16);
    device_->EndScene();
    // No scene is open any more, so this call fails on purpose, to show how a failure is logged.
    device_->EndScene();
    // The log starts at Clear, without an entry for the device's creation. Flags and colours are
    // in hexadecimal, other numbers in decimal, and the null rectangles and the vertex pointer are
    // left out. A result is added only when a call fails: the last entry ends in the code for
    // D3DERR_INVALIDCALL.
    const std::vector<std::string> expected = {
        "Clear(0, 0x1, 0xff102030, 1, 0)", "BeginScene()", "SetRenderState(27, 1)",
        "SetFVF(0x4)", "DrawPrimitiveUP(4, 1, 16)", "EndScene()",
        "EndScene() -> 0x8876086c"};
    EXPECT_EQ(control->CallLog(), expected);
    control->ClearCallLog();
    EXPECT_TRUE(control->CallLog().empty());
    // Unlogged, calls still act and answer: the scene begun then is the one ended after.
    control->KeepCallLog(false);
    // The scene was already ended before the log was cleared, so this fails just as it would with
    // logging on.
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_TRUE(control->CallLog().empty());
    control->KeepCallLog(true);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(control->CallLog(), std::vector<std::string>{"EndScene()"});
}

TEST_F(RecordingDeviceTest, AdapterAnswersFromItsConfiguration) {
    // The copy is made before the next line trims it, so the first adapter keeps its full list of
    // display formats.
    config_.adapters.push_back(config_.adapters[0]);
    config_.adapters[1].displayFormats.pop_back();  // no R5G6B5 modes on the second
    Open();
    EXPECT_EQ(d3d_->GetAdapterCount(), 2u);
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_R5G6B5), 8u);
    EXPECT_EQ(d3d_->GetAdapterModeCount(1, D3DFMT_R5G6B5), 0u);
    D3DDISPLAYMODE mode{};
    // Modes are numbered from zero, so 7 asks for the eighth one.
    ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 7, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // The calls run while this array is being filled; the loop below only compares stored results.
    // All of them ask adapter 0. The same 565 format is refused in a window but accepted full
    // screen, so the windowed flag alone can change the answer.
    struct Check {
        const char* name;
        HRESULT result;
        HRESULT expected;
    } const checks[] = {
        {"windowed X8 on X8", d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK},
        {"windowed 565", d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE},
        {"full-screen 565", d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK},
        {"texture A4R4G4B4", d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK},
        {"texture X4R4G4B4", d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_X4R4G4B4), D3DERR_NOTAVAILABLE},
        {"depth D24S8", d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3D_OK},
        {"depth D32", d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32), D3DERR_NOTAVAILABLE},
        {"match 565 D16", d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16), D3D_OK},
        {"match X8 D32", d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32), D3DERR_NOTAVAILABLE},
        {"no multisampling", d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, nullptr), D3DERR_NOTAVAILABLE},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

// Each attempt removes one reason for refusal: first the refresh rate, then the depth format. The
// last one succeeds, which shows that nothing else in the parameters was at fault.
TEST_F(RecordingDeviceTest, FullScreenNeedsAListedMode) {
    Open();
    D3DPRESENT_PARAMETERS pp = Windowed();
    pp.Windowed = FALSE;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.FullScreen_RefreshRateInHz = 85;
    EXPECT_EQ(CreateDevice(pp), D3DERR_NOTAVAILABLE);
    // The mode is now a listed one, so the next refusal comes from the D32 depth buffer.
    pp.FullScreen_RefreshRateInHz = 75;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D32;
    EXPECT_EQ(CreateDevice(pp), D3DERR_NOTAVAILABLE);
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(CreateDevice(pp), D3D_OK);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device_->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(mode.RefreshRate, 75u);
    DWORD z = 0;
    // Nothing has set this state: a device created with an automatic depth buffer starts with
    // depth testing on.
    device_->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));
}

TEST_F(RecordingDeviceTest, TextureRequirementsFollowTheConfiguration) {
    // Asks for power-of-two sizes, which together with the width limit below decides the sizes
    // granted in the cases.
    config_.adapters[0].caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    config_.adapters[0].maxTextureWidth = 1024;
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    // Sizes are rounded up to a power of two and then held to the limit: 30 x 10 becomes 32 x 16,
    // while 1100 is cut to 1024 and its height of 100 becomes 128. Unsupported formats are swapped
    // for a supported one, and A8R3G3B2 moves to a format that keeps its alpha.
    struct Case {
        D3DFORMAT asked;
        UINT w, h;
        D3DFORMAT granted;
        UINT grantedW, grantedH;
    } const cases[] = {
        {D3DFMT_X4R4G4B4, 30, 10, D3DFMT_A4R4G4B4, 32, 16},
        {D3DFMT_R8G8B8, 1100, 100, D3DFMT_X8R8G8B8, 1024, 128},
        {D3DFMT_A1R5G5B5, 256, 256, D3DFMT_A1R5G5B5, 256, 256},
        {D3DFMT_A8R3G3B2, 1, 1, D3DFMT_A8R8G8B8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // The call reads its request from these variables and writes its answer back into them, so
        // each case works on its own copies.
        UINT w = c.w, h = c.h, levels = 1;
        D3DFORMAT format = c.asked;
        ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &format,
                                               D3DPOOL_MANAGED),
                  D3D_OK);
        EXPECT_EQ(format, c.granted);
        EXPECT_EQ(w, c.grantedW);
        EXPECT_EQ(h, c.grantedH);
        EXPECT_EQ(levels, 1u);
    }
    IDirect3DTexture9* t = nullptr;
    // Creation applies the same adjustments without being asked to check first: 100 x 60 turns
    // into 128 x 64 and the format gains alpha.
    ASSERT_EQ(D3DXCreateTexture(device_, 100, 60, 1, 0, D3DFMT_X4R4G4B4, D3DPOOL_MANAGED, &t),
              D3D_OK);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 64u);
    t->Release();
    // The device itself makes no substitutions. 8 x 8 already meets the size rule, so the format
    // is what gets this refused.
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_X4R4G4B4, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, TargetsAndDepthSurfacesLockOnlyWhenLockable) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    // For render targets the lockable flag decides. Depth surfaces have no such flag in their
    // creation call, so there the format decides and the lockable column is not used.
    struct Case {
        const char* what;
        bool depth;
        D3DFORMAT format;
        BOOL lockable;
        bool locks;
    } cases[] = {
        {"lockable target", false, D3DFMT_A8R8G8B8, TRUE, true},
        {"plain target", false, D3DFMT_A8R8G8B8, FALSE, false},
        {"lockable depth", true, D3DFMT_D16_LOCKABLE, FALSE, true},
        {"plain depth", true, D3DFMT_D24S8, FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(c.depth ? device_->CreateDepthStencilSurface(32, 16, c.format, D3DMULTISAMPLE_NONE,
                                                               0, TRUE, &surface, nullptr)
                          : device_->CreateRenderTarget(32, 16, c.format, D3DMULTISAMPLE_NONE, 0,
                                                        c.lockable, &surface, nullptr),
                  D3D_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Usage, c.depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY),
                  c.locks ? D3D_OK : D3DERR_INVALIDCALL);
        if (c.locks) {
            // The surface is 32 pixels wide: 64 bytes a row for the 16-bit depth format, 128 for
            // the 32-bit colour format.
            EXPECT_EQ(locked.Pitch, 32 * (c.format == D3DFMT_D16_LOCKABLE ? 2 : 4));
            surface->UnlockRect();
        }
        // A default-pool surface blocks the reset until the application lets it go; the
        // device's own hold on it does not.
        if (c.depth)
            ASSERT_EQ(device_->SetDepthStencilSurface(surface), D3D_OK);
        else
            ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
        D3DPRESENT_PARAMETERS pp = Windowed();
        // The test still holds its own reference here, so the reset is refused even though the
        // surface is also bound to the device.
        EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
        // Leaves only the device's binding. The reset that follows succeeds and readies the device
        // for the next case.
        surface->Release();
        EXPECT_EQ(device_->Reset(&pp), D3D_OK);
    }
    EXPECT_EQ(device_->CreateRenderTarget(32, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, nullptr,
                                          nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, CompressedLevelsLockInBlocks) {
    // Index 0 lists the formats for textures created with no usage flags. The compressed ones are
    // added before Open so that the creations below are accepted.
    config_.adapters[0].formatsByUsage[0].push_back(D3DFMT_DXT5);
    config_.adapters[0].formatsByUsage[0].push_back(D3DFMT_DXT1);
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    // Widths are rounded up to whole blocks, at 16 bytes a block for DXT5 and 8 for DXT1. 10
    // pixels take 3 blocks, so 48 or 24 bytes; 2 pixels still take one block, so 8.
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        int pitch;  // bytes of one row of 4 x 4 blocks
    } cases[] = {{D3DFMT_DXT5, 10, 6, 48}, {D3DFMT_DXT1, 10, 6, 24}, {D3DFMT_DXT1, 2, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DTexture9* texture = nullptr;
        // A level count of 0 asks for the full chain down to 1 x 1; only the top level is locked
        // below.
        ASSERT_EQ(device_->CreateTexture(c.width, c.height, 0, 0, c.format, D3DPOOL_MANAGED,
                                         &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, c.pitch);
        texture->UnlockRect(0);
        // Both are left, top, right, bottom. The first starts on a block corner, and its bottom of
        // 6 is allowed because the 10 x 6 texture ends there; on the 2 x 2 texture it lies
        // outside. The second starts at column 1, inside a block.
        const RECT block{4, 4, 8, 6}, inside{1, 0, 4, 4};
        EXPECT_EQ(texture->LockRect(0, &locked, &block, 0), c.width > 4 ? D3D_OK : D3DERR_INVALIDCALL);
        // Must come before the next lock, or that one would fail for being a second lock rather
        // than for its rectangle.
        if (c.width > 4) texture->UnlockRect(0);
        EXPECT_EQ(texture->LockRect(0, &locked, &inside, 0), D3DERR_INVALIDCALL);  // not on a block
        texture->Release();
    }
}

TEST_F(RecordingDeviceTest, DeclarationsReplaceTheVertexFormat) {
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    // Room for position, diffuse colour and the end marker.
    D3DVERTEXELEMENT9 elements[3];
    ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, elements), D3D_OK);
    EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITIONT);
    // Four floats of position make 16 bytes and the packed colour adds 4; the end marker counts
    // for nothing.
    EXPECT_EQ(D3DXGetDeclVertexSize(elements, 0), 20u);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
    // Starts nonzero, so that the 0 checked below must have been written by the call.
    DWORD fvf = 1;
    ASSERT_EQ(device_->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);
    IDirect3DVertexDeclaration9* current = nullptr;
    ASSERT_EQ(device_->GetVertexDeclaration(&current), D3D_OK);
    EXPECT_EQ(current, declaration);
    // Getting the declaration adds a reference, which has to be given back apart from the one held
    // since creation.
    current->Release();
    // On input the count is the room in the array. Two is one short, because the end marker needs
    // a place as well.
    UINT count = 2;
    EXPECT_EQ(declaration->GetDeclaration(elements, &count), D3DERR_INVALIDCALL);  // too small
    count = 3;
    ASSERT_EQ(declaration->GetDeclaration(elements, &count), D3D_OK);
    // Stream 0xFF is the end marker, returned as the third element.
    EXPECT_EQ(elements[2].Stream, 0xFF);
    // A format drops the declaration again.
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device_->GetVertexDeclaration(&current), D3D_OK);
    EXPECT_EQ(current, nullptr);
    declaration->Release();

    // None of the 70 elements is an end marker, so creation has to give up at a length limit
    // instead of reading on past the array.
    D3DVERTEXELEMENT9 endless[70];
    for (auto& e : endless) e = D3DVERTEXELEMENT9{0, 0, D3DDECLTYPE_FLOAT3, 0, 0, 0};
    EXPECT_EQ(device_->CreateVertexDeclaration(endless, &declaration), D3DERR_INVALIDCALL);
    endless[1].Type = 99;
    EXPECT_EQ(device_->CreateVertexDeclaration(endless, &declaration), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, QueriesAnswerTheNullProbeAndCountSamples) {
    // The recording adapter reports this number as the result of an occlusion query, although the
    // test draws nothing between begin and end.
    config_.adapters[0].occlusionSamples = 1234;
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    // With no place to put a query, the call only answers whether the type is supported.
    EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    DWORD samples = 0;
    // A query that has never been issued has no result yet: S_FALSE means not ready, which is not
    // an error code.
    EXPECT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_FALSE);  // not issued
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    ASSERT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(samples, 1234u);
    query->Release();
    device_->Release();
    // Open replaces d3d_ but not device_. Clearing it here keeps TearDown from releasing the old
    // device a second time if the test stops before a new one is made.
    device_ = nullptr;
    d3d_->Release();

    // An adapter without occlusion queries fails the probe.
    config_.adapters[0].queryTypes = {D3DQUERYTYPE_EVENT};
    Open();
    ASSERT_EQ(CreateDevice(Windowed()), D3D_OK);
    EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device_->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK);
}

}  // namespace
