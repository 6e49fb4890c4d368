// Packed UYVY / YUY2 <-> planar conversions.
#include <gtest/gtest.h>

#include "DspTestUtil.h"

using dsptest::Plain;

namespace {

constexpr uint8_t kCanary = 0xC3;

// Each row has four spare bytes after its pixels, and the whole buffer starts as canary, so bytes
// a converter skips can be recognised.
struct TPacked {
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    TPacked(int w, int h)
        : width(w), height(h), pitch(2 * w + 4), bytes(static_cast<size_t>(pitch) * h, kCanary) {}
    uint8_t* Row(int r) { return bytes.data() + r * pitch; }
};

struct TPlanar {
    int pitch;
    std::vector<uint8_t> y, cb, cr;
    // The chroma planes are copies of the luma plane, which works because y is declared, and so
    // built, first. Their full size suits 4:4:4 and leaves spare rows to check in 4:2:0.
    TPlanar(int w, int h)
        : pitch(w + 4), y(static_cast<size_t>(pitch) * h, kCanary), cb(y), cr(y) {}
};

enum class TForm { kUYVY, kYUY2 };

// Byte offsets of Y0, U, Y1, V in a pair.
struct TLayout {
    int y0, u, y1, v;
};
// The values follow the field order y0, u, y1, v. UYVY stores U, Y0, V, Y1, so Y0 is at byte 1, U
// at 0, Y1 at 3 and V at 2.
TLayout LayoutOf(TForm f) { return f == TForm::kUYVY ? TLayout{1, 0, 3, 2} : TLayout{0, 1, 2, 3}; }

// Packed and planar formats hold the same samples in a different order, so no colour tables are
// needed and null is passed. The same argument order serves both directions; the function decides
// which side it writes.
void Call(dsp::TColorConvertFunc f, TPacked& p, TPlanar& q, bool interlaced = false) {
    f(p.bytes.data(), p.width, p.height, p.pitch, q.y.data(), q.cb.data(), q.cr.data(), q.pitch,
      q.pitch, nullptr, interlaced);
}

void FillPacked(TPacked& p, std::mt19937& rng) {
    for (auto& b : p.bytes) b = static_cast<uint8_t>(rng());
}

// Each converter works on whole groups of pixels and must leave the remainder of the row
// untouched, so the expected width depends on the group size in the case table.
TEST(PackedYUVTest, PackedToPlanarLayoutsAndGroups) {
    const TPixelPrimitives& t = Plain();
    struct {
        const char* name;
        dsp::TColorConvertFunc func;
        TForm form;
        int chroma, group;
    } cases[] = {{"UYVYToYUV420", t.UYVYToYUV420, TForm::kUYVY, 420, 8},
                 {"UYVYToYUV422", t.UYVYToYUV422, TForm::kUYVY, 422, 4},
                 {"UYVYToYUV444", t.UYVYToYUV444, TForm::kUYVY, 444, 2},
                 {"YUY2ToYUV420", t.YUY2ToYUV420, TForm::kYUY2, 420, 8},
                 {"YUY2ToYUV422", t.YUY2ToYUV422, TForm::kYUY2, 422, 4},
                 {"YUY2ToYUV444", t.YUY2ToYUV444, TForm::kYUY2, 444, 2}};
    std::mt19937 rng(6);
    for (const auto& c : cases) {
        for (const bool interlaced : {false, true}) {
            if (interlaced && c.chroma != 420) continue;
            SCOPED_TRACE(testing::Message() << c.name << (interlaced ? " interlaced" : ""));
            const int width = 15;  // not a whole number of groups
            // Of 15 pixels, groups of 8 convert 8, groups of 4 convert 12 and groups of 2 convert
            // 14.
            const int converted = width / c.group * c.group;
            TPacked packed(width, 8);
            FillPacked(packed, rng);
            TPlanar planar(width, 8);
            Call(c.func, packed, planar, interlaced);
            const TLayout l = LayoutOf(c.form);
            for (int r = 0; r < 8; ++r) {
                for (int x = 0; x < converted; ++x) {
                    // A pair of pixels takes four bytes. Pixel 5 is the second of pair 2, so in
                    // UYVY its luma is at 4 * 2 + 3 = 11.
                    ASSERT_EQ(planar.y[r * planar.pitch + x],
                              packed.Row(r)[4 * (x / 2) + (x % 2 ? l.y1 : l.y0)]);
                }
                EXPECT_EQ(planar.y[r * planar.pitch + converted], kCanary);
            }
            if (c.chroma == 420) {
                for (int i = 0; i < 4; ++i) {
                    // In field mode chroma row 2 comes from rows 4 and 6, in frame mode from rows
                    // 4 and 5.
                    const int top = interlaced ? 4 * (i / 2) + i % 2 : 2 * i;
                    const int bottom = top + (interlaced ? 2 : 1);
                    for (int j = 0; j < converted / 2; ++j) {
                        // Only rows are averaged, since a packed pair already shares one chroma
                        // sample. The added 1 makes halves round up.
                        ASSERT_EQ(
                            planar.cb[i * planar.pitch + j],
                            (packed.Row(top)[4 * j + l.u] + packed.Row(bottom)[4 * j + l.u] + 1) /
                                2);
                        ASSERT_EQ(
                            planar.cr[i * planar.pitch + j],
                            (packed.Row(top)[4 * j + l.v] + packed.Row(bottom)[4 * j + l.v] + 1) /
                                2);
                    }
                    EXPECT_EQ(planar.cb[i * planar.pitch + converted / 2], kCanary);
                }
                // Eight rows give four chroma rows, so row 4 must be untouched.
                EXPECT_EQ(planar.cb[4 * planar.pitch], kCanary);
                continue;
            }
            for (int r = 0; r < 8; ++r) {
                for (int x = 0; x < converted; ++x) {
                    // In 4:4:4 both pixels of a pair receive the pair's chroma sample. In 4:2:2
                    // there is one sample per pair, so the odd pixel is skipped.
                    const int j = c.chroma == 444 ? x : x / 2;
                    if (c.chroma == 422 && x % 2) continue;
                    ASSERT_EQ(planar.cb[r * planar.pitch + j], packed.Row(r)[4 * (x / 2) + l.u]);
                    ASSERT_EQ(planar.cr[r * planar.pitch + j], packed.Row(r)[4 * (x / 2) + l.v]);
                }
            }
        }
    }
}

TEST(PackedYUVTest, FourTwoZeroChromaRoundsUp) {
    TPacked packed(8, 2);
    // Eight pixels are one whole 4:2:0 group, the smallest width that is converted at all. The
    // expected value is (10 + 11 + 1) / 2 = 11, where truncation would give 10.
    for (int j = 0; j < 4; ++j) {
        packed.Row(0)[4 * j] = 10;  // UYVY: U first
        packed.Row(1)[4 * j] = 11;
    }
    TPlanar planar(8, 2);
    Call(Plain().UYVYToYUV420, packed, planar);
    EXPECT_EQ(planar.cb[0], 11);
}

TEST(PackedYUVTest, PlanarToPackedRepeatsChromaRows) {
    const TPixelPrimitives& t = Plain();
    struct {
        const char* name;
        dsp::TColorConvertFunc func;
        TForm form;
        bool is420;
    } cases[] = {{"YUV420ToUYVY", t.YUV420ToUYVY, TForm::kUYVY, true},
                 {"YUV422ToUYVY", t.YUV422ToUYVY, TForm::kUYVY, false},
                 {"YUV420ToYUY2", t.YUV420ToYUY2, TForm::kYUY2, true},
                 {"YUV422ToYUY2", t.YUV422ToYUY2, TForm::kYUY2, false}};
    std::mt19937 rng(16);
    for (const auto& c : cases) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (interlaced ? " interlaced" : ""));
            TPlanar planar(10, 8);
            for (auto* v : {&planar.y, &planar.cb, &planar.cr}) {
                for (auto& b : *v) b = static_cast<uint8_t>(rng());
            }
            TPacked packed(10, 8);
            Call(c.func, packed, planar, interlaced);
            const TLayout l = LayoutOf(c.form);
            for (int r = 0; r < 8; ++r) {
                // Each 4:2:0 chroma row is used twice. In field mode rows 4 and 6 both take chroma
                // row 2; in frame mode rows 4 and 5 do.
                const int cr = !c.is420 ? r : interlaced ? 2 * (r / 4) + r % 2 : r / 2;
                for (int j = 0; j < 4; ++j) {  // 10 pixels: two whole groups of 4
                    const uint8_t* p = packed.Row(r) + 4 * j;
                    ASSERT_EQ(p[l.y0], planar.y[r * planar.pitch + 2 * j]);
                    ASSERT_EQ(p[l.y1], planar.y[r * planar.pitch + 2 * j + 1]);
                    ASSERT_EQ(p[l.u], planar.cb[cr * planar.pitch + j]);
                    ASSERT_EQ(p[l.v], planar.cr[cr * planar.pitch + j]);
                }
                // Two groups of 4 pixels fill 16 bytes, so byte 16, the start of the ninth pixel,
                // must be untouched.
                EXPECT_EQ(packed.Row(r)[16], kCanary);
            }
        }
    }
}

TEST(PackedYUVTest, FourTwoTwoRoundTripIsExact) {
    std::mt19937 rng(18);
    // A width of 16 is a whole number of groups, so no pixel is left out in either direction.
    TPacked packed(16, 4), back(16, 4);
    FillPacked(packed, rng);
    TPlanar planar(16, 4);
    Call(Plain().YUY2ToYUV422, packed, planar);
    Call(Plain().YUV422ToYUY2, back, planar);
    for (int r = 0; r < 4; ++r) {
        // The comparison covers the 32 pixel bytes of a row and not the four spare ones, which are
        // random in the source but still canary in the result. 4:2:2 keeps every chroma sample, so
        // nothing is lost on the way.
        ASSERT_TRUE(std::equal(packed.Row(r), packed.Row(r) + 32, back.Row(r))) << r;
    }
}

}  // namespace
