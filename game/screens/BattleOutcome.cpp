/*
 * Writes the result of a battle into the play state through GameFrame. HandOverOutcome drives it:
 * it reads the statistics and each heroine's record, lets the update functions change them and
 * stores them back, then builds and stores the result table. Several words are running totals, so
 * a second hand-over of the same battle would add its figures twice.
 */
#include "game/screens/BattleOutcome.h"

#include <algorithm>

#include "game/battle/world/SlgWorld.h"
#include "game/core/GameFrame.h"
#include "game/core/GameState.h"

namespace kivo::game {

// Words 1 to 17 set here are overwritten with this battle's values, while words 19 to 22
// accumulate.
void UpdateStatistics(uint32_t w[23], const SlgWorld& world) {
    const uint32_t points = world.PlayerPoints();
    const KindTallies& t = world.ResultBlock().tallies;
    w[1] = points;
    for (int k : {2, 3, 4, 5, 6, 11, 12, 13, 14, 16, 17}) w[k] = world.StatisticsCounter(k);
    w[19] += points;
    w[20] += world.StatisticsCounter(2);
    w[21] += t.killsByKind[0];
    // The world's count is capped at the array size, so the sum cannot read past killsByKind.
    const uint32_t own = std::min<uint32_t>(world.ResultBlock().kindTallyCount, kKindTallies);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < own; ++k) sum += t.killsByKind[k];
    w[22] += sum;
}

void UpdateHeroine(HeroineParam& param, const SlgWorld& world, uint32_t i) {
    param.words[9] = world.HeroinePoints(int(i));
    param.words[10] += world.HeroinePoints(int(i));
    param.words[11] += world.HeroineScore(int(i));
}

std::array<uint32_t, 49> BuildResultTable(const SlgWorld& world, uint32_t heroineCount) {
    // More heroines than rows would write past each 8-word array.
    const uint32_t n = std::min(heroineCount, kMaxBattleHeroines);
    const KindTallies& t = world.ResultBlock().tallies;
    const std::array<uint32_t, kKindTallies>* arrays[6] = {
        &t.spawnedByKind, &t.lostByKind, &t.killsByKind, &t.damageScoreByKind,
        &t.killScoreByKind, &t.totalScoreByKind};
    std::array<uint32_t, 49> table{};
    table[0] = n + 2;
    for (int a = 0; a < 6; ++a) {
        // Array a starts at word 1 + 8a, so the sixth ends at word 48. With two heroines rows 0 to
        // 3 are filled, word 0 is 4 and the remaining rows stay 0.
        uint32_t* out = &table[1 + 8 * a];
        for (uint32_t k = 0; k <= n; ++k) out[k] = (*arrays[a])[k];
        out[n + 1] = (*arrays[a])[kKindTallies - 1];
    }
    return table;
}

void HandOverOutcome(GameFrame& frame, const SlgWorld& world) {
    uint32_t stats[kStateParamWords] = {};
    // Zero means the record was read; otherwise storing would replace it with the zeros of the
    // local array.
    if (frame.GetStateParams(stats) == 0) {
        UpdateStatistics(stats, world);
        frame.SetStateParams(stats);
    }
    const uint32_t heroines = std::min(frame.GetHeroineCount(), kMaxBattleHeroines);
    for (uint32_t i = 0; i < heroines; ++i) {
        HeroineParam p;
        if (frame.GetHeroineParam(i, &p) != 0) continue;
        UpdateHeroine(p, world, i);
        frame.SetHeroineParam(i, p);
    }
    // The unclamped count is fine here, since BuildResultTable limits it itself.
    const auto table = BuildResultTable(world, frame.GetHeroineCount());
    frame.SetStateTable(table.data());
}

}  // namespace kivo::game
