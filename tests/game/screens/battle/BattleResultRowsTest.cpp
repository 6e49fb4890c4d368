/*
 * Checks the helpers that turn a battle's result table into displayable rows: splitting numbers
 * into digit slots, building the rows with their sums, limiting the row count and parsing column
 * positions. BuildResultRows joins the table with the statistics and heroine records into eight
 * rows and a ninth for totals.
 */
#include "game/screens/BattleResultRows.h"

#include <gtest/gtest.h>

#include "game/core/GameState.h"

namespace kivo::game {
namespace {

// Each pair is a slot and its digit, from the last slot leftwards, and unused slots get no entry.
// A value too wide becomes all nines, so 12 in one slot shows 9. The hyphen is digit -1 and
// escapes that limit.
TEST(BattleResultRowsTest, NumbersFillTheirSlotsFromTheRight) {
    using Slots = std::vector<DigitSlot>;
    const struct {
        uint32_t value;
        int slots;
        Slots expected;
    } cases[] = {
        {123456, 4, {{3, 9}, {2, 9}, {1, 9}, {0, 9}}},  // limited to 9999
        {0, 4, {{3, 0}}},
        {7, 1, {{0, 7}}},
        {12, 1, {{0, 9}}},
        {105, 6, {{5, 5}, {4, 0}, {3, 1}}},
        {kHyphen, 4, {{3, -1}}},
        {0xFFFFFFFE, 10, {{9, 4}, {8, 9}, {7, 2}, {6, 7}, {5, 6}, {4, 9}, {3, 4}, {2, 9}, {1, 2}, {0, 4}}},
        {5, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.slots);
        EXPECT_EQ(PlaceNumber(c.value, c.slots), c.expected);
    }
}

TEST(BattleResultRowsTest, RowsTakeColoursScoresAndSums) {
    uint32_t table[49] = {};
    table[0] = 8;
    // Word 0 is the row count, so set(1, 1, 2) writes table[10].
    auto set = [&table](int array, int row, uint32_t v) { table[1 + 8 * array + row] = v; };
    // Row 0: the player's unit, nothing lost. Row 1: two of three lost. Row 2: all lost.
    set(0, 0, 1);
    set(0, 1, 3);
    set(1, 1, 2);
    set(0, 2, 2);
    set(1, 2, 2);
    // Tens name the array and units the row, so 43 can come only from array 4, row 3.
    for (int r = 0; r < 8; ++r)
        for (int a = 2; a < 6; ++a) set(a, r, uint32_t(10 * a + r));
    uint32_t stats[23] = {};
    stats[21] = 1000;
    stats[19] = 500;
    HeroineParam heroines[7];
    // Seven records are one more than rows 1 to 6 can show.
    for (int i = 0; i < 7; ++i) {
        heroines[i].words[11] = uint32_t(100 + i);
        heroines[i].words[10] = uint32_t(50 + i);
    }
    const auto rows = BuildResultRows(table, stats, heroines, 7);

    EXPECT_EQ(rows[0].words, (std::array<uint32_t, 7>{0, 20, 30, 40, 50, 1000, 500}));
    EXPECT_EQ(rows[1].words, (std::array<uint32_t, 7>{1, 21, 31, 41, 51, 100, 50}));
    // A row whose units are all lost keeps its score, 22, but its next three words become 0.
    EXPECT_EQ(rows[2].words, (std::array<uint32_t, 7>{2, 22, 0, 0, 0, 101, 51}));
    EXPECT_EQ(rows[6].words[5], 105u);  // heroine 5; the seventh heroine has no row
    EXPECT_EQ(rows[7].words[5], kHyphen);
    EXPECT_EQ(rows[7].words[6], kHyphen);
    // Sums over the eight rows, with the lost row's zeros.
    uint32_t score = 0, evaluation = 0;
    // The score sums to 188 and the evaluation to 236, without the 32 of row 2. Rows 3 to 7 have
    // no units at all, yet they still count and are not treated as lost.
    for (int r = 0; r < 8; ++r) {
        score += 20 + r;
        if (r != 2) evaluation += 30 + r;
    }
    EXPECT_EQ(rows[8].words[0], 0u);
    EXPECT_EQ(rows[8].words[1], score);
    EXPECT_EQ(rows[8].words[2], evaluation);
    // Every heroine counts in the totals, the seventh too.
    EXPECT_EQ(rows[8].words[5], 1000u + 100 + 101 + 102 + 103 + 104 + 105 + 106);
    EXPECT_EQ(rows[8].words[6], 500u + 50 + 51 + 52 + 53 + 54 + 55 + 56);
}

TEST(BattleResultRowsTest, RowCountNeverPassesEight) {
    // The first element names std::pair so that the type of the braced ones after it can be
    // deduced.
    for (const auto& [word0, rows] : {std::pair{0u, 0u}, {5u, 5u}, {8u, 8u}, {9u, 8u},
                                    {0xFFFFFFFFu, 8u}}) {
        uint32_t table[49] = {};
        // Each group of the table has eight words, so a larger count would run into the next
        // group.
        table[0] = word0;
        EXPECT_EQ(ResultRowCount(table), rows) << word0;
    }
}

}  // namespace
}  // namespace kivo::game

namespace kivo::game {
namespace {

TEST(BattleResultRowsTest, RowPositionsNeedAllSixGroups) {
    long xy[6][2] = {};
    ASSERT_TRUE(ParseRowPositions("{120,070}{210,070}{270,070}{330,070}{400,070}{500,071}", xy));
    EXPECT_EQ(xy[0][0], 120);
    // The leading zero must not make the number octal: 070 is 70, not 56.
    EXPECT_EQ(xy[0][1], 70);
    EXPECT_EQ(xy[5][0], 500);
    EXPECT_EQ(xy[5][1], 71);
    // One bad group rejects the whole text, even when the other five are sound.
    const char* bad[] = {
        nullptr,
        "",
        "{120,070}{210,070}{270,070}{330,070}{400,070}",           // five groups
        "{120,070}{210,070}{270,070}{330,070}{400,070}{500,07",    // the last one cut short
        "{120,070}{210,070}[270,070]{330,070}{400,070}{500,070}",  // a damaged group
        "{120,070}{210,070}{270,070}{330,070}{400,070}{5000,70}",  // four digits
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text ? text : "null");
        EXPECT_FALSE(ParseRowPositions(text, xy));
    }
}

}  // namespace
}  // namespace kivo::game
