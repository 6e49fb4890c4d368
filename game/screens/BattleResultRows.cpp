/*
 * Turns the stored result table, statistics and heroine records into display rows, and numbers
 * into digit positions. BuildResultRows fills the unit rows first and then sums them into the
 * total, so whatever is blanked in a row is missing from the total too. ParseRowPositions and
 * PlaceNumber are independent helpers for the layout.
 */
#include "game/screens/BattleResultRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/core/GameState.h"

namespace kivo::game {

uint32_t ResultRowCount(const uint32_t table[49]) {
    // A saved word 0 is outside input: more than 8 rows would read past each array.
    return std::min<uint32_t>(table[0], kResultUnitRows);
}

std::array<ResultRow, 9> BuildResultRows(const uint32_t table[49], const uint32_t stats[23],
                                         const HeroineParam* heroines, uint32_t heroineCount) {
    std::array<ResultRow, 9> rows{};
    auto array = [table](int a, int r) { return table[1 + 8 * a + r]; };
    for (int r = 0; r < kResultUnitRows; ++r) {
        ResultRow& row = rows[r];
        const uint32_t present = array(0, r), lost = array(1, r);
        // Testing lost == 0 first gives an empty row (0 present, 0 lost) colour 0 instead of 2.
        // With 3 present, 1 lost gives 1 and 3 lost gives 2.
        row.words[0] = lost == 0 ? 0 : lost == present ? 2 : 1;
        for (int w = 1; w <= 4; ++w) row.words[w] = array(w + 1, r);
        // A row that lost everything keeps only its score in word 1.
        if (row.words[0] == 2) row.words[2] = row.words[3] = row.words[4] = 0;
    }
    rows[0].words[5] = stats[21];
    rows[0].words[6] = stats[19];
    const uint32_t shown = std::min<uint32_t>(heroineCount, 6);
    for (uint32_t i = 0; i < shown; ++i) {
        rows[i + 1].words[5] = heroines[i].words[11];
        rows[i + 1].words[6] = heroines[i].words[10];
    }
    rows[7].words[5] = rows[7].words[6] = kHyphen;

    ResultRow& total = rows[8];
    for (int r = 0; r < kResultUnitRows; ++r)
        for (int w = 1; w <= 4; ++w) total.words[w] += rows[r].words[w];
    total.words[5] = stats[21];
    total.words[6] = stats[19];
    // Uses the full count, not shown, so heroines without a row still enter the total.
    for (uint32_t i = 0; i < heroineCount; ++i) {
        total.words[5] += heroines[i].words[11];
        total.words[6] += heroines[i].words[10];
    }
    return rows;
}

bool ParseRowPositions(const char* text, long (&xy)[6][2]) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    for (int c = 0; c < 6; ++c) {
        // Checked per group: the first needs 9 characters, the sixth 54. Groups before a short one
        // have already been written to xy.
        if (length < size_t(9 * c + 9)) return false;
        // Each group is read from its own 9 characters only.
        char group[10];
        std::memcpy(group, text + 9 * c, 9);
        group[9] = '\0';
        int x = 0, y = 0;
        if (std::sscanf(group, "{%3d,%3d}", &x, &y) != 2) return false;
        xy[c][0] = x;
        xy[c][1] = y;
    }
    return true;
}

std::vector<DigitSlot> PlaceNumber(uint32_t value, int slots) {
    std::vector<DigitSlot> out;
    if (slots <= 0) return out;
    if (value == kHyphen) return {{slots - 1, -1}};
    // Needs 64 bits, because ten slots make the limit 10000000000.
    uint64_t limit = 1;
    for (int i = 0; i < slots; ++i) limit *= 10;
    // In three slots 1234 becomes 999.
    uint64_t v = std::min<uint64_t>(value, limit - 1);
    // Digits come out rightmost first: 45 in four slots gives {3, 5}, then {2, 4}. The zero test
    // follows the push, so the value 0 still yields one digit.
    for (int slot = slots - 1; slot >= 0; --slot) {
        out.push_back({slot, int(v % 10)});
        v /= 10;
        if (v == 0) break;
    }
    return out;
}

}  // namespace kivo::game
