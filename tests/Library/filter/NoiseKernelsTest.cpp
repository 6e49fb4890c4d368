#include "Library/filter/NoiseKernels.h"

#include <gtest/gtest.h>

#include "Library/dsp/PixelDispatch.h"
#include "Library/dsp/PixelPrimitives.h"
#include "tests/Library/filter/FilterTestUtil.h"

using filter::TNoiseSet;
using filtertest::TPicture;

namespace {

class NoiseKernelsTest : public ::testing::Test {
protected:
    // The SSE2 layer's row conversion writes the fourth byte; the plain one leaves it alone.
    void SetUp() override { dsp::FillLayerPrimitives(primitives_, dsp::TPrimitiveLayer::kSSE2); }
    TPixelPrimitives primitives_{};
};

TEST_F(NoiseKernelsTest, FlatPicturesAndLonePixelsKeepTheirValues) {
    for (TNoiseSet set : {TNoiseSet::Integer, TNoiseSet::Float}) {
        for (bool field : {false, true}) {
            TPicture flat(13, 9, 77);
            filter::NoiseReduce2D(flat.View(), 50, 3, field, primitives_, set);
            EXPECT_TRUE(flat == TPicture(13, 9, 77));
        }
        // Strength 5: T = 50, so a neighbour differing by 8 in one byte (64) is ignored.
        TPicture lone(5, 5, 100);
        lone.At(2, 2, 1) = 108;
        filter::NoiseReduce2D(lone.View(), 5, 2, false, primitives_, set);
        EXPECT_EQ(108, lone.At(2, 2, 1));
        EXPECT_EQ(100, lone.At(1, 2, 1));
    }
    TPicture flat(6, 4, 33), out(6, 4);
    auto fv = flat.View();
    for (bool window : {false, true}) {
        filter::NoiseReduce3D(out.View(), fv, &fv, &fv, 40, window, false);
        EXPECT_TRUE(out == flat);
    }
}

TEST_F(NoiseKernelsTest, EveryRowConversionGivesTheSameResult) {
    std::mt19937 rng(5);
    TPicture base(19, 7);
    base.Randomize(rng, 60, 100);
    TPicture a = base, b = base;
    TPixelPrimitives plain{};
    dsp::FillLayerPrimitives(plain, dsp::TPrimitiveLayer::kPlain);
    filter::NoiseReduce2D(a.View(), 40, 2, false, primitives_, TNoiseSet::Float);
    filter::NoiseReduce2D(b.View(), 40, 2, false, plain, TNoiseSet::Float);
    EXPECT_TRUE(a == b);
}

TEST_F(NoiseKernelsTest, SpatialMeanCountsTheCentreTwice) {
    // 2 x 1 pixels, T = 100, neighbour 3 away in one byte (d = 9, weight 91):
    // centre' = (100 c + 100 c + 91 q) / 291.
    TPicture p(2, 1, 0);
    p.At(0, 0, 0) = 50;
    p.At(1, 0, 0) = 53;
    filter::NoiseReduce2D(p.View(), 10, 1, false, primitives_, TNoiseSet::Integer);
    EXPECT_EQ((200 * 50 + 91 * 53) / 291, p.At(0, 0, 0));
    EXPECT_EQ((200 * 53 + 91 * 50) / 291, p.At(1, 0, 0));
}

TEST_F(NoiseKernelsTest, FloatSumsStayWithinOneOfTheIntegerSums) {
    std::mt19937 rng(21);
    TPicture base(31, 17);
    base.Randomize(rng, 90, 130);
    TPicture a = base, b = base;
    filter::NoiseReduce2D(a.View(), 60, 2, true, primitives_, TNoiseSet::Integer);
    filter::NoiseReduce2D(b.View(), 60, 2, true, primitives_, TNoiseSet::Float);
    int changed = 0;
    for (size_t i = 0; i < a.Bytes().size(); ++i) {
        ASSERT_LE(std::abs(a.Bytes()[i] - b.Bytes()[i]), 1) << i;
        changed += a.Bytes()[i] != base.Bytes()[i];
    }
    EXPECT_GT(changed, 0) << "noise of +-20 is smoothed at strength 60";
}

TEST_F(NoiseKernelsTest, FieldWindowsReadOnlyTheirOwnField) {
    // Odd rows far from even rows: with field windows each field is filtered alone and stays
    // flat; with frame windows the far rows carry no weight either, so both keep the picture.
    TPicture p(8, 8);
    for (int32_t y = 0; y < 8; ++y) p.FillRow(y, (y & 1) ? 200 : 20);
    p.At(3, 2, 0) = 24;  // a small bump in the even field
    filter::NoiseReduce2D(p.View(), 20, 1, true, primitives_, TNoiseSet::Integer);
    EXPECT_LT(p.At(3, 2, 0), 24);
    EXPECT_EQ(200, p.At(3, 3, 0));
    EXPECT_EQ(20, p.At(3, 0, 0));
}

TEST_F(NoiseKernelsTest, ProgressEvery16RowsAndOneStepPerRow) {
    TPicture p(4, 40, 10);
    filter::TKernelProgress progress;
    progress.Total = 40;
    std::vector<int32_t> reported;
    progress.Report = [&](int32_t done, int32_t total) {
        EXPECT_EQ(40, total);
        reported.push_back(done);
    };
    filter::NoiseReduce2D(p.View(), 10, 1, false, primitives_, TNoiseSet::Integer, &progress);
    EXPECT_EQ((std::vector<int32_t>{0, 16, 32}), reported);
    EXPECT_EQ(40, progress.Done);
}

TEST_F(NoiseKernelsTest, TemporalBlend) {
    TPicture src(3, 3, 100), prev(3, 3, 104), next(3, 3, 180), out(3, 3);
    // Previous only: d = 3 x 16 = 48 < T = 100: (100 x 100 + 52 x 104) / 152.
    auto pv = prev.View(), nv = next.View();
    filter::NoiseReduce3D(out.View(), src.View(), &pv, nullptr, 10, false, false);
    EXPECT_EQ((100 * 100 + 52 * 104) / 152, out.At(1, 1, 0));
    // Next is far (d >= T) and is ignored.
    filter::NoiseReduce3D(out.View(), src.View(), &pv, &nv, 10, false, false);
    EXPECT_EQ((100 * 100 + 52 * 104) / 152, out.At(1, 1, 0));

    // Window mode: one moving pixel two columns away excludes the previous frame for the
    // whole window around it, though the centre itself is close.
    TPicture moving = prev;
    moving.At(2, 1, 0) = 250;
    auto mv = moving.View();
    filter::NoiseReduce3D(out.View(), src.View(), &mv, nullptr, 10, true, false);
    EXPECT_EQ(100, out.At(0, 1, 0));
    filter::NoiseReduce3D(out.View(), src.View(), &mv, nullptr, 10, false, false);
    EXPECT_EQ((100 * 100 + 52 * 104) / 152, out.At(0, 1, 0));
}

}  // namespace
