/*
 * Checks the deinterlacing kernels, the row arithmetic beneath them and the measure of difference
 * between two pictures. The row tests pin where kernel sets round differently, and the picture
 * tests build on that: DeinterlaceImage changes a picture in place, and the result is held against
 * values worked out by hand or against a rule, such as a still scene staying as it is. The last
 * tests run the fast motion kernels and their reference forms on equal copies and demand equal
 * bytes. They switch a shared choice of row forms, which a guard object restores afterwards.
 */
#include "Library/filter/Deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/filter/DeinterlaceLocal.h"
#include "Library/filter/RowPrimitives.h"
#include "Library/filter/x86/MotionRowsSsse3.h"
#include "tests/Library/filter/FilterTestUtil.h"

using filter::TKernelSet;
using filtertest::TPicture;

namespace {

// Sorting five values and taking the third gives the median by definition, which makes it an
// independent check on Med5.
TEST(RowPrimitivesTest, MedianOfFiveIsTheMiddleValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 6);  // few values, so ties are common
    for (int i = 0; i < 20000; ++i) {
        std::array<uint8_t, 5> v;
        for (auto& x : v) x = uint8_t(d(rng));
        std::array<uint8_t, 5> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted[2], filter::ref::Med5(v[0], v[1], v[2], v[3], v[4]));
    }
}

// The sets' documented arithmetic on one odd pair (3, 6) and the group boundary.
TEST(RowPrimitivesTest, SetsDifferOnlyWhereDocumented) {
    struct TCase {
        TKernelSet set;
        uint8_t average, interpolateInGroup, blurInGroup;
    };
    // Average is exact everywhere; plain MMX halves before adding; Blur(above 3, cur 6,
    // below 6) in a group: avg(avg(3, 6), 6) = avg(5, 6) = 6, plain MMX (1 + 3 = 4, 2 + 3 = 5).
    const TCase cases[] = {{TKernelSet::Bytes, 5, 4, 5},
                           {TKernelSet::MMX, 5, 4, 5},
                           {TKernelSet::MMXExt, 5, 4, 6},
                           {TKernelSet::SSE2, 5, 4, 6}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(filtertest::SetName(c.set));
        const auto& rows = filter::RowPrimitives(c.set);
        std::vector<uint8_t> a(16, 3), b(16, 6), out(16);
        // Averages round up: (3 + 6 + 1) >> 1 = 5.
        rows.Average(out.data(), a.data(), b.data(), 16);
        EXPECT_EQ(c.average, out[0]);
        rows.Blur(out.data(), a.data(), b.data(), b.data(), 16);
        // Byte loop and plain MMX: (2 x 6 + 3 + 6 + 2) >> 2 = 5.
        EXPECT_EQ(c.blurInGroup, out[0]);
        // Two odd values are needed to tell the sets apart. For 3 and 6, halving first gives 1 + 3
        // = 4, the same as (3 + 6) >> 1; for 3 and 5 each half loses a fraction and the sum comes
        // out one lower.
        std::vector<uint8_t> odd1(16, 3), odd2(16, 5);
        rows.Interpolate(out.data(), odd1.data(), odd2.data(), 16);
        EXPECT_EQ(c.set == TKernelSet::MMX ? 3 : 4, out[0]) << "(3 + 5) >> 1 vs 1 + 2";
    }
    // Bytes after the last whole group take the byte loop's arithmetic in every set.
    const auto& sse2 = filter::RowPrimitives(TKernelSet::SSE2);
    // 17 bytes make one whole group of 16 and a single byte behind it, so one call shows both
    // kinds of rounding on the same input.
    std::vector<uint8_t> a(17, 3), b(17, 6), out(17);
    sse2.Blur(out.data(), a.data(), b.data(), b.data(), 17);
    EXPECT_EQ(6, out[15]);
    EXPECT_EQ(5, out[16]);
    // Plain MMX's cell difference leaves the bytes after the last group of 8 out.
    std::vector<uint8_t> z(12, 0), f(12, 20);
    // Each byte differs by 20, of which the part above 16 counts, squared: (20 - 16)^2 = 16. The
    // MMX set covers 8 of the 12 bytes and gives 128, the SSE2 set covers them all and gives 192.
    EXPECT_EQ(8u * 16, filter::RowPrimitives(TKernelSet::MMX).ExcessSquares(z.data(), f.data(), 12));
    EXPECT_EQ(12u * 16, filter::RowPrimitives(TKernelSet::SSE2).ExcessSquares(z.data(), f.data(), 12));
}

