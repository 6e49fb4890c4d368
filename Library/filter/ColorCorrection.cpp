/*
 * Compares colour correction steps, converts pixels between RGB and a hue form in integers, and
 * prepares steps for use. Preparation rewrites a step as a list of simpler ones whose values are
 * direct factors, offsets or limits, and a separate test tells whether such a step has any effect.
 * Nonlinear methods are turned into lookup tables over 16-bit values, where 16383 stands for 1.0.
 * Nothing here keeps state between calls.
 */
#include "Library/filter/ColorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool SameValue(long double a, long double b) {
    // The ten bytes of the 80-bit number; the padding behind it carries nothing.
    return std::memcmp(&a, &b, 10) == 0;
}

}  // namespace

bool SameColorCorrectionStep(const TVideoFilter_ColorCorrection& a,
                             const TVideoFilter_ColorCorrection& b) {
    // All five values count below, including those beyond the channels of the colour space;
    // StoredStep gives such values a fixed content.
    if (a.Enabled != b.Enabled || a.ColorSpace != b.ColorSpace || a.Method != b.Method ||
        a.LinePower != b.LinePower || a.LineMap != b.LineMap || a.LineCount != b.LineCount ||
        a.Reserved != b.Reserved)
        return false;
    for (int i = 0; i < 5; ++i)
        if (!SameValue(a.Values[i], b.Values[i])) return false;
    return true;
}

bool SameColorCorrectionList(const TVideoFilter_ColorCorrectionList& a,
                             const TVideoFilter_ColorCorrectionList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameColorCorrectionStep(a[i], b[i])) return false;
    return true;
}

// Every product below stays under 2^31 (components 0..16383, a sixth of hue 5462 units), so
// 32-bit divisions give the same quotients as 64-bit ones, at half the cost.
void RGBToHSV(int32_t& r, int32_t& g, int32_t& b) {
    // The arguments are both input and output: r returns hue in 0..32771, g saturation and b
    // lightness, the midpoint of the largest and smallest component. Pure red (16383, 0, 0)
    // becomes (0, 16383, 8191).
    const int32_t R = std::clamp(r, 0, 16383), G = std::clamp(g, 0, 16383),
                  B = std::clamp(b, 0, 16383);
    const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int32_t l = (mx + mn) / 2;
    int32_t h = 0, s = 0;
    if (mx != mn) {
        const int32_t d = mx - mn;
        // Neither divisor can be zero: the components differ here, so their sum lies strictly
        // between 0 and 32766.
        s = l < 8192 ? d * 16383 / (mx + mn) : d * 16383 / (32766 - mx - mn);
        if (R == mx)
            h = (G - B) * 5462 / d;
        else if (G == mx)
            h = (B - R) * 5462 / d + 10924;
        else
            h = (R - G) * 5462 / d + 21848;
        // Hues just below red come out negative. For (16383, 0, 8192) the quotient is -2731, which
        // wraps to 30041.
        if (h < 0) h += 32772;
        if (h >= 32772) h -= 32772;
    }
    r = h;
    g = s;
    b = l;
}

namespace {

int32_t WrappedHueValue(int32_t a, int32_t b, int64_t turn) {
    // The remainder keeps the sign of the turn, so negative angles need one more full circle. The
    // value then climbs from a to b over the first sixth, holds b up to the half, falls back over
    // the next sixth and stays at a.
    int32_t h = int32_t(turn % 32772);
    if (h < 0) h += 32772;
    if (h <= 5461) return a + (b - a) * h / 5462;
    if (h < 16386) return b;
    if (h > 21847) return a;
    return a + (b - a) * (21848 - h) / 5462;
}

}  // namespace

void HSVToRGB(int32_t& h, int32_t& s, int32_t& l) {
    const int32_t S = std::clamp(s, 0, 16383), L = std::clamp(l, 0, 16383);
    // Copied before the outputs overwrite the inputs, and widened so that adding or subtracting a
    // third of a circle cannot overflow. Unlike the other two, hue is not clamped but wrapped.
    const int64_t H = h;
    if (S == 0) {
        h = s = l = L;
        return;
    }
    // m2 is the largest component and m1 the smallest, with the lightness halfway between. (0,
    // 16383, 8191) gives 16382 and 0, so pure red returns as (16382, 0, 0), one unit lower through
    // integer rounding.
    const int32_t m2 = L < 8192 ? L * (S + 16383) / 16383 : L + S - L * S / 16383;
    const int32_t m1 = 2 * L - m2;
    h = WrappedHueValue(m1, m2, H + 10924);
    s = WrappedHueValue(m1, m2, H);
    l = WrappedHueValue(m1, m2, H - 10924);
}

