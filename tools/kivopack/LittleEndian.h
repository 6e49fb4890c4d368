// Appending the archive formats' little-endian fields to a record being built.
#pragma once

#include <cstdint>
#include <string>

namespace kivopack {

inline void Word(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The low 16 bits of v.
inline void Half(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}

}  // namespace kivopack
