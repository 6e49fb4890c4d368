/*
 * Turns compound values into settings text and back, keeping no state of its own: everything goes
 * through the ini object passed in. Writers and readers work in pairs that share key names,
 * numbering from 1 and field order, so a change to one side has to be made to the other. Both list
 * readers get their loop limit from ReadCount. Bad text is not reported to the caller; the readers
 * fall back to a value the caller supplied, or to an empty string or list.
 */
#include "encoder/main/SettingsValues.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace settings_value {

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    // The top byte is widened before the shift, because as an int a byte of 0x80 or more would be
    // shifted into the sign bit. The -1 of an unset position, FF FF FF FF, takes this path.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The order here is the stored order, and ReadPlacement assigns its fields by the same positions.
// Signed values keep their bit pattern: -1 becomes 0xFFFFFFFF.
std::array<uint32_t, 11> PlacementFields(const TSettingsPlacement& p) {
    return {p.Length,
            p.Flags,
            p.ShowCmd,
            static_cast<uint32_t>(p.MinX),
            static_cast<uint32_t>(p.MinY),
            static_cast<uint32_t>(p.MaxX),
            static_cast<uint32_t>(p.MaxY),
            static_cast<uint32_t>(p.Left),
            static_cast<uint32_t>(p.Top),
            static_cast<uint32_t>(p.Right),
            static_cast<uint32_t>(p.Bottom)};
}

// For example, base Item, index 3 and tail .Name give Item3.Name; without a tail the key is Item3.
std::string IndexedKey(std::string_view base, int index, std::string_view tail = {}) {
    std::string key(base);
    key += std::to_string(index);
    key += tail;
    return key;
}

}  // namespace

int32_t ReadCount(TMemIniFileEx& ini, std::string_view section, std::string_view key) {
    const int32_t count = ini.ReadInteger(section, key, 0);
    if (count <= 0) return 0;
    // Entries are keys of the same section, so a damaged count cannot ask for more than exist.
    TStringList names;
    ini.ReadSection(section, names);
    // This is an upper bound, not the exact number, as the Count key and unrelated keys are
    // counted too. A stored 1000000 in a section of 12 keys gives 12, and numbers without an entry
    // read as empty strings.
    return std::min(count, static_cast<int32_t>(names.Count()));
}

// Quotes inside the value are written as they are, neither doubled nor escaped.
void WriteQuoted(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                 std::string_view value) {
    std::string quoted = "\"";
    quoted += value;
    quoted += '"';
    ini.WriteString(section, key, quoted);
}

void ReadPlacement(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                   TSettingsPlacement& placement) {
    std::array<uint8_t, kSettingsPlacementSize> bytes{};
    const std::array<uint32_t, 11> current = PlacementFields(placement);
    // The buffer starts as the current record, so short data changes only its beginning: 8 stored
    // bytes replace Length and Flags and leave the other nine fields alone.
    for (size_t i = 0; i < current.size(); ++i) PutLe32(&bytes[4 * i], current[i]);
    // Bytes the stored text does not reach keep the current record's values.
    ini.ReadBinaryData(section, key, bytes.data(), kSettingsPlacementSize);
    uint32_t f[11];
    for (size_t i = 0; i < 11; ++i) f[i] = GetLe32(&bytes[4 * i]);
    placement.Length = f[0];
    placement.Flags = f[1];
    placement.ShowCmd = f[2];
    placement.MinX = static_cast<int32_t>(f[3]);
    placement.MinY = static_cast<int32_t>(f[4]);
    placement.MaxX = static_cast<int32_t>(f[5]);
    placement.MaxY = static_cast<int32_t>(f[6]);
    placement.Left = static_cast<int32_t>(f[7]);
    placement.Top = static_cast<int32_t>(f[8]);
    placement.Right = static_cast<int32_t>(f[9]);
    placement.Bottom = static_cast<int32_t>(f[10]);
}

void WritePlacement(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                    const TSettingsPlacement& placement) {
    std::array<uint8_t, kSettingsPlacementSize> bytes{};
    const std::array<uint32_t, 11> fields = PlacementFields(placement);
    // Length is stored as it stands in the record, not taken from kSettingsPlacementSize.
    for (size_t i = 0; i < fields.size(); ++i) PutLe32(&bytes[4 * i], fields[i]);
    ini.WriteBinaryData(section, key, bytes.data(), kSettingsPlacementSize);
}

