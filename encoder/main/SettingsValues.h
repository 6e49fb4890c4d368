// The compound value forms of the program's settings file: window placement (hex bytes), 8 x 8
// matrices (one row of decimal numbers per key), history lists and association lists (a Count
// key and numbered entries). Strings are written in double quotes, so leading and trailing
// blanks survive; TMemIniFileEx removes one pair of quotes when reading.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Library/app/AppUtl.h"
#include "Library/app/IniFileEx.h"

// The window placement record as stored: 44 bytes, eleven little-endian 32-bit fields.
struct TSettingsPlacement {
    uint32_t Length = 44;
    uint32_t Flags = 0;
    uint32_t ShowCmd = 1;
    int32_t MinX = -1, MinY = -1;
    int32_t MaxX = -1, MaxY = -1;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TSettingsPlacement&) const = default;
};
constexpr int32_t kSettingsPlacementSize = 44;

using TQuantizeMatrix = std::array<uint8_t, 64>;  // row-major, natural order

namespace settings_value {

// A Count key, limited to the number of keys its section holds; 0 when missing or negative.
int32_t ReadCount(TMemIniFileEx& ini, std::string_view section, std::string_view key);

void WriteQuoted(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                 std::string_view value);

// A malformed value leaves the fields it does not reach as they were in placement.
void ReadPlacement(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                   TSettingsPlacement& placement);
void WritePlacement(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                    const TSettingsPlacement& placement);

// Keys base + "_0" .. base + "_7"; a missing or unreadable number takes missingValue.
void ReadMatrix(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                TQuantizeMatrix& matrix, uint8_t missingValue);
void WriteMatrix(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                 const TQuantizeMatrix& matrix);

// Entries 1..Count in order; empty ones and repeats of an entry already taken are dropped.
THistoryList ReadHistory(TMemIniFileEx& ini, std::string_view section, std::string_view base);
void WriteHistory(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                  const THistoryList& list);

TAssociateList ReadAssociation(TMemIniFileEx& ini, std::string_view section,
                               std::string_view base);
void WriteAssociation(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                      const TAssociateList& list);

// 64-bit integers are stored as quoted decimal text; anything else gives defaultValue.
int64_t ReadInt64(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                  int64_t defaultValue);
void WriteInt64(TMemIniFileEx& ini, std::string_view section, std::string_view key, int64_t value);

}  // namespace settings_value
