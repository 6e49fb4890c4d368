/*
 * Runs the ghost kernels in place on small pictures and compares the result with a copy taken
 * beforehand, with a second call or with values worked out by hand. Most kernels run once per
 * instruction set against shared expectations. Negative products are the exception: the sets round
 * them differently, so those checks use a count per set or a range of one step. Random pictures
 * come from fixed seeds, so a failure repeats.
 */
#include "Library/filter/GhostKernels.h"

#include <gtest/gtest.h>

#include "tests/Library/filter/FilterTestUtil.h"

using filter::TGhostMode;
using filter::TKernelSet;
using filtertest::TPicture;

namespace {

// Shorter than filtertest::kAllSets: MMXExt is not run here.
const TKernelSet kGhostSets[] = {TKernelSet::Bytes, TKernelSet::MMX, TKernelSet::SSE2};

TEST(GhostKernelsTest, PowerZeroChangesNothingAndLargePowersClamp) {
    std::mt19937 rng(4);
    TPicture base(37, 6);
    base.Randomize(rng);
    std::vector<uint16_t> gains;
    // Only column 0 holds 1.5, the other 36 are 0. Power 0 must cancel both: (0 x (m - 1) + 1) x
    // 1024 is 1024 for any m, so even a zero entry does not blacken its column.
    const float map[37] = {1.5f};
    for (TKernelSet set : kGhostSets) {
        SCOPED_TRACE(filtertest::SetName(set));
        TPicture p = base;
        // The calls work on p one after another, so the single comparison below covers them all.
        filter::GhostShift(p.View(), 3, 0, set);
        filter::EdgeShift(p.View(), 1, 0, set);
        filter::GhostReduceBlurred(p.View(), TGhostMode::Edge, 2, 0, 3, set);
        filter::GhostReduceBlurred(p.View(), TGhostMode::Luminance, -2, 0, 0, set);
        filter::EdgeVertical(p.View(), 0, false, set);
        filter::VerticalLineGhost(p.View(), 0, map, 37, gains);
        EXPECT_TRUE(p == base);

        TPicture a = base, b = base;
        filter::GhostShift(a.View(), -2, 200, set);
        filter::GhostShift(b.View(), -2, 127, set);
        EXPECT_TRUE(a == b) << "200 acts as 127";
        // Both copies start afresh, since the GhostShift calls above have changed them.
        a = base, b = base;
        filter::EdgeVertical(a.View(), -500, true, set);
        filter::EdgeVertical(b.View(), -128, true, set);
        EXPECT_TRUE(a == b) << "-500 acts as -128";
    }
}

TEST(GhostKernelsTest, GroupsRoundDownAndTheByteLoopTowardZero) {
    // Partner bytes of 1 with power -1: c x v / 256 = -1/256, floor -1, toward zero 0. A row of
    // 7 pixels shifted by -1 changes 18 bytes: one SSE2 group of 16 and 2 single bytes, or two
    // MMX groups and 2 single bytes.
    struct TCase {
        TKernelSet set;
        int changedBytes;
    };
    for (const TCase& c : {TCase{TKernelSet::Bytes, 0}, TCase{TKernelSet::MMX, 16},
                           TCase{TKernelSet::SSE2, 16}}) {
        SCOPED_TRACE(filtertest::SetName(c.set));
        TPicture p(7, 1, 1);
        filter::GhostShift(p.View(), -1, -1, c.set);
        int changed = 0;
        // A byte that took the floor went from 1 to 0; one rounded toward zero is still 1.
        for (int i = 0; i < 21; ++i) changed += p.Row(0)[i] == 0;
        EXPECT_EQ(c.changedBytes, changed);
        EXPECT_EQ(c.changedBytes ? 0 : 1, p.Row(0)[0]) << "groups start at the row's start";
        EXPECT_EQ(1, p.Row(0)[20]) << "the last pixel has no partner";
    }
    // A positive shift works from the row's end: its single bytes are the first ones.
    TPicture p(7, 1, 1);
    // Bytes 3 to 20 have a partner. The group of 16 takes 5 to 20 from the end, which leaves 3 and
    // 4 to the byte loop, where -1/256 becomes 0.
    filter::GhostShift(p.View(), 1, -1, TKernelSet::SSE2);
    EXPECT_EQ(1, p.Row(0)[0]) << "pixel 0 has no partner";
    EXPECT_EQ(1, p.Row(0)[3]);
    EXPECT_EQ(1, p.Row(0)[4]);
    EXPECT_EQ(0, p.Row(0)[5]);
    EXPECT_EQ(0, p.Row(0)[20]);
}

TEST(GhostKernelsTest, GhostShiftAddsTheShiftedCopy) {
    for (TKernelSet set : kGhostSets) {
        TPicture p(6, 2, 0);
        for (int x = 0; x < 6; ++x) p.At(x, 0, 1) = uint8_t(40 * x);
        filter::GhostShift(p.View(), 2, 128 - 1, set);  // adds about half of pixel x - 2
        EXPECT_EQ(40, p.At(1, 0, 1)) << "no partner";
        EXPECT_EQ(80, p.At(2, 0, 1)) << "partner 0";
        // 80 x 127 / 256 is 39.7, cut to 39, so 199. The product is not negative, so floor and
        // truncation agree and one value serves all sets.
        EXPECT_EQ(160 + 80 * 127 / 256, p.At(4, 0, 1));
        EXPECT_EQ(255, p.At(5, 0, 1)) << "200 + 59 clamps";
        TPicture q(6, 1, 9);
        filter::GhostShift(q.View(), 6, 100, set);
        EXPECT_TRUE(q == TPicture(6, 1, 9)) << "a shift of the width has no partners";
    }
}

TEST(GhostKernelsTest, EdgeShiftKeepsTheEnds) {
    std::mt19937 rng(8);
    for (TKernelSet set : kGhostSets) {
        TPicture p(9, 3);
        p.Randomize(rng);
        TPicture before = p;
        filter::EdgeShift(p.View(), 1, 90, set);
        for (int32_t y = 0; y < 3; ++y)
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(before.At(0, y, ch), p.At(0, y, ch));
                EXPECT_EQ(before.At(8, y, ch), p.At(8, y, ch));
            }
        // Pixel 4 gets its difference to pixel 3 of the row before the kernel.
        const int v = before.At(4, 1, 2) - before.At(3, 1, 2);
        // C++ division truncates, so for a negative difference the floor lies one lower: v = -100
        // gives -9000 / 256 = -35 here and -36 in a group. The range admits both; its ends are
        // clamped below because the kernel saturates to a byte.
        const int lo = before.At(4, 1, 2) + (90 * v) / 256 - 1;
        const int hi = before.At(4, 1, 2) + (90 * v) / 256;
        EXPECT_GE(p.At(4, 1, 2), std::clamp(lo, 0, 255));
        EXPECT_LE(p.At(4, 1, 2), std::clamp(hi, 0, 255));
    }
}

