// Plain passes of the resizer: the definition of every set's result, and the set choice.
#include "Library/filter/ResizerPasses.h"

#include <atomic>

#include "Library/base/CPUFeatures.h"

namespace filter {
namespace {

// The shift drops 14 fraction bits without rounding, so a weight of 16384 stands for 1. A sum of
// 4194304 shifts to 256 and is held at 255; a sum of -1 shifts to -1 and becomes 0.
inline uint8_t Clamp14(int32_t sum) {
    const int32_t v = sum >> 14;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void HorizontalPlain(uint8_t* dst, const uint8_t* src, int32_t /*srcWidth*/, int32_t dstWidth,
                     const int32_t* first, const int32_t* count, const int32_t* start,
                     const int32_t* weights, uint8_t format) {
    // Stride and channel count are separate because format 1 steps 4 bytes but filters 3, which
    // leaves its fourth byte unwritten.
    const int bpp = format == 0 ? 3 : (format == 3 ? 1 : 4);
    const int channels = format == 2 ? 4 : (format == 3 ? 1 : 3);
    for (int32_t x = 0; x < dstWidth; ++x) {
        const uint8_t* s = src + ptrdiff_t(first[x]) * bpp;
        const int32_t* w = weights + start[x];
        for (int c = 0; c < channels; ++c) {
            int32_t sum = 0;
            for (int32_t t = 0; t < count[x]; ++t) sum += w[t] * s[t * bpp + c];
            dst[x * bpp + c] = Clamp14(sum);
        }
    }
}

void VerticalPlain(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch, const int32_t* w,
                   int32_t taps, int32_t bytes, uint8_t format) {
    for (int32_t i = 0; i < bytes; ++i) {
        // Bytes 3, 7, 11 and so on are the fourth bytes of format 1, so the row must begin on a
        // pixel boundary.
        if (format == 1 && (i & 3) == 3) continue;
        int32_t sum = 0;
        for (int32_t t = 0; t < taps; ++t) sum += w[t] * src[t * pitch + i];
        dst[i] = Clamp14(sum);
    }
}

std::atomic<int> gForcedSet{-1};

}  // namespace

const TResizePasses ref::kResizePasses = {HorizontalPlain, VerticalPlain};

const TResizePasses& ResizePasses(TResizeSet set) {
    switch (set) {
        case TResizeSet::Plain: return ref::kResizePasses;
        case TResizeSet::SSE2: return sse2::kResizePasses;
        case TResizeSet::AVX2: return avx2::kResizePasses;
    }
    return ref::kResizePasses;
}

bool ResizeSetAvailable(TResizeSet set) {
    switch (set) {
        case TResizeSet::Plain: return true;
        case TResizeSet::SSE2: return (ActiveCPUFlags() & cpu::kSSE2) != 0;
        // The SSE2 flag is required here too because the AVX2 set borrows the SSE2 horizontal
        // pass; masking SSE2 therefore turns off both.
        case TResizeSet::AVX2: return (ActiveCPUFlags() & cpu::kSSE2) != 0 && avx2::Available();
    }
    return false;
}

TResizeSet ActiveResizeSet() {
    if (ResizeSetAvailable(TResizeSet::AVX2)) return TResizeSet::AVX2;
    if (ResizeSetAvailable(TResizeSet::SSE2)) return TResizeSet::SSE2;
    return TResizeSet::Plain;
}

void SetResizeSet(TResizeSet set) { gForcedSet = int(set); }

TResizeSet CurrentResizeSet() {
    // A single load keeps the test and the cast on the same value if another thread stores a new
    // set in between. A negative value means nothing is forced.
    const int forced = gForcedSet.load();
    return forced >= 0 ? TResizeSet(forced) : ActiveResizeSet();
}

}  // namespace filter
