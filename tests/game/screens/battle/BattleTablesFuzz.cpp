// The battle host's readers of table and configuration text: the tuning line, a result row's
// positions, and the result rows from a saved 49-word table and 23-word record. The input is
// split at its first NUL: text before it, words after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/core/GameState.h"
#include "game/screens/BattleResultRows.h"
#include "game/screens/SlgTaskSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textSize = nul ? size_t(nul - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), textSize);
    (void)kivo::game::ParseTuning(text.c_str());
    long xy[6][2];
    (void)kivo::game::ParseRowPositions(text.c_str(), xy);

    uint32_t words[49 + 23] = {};
    if (nul) std::memcpy(words, nul + 1, std::min(sizeof words, size - textSize - 1));
    kivo::game::HeroineParam heroines[6];
    const auto rows = kivo::game::BuildResultRows(words, words + 49, heroines, words[0] % 7);
    for (const auto& row : rows)
        for (uint32_t v : row.words) (void)kivo::game::PlaceNumber(v, int(words[1] % 12));
    (void)kivo::game::ResultRowCount(words);
    return 0;
}
