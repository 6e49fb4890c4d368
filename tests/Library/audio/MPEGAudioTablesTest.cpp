#include <gtest/gtest.h>

#include <cmath>

#include "Library/audio/MPEGAudioTables.h"

namespace mpeg_audio {
namespace {

TEST(MPEGAudioTables, ScaleFactorsFollowTwoToOneMinusAThird) {
    const float* scf = AudioTables().ScaleFactor;
    EXPECT_FLOAT_EQ(scf[0], 2.0f);
    EXPECT_FLOAT_EQ(scf[3], 1.0f);
    EXPECT_FLOAT_EQ(scf[62], 1.2015544e-6f);
    // Entry 63 leaves the formula, which would give about 9.5e-7, but still keeps the table
    // strictly falling.
    EXPECT_FLOAT_EQ(scf[63], 1e-20f);
    for (int i = 1; i <= 63; ++i) EXPECT_LT(scf[i], scf[i - 1]) << i;
}

TEST(MPEGAudioTables, ScaleFactorIndexIsTheLargestCoveringIndex) {
    const float* scf = AudioTables().ScaleFactor;
    // Silence maps to 62, not 63, although entry 63 would cover it too.
    EXPECT_EQ(ScaleFactorIndex(0.0f), 62);
    EXPECT_EQ(ScaleFactorIndex(2.0f), 0);
    EXPECT_EQ(ScaleFactorIndex(1.9f), 0);
    EXPECT_EQ(ScaleFactorIndex(3.0f), 0);  // beyond the table: the largest scale factor
    for (int i = 0; i <= kScaleFactorLast; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ScaleFactorIndex(scf[i]), i);  // equality still fits
        // The next float above scf[i] no longer fits under it and needs the larger neighbour.
        // Index 0 has no such neighbour, and larger values stay at 0.
        if (i > 0) {
            EXPECT_EQ(ScaleFactorIndex(std::nextafter(scf[i], 10.0f)), i - 1);
        }
    }
    // The peak is taken by magnitude. If signs counted, the largest value would be 0.5 and the
    // index 6.
    const float block[3] = {0.1f, -0.99f, 0.5f};
    EXPECT_EQ(ScaleFactorIndexOf(block, 3, 1), 3);  // scf[4] = 0.79 < 0.99 <= scf[3] = 1
}

TEST(MPEGAudioTables, AnalysisWindowHasTheStandardShape) {
    const float* c = AudioTables().Window;
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[256], 0.035780907f);
    // The underlying filter is symmetric, but the sign flips in every other block of 64 taps.
    // Mirrored taps usually fall in blocks of opposite sign, so c[511] is -c[1]; at multiples of
    // 64 the signs agree, so c[448] equals c[64].
    for (int i = 1; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[512 - i], i % 64 == 0 ? c[i] : -c[i]);
    }
    // The peak is the centre tap.
    for (int i = 0; i < 512; ++i) EXPECT_LE(std::fabs(c[i]), c[256]);
}

TEST(MPEGAudioTables, AnalysisMatrixIsRoundedToNineDecimals) {
    const auto& m = AudioTables().AnalysisMatrix;
    for (int k = 0; k < 32; ++k) {
        for (int i = 0; i < 64; ++i) {
            const double exact = std::cos((2 * k + 1) * (16 - i) * M_PI / 64.0);
            // Rounding happens in double, before the conversion to float. The comparison is exact,
            // so a table built in another order could fail.
            const double rounded = std::round(exact * 1e9) / 1e9;
            EXPECT_EQ(m[k][i], static_cast<float>(rounded)) << k << "," << i;
        }
    }
    EXPECT_EQ(m[0][16], 1.0f);
    EXPECT_EQ(m[0][48], 0.0f);  // cos(-pi/2) rounds to exactly 0
}

