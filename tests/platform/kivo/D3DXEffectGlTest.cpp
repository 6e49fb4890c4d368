// Effects on the OpenGL device (under xvfb-run): passes draw with their programs and blend
// states, parameters, shader constants and texture stages reach the GLSL, and the back buffer
// read through the device holds the result. The first scene is kept as shots/effect.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/GlDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win32/WindowBackend.h"
#include "tests/support/PngWrite.h"

namespace {

// Renders small effects on a real 32 by 32 OpenGL-backed Direct3D 9 window and checks the pixels
// that come out. The fixture opens one window and one device for the whole suite, while an effect
// belongs to a single test and goes in TearDown. A test compiles effect text through Create, binds
// its inputs, draws between Begin and End, and then reads the back buffer through ReadBack and
// ExpectPixel. Because the device is shared, render states and bound textures carry over from test
// to test, so a test has to set what it depends on.
constexpr int kEffectSize = 32;

// Pass Fill names no vertex shader, so it takes pre-transformed vertices; pass Add brings its own
// and needs clip-space ones. Fill writes 0.25, 0.5, 0.75 and Add puts 0.25 on top of each channel
// with One and One blending, which gives 0.5, 0.75, 1, or about 128, 191, 255 in bytes.
const char* const kBlendEffect = R"(
float4 FillColour = {0.25, 0.5, 0.75, 1};
float4 AddColour = {0.25, 0.25, 0.25, 0};
float4x4 WorldViewProj;
shader ps_2_0 Fill { out vec4 color; void main() { color = FillColour; } }
shader vs_2_0 Clip {
    in vec4 POSITION;
    void main() { gl_Position = WorldViewProj * vec4(POSITION.xyz, 1.0); }
}
shader ps_2_0 Add { out vec4 color; void main() { color = AddColour; } }
technique Blend {
    pass Fill { PixelShader = Fill; AlphaBlendEnable = false; ZEnable = false; CullMode = None; }
    pass Add {
        VertexShader = Clip; PixelShader = Add;
        AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
    }
}
)";

// Red from a register-bound parameter, green from a constant the device sets, blue from the
// texture on stage 3, through the built-in stage's texture coordinate.
const char* const kStageEffect = R"(
float4 Tint : register(ps, c2);
sampler Image : register(s3);
shader ps_2_0 Mix {
    in vec4 vTexCoord;
    out vec4 color;
    void main() { color = vec4(Tint.r, ps_c[5].g, texture(Image, vTexCoord.xy).b, 1.0); }
}
technique Stages { pass P { PixelShader = Mix; CullMode = None; } }
)";

// Fills a render target with one colour; samples a cube texture along one direction.
const char* const kCubeEffect = R"(
float4 FaceColour;
float3 Direction;
samplerCUBE Cube;
shader ps_2_0 Fill { out vec4 color; void main() { color = FaceColour; } }
shader ps_2_0 Look { out vec4 color; void main() { color = texture(Cube, Direction); } }
technique Fill { pass { PixelShader = Fill; CullMode = None; AlphaBlendEnable = false; } }
technique Look { pass { PixelShader = Look; CullMode = None; AlphaBlendEnable = false; } }
)";

// The field order is the vertex format: D3DFVF_XYZRHW reads the first four floats and D3DFVF_TEX1
// the next two. Changing a field means changing the FVF in DrawRhwQuad as well.
struct RhwVertex {
    float x, y, z, rhw;
    float u, v;
};

// Covers the pixel columns from x0 up to but not including x1. Direct3D 9 puts pixel centres on
// whole coordinates, so the corners move by half a pixel to lie on pixel edges: 0 and 16 become
// -0.5 and 15.5 and fill columns 0 to 15. The height stays kEffectSize, and a smaller target clips
// the rest. Both texture coordinates are 0.5 at the four corners, so the whole quad samples one
// point.
void DrawRhwQuad(IDirect3DDevice9* d, float x0, float x1) {
    const RhwVertex v[4] = {{x0 - 0.5f, -0.5f, 0, 1, 0.5f, 0.5f},
                            {x1 - 0.5f, -0.5f, 0, 1, 0.5f, 0.5f},
                            {x0 - 0.5f, kEffectSize - 0.5f, 0, 1, 0.5f, 0.5f},
                            {x1 - 0.5f, kEffectSize - 0.5f, 0, 1, 0.5f, 0.5f}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // A failed ASSERT here leaves this helper but not the calling test, which goes on to its pixel
    // checks.
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwVertex)), D3D_OK);
}

