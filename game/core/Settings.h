// The game's settings: 45 ids with their defaults, addressed by MakeStrID of their names. The
// settings that the application core itself reads have constants here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/IdMap.h"

namespace kivo::game {

namespace setting {
constexpr uint32_t kColorDepth = 0xF464A53C;  // 32 or 16
constexpr uint32_t kBgmVolume = 0x8EBD77F5;
constexpr uint32_t kBgmMute = 0xB16DDEBB;
constexpr uint32_t kSeVolume = 0x30E079FF;
constexpr uint32_t kSeMute = 0x533CDA0C;
constexpr uint32_t kVoiceMute = 0x9131CF07;
}  // namespace setting

struct SettingDefault {
    uint32_t id;
    uint32_t value;
};

class Settings {
  public:
    static constexpr size_t kCount = 45;
    // Empties map and inserts exactly the 45 settings with their defaults.
    static void SetDefaults(IdMap& map);
    // The default table in the order the game lists it.
    static const SettingDefault* Defaults();

    explicit Settings(IdMap& map) : map_(map) {}
    // The value of MakeStrID(name), inserted with 0 when absent.
    uint32_t& operator[](const char* name);

  private:
    IdMap& map_;
};

}  // namespace kivo::game
