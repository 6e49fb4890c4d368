/*
 * Computes the absolute-value, square and byte-clamp tables in a single constexpr function; each
 * index is shifted by its range, so -3 lands in AbsTable[4093] as 3 and 300 in ClipTable[2348] as
 * 255.
 */
#include "Library/dsp/PixelTables.h"

namespace dsp::ref {
namespace {

constexpr TPixelLookupTables BuildTables() {
    TPixelLookupTables t{};
    for (int i = -kAbsSquareRange; i <= kAbsSquareRange; ++i) {
        t.AbsTable[i + kAbsSquareRange] = static_cast<uint32_t>(i < 0 ? -i : i);
        t.SquareTable[i + kAbsSquareRange] = static_cast<uint32_t>(i * i);
    }
    for (int i = -kClipRange; i <= kClipRange; ++i) {
        t.ClipTable[i + kClipRange] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    }
    return t;
}

}  // namespace

constinit const TPixelLookupTables kLookup = BuildTables();

}  // namespace dsp::ref
