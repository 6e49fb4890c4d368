// The battle's 32 user shortcut keys as the battle task keeps them: a valid word, a checksum
// (sum of the 32 codes modulo 65536) and the codes (1..254 a virtual key, 1000..1010 a special
// code, 0 none). The world asks for them at stage load and hands them back at stage release; the
// task keeps them in the settings between battles, two codes per setting.
#pragma once

#include <array>
#include <cstdint>

#include "game/core/IdMap.h"

namespace kivo::game {

class BattleShortcutKeys {
  public:
    static constexpr int kKeys = 32;
    static constexpr uint32_t kValidSetting = 0x742A058A;
    static constexpr uint32_t kChecksumSetting = 0x62F983FE;
    // Pair i holds keys[2i] in the high half and keys[2i + 1] in the low half.
    static constexpr std::array<uint32_t, 16> kPairSettings = {
        0x8D29D542, 0x8E29D543, 0x8F29D544, 0x9029D545, 0x9129D546, 0x9229D547,
        0x9329D548, 0x9429D549, 0x9529D54A, 0x9629D54B, 0x8E29D642, 0x8F29D643,
        0x9029D644, 0x9129D645, 0x9229D646, 0x9329D647};

    // Everything zero: not valid.
    void Clear() { *this = BattleShortcutKeys(); }
    // 0 unless the table is valid and its checksum matches; else the codes, each code that is
    // neither a virtual key nor a special code read as 0, and 1.
    uint32_t Get(uint32_t out[kKeys]) const;
    // Stores the low 16 bits of each word, with their checksum, and marks the table valid.
    void Set(const uint32_t in[kKeys]);
    // From and into the settings (absent settings read as 0).
    void Load(const IdMap& settings);
    void Save(IdMap& settings) const;

    uint16_t Valid() const { return valid_; }
    uint16_t Checksum() const { return checksum_; }
    const std::array<uint16_t, kKeys>& Keys() const { return keys_; }

  private:
    uint16_t valid_ = 0;
    uint16_t checksum_ = 0;
    std::array<uint16_t, kKeys> keys_{};
};

}  // namespace kivo::game
