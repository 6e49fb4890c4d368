// The three tables an index table consists of, as the text parser builds them and as the
// compiled 'IDXC' form stores them. Internal to the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FundaraImpl {

constexpr uint32_t kNumberedKey = 0xFFFFFFFFu;  // name offset of a numbered key

struct SectionEntry {
    uint32_t id;
    uint32_t nameOffset;
    uint32_t firstKey;
    uint32_t endKey;
};

struct KeyEntry {
    uint32_t key;  // number, or MakeStrID of the name
    uint32_t nameOffset;
    uint32_t valueOffset;
};

// Numbered keys first by number (unsigned), then named keys by ID.
inline bool KeyBefore(const KeyEntry& a, const KeyEntry& b) {
    const bool aNamed = a.nameOffset != kNumberedKey, bNamed = b.nameOffset != kNumberedKey;
    if (aNamed != bNamed) return !aNamed;
    return a.key < b.key;
}
inline bool SameKey(const KeyEntry& a, const KeyEntry& b) {
    return (a.nameOffset != kNumberedKey) == (b.nameOffset != kNumberedKey) && a.key == b.key;
}

struct TableData {
    std::vector<SectionEntry> sections;  // ascending by ID
    std::vector<KeyEntry> keys;
    std::string pool;  // NUL-terminated texts
};

// Number readings. Key numbers in the text form: base 16 after "0x"/"0X" at the very start,
// else base 10; white space and a sign accepted; unsigned 32-bit with saturation at 0xFFFFFFFF.
uint32_t ReadKeyNumber(const char* text);
// Values read as integers: the same reading, its 32-bit pattern returned as int.
int32_t ReadIntValue(const char* text);

}  // namespace FundaraImpl
