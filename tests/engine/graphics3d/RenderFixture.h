// A recording device and a render device initialised over it, for the render resource tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/D3DRecording.h"

// The identity matrix.
inline XMath::Matrix IdentityMatrix() {
    XMath::Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// A file name in a folder of this test process's own: CTest runs the cases as parallel
// processes, which must not write the same temporary files. The name itself is kept, since
// textures are keyed by it.
inline std::string ProcessTempFile(const std::string& name) {
    static const std::string folder = [] {
        const std::string f = ::testing::TempDir() + "vr-graphics3d-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder + name;
}

class RecordingRenderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = Parameters();
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
        // No configuration file: the device is held, which is all the resources need.
        render_.Initialize(device_, "NoRenderConfiguration.xml");
    }
    void TearDown() override {
        render_.Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }
    static D3DPRESENT_PARAMETERS Parameters() {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 320;
        pp.BackBufferHeight = 240;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        return pp;
    }
    // Loses the device, runs the render device's protocol around a reset, and says whether the
    // reset worked.
    bool LoseAndReset() {
        kivo::d3d::GetRecordingControl(device_)->InjectLoss(0);
        render_.Invalidate();
        D3DPRESENT_PARAMETERS pp = Parameters();
        if (FAILED(device_->Reset(&pp))) return false;
        render_.Validate();
        return true;
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    Farhollow::RenderDevice render_;
};