void ReadMatrix(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                TQuantizeMatrix& matrix, uint8_t missingValue) {
    for (int row = 0; row < 8; ++row) {
        const std::string text =
            ini.ReadString(section, std::string(base) + "_" + std::to_string(row), "");
        const char* p = text.data();
        const char* end = p + text.size();
        // Runs over all eight columns even after an error, so no element keeps its old value. The
        // text 8 16 x 22 gives 8, 16 and then six times missingValue; numbers after the eighth are
        // ignored.
        for (int col = 0; col < 8; ++col) {
            while (p < end && *p == ' ') ++p;
            int value = 0;
            const auto [next, ec] = std::from_chars(p, end, value);
            // The end of the text fails here as well, which is how a missing key fills its whole
            // row. A number that does not fit a byte, such as 300, counts as unreadable.
            if (ec != std::errc() || value < 0 || value > 255) {
                matrix[row * 8 + col] = missingValue;
                // The rest of the row cannot be located reliably after a bad number.
                p = end;
                continue;
            }
            matrix[row * 8 + col] = static_cast<uint8_t>(value);
            p = next;
        }
    }
}

void WriteMatrix(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                 const TQuantizeMatrix& matrix) {
    for (int row = 0; row < 8; ++row) {
        const uint8_t* m = &matrix[row * 8];
        // The longest row is eight three-digit numbers and seven blanks, 31 characters and the
        // final zero.
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d", m[0], m[1], m[2], m[3], m[4],
                      m[5], m[6], m[7]);
        std::string key(base);
        key += '_';
        key += std::to_string(row);
        ini.WriteString(section, key, text);
    }
}

THistoryList ReadHistory(TMemIniFileEx& ini, std::string_view section, std::string_view base) {
    THistoryList list;
    const int32_t count = ReadCount(ini, section, std::string(base) + "Count");
    // A gap does not end the list: entries a, empty, b, a give a, b. The first of several equal
    // entries keeps its place, and the comparison is exact, so a difference in case makes another
    // entry.
    for (int32_t i = 1; i <= count; ++i) {
        std::string item = ini.ReadString(section, IndexedKey(base, i), "");
        if (item.empty()) continue;
        bool seen = false;
        for (const std::string& taken : list) seen = seen || taken == item;
        if (!seen) list.push_back(std::move(item));
    }
    return list;
}

void WriteHistory(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                  const THistoryList& list) {
    // Entries above the new count are not erased here. When a list shrinks from five to three,
    // keys 4 and 5 may stay in the section, but the count keeps them from being read.
    ini.WriteInteger(section, std::string(base) + "Count", static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        WriteQuoted(ini, section, IndexedKey(base, static_cast<int>(i) + 1), list[i]);
}

TAssociateList ReadAssociation(TMemIniFileEx& ini, std::string_view section,
                               std::string_view base) {
    TAssociateList list;
    const int32_t count = ReadCount(ini, section, std::string(base) + "Count");
    // Unlike the history list, empty and repeated pairs are kept, so positions match the stored
    // numbers. A missing name or value becomes an empty string.
    for (int32_t i = 1; i <= count; ++i)
        list.emplace_back(ini.ReadString(section, IndexedKey(base, i, ".Name"), ""),
                          ini.ReadString(section, IndexedKey(base, i, ".Value"), ""));
    return list;
}

void WriteAssociation(TMemIniFileEx& ini, std::string_view section, std::string_view base,
                      const TAssociateList& list) {
    ini.WriteInteger(section, std::string(base) + "Count", static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        WriteQuoted(ini, section, IndexedKey(base, n, ".Name"), list[i].first);
        WriteQuoted(ini, section, IndexedKey(base, n, ".Value"), list[i].second);
    }
}

int64_t ReadInt64(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                  int64_t defaultValue) {
    const std::string text = ini.ReadString(section, key, "");
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number. 12abc, a leading plus sign and a value beyond 64 bits
    // all give the default, while -5 is accepted.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return defaultValue;
    return value;
}

void WriteInt64(TMemIniFileEx& ini, std::string_view section, std::string_view key,
                int64_t value) {
    WriteQuoted(ini, section, key, std::to_string(value));
}

}  // namespace settings_value
