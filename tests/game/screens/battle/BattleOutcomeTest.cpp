/*
 * Checks how the numbers of a finished battle leave the world: the result table, the running
 * statistics and a heroine's record. The tallies and scripted answers hold mostly distinct values,
 * so a word taken from the wrong place shows up as a wrong number.
 */
#include "game/screens/BattleOutcome.h"

#include <gtest/gtest.h>

#include "game/core/GameState.h"
#include "tests/game/screens/battle/RecordingWorld.h"

namespace kivo::game::testing {
namespace {

class BattleOutcomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Recording().Reset();
        // Array a, entry k holds 100 a + k, so every placement can be told apart.
        KindTallies& t = world.result.tallies;
        // This order is also the order of the table's six groups. The values stay distinct only
        // while kKindTallies is at most 100.
        std::array<uint32_t, kKindTallies>* arrays[6] = {
            &t.spawnedByKind, &t.lostByKind, &t.killsByKind, &t.damageScoreByKind,
            &t.killScoreByKind, &t.totalScoreByKind};
        for (int a = 0; a < 6; ++a)
            for (int k = 0; k < kKindTallies; ++k) (*arrays[a])[k] = uint32_t(100 * a + k);
    }
    SlgWorld world;
};

// Word 0 is the row count, followed by six groups of eight words. With 3 heroines, group 2 reads
// 200, 201, 202, 203, 233, 0, 0, 0: the last used row takes entry 33.
TEST_F(BattleOutcomeTest, ResultTableTakesThePlayerTheHeroinesAndTheRest) {
    const struct {
        uint32_t heroines, rows;
    } cases[] = {{6, 8}, {3, 5}, {0, 2}, {9, 8}};  // more than six heroines are clamped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heroines);
        const auto table = BuildResultTable(world, c.heroines);
        EXPECT_EQ(table[0], c.rows);
        for (uint32_t a = 0; a < 6; ++a) {
            const uint32_t* row = &table[1 + 8 * a];
            for (uint32_t k = 0; k + 1 < c.rows; ++k) EXPECT_EQ(row[k], 100 * a + k) << a << k;
            EXPECT_EQ(row[c.rows - 1], 100 * a + 33) << a;
            for (uint32_t k = c.rows; k < 8; ++k) EXPECT_EQ(row[k], 0u) << a << k;
        }
    }
}

TEST_F(BattleOutcomeTest, StatisticsAreSetOrAddedWordByWord) {
    WorldAnswers& a = Recording().answers;
    a.playerPoints = 500;
    for (int i = 0; i < 23; ++i) a.counters[i] = 1000 + uint32_t(i);
    world.result.kindTallyCount = 3;  // score array entries 200, 201, 202
    uint32_t words[23];
    for (int i = 0; i < 23; ++i) words[i] = 10 + uint32_t(i);
    UpdateStatistics(words, world);
    // Words equal to 10 + i are left alone, and others are overwritten. The last four are added
    // to: word 21 gains entry 0 of array 2, and word 22 its first three entries, 200 + 201 + 202 =
    // 603.
    const uint32_t expected[23] = {10,   500,  1002, 1003, 1004, 1005, 1006, 17,
                                   18,   19,   20,   1011, 1012, 1013, 1014, 25,
                                   1016, 1017, 28,   29 + 500, 30 + 1002, 31 + 200,
                                   32 + 603};
    for (int i = 0; i < 23; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
}

TEST_F(BattleOutcomeTest, HeroineRecordTakesHerPointsAndScore) {
    Recording().answers.heroinePoints[2] = 40;
    Recording().answers.heroineScore[2] = 7;
    HeroineParam p;
    p.words[9] = 1;
    p.words[10] = 100;
    p.words[11] = 50;
    UpdateHeroine(p, world, 2);
    // Word 9 is replaced by the points, while words 10 and 11 accumulate.
    EXPECT_EQ(p.words[9], 40u);
    EXPECT_EQ(p.words[10], 140u);
    EXPECT_EQ(p.words[11], 57u);
}

}  // namespace
}  // namespace kivo::game::testing
