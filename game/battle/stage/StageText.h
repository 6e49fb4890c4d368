// Small text helpers of the battle's table readers. Table texts are the Shift-JIS bytes the data
// were written in: nothing here converts them, and every comparison is on bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class CIdxRead;

namespace kivo::game::stagetext {

// The unit and type code parser: the characters after the first two (the "0x" of "0x1001"), at
// most four of them, read as hexadecimal up to the first non-digit; 0xFFFF for texts of fewer
// than three characters.
[[nodiscard]] uint16_t ParseHexCode(const char* text);
// 1 for exactly "YES", "ON" or "AND" (case-sensitive), else 0.
[[nodiscard]] uint32_t ParseYesFlag(const char* text);
// "A".."E" give 0x10000..0x50000 (another first character 0); a second character '+' adds 1,
// '-' adds 2.
[[nodiscard]] uint32_t ParseGrade(const char* text);
// The hash of the world's name-keyed caches: over the lower-cased name's bytes taken as signed,
// (sum << 24) | h where h = (h << 8) + c, reduced modulo 65521 whenever it reaches bit 23.
[[nodiscard]] uint32_t HashFileName(const char* name);
// True for "NULL" in any case.
[[nodiscard]] bool IsNullName(const char* text);

// A text row read into a buffer of `capacity` bytes: false (and an empty buffer) when the row
// is missing or needs more than capacity - 1 characters.
bool ReadText(const CIdxRead& table, int row, char* buffer, std::size_t capacity);
bool ReadKeyText(const CIdxRead& table, const char* key, char* buffer, std::size_t capacity);
// Copies at most capacity - 1 bytes and terminates.
void CopyText(char* out, std::size_t capacity, const char* text);
// out = a + b + c, cut to capacity - 1 bytes.
void JoinText(char* out, std::size_t capacity, const char* a, const char* b, const char* c);

}  // namespace kivo::game::stagetext
