// A recording device with the engine's services over it: render device, texture manager, and a
// scene of cameras and lights that the tests fill.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/engine/graphics3d/RenderFixture.h"

// The engine core creates and deletes cameras; the tests stand in for it.
struct CameraTestAccess {
    static Camera* Create(const std::string& name) { return new Camera(name); }
    static void Destroy(Camera* camera) { delete camera; }
};

// Objects bound to a device hold it (and it holds them): drawing tests unbind before the end.
inline void UnbindDeviceObjects(IDirect3DDevice9* device) {
    if (!device) return;
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
}

class TestScene : public Farhollow::SceneLookup {
  public:
    ~TestScene() {
        for (auto& [name, camera] : cameras_) CameraTestAccess::Destroy(camera);
        for (auto& [type, list] : lights_)
            for (auto& [light, destroy] : list) destroy(light);
    }
    Camera* AddCamera(const std::string& name) {
        Camera* camera = CameraTestAccess::Create(name);
        cameras_[name] = camera;
        return camera;
    }
    // Kept in the order given, which the tests make their name order.
    template <class L>
    L* AddLight() {
        L* light = new L;
        lights_[light->GetType()].push_back({light, [](Farhollow::Light* l) { delete static_cast<L*>(l); }});
        return light;
    }
    Camera* FindCamera(const std::string& name) override {
        auto found = cameras_.find(name);
        return found == cameras_.end() ? nullptr : found->second;
    }
    uint32_t GetLightCount(Farhollow::LightType type) override {
        return static_cast<uint32_t>(lights_[type].size());
    }
    Farhollow::Light* GetLight(Farhollow::LightType type, uint32_t index) override {
        return lights_[type][index].first;
    }

  private:
    std::map<std::string, Camera*> cameras_;
    std::map<int, std::vector<std::pair<Farhollow::Light*, void (*)(Farhollow::Light*)>>> lights_;
};

// A recording device with vertex and pixel shaders 2.0, a configured render device over it (the
// configuration only has to exist), and the engine services.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto config = kivo::d3d::TypicalAdapterConfig();
        D3DCAPS9& caps = config.adapters[0].caps;
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        caps.MaxVertexShaderConst = 256;
        caps.MaxVertexIndex = 0xFFFFF;
        caps.MaxPrimitiveCount = 0xFFFFF;
        config.adapters[0].occlusionSamples = occlusionSamples_;
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 320;
        pp.BackBufferHeight = 240;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device_->CreateDepthStencilSurface(320, 240, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                     0, FALSE, &depth, nullptr),
                  D3D_OK);
        device_->SetDepthStencilSurface(depth);
        depth->Release();
        const std::string configuration = ProcessTempFile("render.cfg");
        // No effects; the options that change material and mesh rules start "Off", so that
        // the tests that want them say so.
        if (std::FILE* f = std::fopen(configuration.c_str(), "wb")) {
            std::fputs("<render><options><option name=\"Environment Map\" default=\"Off\"/>"
                       "<option name=\"Normal Map\" default=\"Off\"/></options></render>\n",
                       f);
            std::fclose(f);
        }
        render_.Initialize(device_, configuration);
        ASSERT_TRUE(render_.IsValid());
        textures_ = std::make_unique<Farhollow::CMTexMgr>(&render_);
        Farhollow::SetEngineServices({&render_, textures_.get(), &scene_});
    }
    void TearDown() override {
        UnbindDeviceObjects(device_);
        Farhollow::SetEngineServices({});
        textures_.reset();
        render_.Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }
    kivo::d3d::RecordingControl* Control() { return kivo::d3d::GetRecordingControl(device_); }

  public:
    // A 24-bit BMP of w x h pixels, each pixel(x, y) as 0xRRGGBB, in this process's folder.
    template <class F>
    static std::string WriteBmp(const std::string& name, int w, int h, F pixel) {
        const std::string path = ProcessTempFile(name);
        const int pitch = (w * 3 + 3) & ~3;
        std::vector<unsigned char> file(54 + size_t(pitch) * h, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, static_cast<uint32_t>(file.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(w));
        put32(22, static_cast<uint32_t>(h));
        file[26] = 1;
        file[28] = 24;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = pixel(x, y);
                unsigned char* p = &file[54 + size_t(h - 1 - y) * pitch + 3 * x];
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
            }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out) {
            std::fwrite(file.data(), 1, file.size(), out);
            std::fclose(out);
        }
        return path;
    }

  protected:
    // What the device's occlusion queries report; set before SetUp.
    DWORD occlusionSamples_ = 0;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    TestScene scene_;
    Farhollow::RenderDevice render_;
    std::unique_ptr<Farhollow::CMTexMgr> textures_;
};
