// The OpenGL device's render-to-texture path and buffers: lockable colour and depth targets,
// DXT textures, dynamic buffers mapped with discard and no-overwrite, indexed draws from managed
// buffers, the scissor rectangle and occlusion queries. Every result is read back from the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win32/WindowBackend.h"

namespace {

// Draws small shapes with the device and compares single pixels, depth values or sample counts.
// The suite makes one SDL window and one Direct3D object for all its tests, while each test gets
// its own device with a 64 x 64 back buffer and an automatic depth buffer. Vertices are given in
// screen coordinates, so the numbers in a test are pixel positions. A test unbinds what it bound
// before releasing it, and the device itself goes in TearDown. The window needs an X display,
// without which the suite's setup stops.
constexpr int kTargetSize = 64;

// Has to match kColourFvf field for field: four floats of position, then the colour, 20 bytes in
// all. If one changed without the other, the device would misread the vertices.
struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// A clockwise quad covering pixels [x0, x1) x [y0, y1) as a strip of four vertices.
void QuadVertices(ColourVertex* v, float x0, float y0, float x1, float y1, D3DCOLOR c,
                  float z = 0) {
    // Direct3D 9 has its pixel centres at whole coordinates, so the half-pixel shift puts the
    // edges between pixels: 0 and 8 become -0.5 and 7.5, which cover the centres 0 to 7.
    v[0] = {x0 - 0.5f, y0 - 0.5f, z, 1, c};
    v[1] = {x1 - 0.5f, y0 - 0.5f, z, 1, c};
    v[2] = {x0 - 0.5f, y1 - 0.5f, z, 1, c};
    v[3] = {x1 - 0.5f, y1 - 0.5f, z, 1, c};
}

class GlDeviceTargetsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{
            sizeof wc, 0,       DefWindowProcA,        0,      0, nullptr, nullptr, nullptr,
            nullptr,   nullptr, "GlDeviceTargetsTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "GlDeviceTargetsTest", "gl-targets-test", WS_POPUP, 0, 0,
                                  kTargetSize, kTargetSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    }
    static void TearDownTestSuite() {
        // This runs even when the setup stopped at an assertion, and the pointer may then still be
        // null.
        if (d3d_) d3d_->Release();
        DestroyWindow(window_);
    }
    void SetUp() override {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kTargetSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        // The device makes and binds this depth buffer itself, so a test can clear and use depth
        // without creating a surface.
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
    }
    void TearDown() override {
        // Null if CreateDevice failed in SetUp.
        if (device_) device_->Release();
    }

