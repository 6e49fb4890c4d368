/*
 * Provides the calculations for ghost reduction, free of any dialog code. TVerticalGhostAnalysis
 * sums column brightness over frames with AddFrame, and Gains turns the sums into correction
 * factors. SearchGhostLayer knows nothing of pictures: it minimises whatever its measure callback
 * returns.
 */
#include "encoder/filters/GhostAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/vcl/SysUtils.h"

// The weights add up to 1 and 256 scales the result. White gives 23422 + 26242 + 15614 = 65278, a
// little below 65280 because each term is cut off separately.
int32_t GhostPixelBrightness(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<int32_t>(r * 0.3588 * 256) + static_cast<int32_t>(g * 0.402 * 256) +
           static_cast<int32_t>(b * 0.2392 * 256);
}

// Height 480 gives rows 20..459, height 60 gives rows 20..39, and height 59 already uses all 59
// rows.
TGhostBand GhostAnalysisBand(int32_t height) {
    if (height - 40 < 20) return {0, std::max(height, 0)};
    return {20, height - 40};
}

void TVerticalGhostAnalysis::AddFrame(const TDIB& frame) {
    if (frame.Empty()) throw Exception("Analyse frame: the frame is empty");
    const int32_t width = frame.Width();
    // The first frame fixes the width. The height may vary, since each frame adds column averages,
    // not sums.
    if (frames_ == 0) {
        totals_.assign(size_t(width), 0.0);
    } else if (size_t(width) != totals_.size()) {
        throw Exception("Analyse frame: the frame width changed");
    }
    const int step = frame.BitCount() / 8;
    const TGhostBand band = GhostAnalysisBand(frame.Height());

    std::vector<int32_t> rowValues(size_t(width) * size_t(band.Count));
    double mean = 0;
    for (int32_t r = 0; r < band.Count; ++r) {
        const uint8_t* p = frame.ScanLine(band.First + r);
        int32_t* v = &rowValues[size_t(r) * size_t(width)];
        int64_t sum = 0;
        for (int32_t x = 0; x < width; ++x, p += step) {
            // The bytes of a pixel lie in the order blue, green, red, hence the reversed indices.
            v[x] = GhostPixelBrightness(p[2], p[1], p[0]);
            sum += v[x];
        }
        mean += double(sum) / width;
    }
    mean /= band.Count;

    // Pixels far from the mean (a bright title, a dark object) count as the mean, so that only
    // the even shading of the frame shapes the pattern.
    for (int32_t x = 0; x < width; ++x) {
        double column = 0;
        for (int32_t r = 0; r < band.Count; ++r) {
            const double v = rowValues[size_t(r) * size_t(width) + size_t(x)];
            // A pixel near the mean adds 2v, one further off adds v + mean, which halves its
            // deviation: with mean 30000, v = 60000 adds 90000 instead of 120000. The doubled
            // scale cancels out in Gains, which only uses ratios.
            column += v + (std::fabs(mean - v) < 16384 ? v : mean);
        }
        totals_[size_t(x)] += column / band.Count;
    }
    ++frames_;
}

std::vector<float> TVerticalGhostAnalysis::Gains() const {
    if (frames_ == 0) return {};
    std::vector<double> columns(totals_.size());
    double mean = 0;
    for (size_t x = 0; x < totals_.size(); ++x) {
        columns[x] = totals_[x] / frames_;
        mean += columns[x];
    }
    mean /= double(columns.size());
    std::vector<float> gains(columns.size(), 1.0f);
    if (mean <= 0) return gains;
    // Dark columns are raised and bright ones lowered: averages of 30, 100 and 170 have the mean
    // 100 and give 2.0 (limited from 3.33), 1.0 and about 0.59.
    for (size_t x = 0; x < columns.size(); ++x)
        gains[x] =
            columns[x] <= 0 ? 2.0f : static_cast<float>(std::clamp(mean / columns[x], 0.5, 2.0));
    return gains;
}

int64_t GhostEchoMeasure(const TDIB& picture) {
    if (picture.Empty()) return 0;
    const int step = picture.BitCount() / 8;
    const int32_t columns = std::min(picture.Width(), 100);
    int64_t sum = 0;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x + 2 < picture.Width() && x < columns; ++x) {
            const uint8_t* p = row + x * step;
            for (int c = 0; c < 3; ++c) {
                const int64_t d1 = int64_t(p[c]) - p[c + step];
                const int64_t d2 = int64_t(p[c]) - p[c + 2 * step];
                sum += d1 * d1 + d2 * d2;
            }
        }
    }
    // The divisor is fixed, whatever the picture size, so only measures of equally sized pictures
    // can be compared.
    return sum / 100;
}

TGhostSearchResult SearchGhostLayer(const std::function<int64_t(int32_t, int32_t)>& measure,
                                    const std::function<void()>& repaint) {
    static constexpr int32_t kStrengths[] = {16, 32, 48, 64};
    TGhostSearchResult best;
    bool found = false;
    for (int32_t p = 10; p <= 50; ++p) {
        for (const int32_t s : kStrengths) {
            const int64_t m = measure(p, s);
            if (!found || m < best.Measure) best = {p, s, m};
            found = true;
        }
        if (repaint) repaint();
    }
    // The centre is kept apart because best changes during the second pass. That pass measures the
    // centre again (d = 0, e = 0), so clearing found does not lose it. Results can lie just
    // outside the first grid, up to positions 9..51 and strengths 8..72.
    const TGhostSearchResult first = best;
    found = false;
    for (int32_t d = -8; d <= 8; ++d) {
        for (int32_t e = -1; e <= 1; ++e) {
            const int32_t p = first.Offset + e, s = first.Scale + d;
            const int64_t m = measure(p, s);
            if (!found || m < best.Measure) best = {p, s, m};
            found = true;
        }
        if (repaint && (d + 8) % 4 == 0) repaint();
    }
    return best;
}

// Gaps are filled first: with the IDs 0, 1 and 3 in use the result is 2.
int32_t FreeGhostLayerUniqueID(const TMPEGEncodeJob_Source_Video_GhostReduction& layers) {
    std::set<int32_t> used;
    for (int i = 0; i < layers.Count(); ++i) used.insert(layers.Items(i).UniqueID);
    int32_t id = 0;
    while (used.count(id)) ++id;
    return id;
}
