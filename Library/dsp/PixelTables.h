// The plain set's lookup tables: absolute values, squares and byte clamping without branches.
// The index ranges are the contract of the entries that use them: differences of pixels and of
// word samples lie in -4096..4096, values clamped to a byte lie in -2048..2048.
#pragma once

#include <array>
#include <cstdint>

namespace dsp::ref {

constexpr int kAbsSquareRange = 4096;
constexpr int kClipRange = 2048;

struct TPixelLookupTables {
    std::array<uint32_t, 2 * kAbsSquareRange + 1> AbsTable;     // index + 4096
    std::array<uint32_t, 2 * kAbsSquareRange + 1> SquareTable;  // index + 4096
    std::array<uint8_t, 2 * kClipRange + 1> ClipTable;          // index + 2048
};

// Built at compile time, so they exist before any table is filled and never change.
extern const TPixelLookupTables kLookup;

inline uint32_t AbsOf(int v) { return kLookup.AbsTable[v + kAbsSquareRange]; }
inline uint32_t SquareOf(int v) { return kLookup.SquareTable[v + kAbsSquareRange]; }
inline uint8_t Clip(int v) { return kLookup.ClipTable[v + kClipRange]; }

}  // namespace dsp::ref