    // The surface's pixel as 0xRRGGBB (32-bit formats).
    static uint32_t Pixel(IDirect3DSurface9* surface, int x, int y) {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Rows are stepped by Pitch bytes, since a row may be longer than its pixels. The mask
        // drops the top byte, which holds alpha or, in X8R8G8B8, nothing of meaning.
        const uint32_t value =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                              y * locked.Pitch)[x] &
            0xFFFFFF;
        surface->UnlockRect();
        return value;
    }
    // GetBackBuffer adds a reference, so the surface is fetched for each pixel and released again
    // right after the read.
    uint32_t BackPixel(int x, int y) {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        const uint32_t value = Pixel(back, x, y);
        back->Release();
        return value;
    }
    // Draws straight from a local array, so no buffer has to be bound. It sets the vertex format
    // itself and leaves the other state to the caller. A failed assertion in here ends only this
    // helper, and the calling test goes on.
    void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0) {
        ColourVertex v[4];
        QuadVertices(v, x0, y0, x1, y1, c, z);
        ASSERT_EQ(device_->SetFVF(kColourFvf), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)),
                  D3D_OK);
    }

    // The window and the Direct3D object are static because they are made once for the whole
    // suite; device_ belongs to a single test.
    static inline HWND window_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(GlDeviceTargetsTest, LockableTargetsReadTheirPixelsFromTheDevice) {
    IDirect3DSurface9 *target = nullptr, *depth = nullptr, *back = nullptr;
    // The TRUE asks for a target that can be locked, which Pixel needs below.
    ASSERT_EQ(device_->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                          &target, nullptr),
              D3D_OK);
    // For depth it is the format, D3DFMT_D16_LOCKABLE, that permits locking; the FALSE is the
    // discard flag.
    ASSERT_EQ(device_->CreateDepthStencilSurface(16, 8, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE, 0,
                                                 FALSE, &depth, nullptr),
              D3D_OK);
    // Keeps a reference to the back buffer so that it can be set as the target again later.
    ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 16u);  // the whole new target
    EXPECT_EQ(viewport.Height, 8u);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 0.5f, 0),
              D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    DrawQuad(0, 0, 8, 8, 0xFFFF0000u, 0.25f);   // in front: drawn, depth 0.25
    DrawQuad(8, 0, 16, 8, 0xFF00FF00u, 0.75f);  // behind the cleared depth: hidden
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(Pixel(target, 3, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(target, 12, 5), 0x102030u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(depth->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Row 4 crosses both quads: pixel 3 has the drawn depth 0.25, about 16384 in 16 bits, and
    // pixel 12 still has the cleared 0.5, about 32768.
    const auto* row =
        reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.pBits) + 4 * locked.Pitch);
    EXPECT_NEAR(row[3], 0.25 * 65535, 2);
    EXPECT_NEAR(row[12], 0.5 * 65535, 2);
    depth->UnlockRect();
    // Back to the back buffer, untouched by the target's draws.
    ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
    // Without a depth surface bound, the next clear covers colour alone, and the small surface is
    // free to be released.
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(BackPixel(3, 5), 0u);
    back->Release();
    depth->Release();
    target->Release();

    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &plain, nullptr),
              D3D_OK);
    // The target was made with FALSE for lockable, so the lock is refused.
    EXPECT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    plain->Release();
}

TEST_F(GlDeviceTargetsTest, DxtTexturesSampleAsTheyDecode) {
    // Four solid 4 x 4 blocks of colours that 5:6:5 end points hold exactly (channels widen by
    // repeating their bits), so sampling gives them back.
    const D3DCOLOR colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF848284u};
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &source, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
    // Blocks are numbered row by row: pixel (5, 2) falls in block (2 / 4) * 2 + 5 / 4 = 1, the
    // green one.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                colours[(y / 4) * 2 + x / 4];
    source->UnlockRect();
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        SCOPED_TRACE(format);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        // The source holds plain 32-bit pixels, so this copy also compresses them into the
        // texture's format.
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, source, nullptr, nullptr,
                                             D3DX_DEFAULT, 0),
                  D3D_OK);
        level->Release();
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
        // Passes the first argument on alone, which by default is the texture, so no vertex colour
        // is mixed in.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // The 8 x 8 texture is laid over 8 x 8 pixels, and with the half-pixel shift each pixel
        // samples the centre of one texel: pixel 0 gets u = 0.5 / 8.
        struct TexVertex {
            float x, y, z, rhw, u, v;
        } v[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                  {7.5f, -0.5f, 0, 1, 1, 0},
                  {-0.5f, 7.5f, 0, 1, 0, 1},
                  {7.5f, 7.5f, 0, 1, 1, 1}};
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
        ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
        // Reads (1, 2), (5, 2), (1, 6) and (5, 6), one pixel inside each block. The grey comes
        // back exactly too: 0x84 is the 5-bit value 16 widened to 128 + 4, and 0x82 the 6-bit
        // value 32 widened to 128 + 2.
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(BackPixel((b % 2) * 4 + 1, (b / 2) * 4 + 2), colours[b] & 0xFFFFFF) << b;
        texture->Release();
    }
    source->Release();
}

