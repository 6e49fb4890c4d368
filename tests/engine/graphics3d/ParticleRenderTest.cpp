// The demo exhaust drawn into real frames on the OpenGL device (under Xvfb) with the engine's
// own effects: 60 frames of 1/60 s over a black clear light pixels round the emitter and leave
// the corners black; a second run from a fresh load gives the same picture, saved as
// shots/particles.png in the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/graphics3d/objects/ParticleModel.h"
#include "platform/win32/WindowBackend.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tools/demo3d/DemoModels.h"
#include "tools/demo3d/ModelEffectSource.h"
#include "tests/support/PngWrite.h"

using namespace Farhollow;
using Access = Farhollow::RenderDeviceTestAccess;

namespace {

constexpr int kSize = 128;

class ParticleRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,      0, nullptr, nullptr, nullptr,
                       nullptr,   nullptr, "ParticleRenderTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "ParticleRenderTest", "particle-render-test", WS_POPUP, 0, 0,
                                  kSize, kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
        const std::string configuration = ProcessTempFile("render.cfg");
        if (std::FILE* f = std::fopen(configuration.c_str(), "wb")) std::fclose(f);
        render_ = new RenderDevice();
        render_->Initialize(device_, configuration);
        textures_ = new CMTexMgr(render_);
        SetEngineServices({render_, textures_, &scene_});

        for (const char* name : {"global", "phase"}) {
            std::ifstream in(std::string(VR_DEMO3D_DIR) + "/fx/" + name + ".fx", std::ios::binary);
            std::ofstream(ProcessTempFile(std::string(name) + ".fx"), std::ios::binary)
                << std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream(ProcessTempFile("model20.fx"), std::ios::binary) << demo3d::ModelEffectSource(2);
        ASSERT_EQ(Access::SetupGlobalEffect(*render_, ProcessTempFile("global")), 0);
        ASSERT_EQ(Access::SetupPhaseEffect(*render_, ProcessTempFile("phase")), 0);
        ASSERT_EQ(Access::SetupEffect(*render_, ProcessTempFile("model20")), 0);
        // Sprites stream their vertices through the device's shared dynamic buffer, which the
        // render options make.
        Access::MakeDynamicVertexBuffer(*render_, 1 << 20);

        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(0.7853982f, 1.0f, 0.5f, 100.0f);
        camera_->SetView({0, 0, -4}, {0, 0, 0}, {0, 1, 0});
        Access::AddCamera(*render_, *camera_, 1);
        manager_ = new CDCMgr();
        const std::string demo = ProcessTempFile("demo");
        ASSERT_TRUE(demo3d::WriteDemoModels(demo));
        exhaust_ = demo + "\\model\\exhaust.tbl";
    }
    void TearDown() override {
        UnbindDeviceObjects(device_);
        delete manager_;
        SetEngineServices({});
        delete textures_;
        delete render_;
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
    }

    // Plays a fresh load of the exhaust for 60 frames of 1/60 s, drawing every frame; the last
    // frame's picture.
    std::vector<uint32_t> Play() {
        CParticleModel model(*manager_);
        EXPECT_EQ(model.Load(exhaust_.c_str()), 0);
        model.SetAnimation(0, Animation_Play, 0);
        std::vector<uint32_t> pixels(kSize * kSize);
        for (int frame = 0; frame < 60; ++frame) {
            model.UpdateMotion(1.0f / 60);
            EXPECT_EQ(device_->BeginScene(), D3D_OK);
            EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
                      D3D_OK);
            model.UpdateVisibility();
            if (model.IsVisible()) {
                EXPECT_EQ(model.Render(0, *camera_, Priority_1, RenderOperationFlag_None), 0);
            }
            render_->Execute();
            EXPECT_EQ(device_->EndScene(), D3D_OK);
        }
        EXPECT_GT(model.particles.size(), 30u);
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        if (back && SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    pixels[y * kSize + x] = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] & 0xFFFFFFu;
            back->UnlockRect();
        }
        if (back) back->Release();
        model.Release();
        return pixels;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    RenderDevice* render_ = nullptr;
    CMTexMgr* textures_ = nullptr;
    TestScene scene_;
    Camera* camera_ = nullptr;
    CDCMgr* manager_ = nullptr;
    std::string exhaust_;
};

TEST_F(ParticleRenderTest, ExhaustLightsPixelsAroundItsEmitter) {
    const std::vector<uint32_t> frame = Play();
    // The emitter sits at the origin, the middle of the picture; its sparks reach about 1.5
    // units out, some 40 pixels at this distance.
    int lit = 0, litNearCentre = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (frame[y * kSize + x] == 0) continue;
            ++lit;
            if (std::abs(x - kSize / 2) < 40 && std::abs(y - kSize / 2) < 40) ++litNearCentre;
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(litNearCentre, lit) << "lit pixels far from the emitter";
    for (int corner : {0, kSize - 1, kSize * (kSize - 1), kSize * kSize - 1}) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(frame[corner], 0u);
    }
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(WriteXrgbPng((shots / "particles.png").string(), kSize, kSize, frame));

    // A fresh load replays the same particles.
    EXPECT_TRUE(Play() == frame);
}

}  // namespace
