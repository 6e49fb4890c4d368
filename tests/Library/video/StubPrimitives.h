// A pixel-primitive table whose cost entries return chosen values and count their calls, for
// testing the rules of the search strategies (thresholds, early exits, tie breaks) exactly.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

namespace stub_primitives {

struct TStubCosts {
    const uint8_t* zeroRef = nullptr;  // SAD16x16 / SAD16x8 at this address cost ZeroCost
    uint32_t zeroCost = 0;
    uint32_t otherCost = 0;
    const uint8_t* bottomZeroRef = nullptr;  // SAD16x8 at this address costs BottomZeroCost
    uint32_t bottomZeroCost = 0;
    uint32_t halfCost = 0xFFFF;  // every half-pel entry
    uint32_t zoomCost = 0;       // SSD4x4_Word, MinSSD4x4_Word
    int fullCalls = 0;
    int halfCalls = 0;
    int zoomCalls = 0;
};

// One test at a time uses the stub costs (tests of one program run one after another).
inline TStubCosts& Costs() {
    static TStubCosts costs;
    return costs;
}

inline uint32_t Full(const uint8_t*, const uint8_t* ref, int32_t) {
    TStubCosts& c = Costs();
    ++c.fullCalls;
    if (ref == c.zeroRef) return c.zeroCost;
    if (ref == c.bottomZeroRef) return c.bottomZeroCost;
    return c.otherCost;
}
inline uint32_t Half(const uint8_t*, const uint8_t*, int32_t) {
    ++Costs().halfCalls;
    return Costs().halfCost;
}
inline uint32_t Zoom(const uint16_t*, const uint16_t*, int32_t) {
    ++Costs().zoomCalls;
    return Costs().zoomCost;
}
inline uint32_t MinZoom(const uint16_t*, const uint16_t*, int32_t, const uint16_t*) {
    ++Costs().zoomCalls;
    return Costs().zoomCost;
}

// Table with the luma and zoom cost entries replaced; everything else as in Base.
inline TPixelPrimitives StubTable(const TPixelPrimitives& base) {
    Costs() = TStubCosts{};
    TPixelPrimitives t = base;
    t.SAD16x16 = &Full;
    t.SAD16x8 = &Full;
    t.SAD16x16_HalfV = t.SAD16x16_HalfH = t.SAD16x16_HalfHV = &Half;
    t.SAD16x8_HalfV = t.SAD16x8_HalfH = t.SAD16x8_HalfHV = &Half;
    t.SSD4x4_Word = &Zoom;
    t.MinSSD4x4_Word = &MinZoom;
    return t;
}

}  // namespace stub_primitives