TEST(KernelSetTest, ChosenFromTheActiveFlags) {
    EXPECT_EQ(TKernelSet::SSE2, filter::DeinterlaceKernelSet(cpu::kMMX | cpu::kMMXExt | cpu::kSSE2));
    // 3DNow next to MMX is enough for the MMXExt set.
    EXPECT_EQ(TKernelSet::MMXExt, filter::DeinterlaceKernelSet(cpu::kMMX | cpu::k3DNow));
    EXPECT_EQ(TKernelSet::MMX, filter::DeinterlaceKernelSet(cpu::kMMX));
    EXPECT_EQ(TKernelSet::Bytes, filter::DeinterlaceKernelSet(0));
    // The ghost kernels choose by a rule of their own: flags that include MMXExt still give them
    // the MMX set, so the two choosers are not interchangeable.
    EXPECT_EQ(TKernelSet::MMX, filter::GhostKernelSet(cpu::kMMX | cpu::kMMXExt));
}

// Gives each row one value, starting at row 0. The list must not be longer than the picture is
// high, and rows beyond a shorter list keep their content.
void FillRows(TPicture& p, std::initializer_list<uint8_t> values) {
    int32_t y = 0;
    for (uint8_t v : values) p.FillRow(y++, v);
}

TEST(DeinterlaceTest, FieldKernelsOnFourRows) {
    for (TKernelSet set : filtertest::kAllSets) {
        SCOPED_TRACE(filtertest::SetName(set));
        TPicture top(5, 4);
        // The 99s stand in the rows the kernel must rebuild, so a value that leaks from the
        // dropped field is easy to see. Row 1 becomes (10 + 21 + 1) >> 1 = 16.
        FillRows(top, {10, 99, 21, 99});
        filter::DeinterlaceImage(VideoFilter_Deinterlace_TopField, top.View(), nullptr, nullptr,
                                 true, set);
        EXPECT_EQ(10, top.At(0, 0, 0));
        EXPECT_EQ(16, top.At(4, 1, 2)) << "avg(10, 21) rounds up";
        EXPECT_EQ(21, top.At(2, 2, 1));
        EXPECT_EQ(21, top.At(3, 3, 0)) << "last row copies the one above";

        TPicture bottom(5, 4);
        // The same values moved down by one row: now the odd rows are kept, and row 0, which has
        // no kept row above it, copies the one below.
        FillRows(bottom, {99, 10, 99, 21});
        filter::DeinterlaceImage(VideoFilter_Deinterlace_BottomField, bottom.View(), nullptr,
                                 nullptr, true, set);
        EXPECT_EQ(10, bottom.At(0, 0, 0)) << "row 0 copies row 1";
        EXPECT_EQ(16, bottom.At(1, 2, 1));
        EXPECT_EQ(21, bottom.At(4, 3, 2));
    }
}

