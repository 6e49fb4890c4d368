// The SSE2 layer's documented behaviour: unaligned references, the three-step diagonal SAD,
// exact diagonal predictions, saturating block transfers and the YUY2 widths.
#include <gtest/gtest.h>

#include "../DspTestUtil.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/x86/Avx2Match.h"
#include "Library/dsp/x86/Sse2Primitives.h"

namespace {

// Checks the SSE2 layer's block matches, copies, block transfers and YUY2 conversions against the
// plain set, the three-step models or hand-computed samples. Sse2() builds the layer's table once,
// on first use, and the tests share it as read-only. Pictures come from TAlignedPicture, which
// keeps row starts on 16-byte boundaries, and tests add an offset where a misaligned reference is
// wanted. The last test bypasses the table and calls the 16-byte and AVX2 kernels directly, since
// the table holds one of the two.
const TPixelPrimitives& Sse2() {
    static const TPixelPrimitives table = [] {
        TPixelPrimitives t;
        dsp::FillLayerPrimitives(t, dsp::TPrimitiveLayer::kSSE2);
        return t;
    }();
    return table;
}

// 16-byte aligned rows of 64 bytes.
struct alignas(16) TAlignedPicture {
    // Twenty rows leave room for a diagonal match that starts at row 1: it reads 17 rows, 1 to 17,
    // because half-sample interpolation needs one row more than the block height.
    uint8_t bytes[20 * 64];
    // 64 is a multiple of 16, so row starts inherit the alignment of the struct.
    uint8_t* Row(int r) { return bytes + 64 * r; }
};

TEST(Sse2PrimitivesTest, SADAcceptsReferencesAtAnyOffset) {
    std::mt19937 rng(1);
    TAlignedPicture cur, ref;
    for (auto& b : cur.bytes) b = static_cast<uint8_t>(rng());
    for (auto& b : ref.bytes) b = static_cast<uint8_t>(rng());
    for (int offset : {0, 1, 7, 8, 9, 15}) {
        SCOPED_TRACE(offset);
        // The current block stays aligned and just the reference moves.
        EXPECT_EQ(Sse2().SAD16x16(cur.Row(0), ref.Row(0) + offset, 64),
                  dsptest::Plain().SAD16x16(cur.Row(0), ref.Row(0) + offset, 64));
        // A stride of 128 skips alternate rows, as when matching one field of an interlaced frame:
        // the current block uses rows 0, 2 to 14 and the reference rows 1, 3 to 15.
        EXPECT_EQ(Sse2().SAD16x8(cur.Row(0), ref.Row(1) + offset, 128),
                  dsptest::Plain().SAD16x8(cur.Row(0), ref.Row(1) + offset, 128));
    }
}

TEST(Sse2PrimitivesTest, DiagonalSADUsesThreeRoundedAverages) {
    TAlignedPicture cur{}, ref{};
    for (int r = 0; r < 18; r += 2) {
        for (int x = 0; x < 32; ++x) ref.Row(r)[x] = static_cast<uint8_t>(x % 2 == 0);
    }
    // Against an all-zero current block the SAD equals the sum of the prediction. Repeated
    // rounding up turns a true mean of 0.25 into 1 for each of the 256 samples, while the exact
    // entries below give 0.
    EXPECT_EQ(Sse2().SAD16x16_HalfHV(cur.Row(0), ref.Row(0), 64), 256u);
    EXPECT_EQ(dsptest::Plain().SAD16x16_HalfHV(cur.Row(0), ref.Row(0), 64), 0u);
    EXPECT_EQ(Sse2().SSD16x16_HalfHV(cur.Row(0), ref.Row(0), 64), 0u);
}

TEST(Sse2PrimitivesTest, DiagonalCopyRoundsExactly) {
    struct {
        uint8_t a, b, c, d, expected;
    } cases[] = {{255, 255, 255, 254, 255}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 1}, {3, 3, 3, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.a});
        TAlignedPicture src{}, dst{};
        // Fills columns 0 to 17, because the sixteenth output sample also reads column 16.
        for (int x = 0; x < 17; x += 2) {
            src.Row(0)[x] = c.a;
            src.Row(0)[x + 1] = c.b;
            src.Row(1)[x] = c.c;
            src.Row(1)[x + 1] = c.d;
        }
        // One output row reads source rows 0 and 1, the two that were filled.
        Sse2().Copy16_HalfHV(dst.Row(0), src.Row(0), 64, 1);
        EXPECT_EQ(dst.Row(0)[0], c.expected);
        alignas(16) uint8_t block[256];
        Sse2().Fetch16x16_HalfHV(block, src.Row(0), 64);
        // The fetch reads 17 rows, most of them zero here, but the first sample depends on rows 0
        // and 1 alone.
        EXPECT_EQ(block[0], c.expected);
    }
}

