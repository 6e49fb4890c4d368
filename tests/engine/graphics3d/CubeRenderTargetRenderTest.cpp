// A cube render target on the OpenGL device: each face is drawn through the target's Apply with
// four coloured quadrants, then the cube is sampled on the back buffer along directions into
// every quadrant of every face. Direct3D's face orientation decides which colour each direction
// must find; the faces read back through a lock and a DDS dump must agree.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/engine/graphics3d/GlDeviceFixture.h"
#include "tests/engine/graphics3d/RenderFixture.h"

namespace {

constexpr int kWindow = 64, kEdge = 16;

// Distinct colours for the four quadrants (u then v halves) of the six faces.
D3DCOLOR QuadrantColour(int face, int qu, int qv) {
    return D3DCOLOR_XRGB(40 * face + 20, qu ? 200 : 60, qv ? 220 : 30);
}

// The direction whose Direct3D cube lookup lands at (u, v) of the face.
std::array<float, 3> Direction(int face, float u, float v) {
    const float s = 2 * u - 1, t = 2 * v - 1;
    switch (face) {
        case 0:
            return {1, -t, -s};
        case 1:
            return {-1, -t, s};
        case 2:
            return {s, 1, t};
        case 3:
            return {s, -1, -t};
        case 4:
            return {s, -t, 1};
        default:
            return {-s, -t, -1};
    }
}

struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
struct LookupVertex {
    float x, y, z, rhw;
    float d[3];
};

void DrawQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, D3DCOLOR c) {
    const ColourVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, c},
                               {x1 - 0.5f, y0 - 0.5f, 0, 1, c},
                               {x0 - 0.5f, y1 - 0.5f, 0, 1, c},
                               {x1 - 0.5f, y1 - 0.5f, 0, 1, c}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), D3D_OK);
}

uint32_t PixelOf(const D3DLOCKED_RECT& locked, int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                             y * locked.Pitch)[x] &
           0xFFFFFFu;
}

class CubeRenderTargetRenderTest : public GlDeviceFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDevice("CubeTargetTest", kWindow, false));
        render_ = new Farhollow::RenderDevice();
        render_->Initialize(device_, "NoRenderConfiguration.xml");
    }
    void TearDown() override {
        delete render_;
        CloseDevice();
    }

    Farhollow::RenderDevice* render_ = nullptr;
};

TEST_F(CubeRenderTargetRenderTest, FacesDrawnThroughTheTargetSampleRightOnEveryAxis) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(kEdge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    Farhollow::CubeTextureRenderTarget target(render_);
    ASSERT_EQ(target.SetCubeTexture(cube, nullptr), 0);
    cube->Release();  // the target holds it
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);

    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    const float half = kEdge / 2.0f;
    for (int face = 0; face < 6; ++face) {
        ASSERT_EQ(target.Apply(0, face, 0), 0);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        for (int qv = 0; qv < 2; ++qv)
            for (int qu = 0; qu < 2; ++qu)
                DrawQuad(device_, qu * half, qv * half, (qu + 1) * half, (qv + 1) * half,
                     QuadrantColour(face, qu, qv));
    }
    EXPECT_EQ(target.Apply(0, 6, 0), -1);

    // Back on the back buffer: one 4 x 4 block per (face, quadrant) looks the cube up along the
    // direction into that quadrant's centre.
    ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, target.GetCubeTexture()), D3D_OK);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
    for (int face = 0; face < 6; ++face)
        for (int q = 0; q < 4; ++q) {
            const std::array<float, 3> d =
                Direction(face, q % 2 ? 0.75f : 0.25f, q / 2 ? 0.75f : 0.25f);
            const float x0 = 8.0f * q - 0.5f, y0 = 8.0f * face - 0.5f;
            const LookupVertex v[4] = {{x0, y0, 0, 1, {d[0], d[1], d[2]}},
                                       {x0 + 4, y0, 0, 1, {d[0], d[1], d[2]}},
                                       {x0, y0 + 4, 0, 1, {d[0], d[1], d[2]}},
                                       {x0 + 4, y0 + 4, 0, 1, {d[0], d[1], d[2]}}};
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LookupVertex)),
                      D3D_OK);
        }
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int face = 0; face < 6; ++face)
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE("face " + std::to_string(face) + " quadrant " + std::to_string(q));
            EXPECT_EQ(PixelOf(locked, 8 * q + 2, 8 * face + 2),
                      QuadrantColour(face, q % 2, q / 2) & 0xFFFFFFu);
        }
    back->UnlockRect();
    back->Release();

    // The faces themselves, read back through a lock: rows top first, u to the right.
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        ASSERT_EQ(target.GetCubeTexture()->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked,
                                                    nullptr, D3DLOCK_READONLY),
                  D3D_OK);
        EXPECT_EQ(PixelOf(locked, 3, 3), QuadrantColour(face, 0, 0) & 0xFFFFFFu);
        EXPECT_EQ(PixelOf(locked, 12, 3), QuadrantColour(face, 1, 0) & 0xFFFFFFu);
        EXPECT_EQ(PixelOf(locked, 3, 12), QuadrantColour(face, 0, 1) & 0xFFFFFFu);
        target.GetCubeTexture()->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }

    // Its DDS dump holds the six faces in order.
    const std::string path = ProcessTempFile("cube-target.dds");
    ASSERT_EQ(target.SaveToFile(path), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), 128u + 6u * kEdge * kEdge * 4u);
    for (int face = 0; face < 6; ++face) {
        const uint8_t* p = file.data() + 128 + face * kEdge * kEdge * 4 + (kEdge + 1) * 4;
        EXPECT_EQ(D3DCOLOR_XRGB(p[2], p[1], p[0]), QuadrantColour(face, 0, 0)) << face;
    }

    // A reset drops the target's cube for good; the device's own hold on it does not stop the
    // reset.
    ASSERT_EQ(target.Apply(0, 2, 0), 0);
    render_->Invalidate();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = kWindow;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    render_->Validate();
    EXPECT_EQ(target.Apply(0, 0, 0), -1);
}

}  // namespace
