#include "Library/core/ColorTables.h"

#include <cstdint>

namespace {

// The builders are constexpr so that the global matrices and tables are constant-initialised:
// other units' initialisers may read them. Arithmetic runs in long double, the precision the
// coefficients were originally derived in; the results are stored as double / truncated Int32.

constexpr TYUVColorMatrix MakeColorMatrix(bool studioRange, long double kr, long double kg,
                                          long double kb) {
    const long double g = 0.5L / (1.0L - kb);
    const long double l = 0.5L / (1.0L - kr);
    long double yOffset = 0, yScale = 1;
    long double yr = kr, yg = kg, yb = kb;
    long double cbR = -kr * g, cbG = -kg * g, cbB = 0.5L;
    long double crR = 0.5L, crG = -kg * l, crB = -kb * l;
    long double rCr = 1.0L / l, gCb = -kb / g / kg, gCr = -kr / l / kg, bCb = 1.0L / g;
    if (studioRange) {
        // Y spans 219 levels from 16, chroma 224 levels around 128.
        constexpr long double kLuma = 219.0L / 255.0L;
        constexpr long double kChroma = 224.0L / 255.0L;
        yOffset = 16;
        yr *= kLuma;
        yg *= kLuma;
        yb *= kLuma;
        cbR *= kChroma;
        cbG *= kChroma;
        cbB *= kChroma;
        crR *= kChroma;
        crG *= kChroma;
        crB *= kChroma;
        yScale = 255.0L / 219.0L;
        rCr *= 255.0L / 224.0L;
        gCb *= 255.0L / 224.0L;
        gCr *= 255.0L / 224.0L;
        bCb *= 255.0L / 224.0L;
    }
    TYUVColorMatrix m{};
    m.YOffset = static_cast<double>(yOffset);
    m.YR = static_cast<double>(yr);
    m.YG = static_cast<double>(yg);
    m.YB = static_cast<double>(yb);
    m.CbR = static_cast<double>(cbR);
    m.CbG = static_cast<double>(cbG);
    m.CbB = static_cast<double>(cbB);
    m.CrR = static_cast<double>(crR);
    m.CrG = static_cast<double>(crG);
    m.CrB = static_cast<double>(crB);
    m.YScale = static_cast<double>(yScale);
    m.RCr = static_cast<double>(rCr);
    m.GCb = static_cast<double>(gCb);
    m.GCr = static_cast<double>(gCr);
    m.BCb = static_cast<double>(bCb);
    return m;
}

// Truncates toward zero, as the tables' definition requires.
constexpr int32_t Fix(long double v) { return static_cast<int32_t>(v); }

constexpr TYUVColorConvertTables MakeColorConvertTables(const TYUVColorMatrix& m) {
    constexpr long double kOne = 65536.0L;
    constexpr long double kHalf = 32767.0L;  // rounding term of the RGB->YUV sums
    TYUVColorConvertTables t{};
    t.Matrix = m;
    const long double off = m.YOffset;
    for (int i = 0; i < 256; ++i) {
        const long double v = i;
        t.YR[i] = Fix(v * m.YR * kOne);
        t.YG[i] = Fix(v * m.YG * kOne);
        t.YB[i] = Fix(v * m.YB * kOne + off * kOne + kHalf);
        t.CbR[i] = Fix(v * m.CbR * kOne);
        t.CbG[i] = Fix(v * m.CbG * kOne);
        t.CbB[i] = Fix(v * m.CbB * kOne + 128 * kOne + kHalf);
        t.CrR[i] = Fix(v * m.CrR * kOne);
        t.CrG[i] = Fix(v * m.CrG * kOne);
        t.CrB[i] = Fix(v * m.CrB * kOne + 128 * kOne + kHalf);

        const long double c = i - 128;
        t.Y[i] = Fix((v - off) * m.YScale * kOne);
        t.RCr[i] = Fix(c * m.RCr * kOne + 32768);
        t.GCb[i] = Fix(c * m.GCb * kOne);
        t.GCr[i] = Fix(c * m.GCr * kOne + 32768);
        t.BCb[i] = Fix(c * m.BCb * kOne + 32768);
    }
    return t;
}

}  // namespace

void BuildColorMatrix(bool studioRange, TYUVColorMatrix& matrix, double kr, double kg, double kb) {
    matrix = MakeColorMatrix(studioRange, kr, kg, kb);
}

void BuildColorConvertTables(const TYUVColorMatrix& matrix, TYUVColorConvertTables& tables) {
    tables = MakeColorConvertTables(matrix);
}

// The literal weights are rounded to double first, exactly as when they are passed to
// BuildColorMatrix, so the globals equal what BuildColorMatrix gives for the same weights.
namespace {
constexpr TYUVColorMatrix kFullRange601 =
    MakeColorMatrix(false, double{0.299}, double{0.587}, double{0.114});
constexpr TYUVColorMatrix kStudio601 =
    MakeColorMatrix(true, double{0.299}, double{0.587}, double{0.114});
}  // namespace

constinit const TYUVColorMatrix ColorMatrixFullRange601 = kFullRange601;
constinit const TYUVColorMatrix ColorMatrix601 = kStudio601;
constinit const TYUVColorMatrix ColorMatrix709 =
    MakeColorMatrix(true, double{0.2125}, double{0.7154}, double{0.0721});
constinit const TYUVColorMatrix ColorMatrixFCC =
    MakeColorMatrix(true, double{0.3}, double{0.59}, double{0.11});
constinit const TYUVColorMatrix ColorMatrix470BG = kStudio601;
constinit const TYUVColorMatrix ColorMatrix170M = kStudio601;
constinit const TYUVColorMatrix ColorMatrix240M =
    MakeColorMatrix(true, double{0.212}, double{0.701}, double{0.087});
constinit const TYUVColorConvertTables ColorTablesFullRange601 =
    MakeColorConvertTables(kFullRange601);
constinit const TYUVColorConvertTables ColorTables601 = MakeColorConvertTables(kStudio601);
