// The frame's device choices: the device filter, the 16-bit fallback of the first device
// initialisation, and Alt+Enter's screen toggle.
#include "game/core/Settings.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

TEST_F(GameFrameTest, DeviceFilterFollowsTheConfigurationAndCaps) {
    ASSERT_EQ(Start(), 0u);
    const struct {
        const char* name;
        bool hardwareAllowed;
        DWORD vertexShader;
        DWORD textureCaps;
        DWORD behaviour;
        int accepted;
    } cases[] = {
        {"pure device", true, 0xFFFE0300, 0x4, 0x10 | 0x40, 0},
        {"software", false, 0, 0x4, 0x20, 1},
        {"hardware not allowed", false, 0xFFFE0300, 0x4, 0x40, 0},
        {"mixed not allowed", false, 0xFFFE0300, 0x4, 0x80, 0},
        {"hardware allowed", true, 0xFFFE0101, 0x4, 0x40, 1},
        {"hardware without shaders", true, 0xFFFE0100, 0x4, 0x40, 0},
        {"palette alpha", false, 0, 0x80, 0x20, 1},
        {"no texture alpha", true, 0xFFFE0300, 0x2, 0x40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hardwareAllowed)
            frame_->SetFlags(frameflag::kHardwareTnL);
        else
            frame_->ClearFlags(frameflag::kHardwareTnL);
        D3DCAPS9 caps{};
        caps.VertexShaderVersion = c.vertexShader;
        caps.TextureCaps = c.textureCaps;
        EXPECT_EQ(frame_->ConfirmDevice(caps, c.behaviour, D3DFMT_X8R8G8B8), c.accepted);
    }
}

TEST_F(GameFrameTest, DeviceWithoutThirtyTwoBitTexturesForcesSixteenBits) {
    // The adapter grants a 16-bit format for every 32-bit texture.
    auto config = Adapter();
    config.adapters[0].textureFormatGranted[D3DFMT_A8R8G8B8] = D3DFMT_A4R4G4B4;
    kivo::d3d::UseRecordingAdapter(config);
    // Only TEX16 names the font table and the cursor: a start that reads TEX32 fails.
    WriteFile("base.tbl",
              "[BASE]\nSYSDATA = \"save\\system.dat\"\nSYS_SND = sys_snd.tbl\n"
              "[TEX16]\nFONT = \"dat\\zudat000.pak+font.tbl\"\nCURSOR = \"dat\\zudat000.pak+cursor.tan\"\n");
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(frame_->GetCore().GetSetting(setting::kColorDepth), 16u);
    EXPECT_EQ(StackIds(), std::vector<uint32_t>{22});
}

TEST_F(GameFrameTest, AltEnterTogglesOnlyAGameStartedInAWindow) {
    ASSERT_EQ(Start(), 0u);
    ASSERT_FALSE(frame_->IsFullScreen());
    Log().events.clear();
    frame_->OnSysKeyDown(VK_RETURN, 0);
    EXPECT_EQ(Log().events, std::vector<std::string>{"command 40002"});  // the task sees it first
    EXPECT_TRUE(frame_->IsFullScreen());
    frame_->OnSysKeyDown(VK_RETURN, 0);
    EXPECT_FALSE(frame_->IsFullScreen());
    // Started full screen, toggling is not allowed.
    frame_->ClearFlags(frameflag::kToggleAllowed);
    frame_->OnSysKeyDown(VK_RETURN, 0);
    EXPECT_FALSE(frame_->IsFullScreen());
    Log().events.clear();
    frame_->OnSysKeyDown('I', 0);
    EXPECT_EQ(Log().events, std::vector<std::string>{"command 40009"});
}

}  // namespace
}  // namespace kivo::game::testing
