// The battle set of dat/demo-layout.txt (the centres the end-to-end run clicks) against the game's
// own layout: each unit row's centre lies in the row the unit list places, and each order menu
// entry's centre in the entry the demo's menu table lays out when the menu opens at the enemy's
// spot.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "game/battle/hud/ShortCutPanel.h"
#include "game/input/TextBox.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace kivo::game {
namespace {

const std::string kBin = std::string(VR_BIN_DIR) + "/";

// The centres of one set, by id.
std::map<int, POINT> LayoutSet(const std::string& wanted) {
    std::map<int, POINT> centres;
    std::ifstream in(kBin + "dat/demo-layout.txt");
    std::string set;
    int id = 0, x = 0, y = 0;
    while (in >> set >> id >> x >> y)
        if (set == wanted) centres[id] = POINT{x, y};
    return centres;
}

constexpr int kFirstRow = 1, kFirstEntry = 10, kEnemy = 100;

TEST(BattleLayoutTest, UnitRowsSitInTheRowsTheUnitListPlaces) {
    const std::map<int, POINT> battle = LayoutSet("battle");
    if (battle.empty()) GTEST_SKIP() << "the demo data set is not built";
    // Every row's centre at the same place in its row, inside the row's pitch.
    const POINT first = battle.at(kFirstRow);
    const POINT offset{first.x - ShortCutPanel::RowCorner(0).x,
                       first.y - ShortCutPanel::RowCorner(0).y};
    EXPECT_GT(offset.x, 0);
    EXPECT_GT(offset.y, 0);
    EXPECT_LT(offset.y, ShortCutPanel::kRowPitch);
    for (uint32_t r = 0; r < ShortCutPanel::kRows; ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(battle.count(kFirstRow + int(r)), 1u);
        const POINT c = battle.at(kFirstRow + int(r));
        EXPECT_EQ(c.x - ShortCutPanel::RowCorner(r).x, offset.x);
        EXPECT_EQ(c.y - ShortCutPanel::RowCorner(r).y, offset.y);
    }
    EXPECT_EQ(battle.count(kFirstRow + int(ShortCutPanel::kRows)), 0u);
}

class BattleMenuLayoutTest : public gman_test::GManFixture {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        box_.Release();
        GManFixture::TearDown();
    }
    TextBox box_;
};

TEST_F(BattleMenuLayoutTest, MenuEntriesSitInTheEntriesOfTheMenuOpenedAtTheEnemy) {
    const std::map<int, POINT> battle = LayoutSet("battle");
    if (battle.empty()) GTEST_SKIP() << "the demo data set is not built";
    // Built and placed as the order menu builds and opens its box, from the demo's menu table.
    box_.Build("dat\\slg\\hud\\rmenu.tbl", "RMenu", kBin.c_str(), man_.get(), 640, 480);
    ASSERT_TRUE(box_.IsBuilt());
    ASSERT_GT(box_.ItemCount(), 1u);
    const POINT enemy = battle.at(kEnemy);
    box_.SetPos(enemy.x, enemy.y, 640.0f, 480.0f);
    ASSERT_TRUE(box_.IsOpen());
    for (uint32_t i = 0; i < box_.ItemCount(); ++i) {
        SCOPED_TRACE(i);
        const TextBoxItem& item = box_.Item(i);
        const auto found = battle.find(kFirstEntry + int(i));
        ASSERT_TRUE(found != battle.end());
        const POINT c = found->second;
        EXPECT_GE(c.x, item.x);
        EXPECT_LT(c.x, item.x + item.Width());
        EXPECT_GE(c.y, item.y);
        EXPECT_LT(c.y, item.y + item.Height());
    }
    EXPECT_EQ(battle.count(kFirstEntry + int(box_.ItemCount())), 0u);
}

}  // namespace
}  // namespace kivo::game
