// The button logic the setting pages share: a choice among buttons that each stand for a value,
// and a volume row of an off switch and five levels. The pressed button is shown selected by
// locking it on every one of the page's button sets.
#pragma once

#include <cstdint>
#include <vector>

class IRat;

namespace kivo::game::zu_config {

struct ChoicePair {
    long button;
    uint32_t value;
};

// Selects button id and stores its value; id -1 selects the first pair whose value equals value
// (none selected when no pair matches, value kept).
void ApplyChoice(const std::vector<IRat*>& sets, const ChoicePair* table, int count, long id,
                 uint32_t& value);

// table[0] is the row's off switch, table[1..5] the levels from loudest to softest. id -1 reads
// the row from mute and volume (a volume matching no level selects the last one); the off switch
// toggles mute and disables the levels while muted; a level sets volume.
void ApplyVolumeRow(const std::vector<IRat*>& sets, const ChoicePair (&table)[6], long id,
                    uint32_t& mute, uint32_t& volume);

}  // namespace kivo::game::zu_config
