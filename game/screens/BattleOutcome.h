// What a won battle leaves in the play state: the 23-word statistics record updated from the
// world's counters, each heroine's points and score, and the 49-word result table that the
// result screen shows (word 0 the row count, then six arrays of 8 rows).
#pragma once

#include <array>
#include <cstdint>

namespace kivo::game {

class GameFrame;
class SlgWorld;
struct HeroineParam;

constexpr uint32_t kMaxBattleHeroines = 6;  // rows 1-6 of the result table

// Updates the statistics words from the world (the other words keep their values).
void UpdateStatistics(uint32_t words[23], const SlgWorld& world);
// Heroine i's record: word 9 = her points, word 10 += her points, word 11 += her score.
void UpdateHeroine(HeroineParam& param, const SlgWorld& world, uint32_t i);
// The table for heroineCount heroines (clamped to 6): word 0 = n + 2; each array holds the
// player's unit, the n heroines, then the entry for all other units.
std::array<uint32_t, 49> BuildResultTable(const SlgWorld& world, uint32_t heroineCount);
// All three through the frame: a statistics record that cannot be read is left alone; so is a
// heroine whose record cannot be read.
void HandOverOutcome(GameFrame& frame, const SlgWorld& world);

}  // namespace kivo::game