TEST(DeinterlaceTest, AdaptiveKernelOnStillSceneKeepsBytesBetweenNeighbours) {
    std::mt19937 rng(3);
    for (TKernelSet set : filtertest::kAllSets) {
        for (auto type : {VideoFilter_Deinterlace_TopFieldEx, VideoFilter_Deinterlace_BottomFieldEx,
                          VideoFilter_Deinterlace_TopFieldEx_Anime,
                          VideoFilter_Deinterlace_BottomFieldEx_Anime2}) {
            SCOPED_TRACE(testing::Message() << filtertest::SetName(set) << " type " << int(type));
            TPicture pic(23, 12);
            pic.Randomize(rng);
            // Previous and next are copies of the picture itself, so there is no motion. They are
            // copied before the call, as the kernel overwrites pic.
            TPicture original = pic, prev = pic, next = pic;
            auto pv = prev.View(), nv = next.View();
            filter::DeinterlaceImage(type, pic.View(), &pv, &nv, true, set);
            // The parity of the rows the kernel rebuilds: odd rows for the top field types, even
            // ones for the bottom field types. Rows of the other parity must come through
            // untouched.
            const int parity = (type == VideoFilter_Deinterlace_TopFieldEx ||
                                type == VideoFilter_Deinterlace_TopFieldEx_Anime) ? 1 : 0;
            for (int32_t y = 0; y < pic.Height(); ++y) {
                for (int32_t i = 0; i < pic.Width() * 3; ++i) {
                    const uint8_t before = original.Row(y)[i], after = pic.Row(y)[i];
                    if ((y & 1) != parity) {
                        ASSERT_EQ(before, after) << "kept row " << y << " changed";
                        continue;
                    }
                    // At the first and last row the neighbour outside the picture is replaced by
                    // the row itself. The byte then lies between u and d by definition, so an edge
                    // row must stay unchanged as a whole.
                    const uint8_t u = original.Row(y > 0 ? y - 1 : y)[i];
                    const uint8_t d = original.Row(y + 1 < pic.Height() ? y + 1 : y)[i];
                    // A byte outside the range of its neighbours may be changed even in a still
                    // scene, so nothing is demanded of it.
                    if (before >= std::min(u, d) && before <= std::max(u, d)) {
                        ASSERT_EQ(before, after) << "row " << y << " byte " << i;
                    }
                }
            }
        }
    }
}

// Without a previous picture the anime kernels have nothing to compare fields with on that side
// and must give the same bytes as the adaptive kernel of the same field, for both field orders.
TEST(DeinterlaceTest, AnimeKernelsWithoutPreviousActAsAdaptiveKernelWithNextOnly) {
    std::mt19937 rng(11);
    const struct {
        TVideoFilter_DeinterlaceType anime, plain;
    } pairs[] = {{VideoFilter_Deinterlace_TopFieldEx_Anime, VideoFilter_Deinterlace_TopFieldEx},
                 {VideoFilter_Deinterlace_TopFieldEx_Anime2, VideoFilter_Deinterlace_TopFieldEx},
                 {VideoFilter_Deinterlace_BottomFieldEx_Anime, VideoFilter_Deinterlace_BottomFieldEx},
                 {VideoFilter_Deinterlace_BottomFieldEx_Anime2,
                  VideoFilter_Deinterlace_BottomFieldEx}};
    for (const auto& p : pairs) {
        for (bool tff : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(p.anime) << " tff " << tff);
            TPicture a(19, 10), next(19, 10);
            a.Randomize(rng);
            next.Randomize(rng);
            // Copied before the first call, because both kernels work in place and need the same
            // input.
            TPicture b = a;
            auto nv = next.View();
            filter::DeinterlaceImage(p.anime, a.View(), nullptr, &nv, tff, TKernelSet::SSE2);
            filter::DeinterlaceImage(p.plain, b.View(), nullptr, &nv, tff, TKernelSet::SSE2);
            EXPECT_TRUE(a == b);
        }
    }
}

TEST(DeinterlaceTest, BottomUpPicturesGiveTheSameRows) {
    std::mt19937 rng(5);
    // Goes through the deinterlace types by number, cast to the enum below.
    for (int type = 1; type <= 10; ++type) {
        SCOPED_TRACE(type);
        TPicture prev(21, 9), pic(21, 9), next(21, 9);
        prev.Randomize(rng);
        pic.Randomize(rng);
        next.Randomize(rng);
        // A bottom-up picture's row 0 is its last row in memory: flip the pixels to match.
        auto flipped = [](TPicture& p) {
            // Writes row y to row Height - 1 - y. Doing it twice gives the original back, so the
            // same lambda serves for preparing the input and for comparing the result.
            TPicture f(p.Width(), p.Height());
            for (int32_t y = 0; y < p.Height(); ++y)
                std::memcpy(f.Row(p.Height() - 1 - y), p.Row(y), size_t(p.Width()) * 3);
            return f;
        };
        // Flipped pixels seen through a bottom-up view show the same picture as the unflipped ones
        // seen top-down, so the kernel must produce the same rows in both.
        TPicture fpic = flipped(pic), fprev = flipped(prev), fnext = flipped(next);
        auto pv = prev.View(), nv = next.View();
        auto fpv = fprev.BottomUpView(), fnv = fnext.BottomUpView();
        filter::DeinterlaceImage(TVideoFilter_DeinterlaceType(type), pic.View(), &pv, &nv, true,
                                 TKernelSet::SSE2);
        filter::DeinterlaceImage(TVideoFilter_DeinterlaceType(type), fpic.BottomUpView(), &fpv,
                                 &fnv, true, TKernelSet::SSE2);
        EXPECT_TRUE(flipped(fpic) == pic);
    }
}

