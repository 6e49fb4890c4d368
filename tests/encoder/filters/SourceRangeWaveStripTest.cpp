#include "encoder/filters/SourceRangeWaveStrip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Rows painted green in column x, as first..last (-1, -1 when none).
std::pair<int32_t, int32_t> GreenRows(const TSourceRangeWaveStrip& s, int32_t x) {
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < s.Height(); ++y) {
        if (s.Pixel(x, y) != kWaveStripWave) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

}  // namespace

TEST(SourceRangeWaveStripTest, ColumnHeightFollowsTheAmplitudeOfEachSampleKind) {
    // One sample frame per column (count == width), a 56-row strip: the middle row is 28.
    const struct {
        const char* name;
        std::vector<uint8_t> samples;
        int32_t channels, bits;
        int32_t expectedHalf;  // half height of column 0; -1: only the middle row
    } cases[] = {
        {"16-bit mono", Bytes(std::vector<int16_t>{4096, 4096, 0}), 1, 16, 4},
        {"16-bit negative", Bytes(std::vector<int16_t>{-3072, 0, 0}), 1, 16, 3},
        {"16-bit stereo averages left and right", Bytes(std::vector<int16_t>{8192, 0, 0, 0, 0, 0}),
         2, 16, 4},
        {"16-bit stereo in opposite phase cancels", Bytes(std::vector<int16_t>{8192, -8192, 0, 0, 0, 0}),
         2, 16, 0},
        {"32-bit divided by 32768", Bytes(std::vector<int32_t>{2048 * 32768, 0, 0}), 1, 32, 2},
        {"8-bit around 128", std::vector<uint8_t>{128 + 32, 128, 128}, 1, 8, 8},
        {"full scale clipped to the strip", Bytes(std::vector<int16_t>{32767, 0, 0}), 1, 16, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSourceRangeWaveStrip s;
        s.SetSize(3, 56);
        const int64_t frames = int64_t(c.samples.size()) / (c.channels * c.bits / 8);
        s.DrawSamples(c.samples.data(), frames, 3, c.channels, c.bits);
        const auto rows = GreenRows(s, 0);
        EXPECT_EQ(rows.first, std::max(0, 28 - c.expectedHalf));
        EXPECT_EQ(rows.second, std::min(55, 28 + c.expectedHalf));
        // The last sample frame is never drawn.
        EXPECT_EQ(GreenRows(s, 2).first, -1);
        EXPECT_EQ(s.Pixel(2, 28), kWaveStripBackground);
    }
}

TEST(SourceRangeWaveStripTest, ColumnsStepThroughTheSpanAndStopAtTheDeliveredEnd) {
    // Sample i has amplitude i x 1024 (half height i): column x shows sample Trunc(x x 2.5).
    std::vector<int16_t> samples(10);
    for (int i = 0; i < 10; ++i) samples[i] = int16_t(i * 1024);
    const auto bytes = Bytes(samples);
    TSourceRangeWaveStrip s;
    s.SetSize(4, 40);
    s.DrawSamples(bytes.data(), 10, 10, 1, 16);
    const int32_t expected[] = {0, 2, 5, 7};
    for (int32_t x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(GreenRows(s, x).first, 20 - expected[x]);
    }
    // Only six samples delivered: columns reaching sample 5 or beyond stay empty.
    s.Clear();
    s.DrawSamples(bytes.data(), 6, 10, 1, 16);
    EXPECT_EQ(GreenRows(s, 1).first, 18);
    EXPECT_EQ(GreenRows(s, 2).first, -1);
    EXPECT_EQ(GreenRows(s, 3).first, -1);
}

TEST(SourceRangeWaveStripTest, StartSampleCountsTheOffset) {
    EXPECT_EQ(WaveStripStartSample(0, 30, 30, 48000), 48000);
    EXPECT_EQ(WaveStripStartSample(500, 30, 30, 48000), 72000);
    EXPECT_EQ(WaveStripStartSample(-2000, 30, 30, 48000), -48000);
    EXPECT_EQ(WaveStripStartSample(0, 1, 30000.0L / 1001, 48000), 1601);
    EXPECT_EQ(WaveStripSampleCount(30000.0L / 1001, 48000), 1601);
    EXPECT_EQ(WaveStripSampleCount(25, 44100), 1764);
}