// The window and device are static and live as long as the suite; effect_ is a plain member, so a
// new test starts with it null.
class D3DXEffectGlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without a display there is no window to make, so the suite stops here with a hint
        // instead of failing later in window creation.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr, "D3DXEffectGlTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "D3DXEffectGlTest", "effect-test", WS_POPUP, 0, 0, kEffectSize,
                                  kEffectSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        // Fields not named below stay zero, so no depth buffer is asked for; that is why the tests
        // clear with D3DCLEAR_TARGET alone.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kEffectSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        // Direct3D 9 refuses LockRect on a back buffer made without this flag, and ReadBack
        // depends on that lock.
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        // Present does not wait for the display's refresh.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
    }
    // The device goes before the interface that made it, and the window last because the device
    // presents to it. The null checks cover a set-up that stopped part way.
    static void TearDownTestSuite() {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        DestroyWindow(window_);
    }
    void TearDown() override {
        // Null after a test that released the effect itself; such a test must clear the pointer,
        // or the effect would be released twice here.
        if (effect_) effect_->Release();
        effect_ = nullptr;
    }

    // Compiles source into effect_ and fails with the compiler's messages. The test calling it
    // continues after a failure here, since ASSERT returns from this function alone.
    void Create(const char* source) {
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(device_, source, static_cast<UINT>(std::strlen(source)),
                                            nullptr, nullptr, 0, nullptr, &effect_, &errors);
        // The text is copied before the release, because the pointer belongs to the buffer.
        std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        ASSERT_EQ(hr, D3D_OK) << text;
    }

    // The back buffer as R, G, B rows, read through a lock (glReadPixels in the device).
    std::vector<uint8_t> ReadBack() {
        IDirect3DSurface9* back = nullptr;
        // GetBackBuffer hands out a reference, which the Release further down gives back.
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> rgb(size_t(kEffectSize) * kEffectSize * 3);
        for (int y = 0; y < kEffectSize; ++y)
            for (int x = 0; x < kEffectSize; ++x) {
                // Rows are stepped by Pitch, which may be larger than 32 * 4 bytes. A
                // D3DFMT_X8R8G8B8 pixel lies in memory as blue, green, red, unused, so the three
                // copies below swap the order to red, green, blue.
                const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                uint8_t* q = &rgb[(size_t(y) * kEffectSize + x) * 3];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        back->UnlockRect();
        back->Release();
        return rgb;
    }
    // Allows a difference of 2 per channel because fractions do not land on whole bytes: 0.5 * 255
    // is 127.5 and 0.75 * 255 is 191.25, so the stored value depends on rounding.
    static void ExpectPixel(const std::vector<uint8_t>& rgb, int x, int y, int r, int g, int b) {
        SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
        const uint8_t* p = &rgb[(size_t(y) * kEffectSize + x) * 3];
        EXPECT_NEAR(p[0], r, 2);
        EXPECT_NEAR(p[1], g, 2);
        EXPECT_NEAR(p[2], b, 2);
    }

    static inline HWND window_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    static inline IDirect3DDevice9* device_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
};

