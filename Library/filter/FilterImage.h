// The picture the filter kernels work on: 24-bit pixels (blue, green, red bytes), row 0 at the
// top. Pitch is the signed distance in bytes from one row to the next, so bottom-up bitmaps are
// served by a negative pitch without copying.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filter {

struct TFilterImage {
    uint8_t* Bits = nullptr;  // first byte of row 0
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Pitch = 0;

    uint8_t* Row(int32_t y) const { return Bits + y * Pitch; }
    size_t RowBytes() const { return size_t(Width) * 3; }
};

// Processor variants of the kernels, chosen from the active CPU flags. The variants differ only
// where their arithmetic is documented to differ (averages of plain MMX, group tails).
enum class TKernelSet : uint8_t {
    Bytes,   // a byte loop
    MMX,     // groups of 8 bytes, averages as (a >> 1) + (b >> 1)
    MMXExt,  // groups of 8 bytes with rounding averages (MMX extensions or 3DNow!)
    SSE2,    // groups of 16 bytes with rounding averages
};

// The deinterlace and difference kernels' set for a flag byte ($01 MMX, $02 MMX extensions,
// $08 SSE2, $20 3DNow!).
TKernelSet DeinterlaceKernelSet(uint8_t cpuFlags);
// The ghost and edge kernels know SSE2 and MMX blocks only (MMX extensions add nothing there).
TKernelSet GhostKernelSet(uint8_t cpuFlags);

// Bytes processed per group by a set (0 for the byte loop).
constexpr size_t GroupBytes(TKernelSet set) {
    return set == TKernelSet::SSE2 ? 16 : (set == TKernelSet::Bytes ? 0 : 8);
}

}  // namespace filter
