// The demo data's page table read through the archives, as the game reads it at start-up.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/archive/FileAccess.h"
#include "game/core/Settings.h"
#include "game/screens/config/ConfigSettings.h"

using namespace kivo::game;
using namespace kivo::game::zu_config;

namespace {

class DemoConfig : public ::testing::Test {
  protected:
    // The file procedure is installed before Open, since the demo data is read through the
    // archives. A missing base table is a fatal failure: the test body is skipped, but TearDown
    // still runs and uninstalls the procedure.
    void SetUp() override {
        InstallIPFProc();
        folder_ = std::string(VR_BIN_DIR) + "/";
        ASSERT_NE(base_.Open((folder_ + "dat/zu_base.tbl").c_str()), 0) << "demo data not built";
    }
    void TearDown() override { UnInstallIPFProc(); }

    std::string folder_;
    CIdxRead base_;
};

TEST_F(DemoConfig, DefaultsComeFromThePageTable) {
    IdMap settings;
    Settings::SetDefaults(settings);
    LoadDefaultsGeneral(settings, base_, folder_);
    LoadDefaultsVideo(settings, base_, folder_);
    struct Case {
        uint32_t id;
        uint32_t value;
    };
    // 1379 is one of the music row's levels (button 524 in the row used by ConfigTaskTest), so
    // opening the screen keeps it instead of moving it to the row's last level.
    const Case cases[] = {{cfgid::kTextSpeed, 1},  {cfgid::kBgmVolume, 1379},
                          {cfgid::kColorDepth, 32}, {cfgid::kModelDetail, 1},
                          {cfgid::kUltra, 0},       {cfgid::kCfgp5a9K, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A missing entry ends the test before the pointer is used.
        const IdEntry* e = settings.Find(c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, c.value);
    }
}

TEST_F(DemoConfig, VoiceSampleIsFound) { EXPECT_TRUE(IsVoiceAvailable(base_, folder_)); }

}  // namespace