namespace filter {

int ChannelCount(TVideoFilter_ColorCorrection_ColorSpace space) {
    // Indexed by the value of the colour space, so the counts must follow the order of the
    // enumeration. A value outside it gives 0 channels.
    static constexpr int kCounts[kColorSpaceCount] = {3, 3, 4, 3, 5, 5};
    return space < kColorSpaceCount ? kCounts[space] : 0;
}

int PivotFlag(TVideoFilter_ColorCorrection_ColorSpace space, int channel) {
    switch (space) {
        // YUV sets the flag for channel 0 alone; the spaces handled by the default set it for
        // every channel.
        case VideoFilter_ColorCorrection_ColorSpace_YUV: return channel == 0 ? 1 : 0;
        case VideoFilter_ColorCorrection_ColorSpace_Easy:
        case VideoFilter_ColorCorrection_ColorSpace_Filter: return 0;
        default: return 1;
    }
}

long double MethodDefault(TVideoFilter_ColorCorrection_Method method) {
    // The value at which a method changes nothing, in the form steps have after expansion: factors
    // 1, limits -1, offsets 0.
    switch (method) {
        case VideoFilter_ColorCorrection_Method_Contrast:
        case VideoFilter_ColorCorrection_Method_Gamma:
        case VideoFilter_ColorCorrection_Method_Contrast_0:
        case VideoFilter_ColorCorrection_Method_Contrast_1: return 1;
        case VideoFilter_ColorCorrection_Method_Low_Clip:
        case VideoFilter_ColorCorrection_Method_High_Clip:
        case VideoFilter_ColorCorrection_Method_LowHigh_Clip: return -1;
        default: return 0;
    }
}

namespace {

TVideoFilter_ColorCorrection Make(TVideoFilter_ColorCorrection_ColorSpace space,
                                  TVideoFilter_ColorCorrection_Method method, long double a,
                                  long double b, long double c) {
    TVideoFilter_ColorCorrection s;
    // Clears the fields not set below, so the last two values and the line fields are zero.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.Enabled = true;
    s.ColorSpace = space;
    s.Method = method;
    s.Values[0] = a;
    s.Values[1] = b;
    s.Values[2] = c;
    return s;
}

}  // namespace

TVideoFilter_ColorCorrectionList ExpandColorCorrectionStep(const TVideoFilter_ColorCorrection& step) {
    TVideoFilter_ColorCorrectionList out;
    if (!step.Enabled) return out;
    const bool easySpace = step.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_Easy;
    const bool easyMethod = step.Method == VideoFilter_ColorCorrection_Method_Easy;
    // The Easy space and the Easy method are valid only together; a step with just one of them
    // expands to nothing, like a disabled step.
    if (easySpace != easyMethod) return out;
    const long double* p = step.Values;
    const auto space = step.ColorSpace;
    constexpr auto RGB = VideoFilter_ColorCorrection_ColorSpace_RGB;
    constexpr auto YUV = VideoFilter_ColorCorrection_ColorSpace_YUV;
    constexpr auto HSV = VideoFilter_ColorCorrection_ColorSpace_HSV;
    switch (step.Method) {
        case VideoFilter_ColorCorrection_Method_Contrast:
        case VideoFilter_ColorCorrection_Method_Contrast_0:
        case VideoFilter_ColorCorrection_Method_Contrast_1: {
            TVideoFilter_ColorCorrection s = step;
            // Contrast is entered as a difference from 1, so 0 becomes the neutral factor 1 and
            // 0.25 becomes 1.25.
            for (auto& v : s.Values) v += 1;
            out.push_back(s);
            break;
        }
        case VideoFilter_ColorCorrection_Method_Chroma:
            // Channel 0 keeps the factor 1 in both forms, and a space other than YUV or HSV adds
            // no step.
            if (space == YUV)
                out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Contrast, 1, p[0] + 1, p[0] + 1));
            else if (space == HSV)
                out.push_back(Make(HSV, VideoFilter_ColorCorrection_Method_Contrast_0, 1, p[0] + 1, 1));
            break;
        case VideoFilter_ColorCorrection_Method_Hue:
            if (space == YUV) {
                TVideoFilter_ColorCorrection s = step;
                s.Values[0] = p[0] * 0.2490234375L;
                out.push_back(s);
            } else if (space == HSV) {
                // In HSV, turning the hue is an offset on channel 0, at half the entered amount:
                // 0.5 becomes 0.25.
                out.push_back(Make(HSV, VideoFilter_ColorCorrection_Method_Brightness, p[0] / 2, p[1], p[2]));
            }
            break;
        case VideoFilter_ColorCorrection_Method_DescaleCCIR601: {
            // p[0] and p[1] set the strength for luma and chroma. At p[0] = 1, luma drops by
            // 16/255 and is scaled by 255/219; at 0 the offset is 0 and the factor 255/255. The
            // offset must precede the scaling.
            const long double k = 255 / ((1 - p[1]) * 32 + 224);
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Brightness, -p[0] * 16 / 255, 0, 0));
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Contrast_0,
                               255 / ((1 - p[0]) * 36 + 219), k, k));
            break;
        }
        case VideoFilter_ColorCorrection_Method_0_255_Map: {
            // p[0] is cut from the bottom and p[1] from the top. With 0.1 for both, the span is
            // 0.8 and the factor 1.25, so 0.1 maps to 0 and 0.9 to 1. A span near zero gets factor
            // 0 instead of a huge one.
            const long double span = (1 - p[1]) - p[0];
            const long double g = std::fabs(span) < 0.001L ? 0 : 1 / span;
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Brightness, -p[0], 0, 0));
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Contrast_0, g, p[2] + 1, p[2] + 1));
            break;
        }
        case VideoFilter_ColorCorrection_Method_LowHigh_Clip:
            // The -1 for the other two channels is the neutral limit from MethodDefault, so
            // clipping touches channel 0 alone.
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Low_Clip, p[0], -1, -1));
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_High_Clip, p[1], -1, -1));
            break;
        case VideoFilter_ColorCorrection_Method_Easy:
            out.push_back(Make(RGB, VideoFilter_ColorCorrection_Method_Brightness, p[0], p[0], p[0]));
            out.push_back(Make(RGB, VideoFilter_ColorCorrection_Method_Contrast, p[1] + 1, p[1] + 1, p[1] + 1));
            out.push_back(Make(RGB, VideoFilter_ColorCorrection_Method_Gamma, p[2], p[2], p[2]));
            // The chroma values cross over: p[4] goes to channel 1 and p[3] to channel 2.
            out.push_back(Make(YUV, VideoFilter_ColorCorrection_Method_Contrast, 1, p[4] + 1, p[3] + 1));
            break;
        default: out.push_back(step); break;
    }
    return out;
}

