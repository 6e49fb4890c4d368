// A running stage with a recording device and a 2D manager on a headless window, for the HUD
// pieces of the world: sprites are small solid pictures opened from memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/world/SlgCamera.h"
#include "platform/d3d9/D3DRecording.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace kivo::game::test {

// Deletes a camera that a test made.
struct CameraDeleter {
    void operator()(SlgCamera* c) const { delete c; }
};

inline HWND MakeHudWindow() {
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "BattleHudTest", nullptr};
        RegisterClassExA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, "BattleHudTest", "battle-hud-test", WS_POPUP, 0, 0, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
}

class HudFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = MakeHudWindow();
        ASSERT_NE(window_, nullptr);
        kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.hDeviceWindow = window_;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
        control_ = kivo::d3d::GetRecordingControl(device_);
        man_ = std::make_unique<CGMan>();
        ASSERT_EQ(man_->Init(window_, device_, 0, nullptr, false), 0);
        world_ = MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->device = device_;
        world_->cgman = man_.get();
        world_->hostRecord.window = window_;
    }
    void TearDown() override {
        world_.reset();
        man_.reset();
        if (device_ != nullptr) device_->Release();
        if (d3d_ != nullptr) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
        if (window_ != nullptr) DestroyWindow(window_);
    }

    // A 16 x 16 sprite, hidden until shown.
    void* Sprite(uint32_t argb = 0xFF808080u) {
        return man_->OpenGObjFromCMem(nullptr, gman_test::ToCMem(gman_test::SolidPicture(16, 16, argb)), 0);
    }
    // The device calls since the last call, one line each, those starting with `prefix`.
    std::vector<std::string> TakeLog(const char* prefix = "") {
        std::vector<std::string> lines;
        for (const std::string& line : control_->CallLog()) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        control_->ClearCallLog();
        return lines;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    kivo::d3d::RecordingControl* control_ = nullptr;
    std::unique_ptr<CGMan> man_;
    std::unique_ptr<SlgWorld> world_;
};

}  // namespace kivo::game::test
