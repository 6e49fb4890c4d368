/*
 * Sums squared excesses row by row over two pictures, leaving the byte arithmetic to the
 * primitives table. The 64-bit sum is divided once at the end, so small row results are not
 * rounded away.
 */
#include "Library/ivtc/TelecineMeasures.h"

#include "platform/dxpack/DIB.h"

namespace ivtc {

int64_t CalcInterlacePower(const TPixelPrimitives& table, const TDIB& a, const TDIB& b) {
    const int32_t height = a.Height();
    const int32_t bytes = a.Width() * 3;
    // Row r of the woven picture: even rows from a, odd rows from b.
    auto row = [&](int32_t r) { return (r & 1) ? b.ScanLine(r) : a.ScanLine(r); };
    int64_t sum = 0;
    // Row r and its neighbours come from different pictures, so combing shows as r standing out
    // from both; the outer rows lack a neighbour.
    for (int32_t r = 1; r + 1 < height; ++r) {
        sum += table.SquaredExcess3(row(r), row(r - 1), row(r + 1), bytes, kMeasureThreshold);
    }
    table.EndSIMD();
    return sum / 128;
}

int64_t FieldMotionPower(const TPixelPrimitives& table, const TDIB& a, const TDIB& b,
                         int parity) {
    const int32_t rows = a.Height() / 2;
    const int32_t bytes = a.Width() * 3;
    int64_t sum = 0;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t r = parity + 2 * i;
        sum += table.SquaredExcess(a.ScanLine(r), b.ScanLine(r), bytes, kMeasureThreshold);
    }
    table.EndSIMD();
    return sum / 128;
}

}  // namespace ivtc
