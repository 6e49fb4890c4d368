// The kivo program started on the battle screen (ENTRY slg) in a copy of the demo data set under
// Xvfb: the battle task's set-up runs on the real 3D engine and the run ends with the battle
// world's own load code, never with one of the task's set-up failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/game/core/KivoProgram.h"

namespace kivo::game::testing {
namespace {

TEST(SlgProgramTest, BattleEntryPassesTheHostSetUpAndEndsWithTheWorldsCode) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("slg-entry");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    std::ifstream in(std::string(VR_BIN_DIR) + "/dat/zu_base.tbl", std::ios::binary);
    std::string base, line;
    while (std::getline(in, line)) {
        base += line + "\n";
        if (line.rfind("[BASE]", 0) == 0) base += "ENTRY = slg\n";
    }
    ASSERT_NE(base.find("ENTRY = slg"), std::string::npos);
    folder.Write("dat/zu_base.tbl", base);

    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 255);
    // The world finds no stage table yet: 0xF5100002. The task's own codes would be
    // 0xF5FFFF01 or 0xF5FFFF02.
    EXPECT_NE(r.err.find("0xf51000"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("0xf5ffff"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivo::game::testing
