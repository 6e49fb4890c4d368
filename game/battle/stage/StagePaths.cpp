// The world's path and symbol helpers that every battle table reader uses.
#include <cstring>
#include <stdexcept>

#include "game/battle/hud/StageHudView.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// A null or empty path answers 0 before the table is touched, and a refused file answers 0 as
// well, so callers have one failure value to test and no exception to catch.
int OpenTable(CIdxRead& table, const char* path) {
    if (path == nullptr || path[0] == 0) return 0;
    try {
        return table.Open(path) != 0 ? 1 : 0;
    } catch (const std::exception&) {
        // Old binary forms are refused with an exception; to the battle they are unreadable.
        return 0;
    }
}

int TableFile::OpenFile(const char* path) {
    open_ = OpenTable(*this, path) != 0;
    return open_ ? 1 : 0;
}

// A null name still leaves a terminated string in out, but the 0 result means there is no file to
// open. The buffer must hold 261 bytes, because the join uses that limit without being told the
// real size.
uint32_t SlgWorld::BuildDataPath(char* out, const char* subdirectory, const char* name) const {
    if (stagetext::IsNullName(name)) {
        std::memcpy(out, "NULL", 5);
        return 0;
    }
    stagetext::JoinText(out, 261, dataRoot, subdirectory, name);
    return 1;
}

// Zero and a missing symbol both come back as -1, whereas EffectSymbolToNumber hands a zero
// through unchanged.
int32_t SlgWorld::SoundSymbolToNumber(const char* symbol) const {
    if (soundSymbols == nullptr || symbol == nullptr) return -1;
    if (soundSymbols->OpenSection("SE_Symbol2Number") == 0) return -1;
    const char* value = soundSymbols->GetStrFromKey(symbol);
    const int32_t number = value != nullptr ? soundSymbols->GetIntFromKey(symbol) : 0;
    soundSymbols->CloseSection();
    return number == 0 ? -1 : number;
}

int32_t SlgWorld::EffectSymbolToNumber(const char* symbol) const {
    if (symbol == nullptr || stagetext::IsNullName(symbol)) return -1;
    if (effectSymbols == nullptr) return -1;
    if (effectSymbols->OpenSection("EFFECT_Symbol2Number") == 0) return -1;
    const int32_t number = effectSymbols->GetIntFromKey(symbol);
    effectSymbols->CloseSection();
    return number;
}

// The HUD view is detached before the layout is deleted. Clearing each pointer makes a second call
// harmless and lets PathsRow fall back to "".
void SlgWorld::ReleaseStageTables() {
    DetachStageHudView(*this);
    delete hudLayout;
    hudLayout = nullptr;
    delete specialParams;
    specialParams = nullptr;
    delete stageTable;
    stageTable = nullptr;
    delete effectSymbols;
    effectSymbols = nullptr;
    delete soundSymbols;
    soundSymbols = nullptr;
}

}  // namespace kivo::game
