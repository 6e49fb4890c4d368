/*
 * Turns a picture into three bar charts in three steps that share no state: count the pixels into
 * 256 bins per component, choose the count that stands for full height, then draw the bars as
 * palette indexes. The caller passes each step's result to the next, so a new scale could be
 * applied to old counts.
 */
#include "encoder/filters/ColorHistogram.h"

#include <algorithm>

std::array<uint8_t, 3> HistogramBarColors(THistogramView view) {
    if (view == THistogramView::YCbCr) return {kHistLuma, kHistCb, kHistCr};
    return {kHistRed, kHistGreen, kHistBlue};
}

namespace {

// For example, a sum of -70000 gives -1 and is limited to 0, while 16777216 gives 256 and is
// limited to 255.
uint8_t Limit(int32_t sum) {
    // Division truncates toward zero, as the table sums are read.
    return static_cast<uint8_t>(std::clamp(sum / 65536, 0, 255));
}

}  // namespace

void ComputeHistogramBins(const TDIB& picture, THistogramView view, const TYUVColorConvertTables& t,
                          THistogram& histogram) {
    // Cleared before the empty check, so an empty picture leaves zero counts and not those of the
    // picture before.
    for (auto& bins : histogram.Bins) bins.fill(0);
    if (picture.Empty()) return;
    const int step = picture.BitCount() / 8;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* p = picture.ScanLine(y);
        for (int32_t x = 0; x < picture.Width(); ++x, p += step) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            if (view == THistogramView::RGB) {
                ++histogram.Bins[0][r];
                ++histogram.Bins[1][g];
                ++histogram.Bins[2][b];
            } else {
                ++histogram.Bins[0][Limit(t.YR[r] + t.YG[g] + t.YB[b])];
                ++histogram.Bins[1][Limit(t.CbR[r] + t.CbG[g] + t.CbB[b])];
                ++histogram.Bins[2][Limit(t.CrR[r] + t.CrG[g] + t.CrB[b])];
            }
        }
    }
}

uint32_t HistogramPeak(const THistogramBins& bins, bool autoScale, int scalePosition,
                       int64_t pixelCount) {
    int64_t peak;
    if (autoScale) {
        peak = *std::max_element(bins.begin(), bins.end());
    } else {
        // The clamp keeps the divisor between 10 and 100, never 0. A 320 x 240 picture has 76800
        // pixels, so full height means 7680 at position -4 and 768 at position 5.
        const int divisor = (std::clamp(scalePosition, -4, 5) + 5) * 10;
        peak = pixelCount / divisor;
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(peak, 1, UINT32_MAX));
}

std::vector<uint8_t> DrawHistogramChart(const THistogramBins& bins, uint32_t peak, int height,
                                        uint8_t barColor) {
    height = std::max(height, 0);
    std::vector<uint8_t> chart(size_t(256) * size_t(height), kHistBackground);
    if (height == 0) return chart;
    // Rounded up: a truncated factor would leave the peak bin one row short of the top.
    const int64_t p = std::max<uint32_t>(peak, 1);
    // With height 128 and peak 3, k is 2796203, and 3 x k >> 16 gives 128 rows; the truncated
    // 2796202 would give 127.
    const int64_t k = (int64_t(height) * 65536 + p - 1) / p;
    for (int i = 0; i < 256; ++i) {
        // On the manual scale a bin can exceed the peak, so the bar is cut at the chart's height.
        const int64_t bar = std::min<int64_t>(height, (int64_t(bins[i]) * k) >> 16);
        for (int64_t row = height - bar; row < height; ++row)
            chart[size_t(row) * 256 + i] = barColor;
    }
    return chart;
}
