/*
 * Checks surface and cube render targets against a recording device, whose call log shows what
 * Apply really sent. Each test makes a target on the fixture's render device, gives it
 * default-pool objects filled with known bytes, and drops its own references so that the target's
 * ownership can be observed. Device loss, a reference count of zero and newly set objects must
 * each make a target let go of what it held. The cube tests reuse the surface fixture, and the
 * dump tests read the written files back and compare their bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "engine/graphics3d/render/RenderTarget.h"

namespace {

using Farhollow::CubeTextureRenderTarget;
using Farhollow::SurfaceRenderTarget;

// Holds one texture at a time. A second MakeSurface in the same test would overwrite texture_, so
// release the first one before calling it again.
class RenderTargetTest : public RecordingRenderFixture {
  protected:
    // A render-target texture's top level, filled with a gradient; the caller releases both.
    IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DFORMAT format) {
        EXPECT_EQ(device_->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, &texture_, nullptr),
                  D3D_OK);
        // EXPECT does not end the function, so a failed creation has to be caught here before the
        // texture is locked.
        if (!texture_) return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
        auto* bytes = static_cast<uint8_t*>(locked.pBits);
        // Fills whole rows of Pitch bytes, padding included. The sum wraps at 256; byte 5 of row 2
        // holds 5 * 7 + 2 * 31 = 97. Neighbouring bytes and rows differ, so a shifted or swapped
        // copy would show.
        for (UINT y = 0; y < height; ++y)
            for (int x = 0; x < locked.Pitch; ++x) bytes[y * locked.Pitch + x] = uint8_t(x * 7 + y * 31);
        texture_->UnlockRect(0);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture_->GetSurfaceLevel(0, &surface), D3D_OK);
        return surface;
    }
    // The texture goes before the base class releases the device. It may already be null, when a
    // test has given it up itself.
    void TearDown() override {
        if (texture_) texture_->Release();
        RecordingRenderFixture::TearDown();
    }
    // Matches a complete log line, so the text must agree exactly, sizes included.
    bool Logged(const std::string& line) {
        const auto& log = kivo::d3d::GetRecordingControl(device_)->CallLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(RenderTargetTest, NewTargetHasDefaultsAndNoViewport) {
    SurfaceRenderTarget target(&render_);
    EXPECT_EQ(target.GetType(), Farhollow::RenderTargetType_Surface);
    EXPECT_EQ(target.GetResourceName(), "RT_Surface");
    // Constructing the target is enough to enter it in the device's resource list, through which
    // loss and reset reach it.
    EXPECT_EQ(render_.GetResource(0), &target);
    // Deliberately different from the expected defaults, so that the checks fail if GetClearParam
    // leaves a variable unwritten.
    unsigned long flags = 7, stencil = 7;
    XMath::Color color{9, 9, 9, 9};
    float z = 0;
    EXPECT_EQ(target.GetClearParam(flags, color, z, stencil), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(color.r + color.g + color.b + color.a, 0.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(stencil, 0u);
    D3DVIEWPORT9 viewport{1, 2, 3, 4, 0.5f, 0.75f};
    EXPECT_EQ(target.GetViewport(viewport), -1);
    EXPECT_EQ(viewport.X, 1u);  // untouched
}

TEST_F(RenderTargetTest, ViewportIsKeptUntilClearedOrNewSurfaces) {
    SurfaceRenderTarget target(&render_);
    const D3DVIEWPORT9 set{8, 16, 100, 50, 0.25f, 0.5f};
    ASSERT_EQ(target.SetViewport(&set), 0);
    D3DVIEWPORT9 got{};
    ASSERT_EQ(target.GetViewport(got), 0);
    EXPECT_EQ(std::vector<float>({float(got.X), float(got.Y), float(got.Width),
                                  float(got.Height), got.MinZ, got.MaxZ}),
              std::vector<float>({8, 16, 100, 50, 0.25f, 0.5f}));
    EXPECT_EQ(target.SetViewport(nullptr), 0);
    EXPECT_EQ(target.GetViewport(got), -1);
    target.SetViewport(&set);
    // Setting surfaces forgets the viewport even when both are null, since a viewport belongs to
    // the size of the old surfaces.
    target.SetSurfaces(nullptr, nullptr);
    EXPECT_EQ(target.GetViewport(got), -1);

    const XMath::Color color{0.25f, 0.5f, 0.75f, 1};
    // 3 is D3DCLEAR_TARGET together with D3DCLEAR_ZBUFFER. The four values must come back as they
    // were given.
    target.SetClearParam(3, color, 0.5f, 9);
    unsigned long flags = 0, stencil = 0;
    XMath::Color back{};
    float z = 0;
    target.GetClearParam(flags, back, z, stencil);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(back.b, 0.75f);
    EXPECT_EQ(z, 0.5f);
    EXPECT_EQ(stencil, 9u);
}

TEST_F(RenderTargetTest, ApplySetsBothSurfacesOrRefusesWithoutThem) {
    SurfaceRenderTarget target(&render_);
    // Empties the log so that the check two lines on sees only the refused Apply, which must fail
    // before it reaches the device.
    kivo::d3d::GetRecordingControl(device_)->ClearCallLog();
    EXPECT_EQ(target.Apply(0, 0, 0), -1);
    EXPECT_TRUE(kivo::d3d::GetRecordingControl(device_)->CallLog().empty());

    IDirect3DSurface9* color = MakeSurface(64, 32, D3DFMT_X8R8G8B8);
    ASSERT_NE(color, nullptr);
    // One surface serves as both colour and depth, because only the two logged calls matter here.
    target.SetSurfaces(color, color);
    color->Release();  // the target holds its own reference
    // The face 3 and level 1 have no effect on a plain surface: the log shows the full 64x32.
    EXPECT_EQ(target.Apply(0, 3, 1), 0);
    EXPECT_TRUE(Logged("SetRenderTarget(0, 64x32)"));
    EXPECT_TRUE(Logged("SetDepthStencilSurface(64x32)"));
}

TEST_F(RenderTargetTest, DeviceLossDropsTheSurfacesForGood) {
    SurfaceRenderTarget target(&render_);
    IDirect3DSurface9* color = MakeSurface(16, 16, D3DFMT_A8R8G8B8);
    ASSERT_NE(color, nullptr);
    target.SetSurfaces(color, nullptr);
    color->Release();
    texture_->Release();
    // Cleared so that TearDown does not release the texture a second time.
    texture_ = nullptr;
    // Only the target keeps the default-pool texture alive; the reset works once it lets go.
    ASSERT_TRUE(LoseAndReset());
    EXPECT_EQ(target.GetColorSurface(), nullptr);
    EXPECT_EQ(target.Apply(0, 0, 0), -1);
}

TEST_F(RenderTargetTest, ReleaseAtZeroDropsTheSurfaces) {
    SurfaceRenderTarget target(&render_);
    IDirect3DSurface9* color = MakeSurface(16, 16, D3DFMT_A8R8G8B8);
    target.SetSurfaces(color, color);
    color->Release();
    // A new target counts 1, so this makes 2 and the two releases return 1 and 0. The target lives
    // on the stack and is still used after the count reaches 0, so Release must drop the surfaces
    // without deleting the object.
    target.AddReference();
    EXPECT_EQ(target.Release(), 1);
    EXPECT_NE(target.GetColorSurface(), nullptr);
    EXPECT_EQ(target.Release(), 0);
    EXPECT_EQ(target.GetColorSurface(), nullptr);
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
}

// The DDS dump read back by ffmpeg gives the surface's pixels.
TEST_F(RenderTargetTest, SavedSurfaceReadsBackInFfmpeg) {
    SurfaceRenderTarget target(&render_);
    EXPECT_EQ(target.SaveToFile("unused.dds"), -1);  // no surface
    IDirect3DSurface9* color = MakeSurface(6, 4, D3DFMT_A8R8G8B8);
    ASSERT_NE(color, nullptr);
    target.SetSurfaces(color, nullptr);
    color->Release();
    const std::string path = ProcessTempFile("render_target_dump.dds");
    ASSERT_EQ(target.SaveToFile(path), 0);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 4; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
        // Copies only the 6 * 4 = 24 bytes of pixels in each row, since Pitch may be larger and
        // the decoded file has no padding.
        expected.insert(expected.end(), row, row + 6 * 4);
    }
    texture_->UnlockRect(0);

    const std::string raw = path + ".bgra";
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so the bgra output can be compared byte
    // for byte. The test needs ffmpeg on the search path.
    const std::string command = "ffmpeg -v error -y -i '" + path +
                                "' -f rawvideo -pix_fmt bgra '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(decoded, expected);
    std::remove(path.c_str());
    std::remove(raw.c_str());
}

class CubeRenderTargetTest : public RenderTargetTest {
  protected:
    // An edge x edge render-target cube of the levels; face f's level 0 holds 10 * (f + 1) in
    // every byte, the other levels 0. The caller releases it.
    IDirect3DCubeTexture9* MakeCube(UINT edge, UINT levels) {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(device_->CreateCubeTexture(edge, levels, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                             D3DPOOL_DEFAULT, &cube, nullptr),
                  D3D_OK);
        // Skips the fill if creation failed. Levels above 0 are left untouched, which lets the
        // filtering test see them change.
        for (UINT f = 0; cube && f < 6; ++f) {
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &locked, nullptr, 0), D3D_OK);
            // Face 0 gets 10 and face 5 gets 60, so a single byte is enough to tell the faces
            // apart.
            std::fill_n(static_cast<uint8_t*>(locked.pBits), locked.Pitch * edge, uint8_t(10 * (f + 1)));
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
        }
        return cube;
    }
    // One byte can stand for the whole level because each level here is filled with a single
    // value.
    static uint8_t FirstByte(IDirect3DCubeTexture9* cube, UINT face, UINT level) {
        D3DLOCKED_RECT locked{};
        cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &locked, nullptr, D3DLOCK_READONLY);
        const uint8_t value = *static_cast<uint8_t*>(locked.pBits);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
        return value;
    }
};

TEST_F(CubeRenderTargetTest, AppliesEachFaceWithTheDepthSurface) {
    CubeTextureRenderTarget target(&render_);
    EXPECT_EQ(target.GetType(), Farhollow::RenderTargetType_TextureCube);
    EXPECT_EQ(target.GetResourceName(), "RT_Cube");
    EXPECT_EQ(render_.GetResourceCount(), 1u);
    EXPECT_EQ(target.Apply(0, 0, 0), -1);  // no cube yet

    // Two levels, 32x32 and 16x16, so the logged size reveals which level was applied.
    IDirect3DCubeTexture9* cube = MakeCube(32, 2);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                 TRUE, &depth, nullptr),
              D3D_OK);
    D3DVIEWPORT9 viewport{1, 2, 3, 4, 0, 1};
    target.SetViewport(&viewport);
    ASSERT_EQ(target.SetCubeTexture(cube, depth), 0);
    // The earlier SetViewport is there only to be forgotten, the same rule as for plain surfaces.
    EXPECT_EQ(target.GetViewport(viewport), -1);  // new objects forget the viewport
    cube->Release();
    depth->Release();

    for (unsigned long face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        kivo::d3d::GetRecordingControl(device_)->ClearCallLog();
        EXPECT_EQ(target.Apply(0, face, 1), 0);
        EXPECT_TRUE(Logged("SetRenderTarget(0, 16x16)"));  // level 1 of the face
        // The depth surface keeps its full size even when the smaller level 1 is the colour
        // target.
        EXPECT_TRUE(Logged("SetDepthStencilSurface(32x32)"));
    }
    kivo::d3d::GetRecordingControl(device_)->ClearCallLog();
    // Faces run from 0 to 5 and this cube has levels 0 and 1, so both calls are one past the end.
    // They must be refused without a single device call.
    EXPECT_EQ(target.Apply(0, 6, 0), -1);
    EXPECT_EQ(target.Apply(0, 0, 2), -1);
    EXPECT_TRUE(kivo::d3d::GetRecordingControl(device_)->CallLog().empty());
}

TEST_F(CubeRenderTargetTest, DeviceLossDropsTheCubeAndApplyFails) {
    CubeTextureRenderTarget target(&render_);
    IDirect3DCubeTexture9* cube = MakeCube(8, 1);
    target.SetCubeTexture(cube, nullptr);
    // From here the target holds the last reference. If it kept the cube through the loss, the
    // reset would fail.
    cube->Release();
    // The default-pool cube held by the target alone: the reset works once it is dropped.
    ASSERT_TRUE(LoseAndReset());
    EXPECT_EQ(target.GetCubeTexture(), nullptr);
    EXPECT_EQ(target.Apply(0, 0, 0), -1);
}

TEST_F(CubeRenderTargetTest, MipLevelsAreFilteredFromLevelZero) {
    CubeTextureRenderTarget target(&render_);
    EXPECT_EQ(target.UpdateMipMap(), 0);  // nothing held

    // One level: nothing to do.
    IDirect3DCubeTexture9* single = MakeCube(8, 1);
    target.SetCubeTexture(single, nullptr);
    EXPECT_EQ(target.UpdateMipMap(), 0);
    // Face 3 was filled with 10 * (3 + 1) = 40, which the call must leave alone.
    EXPECT_EQ(FirstByte(single, 3, 0), 40);
    single->Release();

    // Without "Autogen MipMap" enabled every level of every face comes from its level 0.
    IDirect3DCubeTexture9* cube = MakeCube(8, 3);
    target.SetCubeTexture(cube, nullptr);
    // The lower levels start at 0, so the values found after UpdateMipMap can only come from the
    // filtering.
    for (UINT f = 0; f < 6; ++f) EXPECT_EQ(FirstByte(cube, f, 2), 0);
    // Each face has one uniform value, and averaging equal values changes nothing, so the result
    // is exact whichever filter is used.
    EXPECT_EQ(target.UpdateMipMap(), 0);
    for (UINT f = 0; f < 6; ++f)
        for (UINT l = 1; l < 3; ++l) EXPECT_EQ(FirstByte(cube, f, l), 10 * (f + 1)) << f << l;
    cube->Release();
}

TEST_F(CubeRenderTargetTest, DumpHoldsEveryFace) {
    CubeTextureRenderTarget target(&render_);
    EXPECT_EQ(target.SaveToFile("unused.dds"), -1);
    IDirect3DCubeTexture9* cube = MakeCube(4, 1);
    target.SetCubeTexture(cube, nullptr);
    cube->Release();
    const std::string path = ProcessTempFile("cube_target_dump.dds");
    ASSERT_EQ(target.SaveToFile(path), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    // A DDS file starts with a 4-byte magic and a 124-byte header. After these 128 bytes come six
    // faces of 4 x 4 pixels at 4 bytes each, 384 bytes, making 512 in all.
    ASSERT_EQ(file.size(), 128u + 6 * 4 * 4 * 4);
    // Each face takes 64 bytes, so face 2 starts at 128 + 2 * 64 = 256 and must hold 30. This also
    // fixes the order of the faces in the file.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(file[128 + f * 64], 10 * (f + 1));
    // Bytes 112 and 113 are the low half of the header's second capability field, stored low byte
    // first.
    EXPECT_EQ(file[112] | file[113] << 8, 0xFE00);  // cube map with all six faces
}

}  // namespace
