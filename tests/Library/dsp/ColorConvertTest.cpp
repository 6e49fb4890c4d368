// RGB <-> planar YUV conversions with the global colour tables.
#include <gtest/gtest.h>

#include "DspTestUtil.h"
#include "Library/dsp/ColorConvert.h"

using dsptest::Plain;

namespace {

// Planes with a canary value around the written area.
struct TPlanes {
    static constexpr uint8_t kCanary = 0xC3;
    // The pitches are declared ahead of the vectors because members initialise in declaration
    // order and the vector sizes are computed from them.
    int width, height, pitchY, pitchC;
    std::vector<uint8_t> y, cb, cr;
    // Eight spare columns and one spare row hold the canary, so a write just past the right or
    // bottom edge shows up. The chroma planes are as large as the luma plane, which lets 4:4:4
    // output fit too: 9 x 9 gives a pitch of 17 and 170 bytes per plane.
    TPlanes(int w, int h)
        : width(w),
          height(h),
          pitchY(w + 8),
          pitchC(w + 8),
          y(static_cast<size_t>(pitchY) * (h + 1), kCanary),
          cb(static_cast<size_t>(pitchC) * (h + 1), kCanary),
          cr(static_cast<size_t>(pitchC) * (h + 1), kCanary) {}
    uint8_t& Y(int x, int r) { return y[r * pitchY + x]; }
    uint8_t& Cb(int x, int r) { return cb[r * pitchC + x]; }
    uint8_t& Cr(int x, int r) { return cr[r * pitchC + x]; }
};

struct TRGBPicture {
    int bpp, width, height, pitch;
    std::vector<uint8_t> bytes;
    // Five spare bytes per row keep the pitch different from the pixel width, so a converter that
    // steps by width alone reads the wrong bytes from row 1 on. Nine 3-byte pixels give a pitch of
    // 32.
    TRGBPicture(int bytesPerPixel, int w, int h, uint8_t fill = 0)
        : bpp(bytesPerPixel),
          width(w),
          height(h),
          pitch(w * bytesPerPixel + 5),
          bytes(static_cast<size_t>(pitch) * h, fill) {}
    uint8_t* Pixel(int x, int r) { return bytes.data() + r * pitch + x * bpp; }
    // Bytes lie in memory as blue, green, red. With 4-byte pixels the last byte keeps the fill
    // value. Arguments outside 0..255 would wrap in the casts.
    void Set(int x, int r, int red, int green, int blue) {
        uint8_t* p = Pixel(x, r);
        p[0] = static_cast<uint8_t>(blue);
        p[1] = static_cast<uint8_t>(green);
        p[2] = static_cast<uint8_t>(red);
    }
};

struct TToYUV {
    const char* name;
    dsp::TColorConvertFunc func;
    int bpp;
    int chroma;  // 420, 422, 444
};

// The chroma number drives the expected layout in the tests: how many chroma samples a row has,
// and whether rows are merged.
std::vector<TToYUV> ToYUVEntries() {
    const TPixelPrimitives& t = Plain();
    return {{"RGB24ToYUV420", t.RGB24ToYUV420, 3, 420}, {"RGB24ToYUV422", t.RGB24ToYUV422, 3, 422},
            {"RGB24ToYUV444", t.RGB24ToYUV444, 3, 444}, {"RGB32ToYUV420", t.RGB32ToYUV420, 4, 420},
            {"RGB32ToYUV422", t.RGB32ToYUV422, 4, 422}, {"RGB32ToYUV444", t.RGB32ToYUV444, 4, 444}};
}

// Width and height go through unrounded, so an odd size reaches the converter as it is. Both
// chroma planes share a single pitch.
void Convert(const TToYUV& e, TRGBPicture& pic, TPlanes& planes, const TYUVColorConvertTables& t,
             bool interlaced = false) {
    e.func(pic.bytes.data(), pic.width, pic.height, pic.pitch, planes.y.data(), planes.cb.data(),
           planes.cr.data(), planes.pitchY, planes.pitchC, &t, interlaced);
}

TEST(ColorConvertTest, WhiteAndBlackGiveTheRangeLimits) {
    struct {
        const char* name;
        const TYUVColorConvertTables* tables;
        int white, black;
    } ranges[] = {{"studio", &ColorTables601, 235, 16}, {"full", &ColorTablesFullRange601, 255, 0}};
    for (const auto& range : ranges) {
        for (const TToYUV& e : ToYUVEntries()) {
            SCOPED_TRACE(testing::Message() << range.name << " " << e.name);
            for (const int level : {255, 0}) {
                // The fill covers every byte of the picture, so red, green and blue are equal in
                // each pixel. A grey has no colour difference, hence the neutral chroma of 128 at
                // both levels.
                TRGBPicture pic(e.bpp, 4, 4, static_cast<uint8_t>(level));
                TPlanes planes(4, 4);
                Convert(e, pic, planes, *range.tables);
                // These positions exist in every layout. A 4 x 4 picture has only 2 x 2 chroma
                // samples in 4:2:0, so (1, 1) is the last one there, while luma (3, 3) is the last
                // pixel.
                EXPECT_EQ(planes.Y(3, 3), level ? range.white : range.black);
                EXPECT_EQ(planes.Cb(0, 0), 128);
                EXPECT_EQ(planes.Cr(1, 1), 128);
            }
        }
    }
}

// Every entry against the documented arithmetic, on a random picture with odd sizes.
TEST(ColorConvertTest, RGBToYUVFollowsTheTablesAndTheChromaLayout) {
    const TYUVColorConvertTables& t = ColorTables601;
    // The table entries are fixed point with 16 fraction bits. The three terms are summed before
    // the shift, so there is one truncation per pixel. There is no clamp here: a sum outside the
    // byte range could not match a stored sample.
    auto luma = [&](const uint8_t* p) { return (t.YR[p[2]] + t.YG[p[1]] + t.YB[p[0]]) >> 16; };
    // Unlike luma, chroma is clamped to a byte after the division.
    auto cb = [&](int r, int g, int b) {
        return std::clamp((t.CbR[r] + t.CbG[g] + t.CbB[b]) / 65536, 0, 255);
    };
    auto cr = [&](int r, int g, int b) {
        return std::clamp((t.CrR[r] + t.CrG[g] + t.CrB[b]) / 65536, 0, 255);
    };
    std::mt19937 rng(12);
    for (const TToYUV& e : ToYUVEntries()) {
        for (const bool interlaced : {false, true}) {
            // Just the 4:2:0 layout merges rows, so the field flag is tried there alone; the
            // models for 4:2:2 and 4:4:4 work row by row.
            if (interlaced && e.chroma != 420) continue;
            SCOPED_TRACE(testing::Message() << e.name << (interlaced ? " interlaced" : ""));
            TRGBPicture pic(e.bpp, 9, 9);
            for (auto& b : pic.bytes) b = static_cast<uint8_t>(rng());
            TPlanes planes(9, 9);
            Convert(e, pic, planes, t, interlaced);
            if (e.chroma == 420) {
                // Row pairs (0,1),(2,3).. or per field (0,2),(1,3),(4,6),(5,7); the odd last row
                // and column are left out.
                for (int i = 0; i < 4; ++i) {
                    // In field mode each group of four rows yields two chroma rows, one per field.
                    // For i = 3 the top is 4 * 1 + 1 = 5 and the bottom is 7; in frame mode the
                    // same i gives rows 6 and 7.
                    const int top = interlaced ? 4 * (i / 2) + i % 2 : 2 * i;
                    const int bottom = top + (interlaced ? 2 : 1);
                    for (int j = 0; j < 4; ++j) {
                        int sum[3] = {};
                        for (int r : {top, bottom}) {
                            for (int x : {2 * j, 2 * j + 1}) {
                                const uint8_t* p = pic.Pixel(x, r);
                                ASSERT_EQ(planes.Y(x, r), luma(p));
                                // The index 2 - k turns the stored blue, green, red order into
                                // red, green, blue, so sum[0] is red.
                                for (int k = 0; k < 3; ++k) sum[k] += p[2 - k];
                            }
                        }
                        // Red, green and blue are averaged over the four pixels first, and the
                        // tables are applied to the averages. Converting each pixel and averaging
                        // the results could round differently.
                        ASSERT_EQ(planes.Cb(j, i), cb(sum[0] >> 2, sum[1] >> 2, sum[2] >> 2));
                        ASSERT_EQ(planes.Cr(j, i), cr(sum[0] >> 2, sum[1] >> 2, sum[2] >> 2));
                    }
                    // Nine columns make four chroma samples, so index 4 must still hold the
                    // canary.
                    EXPECT_EQ(planes.Cb(4, i), TPlanes::kCanary);
                }
                EXPECT_EQ(planes.Y(8, 0), TPlanes::kCanary);
                EXPECT_EQ(planes.Y(0, 8), TPlanes::kCanary);
                EXPECT_EQ(planes.Cb(0, 4), TPlanes::kCanary);
                continue;
            }
            for (int r = 0; r < 9; ++r) {
                for (int x = 0; x < 9; ++x) ASSERT_EQ(planes.Y(x, r), luma(pic.Pixel(x, r)));
                // In 4:2:2 the ninth column has no partner and gets no chroma, although its luma
                // is written. In 4:4:4 each of the nine pixels has its own sample.
                const int chromaCount = e.chroma == 422 ? 4 : 9;
                for (int j = 0; j < chromaCount; ++j) {
                    int c[3];
                    for (int k = 0; k < 3; ++k) {
                        // For 4:2:2 the two pixels of a pair are averaged by truncation: 4 and 7
                        // give 11 >> 1 = 5.
                        c[k] =
                            e.chroma == 444
                                ? pic.Pixel(j, r)[2 - k]
                                : (pic.Pixel(2 * j, r)[2 - k] + pic.Pixel(2 * j + 1, r)[2 - k]) >>
                                      1;
                    }
                    ASSERT_EQ(planes.Cb(j, r), cb(c[0], c[1], c[2]));
                    ASSERT_EQ(planes.Cr(j, r), cr(c[0], c[1], c[2]));
                }
                EXPECT_EQ(planes.Cb(chromaCount, r), TPlanes::kCanary);
            }
        }
    }
}

TEST(ColorConvertTest, ChromaAveragesComponentsByTruncation) {
    // Red components 0, 1, 1, 1 average to 0: the chroma equals that of pure black.
    TRGBPicture pic(3, 2, 2), black(3, 2, 2);
    // Pixel (0, 0) stays black, so the red sum is 3 and 3 >> 2 is 0. A rounding average, (3 + 2)
    // >> 2, would give 1 and look up different table entries.
    pic.Set(1, 0, 1, 0, 0);
    pic.Set(0, 1, 1, 0, 0);
    pic.Set(1, 1, 1, 0, 0);
    TPlanes a(2, 2), b(2, 2);
    Plain().RGB24ToYUV420(pic.bytes.data(), 2, 2, pic.pitch, a.y.data(), a.cb.data(), a.cr.data(),
                          a.pitchY, a.pitchC, &ColorTablesFullRange601, false);
    Plain().RGB24ToYUV420(black.bytes.data(), 2, 2, black.pitch, b.y.data(), b.cb.data(),
                          b.cr.data(), b.pitchY, b.pitchC, &ColorTablesFullRange601, false);
    EXPECT_EQ(a.Cb(0, 0), b.Cb(0, 0));
    EXPECT_EQ(a.Cr(0, 0), b.Cr(0, 0));
}

TEST(ColorConvertTest, YUVToRGBWritesPairsWithTheirChroma) {
    struct TFromYUV {
        const char* name;
        dsp::TColorConvertFunc func;
        int bpp;
        bool is420;
    } entries[] = {{"YUV420ToRGB24", Plain().YUV420ToRGB24, 3, true},
                   {"YUV422ToRGB24", Plain().YUV422ToRGB24, 3, false},
                   {"YUV420ToRGB32", Plain().YUV420ToRGB32, 4, true},
                   {"YUV422ToRGB32", Plain().YUV422ToRGB32, 4, false}};
    const TYUVColorConvertTables& t = ColorTables601;
    std::mt19937 rng(14);
    for (const auto& e : entries) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << e.name << (interlaced ? " interlaced" : ""));
            // Eight rows are two whole groups of four, which the interlaced row mapping needs. The
            // odd width leaves a fifth column without a partner.
            TPlanes planes(5, 8);
            for (auto* v : {&planes.y, &planes.cb, &planes.cr}) {
                for (auto& b : *v) b = static_cast<uint8_t>(rng());
            }
            // These samples must be set after the random fill, which would overwrite them. Pixels
            // 0 and 1 share chroma sample 0, so one neutral pair serves both.
            planes.Y(0, 0) = 235;  // studio white and black
            planes.Y(1, 0) = 16;
            planes.Cb(0, 0) = planes.Cr(0, 0) = 128;
            TRGBPicture pic(e.bpp, 5, 8, 0x5A);
            e.func(pic.bytes.data(), 5, 8, pic.pitch, planes.y.data(), planes.cb.data(),
                   planes.cr.data(), planes.pitchY, planes.pitchC, &t, interlaced);
            for (int r = 0; r < 8; ++r) {
                // In field mode rows r and r + 2 of a group of four share a chroma row: rows 5 and
                // 7 both map to 2 * 1 + 1 = 3. In frame mode rows 6 and 7 share row 3.
                const int c = !e.is420 ? r : interlaced ? 2 * (r / 4) + r % 2 : r / 2;
                for (int x = 0; x < 4; ++x) {
                    const int cbv = planes.Cb(x / 2, c), crv = planes.Cr(x / 2, c);
                    // The luma term is added to each colour sum before the division, so each
                    // output byte is truncated once and then clamped.
                    const int l = t.Y[planes.Y(x, r)];
                    const uint8_t* p = pic.Pixel(x, r);
                    ASSERT_EQ(p[0], std::clamp((t.BCb[cbv] + l) / 65536, 0, 255)) << x << "," << r;
                    ASSERT_EQ(p[1], std::clamp((t.GCb[cbv] + t.GCr[crv] + l) / 65536, 0, 255));
                    ASSERT_EQ(p[2], std::clamp((t.RCr[crv] + l) / 65536, 0, 255));
                    if (e.bpp == 4) {
                        ASSERT_EQ(p[3], 0x5A);  // the fourth byte is left alone
                    }
                }
                EXPECT_EQ(pic.Pixel(4, r)[0], 0x5A);  // the odd last column is not written
            }
            // Byte 1 is green. Studio white and black must stretch to the full 255 and 0.
            EXPECT_EQ(pic.Pixel(0, 0)[1], 255);
            EXPECT_EQ(pic.Pixel(1, 0)[1], 0);
        }
    }
}

}  // namespace