TEST(DeinterlaceTest, DoubleBlursInnerRowsAndAveragesTheEdges) {
    TPicture pic(8, 5);
    // Each result comes from the rows as they were before filtering. Row 2 must use the old 100
    // above it and give 95; with the 60 just written there it would give (80 + 60 + 200 + 2) >> 2
    // = 85.
    FillRows(pic, {0, 100, 40, 200, 255});
    filter::DeinterlaceImage(VideoFilter_Deinterlace_Double, pic.View(), nullptr, nullptr, true,
                             TKernelSet::Bytes);
    EXPECT_EQ(50, pic.At(0, 0, 0));   // avg(0, 100)
    EXPECT_EQ(60, pic.At(0, 1, 0));   // (2 x 100 + 0 + 40 + 2) >> 2, from row 0 before
    EXPECT_EQ(95, pic.At(0, 2, 0));   // (2 x 40 + 100 + 200 + 2) >> 2, from row 1 before
    EXPECT_EQ(200, pic.At(0, 3, 0));  // row H - 2 keeps its value
    EXPECT_EQ(228, pic.At(0, 4, 0));  // avg(200, 255)
}

TEST(DeinterlaceTest, DoubleExChangesOnlyMovingColumns) {
    // A still picture has no motion: DoubleEx keeps it, where Double would blur it.
    std::mt19937 rng(9);
    // Random content is far from smooth, so any blurring of the still picture would change bytes
    // and fail the comparison.
    TPicture pic(16, 12);
    pic.Randomize(rng);
    TPicture still = pic;
    auto v = still.View();
    filter::DeinterlaceImage(VideoFilter_Deinterlace_DoubleEx, pic.View(), &v, &v, true,
                             TKernelSet::SSE2);
    EXPECT_TRUE(pic == still);

    // Combing where the fields disagree, flat elsewhere: the comb is smoothed.
    TPicture combed(16, 12, 128), prev(16, 12, 128), next(16, 12, 128);
    // Columns 4 to 7 alternate between 10 and 250 from row to row, while the neighbouring pictures
    // are flat at 128. The other columns equal their neighbours and count as still.
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 4; x < 8; ++x)
            for (int ch = 0; ch < 3; ++ch) combed.At(x, y, ch) = (y & 1) ? 250 : 10;
    auto pv = prev.View(), nv = next.View();
    TPicture before = combed;
    filter::DeinterlaceImage(VideoFilter_Deinterlace_DoubleEx, combed.View(), &pv, &nv, true,
                             TKernelSet::SSE2);
    // Row 4 holds 10 with 250 above and below: (20 + 500) >> 2 = 130. Adding 2 for rounding, 522
    // >> 2, gives the same, so the expected value holds with either form.
    EXPECT_EQ((2 * 10 + 250 + 250) >> 2, combed.At(5, 4, 0));
    EXPECT_EQ(before.At(12, 4, 0), combed.At(12, 4, 0)) << "still column kept";
}

