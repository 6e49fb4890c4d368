// The resizer's rules: weight tables, the passes it runs, the direct kernels' arithmetic, the
// cache, and ResizeDIBRect's rectangle handling.
#include "Library/filter/Resizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "platform/dxpack/DIB.h"

namespace {

using filter::ResizeFilter;
using filter::TResizeImage;
using filter::TResizeImageBuffer;

// Runs the resizer over small pictures whose right answers are known beforehand. TBuffer owns
// tightly packed pixels and carries the descriptor that TResizeImage reads and writes, so the
// descriptor must follow the vector if its storage moves. The tests build a source and a prefilled
// destination, resize, then compare bytes, so a byte the resizer should leave alone still shows
// its fill. The table tests call BuildContributions directly, and one of them recomputes both
// passes from those tables. The last tests go through ResizeDIBRect, which adds rectangles, field
// handling and a choice of smoothing on top of TDIB pictures.
struct TBuffer {
    TBuffer(uint8_t format, int32_t w, int32_t h, uint8_t fill = 0)
        : bpp(filter::ResizeBytesPerPixel(format)), bytes(size_t(w) * bpp * h, fill) {
        desc = {format, w, h, bytes.data(), ptrdiff_t(w) * bpp};
    }
    uint8_t* Px(int32_t x, int32_t y) { return bytes.data() + y * desc.Pitch + x * bpp; }
    // Declared ahead of bytes because members are initialised in declaration order and the size of
    // bytes is computed from bpp.
    int bpp;
    std::vector<uint8_t> bytes;
    TResizeImageBuffer desc;
};

struct TSize {
    int32_t w, h;
};

// Weights are fixed-point with 16384 standing for 1.0. If a list summed to anything else, a flat
// picture would change brightness, so the sum has to be exact and not merely close.
TEST(TResizeImage, WeightsOfEveryFilterKernelSumToOne) {
    const std::pair<int32_t, int32_t> geometries[] = {{720, 1920}, {352, 720}, {240, 480},
                                                      {1920, 720}, {7, 3},     {3, 200}};
    for (int k = filter::kResizeFilter; k < filter::kResizeFilterCount; ++k) {
        for (auto [d, s] : geometries) {
            SCOPED_TRACE(std::string(ResizeFilter(k).Name) + " " + std::to_string(s) + "->" +
                         std::to_string(d));
            const auto lists =
                filter::BuildContributions(d, s, ResizeFilter(k).WeightFunc, ResizeFilter(k).Support);
            ASSERT_EQ(lists.Size(), size_t(d));
            for (size_t i = 0; i < lists.Size(); ++i) {
                // Weights of all outputs lie in one flat array: Start[i] is where the run of
                // output i begins, Count[i] is its length, and First[i] is the source pixel that
                // the first weight applies to.
                const int32_t* w = lists.Weights.data() + lists.Start[i];
                EXPECT_EQ(std::accumulate(w, w + lists.Count[i], 0), 16384) << "output " << i;
                // An empty list must stop the test here, since the next two checks read the first
                // and last weight of the run. Those checks require that zero weights are trimmed
                // from both ends.
                ASSERT_GT(lists.Count[i], 0);
                EXPECT_NE(w[0], 0);
                EXPECT_NE(w[lists.Count[i] - 1], 0);
                EXPECT_GE(lists.First[i], 0);
                // The last tap is First + Count - 1, so this bound keeps a pass from reading
                // beyond the source row or column.
                EXPECT_LE(lists.First[i] + lists.Count[i], s);
            }
        }
    }
}

// Output 5, for example, is centred on source pixel 10 and takes pixels 9, 10 and 11. Pixels 8 and
// 12 lie 2 away, past the 1.6 limit, and are dropped.
TEST(TResizeImage, TriangleHalvingTakesTapsWithinOnePointSixPixels) {
    const auto& tri = ResizeFilter(filter::kResizeTriangle);
    const auto lists = filter::BuildContributions(360, 720, tri.WeightFunc, tri.Support);
    for (size_t i = 1; i < lists.Size(); ++i) {
        SCOPED_TRACE(i);
        // Centre 2i; the support (1.0 / 0.5) reaches 2 pixels but the weights stop at 1.6.
        EXPECT_EQ(lists.First[i], int32_t(2 * i) - 1);
        EXPECT_EQ(lists.Count[i], 3);
    }
    // Output 0 is centred on pixel 0, and its left tap would be pixel -1. That tap is dropped,
    // leaving pixels 0 and 1. The last output, 359, is centred on 718 and still has all three.
    EXPECT_EQ(lists.First[0], 0);
    EXPECT_EQ(lists.Count[0], 2);
}

TEST(TResizeImage, UniformPictureKeepsItsColourUnderEveryKernel) {
    // The pairs cover shrinking both sides, enlarging both, changing the height alone, changing
    // the width alone, and a source of a single pixel.
    const TSize geometries[][2] = {{{720, 480}, {352, 240}}, {{64, 48}, {100, 90}},
                                   {{33, 17}, {33, 40}},     {{40, 17}, {13, 17}},
                                   {{1, 1}, {9, 7}}};
    const uint8_t formats[] = {0, 1, 2, 3};
    for (int k = 0; k < filter::kResizeFilterCount; ++k) {
        for (const auto& g : geometries) {
            for (uint8_t f : formats) {
                SCOPED_TRACE(std::string(ResizeFilter(k).Name) + " format " + std::to_string(f) +
                             " " + std::to_string(g[0].w) + "x" + std::to_string(g[0].h));
                TBuffer src(f, g[0].w, g[0].h);
                // The channels get 17, 77, 137 and 197, so a swapped or shifted channel shows up.
                // The destination starts at 1, a value no channel uses, which marks bytes that
                // were never written.
                for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = uint8_t(17 + 60 * (i % size_t(src.bpp)));
                TBuffer dst(f, g[1].w, g[1].h, 1);
                TResizeImage resizer;
                resizer.Resize(dst.desc, src.desc, ResizeFilter(k));
                for (int32_t y = 0; y < g[1].h; ++y) {
                    for (int32_t x = 0; x < g[1].w; ++x) {
                        for (int c = 0; c < dst.bpp; ++c) {
                            // Nearest neighbour (also for a 1 x 1 source) copies whole pixels;
                            // the other paths leave format 1's fourth byte alone.
                            const bool copies = k == filter::kResizeNearest || g[0].w * g[0].h == 1;
                            const uint8_t want =
                                (f == 1 && c == 3 && !copies) ? 1 : uint8_t(17 + 60 * c);
                            ASSERT_EQ(dst.Px(x, y)[c], want) << x << "," << y << " ch " << c;
                        }
                    }
                }
            }
        }
    }
}

// The width stays at 720, so no horizontal table is built and the pass is skipped. The byte
// checked at the end is the very last one of the destination, which shows that the vertical pass
// reaches the end.
TEST(TResizeImage, HalvingTheHeightRunsOnlyTheVerticalPass) {
    TBuffer src(0, 720, 480, 50), dst(0, 720, 240);
    TResizeImage resizer;
    resizer.Resize(dst.desc, src.desc, ResizeFilter(filter::kResizeLanczos3));
    EXPECT_EQ(resizer.HorizontalLists().Size(), 0u);
    EXPECT_EQ(resizer.VerticalLists().Size(), 240u);
    EXPECT_EQ(dst.Px(719, 239)[2], 50);
}

// The build count goes up by one per rebuild, not per axis: the first call needs tables for both
// 64 to 30 and 48 to 20, yet counts once. A new filter or a change of one destination side is
// enough to rebuild.
TEST(TResizeImage, SameGeometryReusesTheTables) {
    TBuffer src(0, 64, 48, 9), dst(0, 30, 20), other(0, 31, 20);
    TResizeImage resizer;
    resizer.Resize(dst.desc, src.desc, ResizeFilter(filter::kResizeBell));
    resizer.Resize(dst.desc, src.desc, ResizeFilter(filter::kResizeBell));
    EXPECT_EQ(resizer.BuildCount(), 1u);
    resizer.Resize(dst.desc, src.desc, ResizeFilter(filter::kResizeMitchell));
    EXPECT_EQ(resizer.BuildCount(), 2u);
    resizer.Resize(other.desc, src.desc, ResizeFilter(filter::kResizeMitchell));
    EXPECT_EQ(resizer.BuildCount(), 3u);
}

// A source of zero width and a destination of another format are both refused without an error
// being returned. The fill of 7 against a source of 200 would reveal even a partial write.
TEST(TResizeImage, RefusedGeometriesLeaveTheDestination) {
    TBuffer src(0, 8, 8, 200), dst(0, 4, 4, 7), wrongFormat(2, 4, 4, 7);
    TResizeImage resizer;
    TResizeImageBuffer empty = src.desc;
    empty.Width = 0;
    resizer.Resize(dst.desc, empty, ResizeFilter(filter::kResizeBox));
    resizer.Resize(wrongFormat.desc, src.desc, ResizeFilter(filter::kResizeBox));
    for (uint8_t b : dst.bytes) EXPECT_EQ(b, 7);
    for (uint8_t b : wrongFormat.bytes) EXPECT_EQ(b, 7);
}

TEST(TResizeImage, NearestAndBilinearFollowTheFixedPointPositions) {
    // One row 0, 255 and one 255, 255: enlarged to 4 x 4 the positions step by half a pixel.
    TBuffer src(3, 2, 2);
    src.bytes = {0, 255, 255, 255};
    // Assigning to the vector may move its storage, so the pointer in the descriptor is set again.
    src.desc.Bits = src.bytes.data();
    TBuffer nearest(3, 4, 4), bilinear(3, 4, 4);
    TResizeImage resizer;
    resizer.Resize(nearest.desc, src.desc, ResizeFilter(filter::kResizeNearest));
    resizer.Resize(bilinear.desc, src.desc, ResizeFilter(filter::kResizeBilinear));
    const std::vector<uint8_t> wantNearest = {0, 0, 255, 255, 0, 0, 255, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255};
    // Positions 0, 0.5, 1 and 1.5 truncate to source pixels 0, 0, 1 and 1, on both axes.
    EXPECT_EQ(nearest.bytes, wantNearest);
    // (0 x 128 + 255 x 128) x 256 >> 16 = 127; a half row down: (127.5 x 128 + 255 x 128) >> 8.
    const std::vector<uint8_t> wantBilinear = {0, 127, 255, 255, 127, 191, 255, 255,
                                               255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(bilinear.bytes, wantBilinear);
}

TEST(TResizeImage, FilterPathMatchesTheWeightedSumDefinition) {
    // A direct computation of both passes from the tables, independent of the pass routines.
    std::mt19937 rng(5);
    TBuffer src(0, 37, 23);
    for (auto& b : src.bytes) b = uint8_t(rng());
    TBuffer dst(0, 16, 31);
    TResizeImage resizer;
    const auto& k = ResizeFilter(filter::kResizeLanczos3);
    resizer.Resize(dst.desc, src.desc, k);
    // The destination length comes first, then the source length: 37 columns become 16, and 23
    // rows become 31.
    const auto h = filter::BuildContributions(16, 37, k.WeightFunc, k.Support);
    const auto v = filter::BuildContributions(31, 23, k.WeightFunc, k.Support);
    // The division drops the fraction instead of rounding: a sum of 100 x 16384 + 16383 gives 100.
    // Lanczos has negative weights, so sums can fall below 0 or rise above 255 and need the clamp.
    auto clamp = [](int32_t s) { return std::clamp(s / 16384, 0, 255); };
    std::vector<uint8_t> mid(size_t(16) * 3 * 23);
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                int32_t s = 0;
                for (int32_t t = 0; t < h.Count[x]; ++t)
                    s += h.Weights[h.Start[x] + t] * src.Px(h.First[x] + t, y)[c];
                // The horizontal result is cut down to a byte before the vertical pass reads it.
                // Keeping the full sums here would give slightly different final bytes.
                mid[(y * 16 + x) * 3 + c] = uint8_t(clamp(s));
            }
    // The vertical pass treats a row as 48 plain bytes (16 pixels x 3), since each byte is mixed
    // only with those straight above and below it.
    for (int32_t y = 0; y < 31; ++y)
        for (int32_t i = 0; i < 48; ++i) {
            int32_t s = 0;
            for (int32_t t = 0; t < v.Count[y]; ++t)
                s += v.Weights[v.Start[y] + t] * mid[(v.First[y] + t) * 48 + i];
            ASSERT_EQ(dst.bytes[y * 48 + i], clamp(s)) << "row " << y << " byte " << i;
        }
}

void MakeDIB(TDIB& dib, int32_t w, int32_t h, uint8_t fill) {
    dib.SetSize(w, h, 24);
    for (int32_t y = 0; y < h; ++y) std::memset(dib.ScanLine(y), fill, size_t(w) * 3);
}

TEST(ResizeDIBRect, RectanglesOutsideThePicturesDoNothing) {
    // Against a 40 x 30 destination these are: left below 0, right past 40, bottom past 30, left
    // beyond right, and top beyond bottom.
    const filter::TResizeRect bad[] = {{-1, 0, 10, 10}, {0, 0, 41, 10}, {0, 0, 10, 31},
                                       {5, 0, 4, 10},   {0, 6, 10, 5}};
    TDIB src;
    MakeDIB(src, 20, 20, 200);
    for (const auto& r : bad) {
        SCOPED_TRACE(std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                     std::to_string(r.Right) + "," + std::to_string(r.Bottom));
        TDIB dst;
    MakeDIB(dst, 40, 30, 3);
        filter::ResizeDIBRect(dst, src, r, false, true, {0, 0, 20, 20});
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(dst.ScanLine(y)[x], 3);
    }
    TDIB dst;
    MakeDIB(dst, 40, 30, 3);
    // Here the destination rectangle is valid and the source rectangle is one column too wide for
    // the 20 x 20 picture.
    filter::ResizeDIBRect(dst, src, {0, 0, 10, 10}, false, true, {0, 0, 21, 20});
    EXPECT_EQ(dst.ScanLine(0)[0], 3);
}

TEST(ResizeDIBRect, EqualSizesCopyWithoutFiltering) {
    TDIB src;
    src.SetSize(8, 6, 24);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 24; ++x) src.ScanLine(y)[x] = uint8_t((x * 37 + y * 101) & 255);
    TDIB dst;
    MakeDIB(dst, 10, 10, 0);
    // Right and bottom are exclusive, so both rectangles are 5 x 4. Field handling and smoothing
    // are both requested, yet the bytes must arrive unchanged. Offsets in the check are in bytes:
    // column 1 starts at byte 3 and column 3 at byte 9.
    filter::ResizeDIBRect(dst, src, {1, 2, 6, 6}, true, true, {3, 1, 8, 5});
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 15; ++x)
            ASSERT_EQ(dst.ScanLine(2 + y)[3 + x], src.ScanLine(1 + y)[9 + x]);
    EXPECT_EQ(dst.ScanLine(0)[0], 0);
}

