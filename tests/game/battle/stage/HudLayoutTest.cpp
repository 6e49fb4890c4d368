/*
 * Writes small text tables into a fresh folder, builds a HudLayout from them and checks the paths,
 * counts and arrays that come out. SetUp puts the folder's root into the world first, because
 * resolved paths begin with that root. The layout reads its sections in a fixed order and stops at
 * the first one that is absent, so a test aiming at a late section has to supply the headers
 * before it, empty or not. The last test compares heap usage before and after a layout's life.
 */
#include "game/battle/stage/HudLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "tests/game/battle/stage/StageFixture.h"

namespace kivo::game {

using test::StageFolder;

namespace {

class HudLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StaticMallocInit();
        // Has to happen before Build: the layout joins the data root to its rows. The root already
        // ends in '/', so no separator is added.
        std::strcpy(world.dataRoot, folder.Root().c_str());
    }
    // Reuses one file name, so a second call in the same test replaces the earlier table. The
    // temporary path string lives until the constructor returns.
    std::unique_ptr<HudLayout> Build(const std::string& text) {
        return std::unique_ptr<HudLayout>(
            new HudLayout(&world, folder.Write("files32.tbl", text).c_str()));
    }
    std::string Root(const std::string& rest) const { return folder.Root() + rest; }

    // Declared before the world, so the folder is removed after the world is destroyed.
    StageFolder folder;
    SlgWorld world;
};

// Rows 11 and 12 are the subdirectories for the "BossMarker" rows 2 and 3, which is why b2.tga is
// expected under "boss/" and b3.tga under "boss2/".
constexpr const char* kPathsSection =
    "[Paths]\n#10 = \"sp/\"\n#11 = \"boss/\"\n#12 = \"boss2/\"\n#22 = \"stage/\"\n";

TEST_F(HudLayoutTest, PathsJoinRootSubdirectoryAndRowText) {
    const std::string longName(260, 'x');
    // Cursor, UnitStatus, TimeFont and SLGTexture have no rows, but dropping a header would end
    // the reading there and leave Message and BossMarker empty.
    auto layout = Build(std::string(kPathsSection) +
                        "[Radar]\n#1 = \"radar/\"\n#2 = \"r2.tga\"\n#3 = \"NULL\"\n"
                        "#4 = \"" + longName + "\"\n"
                        "[Console]\n#2 = \"c2.tga\"\n"
                        "[MachineInfo]\n#1 = \"mi/\"\n#100 = \"m100.tga\"\n"
                        "[MapInfo]\n[ShortCut]\n#1 = \"sc/\"\n#540 = \"plate40.tga\"\n"
                        "[RMenu]\n#1 = \"rm/\"\n#2 = \"rmenu.tbl\"\n#5 = \"m5.tga\"\n"
                        "[Cursor]\n[UnitStatus]\n[TimeFont]\n[SLGTexture]\n"
                        "[Message]\n#1 = \"msg/\"\n#5 = \"w5.tga\"\n#6 = \"w6.tga\"\n"
                        "[BossMarker]\n#1 = \"ignored/\"\n#2 = \"b2.tga\"\n#3 = \"b3.tga\"\n");
    struct Case {
        HudSection section;
        int row;
        std::string expected;
    };
    // Radar row 2 shows the usual join: root, then row 1 of the same section ("radar/"), then the
    // row text, giving root + "radar/r2.tga".
    const Case cases[] = {
        {HudSection::Paths, 10, "sp/"},  // stored as read, no data root
        {HudSection::Paths, 22, "stage/"},
        {HudSection::Paths, 13, ""},
        {HudSection::Radar, 2, Root("radar/r2.tga")},
        {HudSection::Radar, 3, Root("radar/NULL")},  // no "NULL" test in this table
        {HudSection::Radar, 4, ""},                   // 260 characters count as missing
        {HudSection::Radar, 5, ""},
        {HudSection::Console, 2, Root("c2.tga")},     // no subdirectory row
        {HudSection::MachineInfo, 100, Root("mi/m100.tga")},
        {HudSection::ShortCut, 540, Root("sc/plate40.tga")},
        {HudSection::RMenu, 2, "rmenu.tbl"},          // the menu's table name, as read
        {HudSection::RMenu, 5, Root("rm/m5.tga")},
        {HudSection::Message, 5, Root("msg/w5.tga")},
        {HudSection::Message, 6, ""},                 // never read
        {HudSection::BossMarker, 2, Root("boss/b2.tga")},
        {HudSection::BossMarker, 3, Root("boss2/b3.tga")},
        {HudSection::Radar, 99, ""},                  // no such slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "section " << int(c.section) << " row " << c.row);
        // The expected side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(layout->Path(c.section, c.row), c.expected);
    }
    EXPECT_STREQ(layout->Subdirectory(HudSection::Radar), "radar/");
    EXPECT_EQ(layout->Path("BossMarker", 3), Root("boss2/b3.tga"));
    // An unknown section name gives an empty string; EXPECT_STREQ would fail on a null pointer
    // here.
    EXPECT_STREQ(layout->Path("NoSuchSection", 3), "");
    EXPECT_STREQ(layout->Subdirectory(HudSection::Console), "");
}

