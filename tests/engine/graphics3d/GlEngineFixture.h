// The engine's services over the OpenGL device of a square window (under Xvfb), with the demo
// data's global and phase effects and the generated model effect, for the tests that draw through
// the engine and look at real pixels.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/graphics3d/models/DrawContainer.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/GlDeviceFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tools/demo3d/ModelEffectSource.h"

class GlEngineFixture : public GlDeviceFixture {
  protected:
    // The device (with a depth buffer unless told otherwise), a render device over a
    // configuration file holding configuration, the texture manager, the services and the three
    // effects set up.
    void StartEngine(const char* windowClass, int size, const std::string& configuration,
                     bool depth = true) {
        ASSERT_NO_FATAL_FAILURE(OpenDevice(windowClass, size, depth));
        const std::string name = ProcessTempFile("render.cfg");
        if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fputs(configuration.c_str(), f);
            std::fclose(f);
        }
        render_ = new Farhollow::RenderDevice();
        render_->Initialize(device_, name);
        textures_ = new Farhollow::CMTexMgr(render_);
        Farhollow::SetEngineServices({render_, textures_, &scene_});

        // The demo data's global and phase effects and the generated model effect, all in this
        // process's folder (their compiled caches go there too).
        for (const char* effect : {"global", "phase"}) {
            std::ifstream in(std::string(VR_DEMO3D_DIR) + "/fx/" + effect + ".fx",
                             std::ios::binary);
            std::ofstream(ProcessTempFile(std::string(effect) + ".fx"), std::ios::binary)
                << std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream(ProcessTempFile("model20.fx"), std::ios::binary)
            << demo3d::ModelEffectSource(2);
        using Access = Farhollow::RenderDeviceTestAccess;
        ASSERT_EQ(Access::SetupGlobalEffect(*render_, ProcessTempFile("global")), 0);
        ASSERT_EQ(Access::SetupPhaseEffect(*render_, ProcessTempFile("phase")), 0);
        ASSERT_EQ(Access::SetupEffect(*render_, ProcessTempFile("model20")), 0);
    }
    void TearDown() override {
        UnbindDeviceObjects(device_);
        delete manager_;
        Farhollow::SetEngineServices({});
        delete textures_;
        delete render_;
        CloseDevice();
    }

    Farhollow::RenderDevice* render_ = nullptr;
    Farhollow::CMTexMgr* textures_ = nullptr;
    TestScene scene_;
    Camera* camera_ = nullptr;
    Farhollow::CDCMgr* manager_ = nullptr;
};
