// The numbers of the battle result screen: eight unit rows (the player's unit, six heroines,
// all other friendly units) and a total row, built from the play state's 49-word result table,
// its 23-word statistics record and the heroines' records; and how a number fills a column of
// digit slots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::game {

struct HeroineParam;

struct ResultRow {
    // colour (0 none lost, 1 some lost, 2 all lost), score, evaluation, bonus, points,
    // accumulated score, accumulated points; -1 (0xFFFFFFFF) shows a hyphen.
    std::array<uint32_t, 7> words{};
};

constexpr int kResultUnitRows = 8;
constexpr uint32_t kHyphen = 0xFFFFFFFF;

// Rows 0-7 and the total row 8. heroines holds heroineCount records (row i + 1 is heroine i;
// heroines past the sixth have no row but count in the total). Units present and lost come from
// the table's arrays 0 and 1.
std::array<ResultRow, 9> BuildResultRows(const uint32_t table[49], const uint32_t stats[23],
                                         const HeroineParam* heroines, uint32_t heroineCount);
// How many unit rows the screen lays out: the table's word 0, never more than 8.
uint32_t ResultRowCount(const uint32_t table[49]);

// A row's column positions from its layout text: six "{xxx,yyy}" groups, 9 characters apart, in
// column order. False (xy untouched in part) unless all six groups are there.
bool ParseRowPositions(const char* text, long (&xy)[6][2]);

// One picture of a number in a column of n slots, slot 0 leftmost: a digit 0-9 or a hyphen (-1).
struct DigitSlot {
    int slot;
    int digit;
    bool operator==(const DigitSlot&) const = default;
};
// kHyphen gives one hyphen in the rightmost slot; any other value is limited to 10^n - 1 and
// written right-aligned without leading zeros (0 is one digit).
std::vector<DigitSlot> PlaceNumber(uint32_t value, int slots);

}  // namespace kivo::game
