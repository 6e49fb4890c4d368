// Trails and beams on the OpenGL device in a real window, in both texture modes, with trail
// textures made here: each lights the pixels along its path. The left half of the one-texture
// frame and the right half of the two-texture frame are kept as battle-trails-beams.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "GlWindowFixture.h"
#include "ShotPng.h"
#include "platform/d3d9/D3DRecording.h"

namespace kivo::game {
namespace {

// The 4:3 shape of this size matches the aspect passed to the projection matrix below; change both
// together, or the picture is stretched.
constexpr int kWidth = 640, kHeight = 480;

// A soft ribbon texture: opaque along the middle of u, clear at both edges, `scale` of white.
IDirect3DTexture9* MakeRibbonTexture(IDirect3DDevice9* device, float scale) {
    IDirect3DTexture9* texture = nullptr;
    // The caller owns the returned reference and must release it. A failed creation gives null,
    // which the test asserts against.
    if (device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                              nullptr) != D3D_OK) {
        return nullptr;
    }
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
        for (int y = 0; y < 32; ++y) {
            // Pitch counts bytes and may exceed 32 * 4, so the row is found on a byte pointer
            // before the cast to pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                    y * locked.Pitch);
            for (int x = 0; x < 32; ++x) {
                // The ramp repeats every 16 texels. For x = 0, u is 0.03125, edge 0.0625 and alpha
                // 15; for x = 7, u is 0.46875, edge 0.9375 and alpha 239; x = 16 starts again at
                // 15.
                const float u = (static_cast<float>(x) + 0.5f) / 16.0f;  // two halves
                const float edge = 1.0f - std::abs((u - std::floor(u)) * 2.0f - 1.0f);
                const auto a = static_cast<uint32_t>(edge * 255.0f);
                // Only the colour is scaled, not the alpha: at x = 7 a scale of 0.25 gives colour
                // 59 under alpha 239.
                const auto c = static_cast<uint32_t>(edge * 255.0f * scale);
                row[x] = a << 24 | c << 16 | c << 8 | c;
            }
        }
        texture->UnlockRect(0);
    }
    return texture;
}

// Draws one trail and one beam from the world's actor render pass.
class Painter : public SlgActor {
  public:
    static Painter* Create(SlgWorld* world, float x) {
        ActorSpawnRecord record;
        return CreateRegistered<Painter>(world, &record, x);
    }
    void Render() override {
        std::vector<D3DXMATRIX> frames;
        // Six frames climb from y = -35 to y = 15 in steps of 10, so the trail points sampled by
        // the test, y = -10 and y = 5, lie inside the path.
        for (int i = 0; i < 6; ++i) {
            D3DXMATRIX m = IdentityMatrix();
            SetRow(m, 1, {0, 0, -1});  // up faces the eye: the wide ribbon shows
            SetRow(m, 2, {0, 1, 0});   // forward along +y
            SetRow(m, 3, {x_, -35.0f + 10.0f * static_cast<float>(i), 0});
            frames.push_back(m);
        }
        if (world->dualTexture == 0) {
            world->DrawFrameTrail(frames.data(), 6, 6, 8.0f, 255, 160, 64, 1.0f, 1, 1, 0, 0);
        } else {
            // The mapped call takes one texture coordinate per frame, spread evenly from 0 to 1,
            // so this array must grow with the frame count.
            const float v[6] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
            world->DrawFrameTrailMapped(frames.data(), 6, 6, 8.0f, 255, 160, 64, 1.0f, 1, 0, 0,
                                        0, 0, 0, v, 0);
        }
        D3DXMATRIX beam = IdentityMatrix();
        SetRow(beam, 0, {0, 1, 0});
        SetRow(beam, 1, {0, 0, -1});
        SetRow(beam, 2, {1, 0, 0});  // runs back along -x from its head
        // The head is 10 units to the right of x_, so the beam running towards -x passes over x_
        // itself.
        SetRow(beam, 3, {x_ + 10.0f, -20.0f, 0});
        world->DrawBeamStrip(beam, 20.0f, 4.0f, 0xFF40C0FFu);
    }
    // The constructor is protected, so the base class needs this friendship to build a Painter on
    // behalf of Create.
    friend class SlgActor;

