// The MMX and MMX-extension layers' own results where they deviate from the plain set, and the
// limits this implementation lifts (MaxLevel with one block, SquaredExcess remainders, RGB rows
// wider than 4096 pixels).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "../DspTestUtil.h"
#include "Library/core/ColorTables.h"
#include "Library/dsp/LayerReferences.h"

using dsp::TPrimitiveLayer;

namespace {

// Pins the results of the MMX, MMX-extension, SSE and SSE2 layers where rounding, group width or
// tail handling decides the outcome. The tests take a function table from MmxLayer, run its
// entries on small hand-made or seeded pictures, and compare with fixed numbers, the plain set or
// the models in dsp::ref. MmxLayer fills a table on the first request for its layer and keeps it
// in static storage indexed by the enum value, so later tests share it and the returned reference
// stays valid. The filled flag has no lock, so calls must come one after another.
const TPixelPrimitives& MmxLayer(TPrimitiveLayer layer) {
    static TPixelPrimitives tables[dsp::kPrimitiveLayerCount];
    static bool filled[dsp::kPrimitiveLayerCount] = {};
    const int l = static_cast<int>(layer);
    if (!filled[l]) {
        dsp::FillLayerPrimitives(tables[l], layer);
        filled[l] = true;
    }
    return tables[l];
}

// Tests whose expected result is the same for the four sets loop over this list. Where MMX differs
// from the later sets, as in the diagonal SAD, the test names its layers itself.
constexpr TPrimitiveLayer kMmxLayers[] = {TPrimitiveLayer::kMMX, TPrimitiveLayer::kMMXExt,
                                          TPrimitiveLayer::kSSE, TPrimitiveLayer::kSSE2};

TEST(MmxPrimitivesTest, PackedTo420ChromaTruncates) {
    // U 10 over U 11 gives 10 with the MMX and later sets, 11 with the plain set.
    struct {
        bool uyvy;
        // Position of U within a 4-byte group that carries two pixels: first in UYVY, after the
        // first luma byte in YUY2.
        int uOffset;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uyvy ? "UYVY" : "YUY2");
        // Two lines of 8 pixels at 2 bytes each, hence the source stride of 16. Vertical halving
        // leaves one chroma line of 4 samples.
        std::vector<uint8_t> packed(2 * 16, 0);
        for (int j = 0; j < 4; ++j) {
            packed[4 * j + c.uOffset] = 10;
            packed[16 + 4 * j + c.uOffset] = 11;
        }
        for (const TPrimitiveLayer layer : kMmxLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            const TPixelPrimitives& t = MmxLayer(layer);
            std::vector<uint8_t> y(16), cb(4), cr(4);
            (c.uyvy ? t.UYVYToYUV420 : t.YUY2ToYUV420)(packed.data(), 8, 2, 16, y.data(), cb.data(),
                                                       cr.data(), 8, 4, nullptr, false);
            // The mean of 10 and 11 is 10.5. Truncation keeps 10, and the plain set's rounding
            // gives the 11 expected below.
            EXPECT_EQ(cb[0], 10);
        }
        std::vector<uint8_t> y(16), cb(4), cr(4);
        (c.uyvy ? dsptest::Plain().UYVYToYUV420 : dsptest::Plain().YUY2ToYUV420)(
            packed.data(), 8, 2, 16, y.data(), cb.data(), cr.data(), 8, 4, nullptr, false);
        EXPECT_EQ(cb[0], 11);
    }
}

