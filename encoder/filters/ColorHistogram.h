// The colour histogram: three 256-bin counts of a 24-bit picture (red, green and blue, or Y, Cb
// and Cr through a colour-conversion table set), the chart scale, and the bar charts drawn as
// palette indexes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Library/core/ColorTables.h"
#include "platform/dxpack/DIB.h"

enum class THistogramView { RGB = 0, YCbCr = 1 };

using THistogramBins = std::array<uint32_t, 256>;

struct THistogram {
    THistogramBins Bins[3] = {};
};

// Palette entries of the bars; the background is kHistBackground.
constexpr uint8_t kHistRed = 32, kHistGreen = 33, kHistBlue = 34;
constexpr uint8_t kHistLuma = 35, kHistCb = 36, kHistCr = 37;
constexpr uint8_t kHistBackground = 255;
// The bar colours of the top, middle and bottom chart of a view.
std::array<uint8_t, 3> HistogramBarColors(THistogramView view);

// Counts every pixel of a 24- or 32-bit picture. The YCbCr view sums the three table entries of
// each component, divides by 65536 toward zero and limits to 0 .. 255.
void ComputeHistogramBins(const TDIB& picture, THistogramView view,
                          const TYUVColorConvertTables& tables, THistogram& histogram);

// The count a chart's full height stands for: the largest bin ("Auto"), or the pixel count
// divided by (scalePosition + 5) x 10 ("Manual", positions -4 .. 5); at least 1.
uint32_t HistogramPeak(const THistogramBins& bins, bool autoScale, int scalePosition,
                       int64_t pixelCount);

// A chart of 256 columns and Height rows (row 0 at the top), one palette index a pixel: the
// background, and for bin i a bar in column i from the bottom row up, min(Height, bin x k >> 16)
// rows high with k = Height x 65536 / peak rounded up, so a bin equal to
// the peak fills the chart.
std::vector<uint8_t> DrawHistogramChart(const THistogramBins& bins, uint32_t peak, int height,
                                        uint8_t barColor);