// Draws the two passes over the same pixels, one through the built-in vertex stage and one through
// the effect's own, and expects their sum everywhere.
TEST_F(D3DXEffectGlTest, TwoPassesFillThenAddByTheirBlendStates) {
    Create(kBlendEffect);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The effect gives the matrix no initial value; with the identity, the clip-space corners
    // drawn in pass 1 go through unchanged.
    ASSERT_EQ(effect_->SetMatrix("WorldViewProj", &identity), D3D_OK);
    ASSERT_EQ(effect_->ValidateTechnique("Blend"), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    UINT passes = 0;
    // With both flags set, Begin does not save the device state, so what the passes set is still
    // there after End; the GetRenderState check at the end relies on this.
    ASSERT_EQ(effect_->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE), D3D_OK);
    ASSERT_EQ(passes, 2u);
    // Pass 0: pre-transformed vertices through the built-in stage.
    ASSERT_EQ(effect_->Pass(0), D3D_OK);
    DrawRhwQuad(device_, 0, kEffectSize);
    // Pass 1: clip-space vertices through the pass's own vertex program.
    ASSERT_EQ(effect_->Pass(1), D3D_OK);
    // The corners at -1 and 1 span the whole viewport. Three floats per vertex match D3DFVF_XYZ.
    // Pass Add names neither ZEnable nor CullMode, so the values from pass Fill are still in
    // force.
    const D3DVECTOR clip[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device_->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clip, sizeof(D3DVECTOR)), D3D_OK);
    ASSERT_EQ(effect_->End(), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);

    const std::vector<uint8_t> rgb = ReadBack();
    // Corners, edge middles and centre: a quad shifted by a pixel would leave a border row or
    // column black or with one pass missing.
    for (int y : {0, kEffectSize / 2, kEffectSize - 1})
        for (int x : {0, kEffectSize / 2, kEffectSize - 1}) ExpectPixel(rgb, x, y, 128, 191, 255);
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(WriteRgbPng((shots / "effect.png").string(), kEffectSize, kEffectSize, rgb.data()));
    // The blend states stay after End.
    DWORD blend = 0;
    ASSERT_EQ(device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend), D3D_OK);
    EXPECT_EQ(blend, 1u);
    // Comes after ReadBack because a swap chain with D3DSWAPEFFECT_DISCARD does not keep the back
    // buffer's contents across Present.
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Each colour channel comes by a different route, so a wrong channel points at the route that
// broke. Two draws in one pass, with a parameter changed in between, show that the second picks up
// the new value.
TEST_F(D3DXEffectGlTest, ConstantsAndStagesReachTheShaderAndLateWritesTheNextDraw) {
    Create(kStageEffect);
    IDirect3DTexture9* texture = nullptr;
    // With a single texel, neither filtering nor the exact coordinate can change the result.
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.pBits) = 0xFF102040u;  // blue 0x40
    texture->UnlockRect(0);
    // Stage 3 is set on the device and not through the effect; the sampler's register(s3) is what
    // connects them.
    ASSERT_EQ(device_->SetTexture(3, texture), D3D_OK);
    // The shader reads the green component of c5: 0.25 * 255 is 63.75, expected below as 64.
    const float green[4] = {0, 0.25f, 0, 0};
    ASSERT_EQ(device_->SetPixelShaderConstantF(5, green, 1), D3D_OK);
    const D3DXVECTOR4 half{0.5f, 0, 0, 0}, full{1, 0, 0, 0};
    ASSERT_EQ(effect_->SetVector("Tint", &half), D3D_OK);

    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // The pass names no blend state and the device is shared, so blending left on by another test
    // would otherwise add to these colours.
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect_->Pass(0), D3D_OK);
    DrawRhwQuad(device_, 0, kEffectSize / 2);
    ASSERT_EQ(effect_->SetVector("Tint", &full), D3D_OK);  // after Pass: reaches the next draw
    DrawRhwQuad(device_, kEffectSize / 2, kEffectSize);
    ASSERT_EQ(effect_->End(), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);

    const std::vector<uint8_t> rgb = ReadBack();
    // The left half was drawn with Tint at 0.5, giving red 128; green and blue are 64 in both
    // halves.
    ExpectPixel(rgb, 4, 16, 128, 64, 64);
    ExpectPixel(rgb, kEffectSize - 4, 16, 255, 64, 64);
    float tint[4] = {};
    // Tint is bound to c2, so its last value can be read from the device's own constants, even
    // after End.
    ASSERT_EQ(device_->GetPixelShaderConstantF(2, tint, 1), D3D_OK);  // the same registers
    EXPECT_EQ(tint[0], 1.0f);
    // Leaves stage 3 empty for the tests that follow on the same device.
    device_->SetTexture(3, nullptr);
    texture->Release();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Each face of a cube target is drawn in its own colour; sampling along the six axes finds them