TEST(MPEGAudioTables, AbsoluteThresholdsMatchTheQuotedRows) {
    struct Row {
        int code;
        float first[5];
    };
    // Entry j belongs to the frequency (j + 1) * rate / 1024. That is why 3.987839e6 appears at
    // index 2 for 32 kHz and at index 1 for 48 kHz: both are 93.75 Hz.
    const Row rows[] = {
        {kSampleRateCode32000, {1.0156347e10f, 3.3708348e7f, 3.987839e6f, 1.269807e6f, 614805.2f}},
        {kSampleRateCode44100, {4.883571e8f, 5.898447e6f, 1.1317165e6f, 466377.5f, 265911.8f}},
        {kSampleRateCode48000, {2.4759246e8f, 3.987839e6f, 852584.7f, 372166.75f, 220667.1f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const float* t = AudioTables().AbsThreshold[row.code];
        // The tolerance is relative, as the values span several powers of ten.
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(t[j], row.first[j], row.first[j] * 2e-6f) << j;
        EXPECT_FLOAT_EQ(t[512], 6.0776765e13f);
        float smallest = t[0];
        for (int j = 0; j < kFFTLines; ++j) smallest = std::min(smallest, t[j]);
        EXPECT_NEAR(smallest, 4850.0f, 50.0f);
    }
}

TEST(MPEGAudioTables, Layer2AllocationTablesHaveTheStandardShape) {
    const auto& tables = AudioTables();
    const TLayer2AllocTable& a = tables.Layer2Table[static_cast<int>(TLayer2TableId::A)];
    const TLayer2AllocTable& b = tables.Layer2Table[static_cast<int>(TLayer2TableId::B)];
    const TLayer2AllocTable& c = tables.Layer2Table[static_cast<int>(TLayer2TableId::C)];
    const TLayer2AllocTable& d = tables.Layer2Table[static_cast<int>(TLayer2TableId::D)];
    EXPECT_EQ(a.SBLimit, 27);
    EXPECT_EQ(b.SBLimit, 30);
    EXPECT_EQ(c.SBLimit, 8);
    EXPECT_EQ(d.SBLimit, 12);
    EXPECT_EQ(a.NBal[2], 4);
    EXPECT_EQ(a.NBal[10], 4);
    EXPECT_EQ(a.NBal[22], 3);
    EXPECT_EQ(a.NBal[26], 2);
    // Subbands from SBLimit on have no allocation field, so their width is 0.
    EXPECT_EQ(a.NBal[27], 0);
    EXPECT_EQ(b.NBal[29], 2);
    EXPECT_EQ(c.NBal[1], 4);
    EXPECT_EQ(c.NBal[7], 3);
    EXPECT_EQ(d.NBal[11], 3);
    // Subband 0 of table A: 3, 7, 15, 31 ... 65535 steps; subbands 3..10 end in 8191, 65535.
    EXPECT_EQ(a.Entry[0][1].Steps, 3);
    EXPECT_EQ(a.Entry[0][2].Steps, 7);
    EXPECT_EQ(a.Entry[0][15].Steps, 65535);
    EXPECT_EQ(a.Entry[3][14].Steps, 8191);
    EXPECT_EQ(a.Entry[3][15].Steps, 65535);
    // A field of NBal bits selects entries up to 2^NBal - 1, so 2 bits end at entry 3, 3 bits at 7
    // and 4 bits at 15.
    EXPECT_EQ(a.Entry[26][3].Steps, 65535);
    EXPECT_EQ(c.Entry[0][15].Steps, 32767);
    EXPECT_EQ(c.Entry[7][7].Steps, 127);
    // Grouping and half steps of the first entries of table A, subband 3: 3, 5, 7, 9 steps.
    const int halves[4] = {2, 4, 4, 8};
    // Group 1 packs three samples into one codeword; 3 writes three separate ones.
    const int groups[4] = {1, 1, 3, 1};
    // Bits is the width of one codeword. Three samples of 3 steps have 27 combinations and fit 5
    // bits, 125 fit 7 and 729 fit 10, while 7 steps take 3 bits per sample.
    const int bits[4] = {5, 7, 3, 10};
    for (int e = 1; e <= 4; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(a.Entry[3][e].Half, halves[e - 1]);
        EXPECT_EQ(a.Entry[3][e].Group, groups[e - 1]);
        EXPECT_EQ(a.Entry[3][e].Bits, bits[e - 1]);
    }
    EXPECT_EQ(a.Entry[3][5].Half, 8);  // 15 steps
    EXPECT_EQ(a.Entry[0][15].Half, 32768);
}

TEST(MPEGAudioTables, Layer2TableChoiceFollowsBitRatePerChannel) {
    struct Case {
        // bitRate is the total over all channels, so the choice must divide it by channels.
        int32_t bitRate, sampleRate, channels;
        TLayer2TableId expected;
    };
    // The sample rate matters as well: 112 kbit/s per channel gives table B at 44.1 kHz but A at
    // 48 kHz, and 48 kbit/s gives C at 44.1 kHz but D at 32 kHz.
    const Case cases[] = {
        {64000, 32000, 2, TLayer2TableId::D},  // 32 kbit/s per channel at 32 kHz
        {64000, 48000, 1, TLayer2TableId::A},
        {192000, 44100, 1, TLayer2TableId::B},
        {224000, 44100, 2, TLayer2TableId::B},  // 112 per channel
        {224000, 48000, 2, TLayer2TableId::A},
        {128000, 44100, 2, TLayer2TableId::A},  // 64 per channel
        {160000, 44100, 2, TLayer2TableId::A},  // 80 per channel
        {96000, 44100, 2, TLayer2TableId::C},   // 48 per channel
        {96000, 32000, 2, TLayer2TableId::D},
        {384000, 32000, 2, TLayer2TableId::B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitRate << " " << c.sampleRate << " " << c.channels);
        EXPECT_EQ(ChooseLayer2Table(c.bitRate, c.sampleRate, c.channels), c.expected);
    }
}

}  // namespace
}  // namespace mpeg_audio