TEST(ImageDifferenceTest, Cases) {
    std::mt19937 rng(2);
    TPicture a(64, 48);
    a.Randomize(rng);
    for (TKernelSet set : filtertest::kAllSets) {
        SCOPED_TRACE(filtertest::SetName(set));
        TPicture same = a;
        int32_t area = 0;
        EXPECT_EQ(0, filter::ImageDifference(a.View(), same.View(), set, &area));
        // The picture is divided into 4 x 4 cells, so 64 x 48 gives cells of 16 x 12 pixels.
        EXPECT_EQ(16 * 12, area);

        // A byte difference counts only by what it exceeds 16. Clamping at 255 can make a
        // difference smaller than 16 but not larger, so the sum must be 0 for each set.
        TPicture shifted(64, 48);
        for (size_t i = 0; i < a.Bytes().size(); ++i)
            shifted.Row(0)[i] = uint8_t(std::min(255, a.Bytes()[i] + 16));
        EXPECT_EQ(0, filter::ImageDifference(a.View(), shifted.View(), set)) << "a change of 16";

        TPicture black(64, 48, 0), white(64, 48, 255);
        // Every byte differs by 255: (255 - 16)^2 x 16 x 12 x 3 / 128.
        EXPECT_EQ(239 * 239 * 16 * 12 * 3 / 128,
                  filter::ImageDifference(black.View(), white.View(), set));

        // Only one cell unchanged: the least changed cell decides.
        TPicture mostly = white;
        // Blacks out the cell in the second column and second row, pixels 16 to 31 of rows 12 to
        // 23. It now equals the black picture, and its 0 must win over the large values of the
        // other cells.
        for (int32_t y = 12; y < 24; ++y) std::memset(mostly.Row(y) + 16 * 3, 0, 16 * 3);
        EXPECT_EQ(0, filter::ImageDifference(black.View(), mostly.View(), set));

        // 30 pixels wide: cells of 7 pixels are all too narrow.
        TPicture narrowA(30, 20, 0), narrowB(30, 20, 255);
        EXPECT_EQ(filter::kDifferenceNone,
                  filter::ImageDifference(narrowA.View(), narrowB.View(), set));
        // Under 4 pixels: empty cells, nothing measured and no division by zero.
        TPicture tinyA(3, 20), tinyB(3, 20, 255);
        EXPECT_EQ(filter::kDifferenceNone, filter::ImageDifference(tinyA.View(), tinyB.View(), set));
        // The same for the height: 2 / 4 leaves cells without rows, although the width would be
        // sufficient.
        TPicture flatA(40, 2), flatB(40, 2, 255);
        EXPECT_EQ(filter::kDifferenceNone, filter::ImageDifference(flatA.View(), flatB.View(), set));
    }
}

}  // namespace

namespace {

// Restores the row forms the processor offers, whatever a test left.
struct TRowFormsGuard {
    // A destructor also runs when a failed ASSERT returns early, so a restricted choice of forms
    // does not reach later tests.
    ~TRowFormsGuard() { filter::fast::AllowMotionRowForms(true, true); }
};

// The vectorisable motion kernels against their reference form, on random pictures with still
// and moving areas, every size from tiny to odd, both parities and field orders, in each row
// form (AVX2 distances and SSSE3 shuffles, SSSE3 only, SSE2 and plain loops).
TEST(DeinterlaceTest, FastMotionKernelsEqualTheReference) {
    const TRowFormsGuard guard;
    for (auto [shuffles, wide] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
    SCOPED_TRACE(testing::Message() << "shuffles " << shuffles << " wide " << wide);
    filter::fast::AllowMotionRowForms(shuffles, wide);
    std::mt19937 rng(17);
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 5}, {2, 2}, {7, 3}, {9, 6},
                                                 {33, 17}, {64, 31}, {67, 4}};
    for (auto [w, h] : sizes) {
        for (int seed = 0; seed < 3; ++seed) {
            TPicture prev(w, h), pic(w, h), next(w, h);
            prev.Randomize(rng);
            // Mostly the same picture with noise and a moving block, so both choices happen.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t i = 0; i < w * 3; ++i) {
                    // Noise of -4 to 4 on the previous picture's bytes, so pic and next differ
                    // from prev by at most 4 and from each other by at most 8.
                    const int base = prev.Row(y)[i];
                    pic.Row(y)[i] = uint8_t(std::clamp(base + int(rng() % 9) - 4, 0, 255));
                    next.Row(y)[i] = uint8_t(std::clamp(base + int(rng() % 9) - 4, 0, 255));
                    // Replaces diagonal stripes with random bytes: i / 3 is the pixel column, and
                    // with seed 1 two of every six pixels are hit, those where column plus row
                    // leaves 0 or 1 when divided by 6. Seed 0 keeps the noise only.
                    if (seed > 0 && (i / 3 + y) % (5 + seed) < 2) pic.Row(y)[i] = uint8_t(rng());
                }
            for (bool tff : {false, true}) {
                // Kernels 0 and 1 are Anime, 2 and 3 are Anime2, with the parity in the lowest
                // bit. 4 is DoubleEx, which takes no parity.
                for (int kernel = 0; kernel < 5; ++kernel) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " seed " << seed << " tff "
                                                    << tff << " kernel " << kernel);
                    TPicture a = pic, b = pic;
                    const auto pv = prev.View(), nv = next.View();
                    const int parity = kernel & 1;
                    switch (kernel) {
                        case 0:
                        case 1:
                            filter::ref::Anime(a.View(), parity, pv, nv, tff);
                            filter::fast::Anime(b.View(), parity, pv, nv, tff);
                            break;
                        case 2:
                        case 3:
                            filter::ref::Anime2(a.View(), parity, pv, nv, tff);
                            filter::fast::Anime2(b.View(), parity, pv, nv, tff);
                            break;
                        default:
                            filter::ref::DoubleEx(a.View(), pv, nv, tff);
                            filter::fast::DoubleEx(b.View(), pv, nv, tff);
                    }
                    ASSERT_TRUE(a == b);
                    // Two kernels that do nothing would agree as well. A change is demanded only
                    // where there are moving stripes and enough room for them.
                    if (seed > 0 && kernel < 4 && w >= 9 && h >= 6) {
                        EXPECT_FALSE(a == pic) << "nothing happened";
                    }
                }
            }
        }
    }
    }
}

