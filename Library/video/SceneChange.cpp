/*
 * Compares pictures by running the primitive table's row functions over all three planes, then
 * weighting chroma and scaling the total once. SumRows serves the frame and field measures,
 * CombRows the woven one. Detect compares each picture with the one kept from the call before, so
 * pictures must arrive in order.
 */
#include "Library/video/SceneChange.h"

#include <algorithm>
#include <cstring>

namespace picture_measure {

namespace {

// Rows of a plane from Start in steps of Step, Count of them, summed as signed 32-bit row results.
int64_t SumRows(const uint8_t* a, const uint8_t* b, int32_t pitch, int32_t start, int32_t step,
                int32_t count, uint8_t threshold, const TPixelPrimitives& table) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Field measures pass the parity as start and 2 as step, so parity 1 with i = 3 reads row
        // 7. The pitch serves as row length, so any padding counts too.
        const intptr_t offset = static_cast<intptr_t>(start + i * step) * pitch;
        sum += static_cast<int32_t>(table.SquaredExcess(a + offset, b + offset, pitch, threshold));
    }
    return sum;
}

// Interior rows c = 1 .. Height - 2 of the plane woven from A (even rows) and B (odd rows).
int64_t CombRows(const uint8_t* a, const uint8_t* b, int32_t pitch, int32_t height,
                 const TPixelPrimitives& table) {
    // Both planes use the same row numbers, so a row's two neighbours come from the other picture.
    // Rows without two neighbours are skipped; heights below 3 give 0.
    auto row = [&](int32_t c) { return (c & 1 ? b : a) + static_cast<intptr_t>(c) * pitch; };
    int64_t sum = 0;
    for (int32_t c = 1; c <= height - 2; ++c) {
        sum += static_cast<int32_t>(
            table.SquaredExcess3(row(c), row(c - 1), row(c + 1), pitch, kFieldThreshold));
    }
    return sum;
}

}  // namespace

int32_t ChromaWeight(const TMPEGVideo_YUVImage& image) {
    const TYUVChromaSubsampling& sub = GetChromaSubsampling(image.Format().YUVFormat);
    return sub.HorizontalDivisor * sub.VerticalDivisor;
}

int64_t FrameDifference(const TMPEGVideo_YUVImage& a, const TMPEGVideo_YUVImage& b,
                        const TPixelPrimitives& table) {
    const int64_t y =
        SumRows(a.Y(), b.Y(), a.LumaPitch(), 0, 1, a.LumaHeight(), kFrameThreshold, table);
    const int64_t c =
        SumRows(a.U(), b.U(), a.ChromaPitch(), 0, 1, a.ChromaHeight(), kFrameThreshold, table) +
        SumRows(a.V(), b.V(), a.ChromaPitch(), 0, 1, a.ChromaHeight(), kFrameThreshold, table);
    table.EndSIMD();
    // Dividing last keeps small parts: 4:2:0 with luma 100 and chroma 10 gives 140 / 128 = 1, not
    // 0 + 0.
    return (y + c * ChromaWeight(a)) / 128;
}

int64_t FieldDifference(const TMPEGVideo_YUVImage& x, const TMPEGVideo_YUVImage& y, int32_t parity,
                        const TPixelPrimitives& table) {
    const int64_t luma =
        SumRows(x.Y(), y.Y(), x.LumaPitch(), parity, 2, x.LumaHeight() / 2, kFieldThreshold, table);
    const int32_t rows = x.ChromaHeight() / 2;
    const int64_t chroma =
        SumRows(x.U(), y.U(), x.ChromaPitch(), parity, 2, rows, kFieldThreshold, table) +
        SumRows(x.V(), y.V(), x.ChromaPitch(), parity, 2, rows, kFieldThreshold, table);
    table.EndSIMD();
    return (luma + chroma * ChromaWeight(x)) / 128;
}

int64_t CombMeasure(const TMPEGVideo_YUVImage& x, const TMPEGVideo_YUVImage& y,
                    const TPixelPrimitives& table) {
    const int64_t luma = CombRows(x.Y(), y.Y(), x.LumaPitch(), x.LumaHeight(), table);
    const int64_t chroma = CombRows(x.U(), y.U(), x.ChromaPitch(), x.ChromaHeight(), table) +
                           CombRows(x.V(), y.V(), x.ChromaPitch(), x.ChromaHeight(), table);
    table.EndSIMD();
    return (luma + chroma * ChromaWeight(x)) / 128;
}

void CopyField(TMPEGVideo_YUVImage& dst, const TMPEGVideo_YUVImage& src, int32_t parity) {
    // Rows of the other parity in dst stay untouched, so two calls with different sources weave
    // one picture.
    for (int32_t i = 0; i < src.LumaHeight() / 2; ++i) {
        const int32_t r = parity + 2 * i;
        std::memcpy(dst.YLine(r), src.YLine(r), static_cast<size_t>(src.LumaPitch()));
    }
    for (int32_t i = 0; i < src.ChromaHeight() / 2; ++i) {
        const int32_t r = parity + 2 * i;
        std::memcpy(dst.ULine(r), src.ULine(r), static_cast<size_t>(src.ChromaPitch()));
        std::memcpy(dst.VLine(r), src.VLine(r), static_cast<size_t>(src.ChromaPitch()));
    }
}

}  // namespace picture_measure

bool TMPEGVideoEncoder_DetectSceneChange::Detect(const TMPEGVideo_YUVImage& image,
                                                 const TPixelPrimitives& table) {
    const int64_t p = static_cast<int64_t>(image.LumaPitch()) * image.LumaHeight();
    const int64_t d =
        previous_ ? picture_measure::FrameDifference(image, *previous_, table) : 8 * p;
    // level_ is still the value from before this picture. At level 6.1 p a cut needs more than
    // 27.45 p; below 6/7 p the 3 p margin is the stricter test.
    const bool result =
        previous_ && static_cast<long double>(d) > 4.5L * level_ && d - level_ > 3 * p;
    previous_ = TMPEGVideo_YUVImage::CreateShared(image);
    const long double decayed = 0.8L * static_cast<long double>(level_) - 0.3L * p;
    // From 8 p, an unchanged picture gives 6.4 p - 0.3 p = 6.1 p. The maximum with d stops the
    // decay from running below zero.
    level_ = std::max(d, static_cast<int64_t>(decayed));
    return result;
}
