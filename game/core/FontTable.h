// The game's GDI fonts: up to eight slots described by a "FONT" section of an index table, selected
// into the 2D manager by number. The handle owns its table; destroying it puts the manager's own
// font and smoothing back and deletes every font.
//
// Codes: 0; 0xF1FFFFFF slot index 8 or more; 0xF1FFFFFC empty slot or no font entries;
// 0x61FFFFFA the font cannot be created; an index table's last error for a missing section.
#pragma once

#include <cstdint>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"

namespace kivo::game {

class FontTable {
  public:
    static constexpr int kSlots = 8;
    explicit FontTable(CGMan* gman) : gman_(gman) {}
    ~FontTable();
    FontTable(const FontTable&) = delete;
    FontTable& operator=(const FontTable&) = delete;

    uint32_t CreateFont(int index, int height, const char* face, bool bold, bool smooth);
    uint32_t Select(int index);
    // Reads section "FONT" of table: index entries {slot, section}; each section gives "TYPE"
    // (face; faceOverride replaces it when given), "HEIGHT", and "SMOOTH"/"BOLD" by presence.
    uint32_t Load(const CIdxRead& table, const char* faceOverride);

    int Current() const { return current_; }
    HFONT Font(int index) const { return index >= 0 && index < kSlots ? slots_[index].font : nullptr; }
    bool Smooth(int index) const { return index >= 0 && index < kSlots && slots_[index].smooth; }

  private:
    struct Slot {
        HFONT font = nullptr;
        bool smooth = false;
    };
    Slot slots_[kSlots];
    HFONT savedFont_ = nullptr;
    int savedSmooth_ = 0;
    int current_ = -1;
    CGMan* gman_;
};

// Holds one FontTable by pointer, as GameCore and the scenes keep it.
class FontHandle {
  public:
    explicit FontHandle(CGMan* gman) : table_(new FontTable(gman)) {}
    ~FontHandle() { delete table_; }
    FontHandle(const FontHandle&) = delete;
    FontHandle& operator=(const FontHandle&) = delete;

    FontTable* operator->() const { return table_; }
    uint32_t Select(int index) { return table_->Select(index); }
    int GetCurrent() const { return table_->Current(); }

  private:
    FontTable* table_;
};

}  // namespace kivo::game