TEST_F(HudLayoutTest, StopsAtTheFirstMissingSection) {
    // No "Radar": everything after "Paths" stays empty, even sections present later.
    auto layout = Build(std::string(kPathsSection) +
                        "[Console]\n#1 = \"con/\"\n#2 = \"c2.tga\"\n"
                        "[SLGTexture]\n#10 = 7\n#12 = 2\n#100 = 5\n");
    // Paths comes before the gap, so its rows are kept.
    EXPECT_STREQ(layout->Path(HudSection::Paths, 22), "stage/");
    EXPECT_STREQ(layout->Path(HudSection::Console, 2), "");
    // The table does hold 7 and 2 for these fields; zeros show that SLGTexture was not reached.
    EXPECT_EQ(layout->textureValueA, 0u);
    EXPECT_EQ(layout->trailTextureCount, 0u);
    EXPECT_EQ(layout->trailTextureValues, nullptr);
}

TEST_F(HudLayoutTest, MissingOrOldFormFileLeavesEverythingEmpty) {
    // The old binary heads are refused by the table reader with an exception; the layout
    // must treat them as unreadable, not pass the exception on.
    const struct {
        const char* name;
        // The byte strings below pass a length of 8, since a plain C string would end at the first
        // zero byte and keep just the four letters.
        std::string bytes;  // empty: no file at all
    } cases[] = {
        {"absent.tbl", ""},
        {"idx2.tbl", std::string("IDX2\0\0\0\0", 8)},
        {"idx3.tbl", std::string("IDX3\0\0\0\0", 8)},
        {"iidx.tbl", std::string("IIDX\0\0\0\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.bytes.empty() ? Root(c.name) : folder.Write(c.name, c.bytes);
        // Declared outside the assertion, whose statement runs in a block of its own, so that the
        // layout can be checked afterwards.
        std::unique_ptr<HudLayout> layout;
        ASSERT_NO_THROW(layout.reset(new HudLayout(&world, path.c_str())));
        EXPECT_STREQ(layout->Path(HudSection::Paths, 10), "");
        EXPECT_EQ(layout->trailTextureValues, nullptr);
        EXPECT_EQ(layout->indicatorCount, 0u);
    }
}

// Supplies the headers from Paths to TimeFont in reading order, so the tail has to begin with
// "[SLGTexture]".
std::string SectionsUpTo(const std::string& tail) {
    return std::string(kPathsSection) +
           "[Radar]\n[Console]\n[MachineInfo]\n[MapInfo]\n[ShortCut]\n[RMenu]\n[Cursor]\n"
           "[UnitStatus]\n[TimeFont]\n" + tail;
}

TEST_F(HudLayoutTest, TrailTexturePairsAndIndicatorRowsKeepToTheirSlots) {
    struct Case {
        int pairs;
        int indicators;
        uint32_t keptPairs;
        uint32_t keptIndicators;
    };
    // The limits are 9 pairs and 6 indicator rows: the third case fills them exactly, and the
    // fourth asks for 12 and 8 and keeps 9 and 6.
    const Case cases[] = {{0, 0, 0, 0}, {2, 3, 2, 3}, {9, 6, 9, 6}, {12, 8, 9, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairs << " pairs, " << c.indicators << " rows");
        std::string texture = "[SLGTexture]\n#1 = \"tx/\"\n#10 = 3\n#11 = 4\n#12 = " +
                              std::to_string(c.pairs) + "\n#4 = \"close4.tga\"\n#5 = \"close5.tga\"\n";
        // Stops at ten because first pictures start at row 20 and second ones at row 30: i = 10
        // would write row 30 again. Ten is still one more than the layout keeps.
        for (int i = 0; i < c.pairs && i < 10; ++i) {
            texture += "#" + std::to_string(20 + i) + " = \"a" + std::to_string(i) + ".tga\"\n";
            texture += "#" + std::to_string(30 + i) + " = \"b" + std::to_string(i) + ".tga\"\n";
            texture += "#" + std::to_string(100 + i) + " = " + std::to_string(40 + i) + "\n";
        }
        std::string indicator = "[Indicator]\n#1 = \"ind/\"\n#10 = \"i10.tga\"\n#100 = " +
                                std::to_string(c.indicators) + "\n";
        for (int j = 0; j < c.indicators; ++j) {
            // Indicator rows lie ten apart: j = 1 writes row 122, read back as IndicatorPath(2,
            // 1).
            indicator += "#" + std::to_string(112 + 10 * j) + " = \"l2_" + std::to_string(j) +
                         ".tga\"\n";
        }
        auto layout = Build(SectionsUpTo(texture + "[Message]\n[BossMarker]\n[Font]\n" + indicator));
        EXPECT_EQ(layout->textureValueA, 3u);
        EXPECT_EQ(layout->textureValueB, 4u);
        ASSERT_EQ(layout->trailTextureCount, c.keptPairs);
        // Holds for zero pairs too. A null array means the section was not read, not that its
        // count is 0.
        ASSERT_NE(layout->trailTextureValues, nullptr);
        for (uint32_t i = 0; i < c.keptPairs; ++i) {
            EXPECT_EQ(layout->TrailTexture(int(i), 0), Root("tx/a" + std::to_string(i) + ".tga"));
            EXPECT_EQ(layout->TrailTexture(int(i), 1), Root("tx/b" + std::to_string(i) + ".tga"));
            EXPECT_EQ(layout->trailTextureValues[i], int32_t(40 + i));
        }
        // The closing pair follows the last pair read.
        EXPECT_EQ(layout->TrailTexture(int(c.keptPairs), 0), Root("tx/close4.tga"));
        // With 12 pairs asked for, index 9 gives the closing pictures and not a9.tga and b9.tga,
        // although rows 29 and 39 exist.
        EXPECT_EQ(layout->TrailTexture(int(c.keptPairs), 1), Root("tx/close5.tga"));
        EXPECT_EQ(layout->Path(HudSection::Indicator, 10), Root("ind/i10.tga"));
        ASSERT_EQ(layout->indicatorCount, c.keptIndicators);
        for (uint32_t j = 0; j < c.keptIndicators; ++j) {
            EXPECT_STREQ(layout->IndicatorPath(0, int(j)), "");
            EXPECT_EQ(layout->IndicatorPath(2, int(j)),
                      Root("ind/l2_" + std::to_string(j) + ".tga"));
        }
    }
}

TEST_F(HudLayoutTest, DeletingReturnsItsHeapBlocks) {
    // A snapshot is compared instead of zero, so blocks held by others do not matter. The inner
    // block ends the layout's life before the second reading.
    const uint32_t before = GetStaticMallocUsage().classes[0].inUse;
    {
        auto layout = Build(SectionsUpTo("[SLGTexture]\n#12 = 3\n"));
        // Without an array there would be nothing to give back, and the comparison below would
        // prove little.
        EXPECT_NE(layout->trailTextureValues, nullptr);
    }
    EXPECT_EQ(GetStaticMallocUsage().classes[0].inUse, before);
}

}  // namespace
}  // namespace kivo::game
