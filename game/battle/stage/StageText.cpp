/*
 * Turns raw table texts into codes, flags, grades and cache hashes, and reads, copies and joins
 * them within fixed buffers. The parsers answer null with a fallback value, and the row readers
 * empty the buffer before asking the table. The functions share no state, so they can be called in
 * any order.
 */
#include "game/battle/stage/StageText.h"

#include <cstdio>
#include <cstring>

#include "engine/base/table/IdxRead.h"

namespace kivo::game::stagetext {

uint16_t ParseHexCode(const char* text) {
    if (text == nullptr) return 0xFFFF;
    std::size_t n = std::strlen(text);
    if (n > 6) n = 6;
    if (n < 3) return 0xFFFF;
    // The digits after the prefix read as scanf's %x does (blanks, a sign and a second prefix
    // included), at most four characters of them.
    char digits[5] = {};
    // n is 3 to 6 here, so one to four characters are copied and the last byte of digits stays
    // zero. The prefix itself is not checked.
    std::memcpy(digits, text + 2, n - 2);
    unsigned int value = 0;
    // Text without hexadecimal digits gives 0, while text that is too short gives 0xFFFF.
    if (std::sscanf(digits, "%x", &value) != 1) value = 0;
    return uint16_t(value & 0xFFFF);
}

uint32_t ParseYesFlag(const char* text) {
    if (text == nullptr) return 0;
    return std::strcmp(text, "YES") == 0 || std::strcmp(text, "ON") == 0 ||
                   std::strcmp(text, "AND") == 0
               ? 1
               : 0;
}

uint32_t ParseGrade(const char* text) {
    if (text == nullptr || text[0] < 'A' || text[0] > 'E') return 0;
    // The letter goes into the upper half and the sign into the lower: "B+" gives 0x20001.
    uint32_t grade = uint32_t(text[0] - 'A' + 1) << 16;
    if (text[1] == '+') grade += 1;
    if (text[1] == '-') grade += 2;
    return grade;
}

uint32_t HashFileName(const char* name) {
    if (name == nullptr) return 0;
    uint32_t sum = 0;
    uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // Bytes from 0x80 up count as negative; reading them as unsigned would change the hash of
        // Shift-JIS names.
        const int32_t value = static_cast<signed char>(c);
        sum += uint32_t(value);
        h = (h << 8) + uint32_t(value);
        // Keeping h below 2^23 means the next shift by 8 cannot overflow and bit 23 of the result
        // stays clear. "AB" gives h = 0x6162 and sum = 0xC3, so 0xC3006162.
        if ((h & 0xFF800000u) != 0) h %= 0xFFF1u;
    }
    return (sum << 24) | h;
}

bool IsNullName(const char* text) {
    if (text == nullptr) return false;
    static constexpr char kNull[] = "NULL";
    for (int i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // A shorter text stops here at its terminator, so nothing behind it is read.
        if (c != kNull[i]) return false;
    }
    return text[4] == 0;
}

bool ReadText(const CIdxRead& table, int row, char* buffer, std::size_t capacity) {
    buffer[0] = 0;
    return table.GetStrFromIdx(row, buffer, uint32_t(capacity)) != 0;
}

bool ReadKeyText(const CIdxRead& table, const char* key, char* buffer, std::size_t capacity) {
    buffer[0] = 0;
    return table.GetStrFromKey(key, buffer, uint32_t(capacity)) != 0;
}

void CopyText(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    std::size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > capacity - 1) n = capacity - 1;
    // memmove allows text to overlap out.
    if (n != 0) std::memmove(out, text, n);
    out[n] = 0;
}

void JoinText(char* out, std::size_t capacity, const char* a, const char* b, const char* c) {
    if (capacity == 0) return;
    std::size_t used = 0;
    for (const char* part : {a, b, c}) {
        if (part == nullptr) continue;
        for (const char* p = part; *p != 0 && used + 1 < capacity; ++p) out[used++] = *p;
    }
    out[used] = 0;
}

}  // namespace kivo::game::stagetext
