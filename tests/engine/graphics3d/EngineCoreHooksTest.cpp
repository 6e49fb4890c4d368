// The game frame's engine-core hooks as the kivo program registers them: a core made on the
// device from a render configuration, following resets, and a refusal without a configuration.
#include <gtest/gtest.h>

#include "engine/graphics3d/core/Core.h"
#include "game/core/EngineCore.h"
#include "game/kivo/EngineCoreHooks.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;

namespace {

class EngineCoreHooksTest : public CoreFixture {
  protected:
    void SetUp() override {
        Start({}, "<render/>");
        core_.reset();  // the hooks make their own core
        kivo::game::RegisterEngineCoreHooks();
    }
    void TearDown() override {
        kivo::game::SetEngineCoreHooks({});
        CoreFixture::TearDown();
    }
};

TEST_F(EngineCoreHooksTest, CoreFromTheConfigurationFollowsResets) {
    const kivo::game::EngineCoreHooks& hooks = kivo::game::GetEngineCoreHooks();
    ASSERT_NE(hooks.create, nullptr);
    const std::string path = ProcessTempFile("core-fixture-render.xml");
    uint32_t result = 1;
    void* made = hooks.create(device_, path.c_str(), &result);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(result, 0u);
    auto* core = static_cast<Core*>(made);
    EXPECT_EQ(Core::getSingletonPtr(), core);
    RenderDeviceRecord& r = RenderDeviceTestAccess::Record(core->GetRenderDevice());
    EXPECT_NE(r.dynamicVertexBuffer, nullptr);  // the options were applied
    kivo::d3d::GetRecordingControl(device_)->InjectLoss(0);
    EXPECT_EQ(hooks.invalidate(made), 0u);
    EXPECT_EQ(r.dynamicVertexBuffer, nullptr);
    ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
    EXPECT_EQ(hooks.validate(made), 0u);
    EXPECT_NE(r.dynamicVertexBuffer, nullptr);
    hooks.destroy(made);
    EXPECT_EQ(Core::getSingletonPtr(), nullptr);
}

TEST_F(EngineCoreHooksTest, NoConfigurationNoCore) {
    uint32_t result = 0;
    EXPECT_EQ(kivo::game::GetEngineCoreHooks().create(device_, "/nonexistent/render-x.xml", &result),
              nullptr);
    EXPECT_NE(result, 0u);
    EXPECT_EQ(Core::getSingletonPtr(), nullptr);
}

}  // namespace
