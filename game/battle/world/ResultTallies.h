// The per-kind tallies of the result block that destroyed and surviving fighters add to.
#pragma once

#include <cstdint>

namespace kivo::game {

class SlgWorld;
class SlgUnit;

// The tally index of a type code: its low 12 bits for kinds 0..32, else 33.
[[nodiscard]] uint32_t TallyIndex(uint16_t typeCode);
// Adds the fighter's kills, damage score, kill score and total to its kind's tallies.
void AddFighterScores(SlgWorld& world, const SlgUnit& fighter);

}  // namespace kivo::game