TEST(Sse2PrimitivesTest, CopyWritesExactlyItsRows) {
    TAlignedPicture src, dst;
    std::fill(std::begin(src.bytes), std::end(src.bytes), 7);
    std::fill(std::begin(dst.bytes), std::end(dst.bytes), 0);
    Sse2().Copy16(dst.Row(0), src.Row(0), 64, 16);
    // The three checks look at the last byte of the 16x16 area, the first byte below it and the
    // first byte to its right.
    EXPECT_EQ(dst.Row(15)[15], 7);
    EXPECT_EQ(dst.Row(16)[0], 0);
    EXPECT_EQ(dst.Row(0)[16], 0);
}

TEST(Sse2PrimitivesTest, BlockTransfersSaturate) {
    alignas(16) int16_t block[64];
    TAlignedPicture pic{};
    std::fill(std::begin(block), std::end(block), -300);
    block[1] = 400;
    Sse2().StoreBlock(pic.Row(0), block, 64);
    // Clamping matters here: keeping just the low byte would store 400 as 144 instead of 255.
    EXPECT_EQ(pic.Row(0)[0], 0);
    EXPECT_EQ(pic.Row(0)[1], 255);
    std::fill(std::begin(block), std::end(block), 10);
    std::fill(pic.bytes, pic.bytes + sizeof pic.bytes, 250);
    Sse2().AddBlock(pic.Row(0), block, 64);
    // 250 + 10 = 260 clamps to 255. The next check reads the first byte right of the 8x8 block,
    // which must keep its 250.
    EXPECT_EQ(pic.Row(7)[7], 255);
    EXPECT_EQ(pic.Row(7)[8], 250);
}

TEST(Sse2PrimitivesTest, YUY2WidthsFollowTheirGroups) {
    std::vector<uint8_t> packed(48 * 2, 0);
    for (size_t i = 0; i < packed.size(); i += 2) packed[i] = 99;  // luma bytes
    std::vector<uint8_t> y(32 * 2, 0), cb(32 * 2, 0), cr(32 * 2, 0);
    Sse2().YUY2ToYUV422(packed.data(), 24, 2, 48, y.data(), cb.data(), cr.data(), 32, 32, nullptr,
                        false);
    EXPECT_EQ(y[23], 99);  // all 24 pixels
    EXPECT_EQ(y[24], 0);
    // Needed before the second call: the first one wrote 99 up to column 23, which would fail the
    // check that column 16 is untouched.
    std::fill(y.begin(), y.end(), 0);
    Sse2().YUY2ToYUV420(packed.data(), 20, 2, 48, y.data(), cb.data(), cr.data(), 32, 32, nullptr,
                        false);
    EXPECT_EQ(y[15], 99);  // 16 of 20 pixels
    EXPECT_EQ(y[16], 0);
    EXPECT_EQ(y[32 + 15], 99);
}