TEST_F(GlDeviceTargetsTest, DynamicBuffersDiscardAndAppendWithoutOverwriting) {
    // Holds eight vertices, room for two quads. Its dynamic usage is what permits the discard and
    // no-overwrite locks.
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(
        device_->CreateVertexBuffer(8 * sizeof(ColourVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                    kColourFvf, D3DPOOL_DEFAULT, &buffer, nullptr),
        D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kColourFvf), D3D_OK);
    // Bound once: the draws below all read through this binding, even after a discard has replaced
    // the storage.
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(ColourVertex)), D3D_OK);
    void* data = nullptr;
    // Discard, draw the first quad; add a second after it without overwriting, draw it.
    ASSERT_EQ(buffer->Lock(0, 4 * sizeof(ColourVertex), &data, D3DLOCK_DISCARD), D3D_OK);
    QuadVertices(static_cast<ColourVertex*>(data), 0, 0, 8, 8, 0xFFFF0000u);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Offset and size are in bytes, so the second quad starts at 4 * 20 = 80. The first draw
    // doesn't read that range, which is the promise a no-overwrite lock makes.
    ASSERT_EQ(buffer->Lock(4 * sizeof(ColourVertex), 4 * sizeof(ColourVertex), &data,
                           D3DLOCK_NOOVERWRITE),
              D3D_OK);
    QuadVertices(static_cast<ColourVertex*>(data), 8, 0, 16, 8, 0xFF00FF00u);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    // Discarding again gives fresh storage; the draws already made keep theirs.
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    // Goes into vertices 0 to 3, the same places the red quad was drawn from, yet (2, 2) must
    // still be red at the end.
    QuadVertices(static_cast<ColourVertex*>(data), 0, 8, 8, 16, 0xFF0000FFu);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(BackPixel(2, 2), 0xFF0000u);
    EXPECT_EQ(BackPixel(10, 2), 0x00FF00u);
    EXPECT_EQ(BackPixel(2, 10), 0x0000FFu);
    EXPECT_EQ(BackPixel(10, 10), 0u);
    ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    buffer->Release();
}

TEST_F(GlDeviceTargetsTest, IndexedDrawsFromManagedBuffersWithAScissor) {
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(ColourVertex), 0, kColourFvf, D3DPOOL_MANAGED,
                                          &vertices, nullptr),
              D3D_OK);
    // Room for twelve 16-bit indices, of which six are written. The last draw of the test starts
    // at index 8 and needs six, which would end at 14, so it is refused.
    ASSERT_EQ(
        device_->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
        D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ColourVertex*>(data);
    QuadVertices(v, 0, 0, 32, 32, 0xFFFFFF00u);
    QuadVertices(v + 4, 32, 32, 64, 64, 0xFF00FFFFu);
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    // The second triangle runs 2, 1, 3 so that both are clockwise; by default the device culls
    // counter-clockwise ones.
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};  // one quad; the base vertex picks which
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    // A read-only lock is served from the copy in memory.
    ASSERT_EQ(
        vertices->Lock(4 * sizeof(ColourVertex), sizeof(ColourVertex), &data, D3DLOCK_READONLY),
        D3D_OK);
    // Vertex 4 is the first of the second quad, so its colour is cyan.
    EXPECT_EQ(static_cast<ColourVertex*>(data)->colour, 0xFF00FFFFu);
    ASSERT_EQ(vertices->Unlock(), D3D_OK);

    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetFVF(kColourFvf), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vertices, 0, sizeof(ColourVertex)), D3D_OK);
    ASSERT_EQ(device_->SetIndices(indices), D3D_OK);
    // Cuts the first quad, 32 pixels wide, to its left half: x = 8 is drawn and x = 24 is not. The
    // test is switched off before the second quad, which lies wholly outside this rectangle.
    const RECT scissor{0, 0, 16, 64};
    ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // The base vertex 4 is added to each index, so 0 to 3 fetch vertices 4 to 7.
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(BackPixel(8, 8), 0xFFFF00u);
    EXPECT_EQ(BackPixel(24, 8), 0u);  // outside the scissor
    EXPECT_EQ(BackPixel(40, 40), 0x00FFFFu);
    // Indices past the end of the index buffer.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 8, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetIndices(nullptr), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    indices->Release();
    vertices->Release();
}