TEST(MmxPrimitivesTest, RGBToYUVUses13BitArithmetic) {
    struct {
        const char* name;
        const TYUVColorConvertTables* tables;
        // Listed in the order the bytes take in an RGB24 pixel: blue, green, red.
        uint8_t b, g, r;
        uint8_t y, cb, cr;
    } cases[] = {
        {"white, full range", &ColorTablesFullRange601, 255, 255, 255, 255, 128, 128},
        {"black, full range", &ColorTablesFullRange601, 0, 0, 0, 0, 128, 128},
        {"white, studio range", &ColorTables601, 255, 255, 255, 235, 128, 128},
        {"black, studio range", &ColorTables601, 0, 0, 0, 16, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t pixels[4 * 3];
        for (int i = 0; i < 4; ++i) {
            pixels[3 * i] = c.b;
            pixels[3 * i + 1] = c.g;
            pixels[3 * i + 2] = c.r;
        }
        uint8_t y[4], cb[4], cr[4];
        MmxLayer(TPrimitiveLayer::kMMX)
            .RGB24ToYUV444(pixels, 4, 1, 12, y, cb, cr, 4, 4, c.tables, false);
        // The last of the four pixels is checked, so a routine that converts just the start of the
        // row fails here. Greys must land exactly on chroma 128.
        EXPECT_EQ(y[3], c.y);
        EXPECT_EQ(cb[3], c.cb);
        EXPECT_EQ(cr[3], c.cr);
    }
}

TEST(MmxPrimitivesTest, RGBToYUVChromaSumsBeforeShifting) {
    // Red 0, 1, 1, 1 in a 2x2 group: the plain set averages (truncating to 0) before converting;
    // the MMX set sums the four products, so its Cr follows the model, not the plain tables.
    uint8_t pixels[2][2 * 4] = {};
    // Byte 2 of a 4-byte pixel is red, so this is the right-hand pixel of the upper line.
    pixels[0][4 + 2] = 1;
    pixels[1][2] = 1;
    pixels[1][4 + 2] = 1;
    uint8_t y[2][2], cb[1], cr[1], my[2][2], mcb[1], mcr[1];
    MmxLayer(TPrimitiveLayer::kMMX)
        .RGB32ToYUV420(&pixels[0][0], 2, 2, 8, &y[0][0], cb, cr, 2, 1, &ColorTables601, false);
    dsp::ref::RGB32ToYUV420_13Bit(&pixels[0][0], 2, 2, 8, &my[0][0], mcb, mcr, 2, 1,
                                  &ColorTables601, false);
    EXPECT_EQ(std::memcmp(y, my, sizeof y), 0);
    EXPECT_EQ(cb[0], mcb[0]);
    EXPECT_EQ(cr[0], mcr[0]);
    const auto k = dsp::ref::RGBToYUV13BitCoefs(ColorTables601);
    // The sum over four pixels adds two bits to the 13-bit scale, hence the shift by 15. The term
    // 128 * 32768 centres chroma at 128, and 16383 is one less than half of 32768, so an exact
    // half rounds down. Averaging first would turn 3/4 into 0 and lose the red contribution.
    EXPECT_EQ(cr[0], (3 * k.cr[2] + 128 * 32768 + 16383) >> 15);
}

TEST(MmxPrimitivesTest, RGBRowsWiderThan4096PixelsConvert) {
    // Besides exceeding 4096, the width is odd, so the 4:2:0 run also covers a last column without
    // a right-hand neighbour.
    constexpr int kWidth = 5003;
    std::mt19937 rng(7);
    std::vector<uint8_t> pic(kWidth * 3 * 2);
    for (auto& b : pic) b = static_cast<uint8_t>(rng());
    for (const bool is420 : {false, true}) {
        SCOPED_TRACE(is420 ? "4:2:0" : "4:4:4");
        // One canary byte past every plane.
        std::vector<uint8_t> y(2 * kWidth + 1, 0xA5), cb(2 * kWidth + 1, 0xA5),
            cr(2 * kWidth + 1, 0xA5);
        // The model's planes start with the same fill. Comparing whole vectors therefore also
        // catches a write to bytes the model leaves alone, such as the unused part of the chroma
        // planes in 4:2:0.
        std::vector<uint8_t> my = y, mcb = cb, mcr = cr;
        const auto& t = MmxLayer(TPrimitiveLayer::kMMX);
        (is420 ? t.RGB24ToYUV420 : t.RGB24ToYUV444)(pic.data(), kWidth, 2, kWidth * 3, y.data(),
                                                    cb.data(), cr.data(), kWidth, kWidth,
                                                    &ColorTables601, false);
        (is420 ? dsp::ref::RGB24ToYUV420_13Bit : dsp::ref::RGB24ToYUV444_13Bit)(
            pic.data(), kWidth, 2, kWidth * 3, my.data(), mcb.data(), mcr.data(), kWidth, kWidth,
            &ColorTables601, false);
        EXPECT_EQ(y, my);
        EXPECT_EQ(cb, mcb);
        EXPECT_EQ(cr, mcr);
        // Checked apart from the model, because the comparison above would pass if both had
        // overwritten the canary.
        EXPECT_EQ(y.back(), 0xA5);
    }
}

TEST(MmxPrimitivesTest, RGB24ToRGB32WritesAZeroFourthByte) {
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[12];
    std::memset(dst, 0xEE, sizeof dst);
    // Destination comes first, and the count is in pixels: 2 pixels read 6 bytes and write 8. The
    // last 4 bytes keep 0xEE, which shows that nothing is written past the second pixel.
    MmxLayer(TPrimitiveLayer::kMMX).RGB24ToRGB32(dst, src, 2);
    const uint8_t expected[12] = {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
}

TEST(MmxPrimitivesTest, SquaredExcessCountsTheRemainderWithEveryLayer) {
    // Scene-change and pull-down decisions must not depend on the processor: any Count gives
    // the plain result.
    std::mt19937 rng(3);
    std::vector<uint8_t> a(64), b(64), c(64);
    for (auto* v : {&a, &b, &c}) {
        for (auto& x : *v) x = static_cast<uint8_t>(rng());
    }
    // None of these counts is a multiple of 8, so a loop over 8 or 16 bytes leaves a tail each
    // time. Counts 1 and 7 consist of nothing but tail, while 33 is two groups of 16 and one byte.
    for (const int count : {1, 7, 15, 17, 20, 33, 63}) {
        SCOPED_TRACE(count);
        const uint32_t plain = dsptest::Plain().SquaredExcess(a.data(), b.data(), count, 9);
        const uint32_t plain3 =
            dsptest::Plain().SquaredExcess3(a.data(), b.data(), c.data(), count, 9);
        // Keeps the comparison meaningful: with a plain result of 0, a layer that ignored the tail
        // could still match.
        EXPECT_GT(plain, 0u);
        for (const TPrimitiveLayer layer : kMmxLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            EXPECT_EQ(MmxLayer(layer).SquaredExcess(a.data(), b.data(), count, 9), plain);
            EXPECT_EQ(MmxLayer(layer).SquaredExcess3(a.data(), b.data(), c.data(), count, 9),
                      plain3);
        }
    }
}

// A block at the very end of a readable page: reading a second block faults.
class TBlockBeforeGuardPage {
  public:
    // Maps two adjacent pages and withdraws access to the second. The boundary must fall on a page
    // multiple, because mprotect works on whole pages, so the size is asked from the system.
    TBlockBeforeGuardPage() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mem_ = static_cast<uint8_t*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(mem_ + page_, page_, PROT_NONE);
    }
    // Both pages came from one mapping and are released together, which ends the life of pointers
    // handed out by Block.
    ~TBlockBeforeGuardPage() { munmap(mem_, 2 * page_); }
    template <typename T>
    T* Block() {
        // Places 64 elements so that the last one ends at the boundary: 128 bytes before it for
        // int16_t, 256 for float. Both distances are multiples of 16, so the block is also aligned
        // for 16-byte loads.
        return reinterpret_cast<T*>(mem_ + page_ - 64 * sizeof(T));
    }

  private:
    size_t page_;
    uint8_t* mem_;
};

TEST(MmxPrimitivesTest, MaxLevelWithOneBlockReadsOnlyThatBlock) {
    TBlockBeforeGuardPage guard;
    int16_t* block = guard.Block<int16_t>();
    std::fill(block, block + 64, 0);
    // Negative on purpose: the level is taken from the magnitude.
    block[5] = -300;
    int32_t limits[64];
    float limitsF[64];
    for (int i = 0; i < 64; ++i) {
        limits[i] = 255 * 16;
        // A power of two, so 300 / 16 = 18.75 and 48.5 / 16 = 3.03125 are exact in single
        // precision and can be compared with EXPECT_EQ.
        limitsF[i] = 1.0f / 16;
    }
    for (const TPrimitiveLayer layer : kMmxLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        EXPECT_EQ(MmxLayer(layer).MaxLevel(block, limits, 1), 2);  // ceil(4800 / 4080)
        EXPECT_EQ(MmxLayer(layer).MaxLevel_Float(block, limitsF, 1), 300.0f / 16);
    }
    TBlockBeforeGuardPage floatGuard;
    float* floats = floatGuard.Block<float>();
    std::fill(floats, floats + 64, 0.0f);
    floats[9] = -48.5f;
    for (const TPrimitiveLayer layer : kMmxLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        EXPECT_EQ(MmxLayer(layer).MaxLevel_FloatCoef(floats, limitsF, 1), 48.5f / 16);
    }
}

TEST(MmxPrimitivesTest, MaxLevelCases) {
    struct {
        const char* name;
        int block, position;
        int16_t value;
        int32_t weight;
        int32_t expected;
    } cases[] = {
        {"100 in the second block, weight 16", 1, 7, 100, 16, 100},
        {"-32768 saturates to 32767", 0, 3, -32768, 16, 32767},
        {"ceiling", 1, 63, -17, 16, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t blocks[128] = {};
        // Limits are indexed by the position within a block, not by the position in the array. The
        // first case puts 100 at element 64 + 7 = 71 and must use limit 7.
        blocks[64 * c.block + c.position] = c.value;
        int32_t limits[64];
        // The huge filler exposes a wrong limit index: 100 * 16 / 2^30 rounds up to 1, whereas the
        // limit of 16 gives 100.
        std::fill(limits, limits + 64, 1 << 30);
        limits[c.position] = c.weight;
        for (const TPrimitiveLayer layer : kMmxLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            EXPECT_EQ(MmxLayer(layer).MaxLevel(blocks, limits, 2), c.expected);
        }
    }
}

TEST(MmxPrimitivesTest, BlockTransfersAtTheirLimits) {
    const auto& t = MmxLayer(TPrimitiveLayer::kMMX);
    uint8_t pic[8 * 8];
    for (const int value : {-255, 255}) {
        SCOPED_TRACE(value);
        // Refilled in both passes because AddBlockConst changes the picture in place. Samples run
        // from 0 to 252, so 252 - 255 = -3 must clamp to 0 and 252 + 255 = 507 to 255.
        for (int i = 0; i < 64; ++i) pic[i] = static_cast<uint8_t>(i * 4);
        t.AddBlockConst(pic, value, 8);
        EXPECT_EQ(pic[0], value < 0 ? 0 : 255);
        EXPECT_EQ(pic[63], value < 0 ? 0 : 255);
    }
    int16_t block[64] = {};
    block[1] = -1;
    // Position 0 stays zero throughout, so the non-zero answer has to come from the -1 at position
    // 1. The test fixes zero against non-zero, not a particular return value.
    EXPECT_NE(t.BlockHasCoefs(block), 0);
    block[1] = 0;
    EXPECT_EQ(t.BlockHasCoefs(block), 0);
}

TEST(MmxPrimitivesTest, DiagonalSADOfTheExtensionSetsUsesThreeAverages) {
    // Even rows alternate 1, 0; odd rows are 0: plain interpolation gives 0, three rounded
    // averages give 1 everywhere.
    std::vector<uint8_t> cur(64 * 18, 0), ref(64 * 18, 0);
    for (int r = 0; r < 18; r += 2) {
        for (int x = 0; x < 32; ++x) ref[64 * r + x] = static_cast<uint8_t>(x % 2 == 0);
    }
    // MMX agrees with plain interpolation: any 2x2 group holds a single 1, and (1 + 0 + 0 + 0 + 2)
    // >> 2 = 0. The odd offsets shift the pattern by a column without changing that.
    EXPECT_EQ(MmxLayer(TPrimitiveLayer::kMMX).SAD16x16_HalfHV(cur.data() + 1, ref.data() + 3, 64),
              0u);
    for (const TPrimitiveLayer layer :
         {TPrimitiveLayer::kMMXExt, TPrimitiveLayer::kSSE, TPrimitiveLayer::kSSE2}) {
        SCOPED_TRACE(dsp::LayerName(layer));
        // The current picture is 0, so the SAD is the sum of the predicted samples. The averages
        // run (1, 0) to 1, (0, 0) to 0, then (1, 0) to 1, which makes 256 over 16x16 and 128 over
        // 16x8.
        EXPECT_EQ(MmxLayer(layer).SAD16x16_HalfHV(cur.data(), ref.data() + 2, 64), 256u);
        EXPECT_EQ(MmxLayer(layer).SAD16x8_HalfHV(cur.data(), ref.data() + 2, 64), 128u);
        // The squared-difference entry interpolates exactly even in these sets, so it must not be
        // folded into the SAD's shortcut.
        EXPECT_EQ(MmxLayer(layer).SSD16x16_HalfHV(cur.data(), ref.data() + 2, 64), 0u);
    }
}

TEST(MmxPrimitivesTest, YUY2WidthsOfTheExtensionSet) {
    std::vector<uint8_t> packed(48 * 2, 0);
    // Even bytes are luma in YUY2. The planes start at 0, so a 99 marks a converted pixel and a 0
    // an untouched one.
    for (size_t i = 0; i < packed.size(); i += 2) packed[i] = 99;
    const auto& t = MmxLayer(TPrimitiveLayer::kMMXExt);
    std::vector<uint8_t> y(32 * 2, 0), cb(32 * 2, 0), cr(32 * 2, 0);
    t.YUY2ToYUV420(packed.data(), 20, 2, 48, y.data(), cb.data(), cr.data(), 32, 32, nullptr,
                   false);
    EXPECT_EQ(y[15], 99);  // 16 of 20 pixels
    EXPECT_EQ(y[16], 0);
    std::fill(y.begin(), y.end(), 0);
    t.YUY2ToYUV444(packed.data(), 24, 2, 48, y.data(), cb.data(), cr.data(), 32, 32, nullptr,
                   false);
    // 24 is not a multiple of 16, so the 4:4:4 conversion has to cover the last 8 pixels too,
    // unlike the 4:2:0 one above, which drops the last 4 of 20.
    EXPECT_EQ(y[23], 99);
    EXPECT_EQ(y[24], 0);
}

}  // namespace