// Expects an expanded step, since MethodDefault describes factors after the 1 was added.
// Deviations up to 0.001 count as none, and values beyond the channels of the space are ignored.
bool ChangesSomething(const TVideoFilter_ColorCorrection& step) {
    if (step.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_Filter) return true;
    const int n = ChannelCount(step.ColorSpace);
    const long double def = MethodDefault(step.Method);
    for (int i = 0; i < n && i < 5; ++i)
        if (std::fabs(step.Values[i] - def) > 0.001L) return true;
    return false;
}

TVideoFilter_ColorCorrection StoredStep(const TVideoFilter_ColorCorrection& step) {
    TVideoFilter_ColorCorrection s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ColorSpace = step.ColorSpace;
    s.Method = step.Method;
    const int n = std::min(ChannelCount(step.ColorSpace), 5);
    // Unused values become 1, so two steps differing just there compare equal once stored. Enabled
    // stays false whatever the source held.
    for (int i = 0; i < 5; ++i) s.Values[i] = i < n ? step.Values[i] : 1.0L;
    s.LinePower = step.LinePower;
    s.LineMap = step.LineMap;
    s.LineCount = step.LineCount;
    s.Reserved = step.Reserved;
    return s;
}

long double ColorTableFunction(TVideoFilter_ColorCorrection_Method method, long double v,
                               long double x) {
    switch (method) {
        case VideoFilter_ColorCorrection_Method_Gamma: {
            // The lower bound keeps a zero or negative gamma from dividing by zero or inverting
            // the curve. Negative v is mirrored, because a fractional power of a negative number
            // is NaN. With x = 2, 0.25 becomes 0.5.
            const long double c = 1 / std::max(0.0001L, x);
            if (v == 0) return 0;
            return v > 0 ? std::pow(v, c) : -std::pow(-v, c);
        }
        case VideoFilter_ColorCorrection_Method_DarkDown: {
            // Values within d of zero become 0 and the rest move toward zero by d, then grow by d
            // + 1. For d = 0.2, 0.5 gives 0.3 * 1.2 = 0.36. The sign of x does not matter.
            const long double d = std::fabs(x);
            if (v > 0) return std::max(v - d, 0.0L) * (d + 1);
            return -std::max(-v - d, 0.0L) * (d + 1);
        }
        default: return v;
    }
}

std::vector<uint16_t> BuildColorTable(TVideoFilter_ColorCorrection_Method method, long double x,
                                      bool preview, bool shifted) {
    const int count = preview ? 1024 : 65536;
    std::vector<uint16_t> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The index is the bit pattern of a signed sample, so the upper half of the table holds
        // the negative inputs. Preview samples every 64th value: index 512 stands for -32768 and
        // index 1023 for -64.
        const int16_t s = int16_t(uint16_t(preview ? i * 64 : i));
        long double r = ColorTableFunction(method, s / 16383.0L, x) * 16383;
        // Limits the result before the cast, since a large factor or power could leave the 16-bit
        // range.
        r = std::clamp(r, -32768.0L, 32767.0L);
        const int32_t t = int32_t(r);  // toward zero
        uint16_t e = uint16_t(t);
        // Yields 0..1023, the index the same value has in a preview table: -64 is 65472, shifted
        // to 1023. The full table ignores the shifted flag.
        if (preview && shifted) e = uint16_t(e >> 6);
        data[size_t(i)] = e;
    }
    return data;
}

}  // namespace filter
