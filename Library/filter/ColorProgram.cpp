/*
 * Turns a list of colour-correction steps into flat operation lists, one for 32-bit channels and
 * one for 16-bit words. Both planners walk the steps in order, remember which colour space the
 * pixel is in, pass through RGB when a step needs another space, and return to RGB after the last
 * step. Parameters become fixed-point constants here, so the code that runs the lists needs
 * integer work only. Order matters throughout: an operation acts on whatever its predecessors left
 * in the channels.
 */
#include "Library/filter/ColorProgram.h"

#include <algorithm>
#include <cmath>

namespace filter {
namespace {

using TSpace = TVideoFilter_ColorCorrection_ColorSpace;
constexpr TSpace kRGB = VideoFilter_ColorCorrection_ColorSpace_RGB;
constexpr TSpace kYUV = VideoFilter_ColorCorrection_ColorSpace_YUV;
constexpr TSpace kCMYK = VideoFilter_ColorCorrection_ColorSpace_CMYK;
constexpr TSpace kHSV = VideoFilter_ColorCorrection_ColorSpace_HSV;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// The cast truncates toward zero on both sides: 4915.2 gives 4915 and -4915.2 gives -4915.
int32_t TruncClamp(long double v, int32_t lo, int32_t hi) {
    // Clamping first keeps the truncation in range; the result is the same.
    return int32_t(std::clamp(v, (long double)lo, (long double)hi));
}

// Does not clamp, so callers must bound the value first. Half of 16383 is 8191.5 and becomes 8192.
int32_t RoundHalfAway(long double v) { return int32_t(v < 0 ? v - 0.5L : v + 0.5L); }

// The cap of 4 matches the four words and table slots of a paired operation.
int ChannelsOf(const TVideoFilter_ColorCorrection& s) { return std::min(ChannelCount(s.ColorSpace), 4); }

// RGB itself adds nothing, so a move from YUV to RGB costs a single conversion.
void GenericFromRgb(TSpace space, std::vector<TGenericOp>& ops) {
    if (space == kYUV) ops.push_back({TGenericOp::RgbToYuv});
    if (space == kCMYK) ops.push_back({TGenericOp::RgbToCmyk});
    if (space == kHSV) ops.push_back({TGenericOp::RgbToHsv});
}

void GenericToRgb(TSpace space, std::vector<TGenericOp>& ops) {
    if (space == kYUV) ops.push_back({TGenericOp::YuvToRgb});
    if (space == kCMYK) ops.push_back({TGenericOp::CmykToRgb});
    if (space == kHSV) ops.push_back({TGenericOp::HsvToRgb});
}

}  // namespace

std::vector<TGenericOp> PlanGeneric(const TVideoFilter_ColorCorrection* steps, size_t count,
                                    const TColorTableSource& tables) {
    std::vector<TGenericOp> ops;
    TSpace current = kRGB;
    for (size_t j = 0; j < count; ++j) {
        const TVideoFilter_ColorCorrection& s = steps[j];
        // Neighbouring steps in the same space share one conversion. A YUV step followed by an HSV
        // step yields YuvToRgb and then RgbToHsv.
        if (s.ColorSpace != current) {
            GenericToRgb(current, ops);
            GenericFromRgb(s.ColorSpace, ops);
            current = s.ColorSpace;
        }
        const int n = ChannelsOf(s);
        const auto method = s.Method;
        // A channel gets its own operation. Inside the switch, "continue" moves on to the next
        // channel without reaching push_back, which is how neutral channels are dropped.
        for (int ch = 0; ch < n; ++ch) {
            const long double p = s.Values[ch];
            TGenericOp op{TGenericOp::Add};
            op.Channel = uint8_t(ch);
            switch (method) {
                case VideoFilter_ColorCorrection_Method_Brightness:
                    // The skipped amounts are tiny: 0.0001 x 16384 is under 2, while one byte
                    // level is 64.
                    if (std::fabs(p) <= 0.0001L) continue;
                    // A parameter of 1 adds 16384, slightly more than the 16320 that byte 255
                    // loads as, so it lifts black to white.
                    op.A = TruncClamp(p * 16384, -32768, 32767);
                    break;
                case VideoFilter_ColorCorrection_Method_Contrast:
                case VideoFilter_ColorCorrection_Method_Contrast_1:
                case VideoFilter_ColorCorrection_Method_Contrast_0: {
                    op.Kind = TGenericOp::Contrast;
                    // A factor of 1 is 256 and is skipped below. The limit of 511 is just under a
                    // factor of 2, and negative factors become 0, which flattens the channel to
                    // its pivot.
                    op.A = TruncClamp(p * 256, 0, 511);
                    if (op.A == 256) continue;
                    const int pivot = method == VideoFilter_ColorCorrection_Method_Contrast ? 128
                                      : method == VideoFilter_ColorCorrection_Method_Contrast_1 ? 255
                                                                                              : 0;
                    // The pivot is scaled like a loaded byte: 128 becomes 8192. A zero flag makes
                    // the channel scale about 0 instead.
                    op.B = pivot * 64 * PivotFlag(s.ColorSpace, ch);
                    break;
                }
                case VideoFilter_ColorCorrection_Method_Gamma:
                case VideoFilter_ColorCorrection_Method_DarkDown:
                    if (std::fabs(p - MethodDefault(method)) <= 0.0001L) continue;
                    op.Kind = TGenericOp::Table;
                    // This arithmetic asks for the unshifted table, PlanPaired for the shifted
                    // one; the two are not interchangeable.
                    op.Data = tables(method, false, p);
                    break;
                case VideoFilter_ColorCorrection_Method_Low_Clip:
                    // A negative parameter switches the clip off, whereas 0 is a real limit.
                    if (p < 0) continue;
                    op.Kind = TGenericOp::LowClip;
                    op.A = RoundHalfAway(std::clamp(p, 0.0L, 1.0L) * 16383);
                    // U and V are signed around zero, so their clip works on the magnitude and not
                    // on the plain value.
                    op.Chroma = s.ColorSpace == kYUV && ch != 0;
                    break;
                case VideoFilter_ColorCorrection_Method_High_Clip:
                    if (p < 0) continue;
                    op.Kind = TGenericOp::HighClip;
                    // The parameter is measured down from the top: 0.25 leaves 0.75 x 16383, which
                    // rounds to 12287.
                    op.A = RoundHalfAway(std::clamp(1 - p, 0.0L, 1.0L) * 16383);
                    op.Chroma = s.ColorSpace == kYUV && ch != 0;
                    break;
                default: continue;
            }
            ops.push_back(op);
        }
        // Hue mixes two channels, so it is emitted once per step, after the channel loop has
        // skipped it through the default case. Values[0] is a fraction of a full turn: 0.5 gives A
        // = -256 and B = 0.
        if (method == VideoFilter_ColorCorrection_Method_Hue) {
            const long double theta = kTwoPi * s.Values[0];
            TGenericOp op{TGenericOp::Hue};
            op.A = int32_t(std::cos(theta) * 256);
            op.B = int32_t(std::sin(theta) * 256);
            ops.push_back(op);
        }
    }
    GenericToRgb(current, ops);
    return ops;
}

// Columns are reversed because blue sits in word 0. The first constant is therefore 0.1145 x 8192
// = 937.98, truncated to 937. The zero in word 3 keeps the spare word out of the sums.
void PairedRgbToYuv(int16_t k[3][4]) {
    static constexpr long double m[3][3] = {
        {0.2989L, 0.5866L, 0.1145L}, {-0.1687L, -0.3312L, 0.5L}, {0.5L, -0.4183L, -0.0816L}};
    for (int r = 0; r < 3; ++r) {
        for (int w = 0; w < 3; ++w) k[r][w] = int16_t(TruncClamp(m[r][2 - w] * 8192, -32768, 32767));
        k[r][3] = 0;
    }
}

// The factors scale whole columns, which equals multiplying U and V before the conversion. Entries
// saturate just below 4.0, so the largest one, 1.771, is cut off once its factor passes about
// 2.26.
void PairedYuvToRgb(int16_t k[3][4], long double uFactor, long double vFactor) {
    static constexpr long double m[3][3] = {
        {1, 0, 1.4022L}, {1, -0.3456L, -0.7145L}, {1, 1.771L, 0}};
    const long double f[3] = {1, uFactor, vFactor};
    for (int r = 0; r < 3; ++r) {
        for (int w = 0; w < 3; ++w)
            k[r][w] = int16_t(TruncClamp(m[r][2 - w] * f[2 - w] * 8192, -32768, 32767));
        k[r][3] = 0;
    }
}

namespace {

// Without mmxExt a CMYK request adds nothing to the list, and PairedToRgb applies the same test so
// that the two stay matched.
void PairedFromRgb(TSpace space, bool mmxExt, std::vector<TPairedOp>& ops) {
    if (space == kYUV) {
        TPairedOp op{TPairedOp::Matrix};
        PairedRgbToYuv(op.K);
        ops.push_back(op);
    } else if (space == kCMYK && mmxExt) {
        ops.push_back({TPairedOp::RgbToCmyk});
    }
}

void PairedToRgb(TSpace space, bool mmxExt, std::vector<TPairedOp>& ops) {
    if (space == kYUV) {
        TPairedOp op{TPairedOp::Matrix};
        PairedYuvToRgb(op.K);
        ops.push_back(op);
    } else if (space == kCMYK && mmxExt) {
        ops.push_back({TPairedOp::CmykToRgb});
    }
}

// A value of 1 becomes 16384; the word limit holds values just below 2.
int16_t Word16(long double v) { return int16_t(TruncClamp(v * 16384, -32768, 32767)); }

}  // namespace

std::vector<TPairedOp> PlanPaired(const TVideoFilter_ColorCorrection* steps, size_t count,
                                  bool mmxExt, const TColorTableSource& tables) {
    std::vector<TPairedOp> ops;
    TSpace current = kRGB;
    size_t j = 0;
    while (j < count) {
        const TVideoFilter_ColorCorrection& s = steps[j];
        if (s.ColorSpace != current) {
            PairedToRgb(current, mmxExt, ops);
            PairedFromRgb(s.ColorSpace, mmxExt, ops);
            current = s.ColorSpace;
        }
        const int n = ChannelsOf(s);
        const auto method = s.Method;
        // Brightness and contrast advance j themselves and "continue" the outer loop, while the
        // other cases break to the shared increment at the bottom. A new case must do exactly one
        // of the two, or it skips or repeats a step.
        switch (method) {
            case VideoFilter_ColorCorrection_Method_Brightness: {
                long double sum[4] = {};
                // Folds a run of brightness steps into one addition. The first pass always
                // matches, so j advances. Summing before scaling also avoids saturation in
                // between: 1.5 and then -1.0 give 0.5, or 8192, where two saturating additions
                // would cut a bright word at 32767 after the first.
                while (j < count && steps[j].Method == method && steps[j].ColorSpace == current) {
                    for (int c = 0; c < n; ++c) sum[c] += steps[j].Values[c];
                    ++j;
                }
                TPairedOp op{TPairedOp::Add};
                for (int c = 0; c < n; ++c) op.K[0][n - 1 - c] = Word16(sum[c]);
                ops.push_back(op);
                continue;
            }
            case VideoFilter_ColorCorrection_Method_Contrast:
            case VideoFilter_ColorCorrection_Method_Contrast_0:
            case VideoFilter_ColorCorrection_Method_Contrast_1: {
                // Advancing first lets the test below look at the following step; s still refers
                // to the current one.
                ++j;
                if (method == VideoFilter_ColorCorrection_Method_Contrast && current == kYUV &&
                    (j == count || steps[j].ColorSpace != kYUV) && s.Values[0] == 1.0L) {
                    // A final chroma contrast costs nothing: it scales the U and V columns.
                    TPairedOp op{TPairedOp::Matrix};
                    PairedYuvToRgb(op.K, s.Values[1], s.Values[2]);
                    ops.push_back(op);
                    // The matrix just added already leaves YUV, so recording RGB prevents a second
                    // conversion.
                    current = kRGB;
                    continue;
                }
                const int pivot = method == VideoFilter_ColorCorrection_Method_Contrast ? 128
                                  : method == VideoFilter_ColorCorrection_Method_Contrast_1 ? 255
                                                                                          : 0;
                TPairedOp op{TPairedOp::Contrast};
                for (int c = 0; c < n; ++c) {
                    op.K[0][n - 1 - c] = int16_t(pivot * PivotFlag(current, c) * 64);
                    // A factor of 1 is 16384. The high-half multiply makes that a quarter, and the
                    // operation's final x 4 restores it.
                    op.K[1][n - 1 - c] = Word16(s.Values[c]);
                }
                ops.push_back(op);
                continue;
            }
            case VideoFilter_ColorCorrection_Method_Gamma:
            case VideoFilter_ColorCorrection_Method_DarkDown: {
                TPairedOp op{TPairedOp::Table};
                // Neutral channels keep a null table and pass through; if all are neutral, no
                // operation is added.
                bool any = false;
                for (int c = 0; c < n; ++c) {
                    const long double v = s.Values[c];
                    if (std::fabs(v - MethodDefault(method)) <= 0.0001L) continue;
                    op.Tables[n - 1 - c] = tables(method, true, v);
                    any = true;
                }
                if (any) ops.push_back(op);
                break;
            }
            case VideoFilter_ColorCorrection_Method_Hue: {
                const long double theta = kTwoPi * s.Values[0];
                // V is in word 0 and U in word 1, so the rows below compute U' = cU - sV and V' =
                // cV + sU. At 13 bits the extremes are 8192 in magnitude, which fits a word even
                // when negated.
                const int16_t c = int16_t(std::cos(theta) * 8192), sn = int16_t(std::sin(theta) * 8192);
                TPairedOp op{TPairedOp::Hue};
                op.K[0][0] = int16_t(-sn);
                op.K[0][1] = c;
                op.K[1][0] = c;
                op.K[1][1] = sn;
                ops.push_back(op);
                break;
            }
            default: break;
        }
        ++j;
    }
    PairedToRgb(current, mmxExt, ops);
    return ops;
}

}  // namespace filter
