/*
 * Precomputes the divisors, roundings, multipliers and thresholds for each scale code and
 * coefficient position, so that quantising needs no set-up per block. InitQuantizerContext first
 * copies and repairs the matrices and clamps the settings, then builds the tables from those
 * copies, and last derives the level limits from the same weights.
 */
#include "Library/video/QuantiserContext.h"

#include <algorithm>
#include <cmath>

#include "Library/video/QuantiserScale.h"

const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

namespace {

// Matrix weight of frequency position J (h * 8 + v) from a raster-order matrix (v * 8 + h).
inline int32_t WeightAt(const uint8_t* matrix, int j) { return matrix[(j & 7) * 8 + (j >> 3)]; }

}  // namespace

void InitQuantizerContext(TQuantiserContext& context, const TQuantiserContextSettings& settings,
                          const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix) {
    TQuantiserContext& q = context;
    for (int i = 0; i < 64; ++i) {
        // A zero weight would become a zero divisor in the tables below, so it is replaced by the
        // largest weight a byte can hold.
        q.IntraMatrix[i] = intraMatrix[i] == 0 ? 255 : intraMatrix[i];
        q.NonIntraMatrix[i] = nonIntraMatrix[i] == 0 ? 255 : nonIntraMatrix[i];
    }
    q.IntraMatrix[0] = 8;
    q.NonLinear = settings.MPEG2;
    q.DCPrecision = std::clamp(settings.DCPrecision, 0, 3);
    const double ri = std::clamp(settings.RoundingIntra, 0.0, 1.0);
    const double rn = std::clamp(settings.RoundingNonIntra, 0.0, 1.0);
    const int32_t maxLevel = settings.MPEG2 ? 2047 : 255;

    for (int c = 0; c < 32; ++c) {
        TQuantiserTables& in = q.Intra[c];
        TQuantiserTables& nn = q.NonIntra[c];
        // Both weights below are matrix entry times scale, so from code 1 on they are at least 1
        // and can be divided by.
        const int32_t s = c == 0 ? 0 : QuantiserScaleOfCode(c, q.NonLinear);
        for (int j = 0; j < 64; ++j) {
            const int32_t wi = WeightAt(q.IntraMatrix, j) * s;
            const int32_t wn = WeightAt(q.NonIntraMatrix, j) * s;
            if (c == 0) {  // never used; kept harmless
                in = TQuantiserTables{};
                nn = TQuantiserTables{};
                // Leaving at the first position keeps the zero weights of code 0 away from the
                // integer divisions further down.
                break;
            }
            if (j == 0) {
                // Intra DC depends on the precision alone, not on scale or matrix. Precision 0
                // gives a divisor of 1024, a rounding of 511 and a multiplier of 0.125; precision
                // 3 gives a divisor of 128.
                const int32_t divisor = (8 >> q.DCPrecision) * 128;
                const double g = 0.4999999 * divisor;
                in.Divisor[0] = divisor;
                in.Rounding[0] = static_cast<int32_t>(g);
                in.FloatRounding[0] = static_cast<float>(g / 128.0);
                in.Multiplier[0] = static_cast<float>(128.0 / divisor);
                in.Threshold[0] = 0;
                in.Weight[0] = 0;
                in.FloatWeight[0] = 0.0f;
            } else {
                // The factor just under one half keeps the rounding below half the divisor. With
                // no rounding setting and a weight of 32, the divisor is 256 and the rounding 127.
                const double g = (1.0 - ri) * 0.4999999 * 8.0 * wi;
                in.Divisor[j] = 8 * wi;
                in.Rounding[j] = static_cast<int32_t>(g);
                in.FloatRounding[j] = static_cast<float>(g / 128.0);
                in.Multiplier[j] = static_cast<float>(128.0 / (8.0 * wi));
                // This equals 15 / wi in integer division: a weight of 8 gives 1, and weights from
                // 16 up give 0.
                in.Threshold[j] = static_cast<int16_t>(std::max((wi + 15) / wi - 1, 0));
                in.Weight[j] = wi;
                in.FloatWeight[j] = static_cast<float>(wi / 16.0);
            }
            const int32_t nRound = static_cast<int32_t>(
                (1.0 - rn) * 0.4999999 * 4.0 * WeightAt(q.NonIntraMatrix, j));
            nn.Divisor[j] = 8 * wn;
            nn.Rounding[j] = nRound;
            nn.FloatRounding[j] = static_cast<float>(nRound / 128.0);
            nn.Multiplier[j] = static_cast<float>(128.0 / (8.0 * wn));
            // A weight of 8 gives 39 / 8 = 4, halved to 2, less 1 = 1. Weights above 31 would come
            // out as -1, hence the lower bound of 0.
            nn.Threshold[j] = static_cast<int16_t>(std::max((wn + 31) / wn / 2 - 1, 0));
            nn.Weight[j] = wn;
            nn.FloatWeight[j] = static_cast<float>(wn / 32.0);
        }
    }
    for (int j = 0; j < 64; ++j) {
        // Intra DC has its own divisor, so it gets a huge integer limit and a zero float limit in
        // place of values from its weight. Elsewhere a weight of 16 with 2047 levels gives 32752
        // and 16 / 32752.
        q.IntraLimit[j] = j == 0 ? 10000000 : maxLevel * WeightAt(q.IntraMatrix, j);
        q.NonIntraLimit[j] = maxLevel * WeightAt(q.NonIntraMatrix, j);
        q.IntraLimitFloat[j] = j == 0 ? 0.0f : 16.0f / static_cast<float>(q.IntraLimit[j]);
        q.NonIntraLimitFloat[j] = 16.0f / static_cast<float>(q.NonIntraLimit[j]);
    }
}