TEST(ResizeDIBRect, FieldsAreResizedApartAndAnOddLastRowIsKept) {
    // Even source rows 10, odd rows 200: each destination field keeps its own field's value.
    TDIB src;
    src.SetSize(16, 12, 24);
    for (int32_t y = 0; y < 12; ++y) std::memset(src.ScanLine(y), y % 2 ? 200 : 10, 48);
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        TDIB dst;
    MakeDIB(dst, 8, 7, 77);
        // Seven rows hold three whole field pairs. Each 6-row source field becomes 3 destination
        // rows, and row 6 has no partner, so it keeps its 77.
        filter::ResizeDIBRect(dst, src, {0, 0, 8, 7}, true, smooth, {0, 0, 16, 12});
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(dst.ScanLine(y)[x], y % 2 ? 200 : 10);
        for (int32_t x = 0; x < 24; ++x) EXPECT_EQ(dst.ScanLine(6)[x], 77);
        TDIB mixed;
    MakeDIB(mixed, 8, 6, 77);
        // With fields off, rows of both fields are neighbours: smoothed row 2 is centred on source
        // row 4 (10) and also takes in rows 3 and 5 (200).
        filter::ResizeDIBRect(mixed, src, {0, 0, 8, 6}, false, smooth, {0, 0, 16, 12});
        if (smooth) {
            EXPECT_NE(mixed.ScanLine(2)[0], 10);  // Triangle mixes the fields
        }
    }
}

}  // namespace