TEST(GhostKernelsTest, BlurredKernel) {
    for (TKernelSet set : kGhostSets) {
        SCOPED_TRACE(filtertest::SetName(set));
        // A flat row has no edges.
        TPicture flat(20, 2, 77);
        filter::GhostReduceBlurred(flat.View(), TGhostMode::Edge, 3, 127, 2, set);
        EXPECT_TRUE(flat == TPicture(20, 2, 77));

        // Luminance, blur 1, shift 0: the ends use (2 A(0) + A(1)) / 3 and its mirror; inner
        // pixels (A(x-1) + 2 A(x) + A(x+1)) / 4; power 128 would double, 64 adds a quarter.
        TPicture p(4, 1, 0);
        const uint8_t v[4] = {30, 60, 90, 120};
        for (int x = 0; x < 4; ++x) p.At(x, 0, 0) = v[x];
        filter::GhostReduceBlurred(p.View(), TGhostMode::Luminance, 0, 64, 1, set);
        // With 30, 60, 90, 120 the blurred values are 40, 60 and 110 at pixels 0, 1 and 3. A
        // quarter of each, rounded down, is 10, 15 and 27, giving 40, 75 and 147.
        EXPECT_EQ(30 + ((2 * 30 + 60) / 3) / 4, p.At(0, 0, 0));
        EXPECT_EQ(60 + ((30 + 2 * 60 + 90) / 4) / 4, p.At(1, 0, 0));
        EXPECT_EQ(120 + ((90 + 2 * 120) / 3) / 4, p.At(3, 0, 0));

        // Shifts outside the row's range do nothing.
        TPicture q(6, 1, 50);
        // 5 is the width less one, so a shift that would still leave one pixel a partner already
        // counts as outside, in both directions.
        filter::GhostReduceBlurred(q.View(), TGhostMode::Luminance, 5, 100, 0, set);
        filter::GhostReduceBlurred(q.View(), TGhostMode::Luminance, -5, 100, 0, set);
        EXPECT_TRUE(q == TPicture(6, 1, 50));
    }
    // Edge mode on a step: the differences are added where the step lies, small ones dropped.
    TPicture step(10, 1, 100);
    for (int x = 5; x < 10; ++x)
        for (int ch = 0; ch < 3; ++ch) step.At(x, 0, ch) = 160;
    filter::GhostReduceBlurred(step.View(), TGhostMode::Edge, 0, 128, 0, TKernelSet::Bytes);
    // The difference 160 - 100 lands on pixel 4, left of the step: 127 x 60 / 256 = 29, so 129.
    // Pixels 3 and 9 lie in flat parts and gain nothing.
    EXPECT_EQ(100 + 127 * 60 / 256, step.At(4, 0, 0)) << "128 acts as 127";
    EXPECT_EQ(100, step.At(3, 0, 0));
    EXPECT_EQ(160, step.At(9, 0, 0));
    // Blur above 5 acts as 5.
    std::mt19937 rng(12);
    TPicture r1(30, 2), r2(30, 2);
    r1.Randomize(rng);
    r2 = r1;
    filter::GhostReduceBlurred(r1.View(), TGhostMode::Edge, 1, 70, 9, TKernelSet::SSE2);
    filter::GhostReduceBlurred(r2.View(), TGhostMode::Edge, 1, 70, 5, TKernelSet::SSE2);
    EXPECT_TRUE(r1 == r2);
}

