/*
 * Keeps the game's fonts in numbered slots and switches the 2D manager between them. Load reads
 * the font sections of an index table and fills the slots through CreateFont; Select then makes
 * one current. The first successful Select saves the manager's own font and smoothing, which the
 * destructor puts back, so the manager must outlive the table.
 */
#include "game/core/FontTable.h"

#include <cstring>
#include <utility>
#include <vector>

#include "game/core/GameCodes.h"

namespace kivo::game {

FontTable::~FontTable() {
    // current_ stays -1 until a Select succeeds, so there may be nothing to put back. The restore
    // comes before the deletes because a font should not be deleted while it is selected.
    if (current_ >= 0) {
        gman_->SetFont(savedFont_);
        gman_->SetFontSmooth(savedSmooth_);
    }
    for (Slot& s : slots_)
        if (s.font) DeleteObject(s.font);
}

uint32_t FontTable::CreateFont(int index, int height, const char* face, bool bold, bool smooth) {
    if (index < 0 || index >= kSlots) return code::kBadState;
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold ? 700 : 400;
    lf.lfCharSet = 1;         // DEFAULT_CHARSET
    lf.lfOutPrecision = 4;    // OUT_TT_PRECIS
    lf.lfQuality = 2;         // PROOF_QUALITY
    lf.lfPitchAndFamily = 1;  // FIXED_PITCH
    // The structure starts zeroed and the last byte is left alone, so a long name is cut but still
    // terminated. A null face leaves the name empty.
    if (face) std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    Slot& slot = slots_[index];
    if (slot.font) DeleteObject(slot.font);
    slot.font = CreateFontIndirectA(&lf);
    slot.smooth = smooth;
    return slot.font ? 0 : code::kFontCreate;
}

uint32_t FontTable::Select(int index) {
    if (index < 0 || index >= kSlots) return code::kBadState;
    const Slot& slot = slots_[index];
    if (!slot.font) return code::kEmptySlot;
    // Only the first selection sees the manager's own font; saving on later ones would store a
    // slot's font instead.
    if (current_ == -1) {
        savedSmooth_ = gman_->IsFontSmooth();
        savedFont_ = gman_->SetFont(slot.font);
    } else {
        gman_->SetFont(slot.font);
    }
    gman_->SetFontSmooth(slot.smooth ? 1 : 0);
    current_ = index;
    return 0;
}

uint32_t FontTable::Load(const CIdxRead& table, const char* faceOverride) {
    if (!table.OpenSection("FONT")) return table.GetLastError();
    // The entries are copied out first, because the loop below opens other sections of the same
    // table.
    std::vector<std::pair<int, std::string>> entries;
    int n = 0;
    for (unsigned i = 0; const char* section = table.EnumIndexes(i, n); ++i)
        entries.emplace_back(n, section);
    if (entries.empty()) return code::kEmptySlot;
    for (const auto& [slot, section] : entries) {
        if (!table.OpenSection(section.c_str())) return table.GetLastError();
        const char* face = faceOverride ? faceOverride : table.GetStrFromKey("TYPE");
        const int height = table.GetIntFromKey("HEIGHT");
        // Only presence counts: "SMOOTH = 0" still smooths.
        const bool smooth = table.GetStrFromKey("SMOOTH") != nullptr;
        const bool bold = table.GetStrFromKey("BOLD") != nullptr;
        // The first failure ends the load; fonts made before it stay in their slots.
        if (const uint32_t r = CreateFont(slot, height, face, bold, smooth)) return r;
    }
    return 0;
}

}  // namespace kivo::game