// as Direct3D names the faces.
TEST_F(D3DXEffectGlTest, ACubeTargetDrawnByFaceSamplesRightOnSixAxes) {
    Create(kCubeEffect);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    // Kept so that the back buffer can become the render target again once the faces are drawn.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Indexed by face number, in the Direct3D order +X, -X, +Y, -Y, +Z, -Z. The six colours
    // differ, so a swapped pair of faces shows up.
    const D3DCOLOR colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu};
    // Entry i points at the face with number i, so axis i must find colours[i].
    const D3DXVECTOR4 axes[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0},
                                 {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(effect_->SetTechnique("Fill"), D3D_OK);
    UINT passes = 0;
    for (UINT face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface), D3D_OK);
        // Setting a target also resets the viewport to its full size, so the 16 wide quad covers
        // the face and its lower half is clipped.
        ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
        surface->Release();
        const D3DCOLOR c = colours[face];
        // Unpacks ARGB bytes to floats: 0xFFFF0000 becomes 1, 0, 0, 1.
        const D3DXVECTOR4 colour{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                                 (c & 0xFF) / 255.0f, 1.0f};
        ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(effect_->Pass(0), D3D_OK);
        ASSERT_EQ(effect_->SetVector("FaceColour", &colour), D3D_OK);
        DrawRhwQuad(device_, 0, 16);
        ASSERT_EQ(effect_->End(), D3D_OK);
    }
    // The cube must stop being the render target before it is sampled; reading a texture while
    // drawing into it is undefined.
    ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    // Cube has neither a register nor a texture parameter in the effect, so the test binds the
    // texture on stage 0 itself.
    ASSERT_EQ(device_->SetTexture(0, cube), D3D_OK);
    ASSERT_EQ(effect_->SetTechnique("Look"), D3D_OK);
    ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect_->Pass(0), D3D_OK);
    // Six strips of 5 columns, all within one pass: axis 0 fills columns 0 to 4 and axis 5 fills
    // 25 to 29. The last two columns stay black.
    for (int axis = 0; axis < 6; ++axis) {
        ASSERT_EQ(effect_->SetVector("Direction", &axes[axis]), D3D_OK);
        DrawRhwQuad(device_, static_cast<float>(axis * 5), static_cast<float>(axis * 5 + 5));
    }
    ASSERT_EQ(effect_->End(), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint8_t> rgb = ReadBack();
    for (int axis = 0; axis < 6; ++axis) {
        SCOPED_TRACE(axis);
        const D3DCOLOR c = colours[axis];
        // Looks at the middle column of the strip: 2, 7, 12 and so on up to 27.
        ExpectPixel(rgb, axis * 5 + 2, 16, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    device_->SetTexture(0, nullptr);
    back->Release();
    cube->Release();
}

// A made effect holds no program; a pass drawn holds one from its first draw on (drawing right
// each time), a pass never drawn none, and the effect's release gives them back.
TEST_F(D3DXEffectGlTest, OnlyDrawnPassesKeepAProgramUntilTheEffectGoes) {
    // The shared device may already hold objects, so the checks compare against this count and not
    // against zero.
    const kivo::d3d::GlObjectCounts before = kivo::d3d::LiveGlObjects();
    Create(kCubeEffect);
    EXPECT_EQ(kivo::d3d::LiveGlObjects().programs, before.programs);
    // Validating Look must not leave a program behind either; the count of one more inside the
    // loop would catch it.
    ASSERT_EQ(effect_->ValidateTechnique("Look"), D3D_OK);
    ASSERT_EQ(effect_->SetTechnique("Fill"), D3D_OK);
    const D3DXVECTOR4 colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    // The second frame draws in green with the program kept from the first: the pixel shows that
    // it takes the new value, the count that no second program was made.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        UINT passes = 0;
        ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(effect_->Pass(0), D3D_OK);
        ASSERT_EQ(effect_->SetVector("FaceColour", &colours[frame]), D3D_OK);
        DrawRhwQuad(device_, 0, kEffectSize);
        ASSERT_EQ(effect_->End(), D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        ExpectPixel(ReadBack(), kEffectSize / 2, kEffectSize / 2, frame == 0 ? 255 : 0, frame == 0 ? 0 : 255, 0);
        EXPECT_EQ(kivo::d3d::LiveGlObjects().programs, before.programs + 1);
    }
    // Released here and not in TearDown so that the counts can be compared inside the test.
    effect_->Release();
    effect_ = nullptr;
    const kivo::d3d::GlObjectCounts after = kivo::d3d::LiveGlObjects();
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.buffers, before.buffers);
}

// The shader names an undeclared identifier. The mistake has to surface when the effect is
// created, not at its first draw.
TEST_F(D3DXEffectGlTest, ProgramsThatDoNotLinkFailTheEffect) {
    const char* broken = "shader ps_2_0 P { out vec4 c; void main() { c = undefinedThing; } }\n"
                         "technique T { pass { PixelShader = P; } }\n";
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device_, broken, static_cast<UINT>(std::strlen(broken)), nullptr,
                               nullptr, 0, nullptr, &effect_, &errors),
              E_FAIL);
    // Fatal, because the next check reads through the pointer.
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("technique T"),
              std::string::npos);
    errors->Release();
}

}  // namespace