// The kernels take the shuffled forms where the processor has them, so the plain forms are
// pinned here: equal results on every width, nothing written past the planes or the mask row.
TEST(DeinterlaceTest, ShuffledRowFormsEqualThePlainOnes) {
    if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "no SSSE3";
    std::mt19937 rng(29);
    // Consecutive widths from 1 to 67 give a vector loop each possible number of leftover pixels,
    // including rows too short for a single step.
    for (int32_t w = 1; w <= 67; ++w) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        std::vector<uint8_t> row(size_t(w) * 3);
        for (auto& b : row) b = uint8_t(rng());
        constexpr int16_t kCanary = 0x5a5a;
        // The three planes lie one behind the other, w values each, followed by 8 canaries that a
        // store past the last plane would overwrite.
        std::vector<int16_t> plain(size_t(w) * 3 + 8, kCanary), shuffled = plain;
        filter::fast::SplitPlanesPlain(row.data(), w, plain.data(), plain.data() + w, plain.data() + 2 * w);
        filter::ssse3::SplitPlanes(row.data(), w, shuffled.data(), shuffled.data() + w,
                                   shuffled.data() + 2 * w);
        EXPECT_EQ(plain, shuffled);
        // Equality alone would accept two forms that are wrong in the same way, so one value is
        // tied to the input: the third plane starts with the third byte of the first pixel.
        EXPECT_EQ(plain[2 * size_t(w)], row[2]);
        // Checked on the plain output only; the vectors are equal, canaries included, so it holds
        // for the shuffled one too.
        EXPECT_EQ(plain[3 * size_t(w)], kCanary);

        std::vector<uint8_t> mask(w);
        for (auto& m : mask) m = uint8_t(rng() % 3 == 0 ? rng() : 0);  // any non-zero byte counts
        // Each mask byte turns into three bytes of 255 or 0, one per channel. The 16 bytes behind
        // them catch a vector store that runs past the row.
        std::vector<uint8_t> expanded(size_t(w) * 3 + 16, 0xa5), expandedFast = expanded;
        filter::fast::ExpandMask3Plain(mask.data(), w, expanded.data());
        filter::ssse3::ExpandMask3(mask.data(), w, expandedFast.data());
        EXPECT_EQ(expanded, expandedFast);
        for (int32_t i = 0; i < w; ++i) ASSERT_EQ(expanded[3 * size_t(i) + 2], mask[i] ? 255 : 0);
        EXPECT_EQ(expanded[3 * size_t(w)], 0xa5);
    }
}

}  // namespace