TEST_F(GlDeviceTargetsTest, OcclusionQueriesCountDrawnSamples) {
    // With no place for a result, the call only asks whether this query type is supported.
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    // At depth 0 the quad lies in front of the cleared 1.0, so none of its pixels is lost to the
    // depth test.
    DrawQuad(4, 4, 14, 9, 0xFFFFFFFFu);  // 10 x 5 pixels
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    DWORD samples = 0;
    HRESULT hr = S_FALSE;
    // The rasteriser's workers may take any time on a busy machine: the bound only ends a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // GetData answers S_FALSE until the count is ready, and the flush flag sends pending commands
    // on so that it can become ready. If time runs out, hr is still S_FALSE and the assertion
    // below fails.
    while (hr == S_FALSE && std::chrono::steady_clock::now() < giveUp)
        hr = query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH);
    ASSERT_EQ(hr, D3D_OK);
    EXPECT_EQ(samples, 50u);
    query->Release();
}

TEST_F(GlDeviceTargetsTest, AutomaticMipLevelsFollowLevelZero) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain of 8, 4, 2 and 1 pixels, but with automatic
    // generation only level 0 is open to the caller.
    ASSERT_EQ(device_->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_X8R8G8B8,
                                     D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);  // the device keeps the others
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Columns alternating red and blue: every smaller level averages them.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                x % 2 ? 0xFF0000FFu : 0xFFFF0000u;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Comes after the unlock, because the smaller levels are computed from the finished level 0.
    texture->GenerateMipSubLevels();
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Mip filtering is off by default, and then level 0 would be sampled whatever the size on
    // screen.
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // One pixel showing the whole texture: the 1 x 1 level.
    struct TexVertex {
        // Eight texels fall on one pixel in each direction, and 8 is 2 to the power 3, so level 3
        // is chosen, the 1 x 1 one.
        float x, y, z, rhw, u, v;
    } v[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
              {0.5f, -0.5f, 0, 1, 1, 0},
              {-0.5f, 0.5f, 0, 1, 0, 1},
              {0.5f, 0.5f, 0, 1, 1, 1}};
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    const uint32_t pixel = BackPixel(0, 0);
    // Half the texels are at 255 and half at 0, which averages to 127.5, so either 127 or 128 will
    // do.
    EXPECT_NEAR(int(pixel >> 16), 128, 1);
    EXPECT_EQ(int((pixel >> 8) & 0xFF), 0);
    EXPECT_NEAR(int(pixel & 0xFF), 128, 1);
    texture->Release();
}

TEST_F(GlDeviceTargetsTest, AResetKeepsManagedResourcesAndTheirContents) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // All four texels have the same colour, so the stretched texture shows it at any pixel,
    // however it is filtered.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF3366CCu;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    struct TexVertex {
        float x, y, z, rhw, u, v;
    };
    IDirect3DVertexBuffer9* buffer = nullptr;
    // The buffer is made with no vertex format of its own (the second 0); SetFVF supplies it
    // before the draw.
    ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(TexVertex), 0, 0, D3DPOOL_MANAGED, &buffer,
                                          nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    const TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {7.5f, -0.5f, 0, 1, 1, 0},
                               {-0.5f, 7.5f, 0, 1, 0, 1}, {7.5f, 7.5f, 0, 1, 1, 1}};
    std::memcpy(data, quad, sizeof quad);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    // A default-pool target made before the reset must go first; the managed ones stay.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &target, nullptr),
              D3D_OK);
    // Unlike SetUp, this asks for no automatic depth buffer, so the clear after the reset names
    // colour only.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = kTargetSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    // Refused while the default-pool target is alive. The same parameters are accepted once it is
    // released, so the failed attempt leaves the device able to try again.
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    target->Release();
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);

    // Texture, stage state, vertex format and stream are all set after the reset, so the draw
    // relies on no binding made before it.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, buffer, 0, sizeof(TexVertex)), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // (3, 3) lies inside the 8 x 8 quad and needs both the texture and the vertices to have kept
    // their contents; (9, 9) lies outside and shows the clear colour.
    EXPECT_EQ(BackPixel(3, 3), 0x3366CCu);
    EXPECT_EQ(BackPixel(9, 9), 0u);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    buffer->Release();
    texture->Release();
}

}  // namespace