TEST(GhostKernelsTest, VerticalLineGhostScalesColumns) {
    std::mt19937 rng(13);
    TPicture base(8, 3);
    // Values up to 200 let the doubling below fall on both sides of 255.
    base.Randomize(rng, 0, 200);
    std::vector<uint16_t> gains;
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    TPicture p = base;
    filter::VerticalLineGhost(p.View(), 127, ones, 8, gains);
    EXPECT_TRUE(p == base) << "a map of 1.0 gives 1024";
    // Gains carry ten fractional bits, so 1024 stands for 1.0 and the product is shifted right by
    // 10.
    EXPECT_EQ(1024, gains[0]);

    const float map[5] = {2, 2, 0.5f, 1, 3};
    p = base;
    filter::VerticalLineGhost(p.View(), 127, map, 3, gains);
    for (int32_t y = 0; y < 3; ++y)
        for (int ch = 0; ch < 3; ++ch) {
            // Map value 2 at full power 127 gives gain 2048: a byte of 100 becomes 200, one of 150
            // would be 300 and stops at 255.
            EXPECT_EQ(std::min(255, base.At(0, y, ch) * 2048 >> 10), p.At(0, y, ch));
            EXPECT_EQ(base.At(2, y, ch) * 512 >> 10, p.At(2, y, ch));
            EXPECT_EQ(base.At(3, y, ch), p.At(3, y, ch)) << "columns from LineCount on keep";
        }
    // Half the power moves the gain half way: (0.5 x (2 - 1) + 1) x 1024.
    p = base;
    filter::VerticalLineGhost(p.View(), 64, map, 1, gains);
    // 64 / 127 is slightly above a half, so the gain is 1540 and not 1536. It replaces the 2048
    // that the previous call left in the same vector.
    EXPECT_EQ(int(std::trunc((64 / 127.0 + 1) * 1024)), gains[0]);
}

TEST(GhostKernelsTest, EdgeVerticalComparesWithTheRowAbove) {
    for (bool field : {false, true}) {
        TPicture p(5, 6);
        for (int32_t y = 0; y < 6; ++y) p.FillRow(y, uint8_t(20 * y));
        TPicture before = p;
        filter::EdgeVertical(p.View(), 128 - 1, field, TKernelSet::SSE2);
        const int d = field ? 2 : 1;
        // Row d stays as it was although it has a row d above it; changes begin at row d + 1.
        for (int32_t y = 0; y <= d; ++y) EXPECT_TRUE(0 == std::memcmp(p.Row(y), before.Row(y), 15));
        for (int32_t y = d + 1; y < 6; ++y)
            EXPECT_EQ(20 * y + (127 * 20 * d) / 256, p.At(2, y, 1)) << "row " << y;
    }
}

}  // namespace