TEST(Sse2PrimitivesTest, YUY2To420ChromaTruncates) {
    std::vector<uint8_t> packed(2 * 16, 0);
    for (int j = 0; j < 4; ++j) {
        packed[4 * j + 1] = 10;       // U of the first line
        packed[16 + 4 * j + 1] = 11;  // U of the second line
    }
    std::vector<uint8_t> y(16), cb(8), cr(8);
    Sse2().YUY2ToYUV420(packed.data(), 8, 2, 16, y.data(), cb.data(), cr.data(), 8, 4, nullptr,
                        false);
    EXPECT_EQ(cb[0], 10);  // the plain set gives 11
}

// The table holds the AVX2 block matches where the processor has AVX2, the 16-byte ones
// otherwise; both must give the layer's results (the check harness sees only one of them).
TEST(Sse2PrimitivesTest, BothBlockMatchKernelsGiveTheLayerResults) {
    using TSad = uint32_t (*)(const uint8_t*, const uint8_t*, int32_t);
    struct TKernel {
        const char* name;
        // The order must match the model array below, since both are indexed by the same v.
        TSad sad[8];  // 16x16 full, V, H, HV, then 16x8
    };
    std::vector<TKernel> kernels = {
        {"16 bytes",
         {dsp::sse2::SAD16x16, dsp::sse2::SAD16x16_HalfV, dsp::sse2::SAD16x16_HalfH,
          dsp::sse2::SAD16x16_HalfHV, dsp::sse2::SAD16x8, dsp::sse2::SAD16x8_HalfV,
          dsp::sse2::SAD16x8_HalfH, dsp::sse2::SAD16x8_HalfHV}}};
    // AVX2 instructions fault on a processor without them, so the kernels are listed after this
    // check.
    if (dsp::avx2::Available()) {
        kernels.push_back(
            {"AVX2",
             {dsp::avx2::SAD16x16, dsp::avx2::SAD16x16_HalfV, dsp::avx2::SAD16x16_HalfH,
              dsp::avx2::SAD16x16_HalfHV, dsp::avx2::SAD16x8, dsp::avx2::SAD16x8_HalfV,
              dsp::avx2::SAD16x8_HalfH, dsp::avx2::SAD16x8_HalfHV}});
    }
    // The diagonal entries use the three-step models, as the plain set's exact interpolation would
    // give other sums.
    const TSad model[8] = {dsptest::Plain().SAD16x16,       dsptest::Plain().SAD16x16_HalfV,
                           dsptest::Plain().SAD16x16_HalfH, dsp::ref::SAD16x16_HalfHV_ThreeStep,
                           dsptest::Plain().SAD16x8,        dsptest::Plain().SAD16x8_HalfV,
                           dsptest::Plain().SAD16x8_HalfH,  dsp::ref::SAD16x8_HalfHV_ThreeStep};
    std::mt19937 rng(9);
    TAlignedPicture cur, ref;
    for (const TKernel& k : kernels) {
        SCOPED_TRACE(k.name);
        for (int trial = 0; trial < 64; ++trial) {
            // The extreme SAD of a 16x16 block is 256 * 255 = 65280, close to the limit of a
            // 16-bit sum.
            const bool extreme = trial % 4 == 0;  // 0 against 255: the largest differences
            for (auto& b : cur.bytes) b = static_cast<uint8_t>(extreme ? 0 : rng());
            for (auto& b : ref.bytes) b = static_cast<uint8_t>(extreme ? 255 : rng());
            // The 64 trials visit offsets 0 to 15 four times. Extreme trials fall on offsets 0, 4,
            // 8 and 12, and the random ones on the rest.
            const int offset = trial % 16;
            for (int v = 0; v < 8; ++v) {
                ASSERT_EQ(k.sad[v](cur.Row(0), ref.Row(1) + offset, 64),
                          model[v](cur.Row(0), ref.Row(1) + offset, 64))
                    << v << " trial " << trial;
            }
        }
    }
}

}  // namespace
