// An engine core on a recording device whose adapter the test describes: pixel shader version,
// occlusion queries, maximum anisotropy. The render configuration is written to this process's
// folder and named by its absolute path, so the effects it names are taken from that folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/engine/graphics3d/RenderFixture.h"

struct AdapterTraits {
    DWORD pixelShader = D3DPS_VERSION(2, 0);
    bool occlusionQueries = true;
    DWORD maxAnisotropy = 16;
};

// Writes a table file and names it by a '\' path, so that its folder is the prefix of the names
// inside it.
inline std::string WriteBackslashTable(const std::string& name, const std::string& text) {
    const std::string path = ProcessTempFile(name);
    std::ofstream(path, std::ios::binary) << text;
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash) + "\\" + path.substr(slash + 1);
}

inline kivo::d3d::VirtualAdapterConfig AdapterWith(const AdapterTraits& t) {
    auto config = kivo::d3d::TypicalAdapterConfig();
    kivo::d3d::VirtualAdapter& a = config.adapters[0];
    D3DCAPS9& caps = a.caps;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.PixelShaderVersion = t.pixelShader;
    caps.MaxVertexShaderConst = 256;
    caps.MaxVertexIndex = caps.MaxPrimitiveCount = 0xFFFFF;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET;
    caps.Caps2 |= D3DCAPS2_CANAUTOGENMIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    caps.RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
    caps.MaxAnisotropy = t.maxAnisotropy;
    a.formatsByUsage[0].push_back(D3DFMT_DXT1);
    a.formatsByUsage[0].push_back(D3DFMT_DXT5);
    if (!t.occlusionQueries) a.queryTypes = {D3DQUERYTYPE_EVENT};
    return config;
}

class CoreFixture : public ::testing::Test {
  protected:
    void TearDown() override { Stop(); }

    // Starts device and core; `configuration` is the XML text (empty: no file at all).
    void Start(const AdapterTraits& traits, const std::string& configuration,
               int width = 320, int height = 240) {
        kivo::d3d::UseRecordingAdapter(AdapterWith(traits));
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        pp_ = D3DPRESENT_PARAMETERS{};
        pp_.BackBufferWidth = static_cast<UINT>(width);
        pp_.BackBufferHeight = static_cast<UINT>(height);
        pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp_.Windowed = TRUE;
        pp_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp_.EnableAutoDepthStencil = TRUE;
        pp_.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp_, &device_), D3D_OK);
        const std::string name = ProcessTempFile("core-fixture-render.xml");
        if (!configuration.empty()) std::ofstream(name, std::ios::binary) << configuration;
        core_ = std::make_unique<Farhollow::Core>();
        EXPECT_EQ(core_->Initialize(device_, configuration.empty() ? name + ".missing" : name), 0);
    }
    void Stop() {
        if (device_)
            for (DWORD stage = 0; stage < 8; ++stage) device_->SetTexture(stage, nullptr);
        core_.reset();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        device_ = nullptr;
        d3d_ = nullptr;
        kivo::d3d::UseOpenGLAdapter();
    }
    // Copies a demo effect into this process's folder, where the configuration names it.
    static void CopyDemoEffect(const char* name) {
        std::ifstream in(std::string(VR_DEMO3D_DIR) + "/fx/" + name + ".fx", std::ios::binary);
        std::ofstream(ProcessTempFile(std::string(name) + ".fx"), std::ios::binary)
            << std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool ResetDevice() {
        Farhollow::RenderDevice& render = core_->GetRenderDevice();
        kivo::d3d::GetRecordingControl(device_)->InjectLoss(0);
        render.Invalidate();
        if (FAILED(device_->Reset(&pp_))) return false;
        render.Validate();
        return true;
    }
    Farhollow::RenderDevice& Render() { return core_->GetRenderDevice(); }
    std::vector<std::string> Values(const std::string& option) {
        std::vector<std::string> out;
        for (auto it = core_->GetValidParameters(option); it.HasMoreElements();) out.push_back(it.GetNext());
        return out;
    }
    kivo::d3d::RecordingControl* Control() { return kivo::d3d::GetRecordingControl(device_); }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS pp_{};
    std::unique_ptr<Farhollow::Core> core_;
};