  protected:
    Painter(SlgWorld* owner, ActorSpawnRecord* record, float x)
        : SlgActor(owner, 0x60, record, 1, 0), x_(x) {}

  private:
    float x_;
};

TEST(BattleTrailsRender, TrailsAndBeamsLightTheirPathsInBothTextureModes) {
    test::GlWindow gl;
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes the test stop
    // as well, before it uses a device that was not opened.
    ASSERT_NO_FATAL_FAILURE(gl.Open("BattleTrails", "battle-trails", kWidth, kHeight));
    IDirect3DDevice9* device = gl.device;
    IDirect3DTexture9* tinted = MakeRibbonTexture(device, 1.0f);
    IDirect3DTexture9* added = MakeRibbonTexture(device, 0.25f);
    ASSERT_NE(tinted, nullptr);
    ASSERT_NE(added, nullptr);
    // These arrays are handed to each world by pointer, so they are declared outside the loop and
    // outlive both worlds.
    IDirect3DBaseTexture9* rowsA[1] = {tinted};
    IDirect3DBaseTexture9* rowsB[1] = {added};

    std::vector<uint32_t> kept(static_cast<size_t>(kWidth) * kHeight, 0);
    for (uint32_t dual : {0u, 1u}) {
        SCOPED_TRACE(dual);
        auto world = test::MakeStageWorld();
        ASSERT_NE(world, nullptr);
        world->device = device;
        world->dualTexture = dual;
        world->stripTexturesA = rowsA;
        world->stripTexturesB = rowsB;
        world->stripTextureCount = 1;
        ASSERT_NE(test::MakeUnit(world.get(), 0x40, 1), nullptr);
        // Seen from z = -100, x = -30 falls near column 195 and x = 30 near column 445. Each pass
        // therefore draws within the half of the frame that is kept from it.
        const float x = dual == 0 ? -30.0f : 30.0f;
        ASSERT_NE(Painter::Create(world.get(), x), nullptr);
        const D3DXVECTOR3 eye(0, 0, -100), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&world->viewMatrix, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&world->projectionMatrix, std::numbers::pi_v<float> / 3,
                                   4.0f / 3.0f, 1.0f, 1000.0f);
        world->nearDistance = 1.0f;
        world->Update(0.02f);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        world->Render();
        device->EndScene();

        std::vector<uint32_t> frame;
        ASSERT_NO_FATAL_FAILURE(gl.ReadFrame(frame));

        const auto lit = [&](const Vec3& p) {
            Vec3 s;
            world->ProjectToScreen(&s, p);
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int px = static_cast<int>(s.x) + dx, py = static_cast<int>(s.y) + dy;
                    // Pixels outside the frame are skipped, so a point that projects off the
                    // screen counts as dark. The 5 by 5 window allows for rounding in the
                    // projection and the rasteriser.
                    if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
                    // Any nonzero word counts as lit, so the background must be cleared to black
                    // and its unused top byte must read back as 0.
                    if (frame[static_cast<size_t>(py) * kWidth + px] != 0) return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(lit(Vec3(x, -10.0f, 0))) << "trail";
        EXPECT_TRUE(lit(Vec3(x, 5.0f, 0))) << "trail";
        EXPECT_TRUE(lit(Vec3(x, -20.0f, 0))) << "beam";
        EXPECT_FALSE(lit(Vec3(-x, 0.0f, 0))) << "the other half stays dark";
        for (size_t i = 0; i < kept.size(); ++i) {
            const bool leftHalf = static_cast<int>(i % kWidth) < kWidth / 2;
            // Pass 0 fills the left 320 columns and pass 1 the rest, so together they write each
            // pixel of the kept picture once.
            if (leftHalf == (dual == 0)) kept[i] = frame[i];
        }
        // The arrays and textures belong to the test and the next pass uses them again, so the
        // world is detached from them before it is destroyed.
        world->stripTexturesA = world->stripTexturesB = nullptr;
        world->stripTextureCount = 0;
        world.reset();
    }
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    WriteShotPng((shots / "battle-trails-beams.png").string(), kept, kWidth, kHeight);

    // The textures came from the window's device, so they are released before the window closes.
    tinted->Release();
    added->Release();
    gl.Close();
}

}  // namespace
}  // namespace kivo::game
