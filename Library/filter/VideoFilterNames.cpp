// The filter chain's vocabulary: display names and parameter tables, and the conversion of user
// values to machine parameters.
#include <algorithm>

#include "Library/filter/VideoFilter.h"

namespace {

struct TRange {
    int32_t Min, Max;
};

// All five ranges must be filled in even when Count is smaller, because
// ColorCorrectionValuesToParams clamps five values for every method. An omitted entry would be {0,
// 0} and force its value to 0.
struct TMethodInfo {
    const char* Name;
    int Count;  // 0: the colour space's parameters
    const char* Names[5];
    TRange Ranges[5];  // unused entries repeat the last range
    double Default;
};

constexpr TRange kSigned = {-255, 255};
constexpr TRange kByte = {0, 255};

// Rows are looked up by the method's numeric value, so their order must follow the enumerators. A
// missing last row would still compile, but with a null Name from which no std::string can be
// built.
const TMethodInfo kMethods[kColorMethodCount] = {
    {"Brightness", 0, {}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 0},
    {"Contrast", 0, {}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 1.0},
    {"Gamma correction", 0, {}, {{-255, 511}, {-255, 511}, {-255, 511}, {-255, 511}, {-255, 511}}, 1.0},
    {"Saturation", 1, {"Saturation"}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 0},
    {"Hue", 1, {"Hue"}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 0},
    {"Dark de-emphasis", 0, {}, {kByte, kByte, kByte, kByte, kByte}, 0},
    {"Contrast (0 base)", 0, {}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 1.0},
    {"Contrast (1 base)", 0, {}, {kSigned, kSigned, kSigned, kSigned, kSigned}, 1.0},
    {"Descale CCIR601", 2, {"Luminance", "Chroma"}, {kByte, kByte, kByte, kByte, kByte}, 0},
    {"Extend to 0 - 255", 3, {"Low", "High", "Saturation"}, {{0, 63}, {0, 63}, kSigned, kSigned, kSigned}, 0},
    {"Minimum limit", 0, {}, {kByte, kByte, kByte, kByte, kByte}, -1.0},
    {"Maximum limit", 0, {}, {kByte, kByte, kByte, kByte, kByte}, -1.0},
    {"Luminance clipping", 2, {"Low", "High"}, {kByte, kByte, kByte, kByte, kByte}, -1.0},
    {"Basic setting", 0, {}, {kSigned, kSigned, {-255, 511}, kSigned, kSigned}, 0},
    {"Ghost erase-Edge", 3, {"Position", "Power", "Blur"}, {{-1000, 1000}, {-127, 127}, {0, 5}, {0, 5}, {0, 5}}, 0},
    {"Ghost erase-Brightness", 3, {"Position", "Power", "Blur"}, {{-1000, 1000}, {-127, 127}, {0, 5}, {0, 5}, {0, 5}}, 0},
    {"Ghost erase-Vertical ghost", 1, {"Power"}, {{-256, 256}, {-256, 256}, {-256, 256}, {-256, 256}, {-256, 256}}, 0},
    {"Sharpen edge", 3, {"Horizontal", "Vertical", "Field base"}, {{-127, 127}, {-127, 127}, {0, 1}, {0, 1}, {0, 1}}, 0},
    {"Noise reduction", 2, {"Strength", "Range"}, {{0, 100}, {1, 4}, {1, 4}, {1, 4}, {1, 4}}, 0},
    {"Time-axis noise reduction", 2, {"Strength", "Afterimage control"}, {{0, 100}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}, 0},
};

const char* const kSpaceNames[kColorSpaceCount] = {"RGB", "YUV", "CMYK", "HSV", "Basic setting", "Effect"};
// Rows with fewer than five names end in null pointers. Readers must stop at the space's channel
// count, since a std::string cannot be made from null.
const char* const kSpaceParams[kColorSpaceCount][5] = {
    {"R", "G", "B"},
    {"Y", "U", "V"},
    {"C", "M", "Y", "K"},
    {"Hue", "Saturation", "Value"},
    {"Brightness", "Contrast", "Gamma", "Red", "Blue"},
    {"", "", "", "", ""},
};

// Looked up by the type's numeric value. Entries 1 to 4 and 5 to 8 list the same variants for the
// two fields, the distance of 4 that SwapFields in VideoFilter.cpp also uses.
const char* const kDeinterlaceNames[17] = {
    "None",
    "Even field",
    "Even field (adaptation)",
    "Even field (animation adaptation)",
    "Even field (animation adaptation 2)",
    "Odd field",
    "Odd field (adaptation)",
    "Odd field (animation adaptation)",
    "Odd field (animation adaptation 2)",
    "Double",
    "Double (adaptation)",
    "Double (field)",
    "Double (field, adaptation)",
    "Even-Odd field (field)",
    "Even-Odd field (field, adaptation)",
    "Even-Odd field (field, animation adaptation)",
    "Even-Odd field (field, animation adaptation 2)",
};

bool IsFilterMethod(TVideoFilter_ColorCorrection_Method m) {
    // Holds only while the filter methods stay at the end of the enumeration: a colour method
    // added after them would lose its scaling by 255.
    return m >= VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge;
}

bool IsGammaValue(TVideoFilter_ColorCorrection_Method m, int i) {
    // The Easy method mixes kinds: only its third value is a gamma, which is also the one with the
    // range -255 to 511 in its row.
    return m == VideoFilter_ColorCorrection_Method_Gamma ||
           (m == VideoFilter_ColorCorrection_Method_Easy && i == 2);
}

}  // namespace

std::string DeinterlaceTypeName(TVideoFilter_DeinterlaceType type) {
    // Values from 17 up give an empty string instead of reading past the table; a new type needs
    // both a name and a higher limit here.
    return type < 17 ? kDeinterlaceNames[type] : "";
}

std::string ColorSpaceName(TVideoFilter_ColorCorrection_ColorSpace space) {
    return space < kColorSpaceCount ? kSpaceNames[space] : "";
}

std::string ColorCorrectionMethodName(TVideoFilter_ColorCorrection_Method method) {
    return method < kColorMethodCount ? kMethods[method].Name : "";
}

bool IsAdaptiveDeinterlace(TVideoFilter_DeinterlaceType type) {
    // The neighbour requests and frame counts of TVideoFilter depend on this answer. A new type
    // that reads other frames must be listed, or it falls to the default and its neighbours are
    // not asked for.
    switch (type) {
        case VideoFilter_Deinterlace_TopFieldEx:
        case VideoFilter_Deinterlace_TopFieldEx_Anime:
        case VideoFilter_Deinterlace_TopFieldEx_Anime2:
        case VideoFilter_Deinterlace_BottomFieldEx:
        case VideoFilter_Deinterlace_BottomFieldEx_Anime:
        case VideoFilter_Deinterlace_BottomFieldEx_Anime2:
        case VideoFilter_Deinterlace_DoubleEx:
        case VideoFilter_Deinterlace_Field_DoubleEx:
        case VideoFilter_Deinterlace_Field_TopBottomFieldEx:
        case VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime:
        case VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2: return true;
        default: return false;
    }
}

void GetColorCorrectionParamsInfo(TVideoFilter_ColorCorrection_ColorSpace space,
                                  TVideoFilter_ColorCorrection_Method method,
                                  TVideoFilter_ColorCorrection_ParamsInfo& info) {
    // Clearing first means an out-of-range method or space leaves Count at 0 and no names from an
    // earlier call.
    info = TVideoFilter_ColorCorrection_ParamsInfo{};
    if (method >= kColorMethodCount || space >= kColorSpaceCount) return;
    const TMethodInfo& m = kMethods[method];
    // A zero Count in the table makes the labels follow the colour space: Brightness in YUV is
    // labelled Y, U, V, while Saturation keeps its single own label in every space.
    const bool bySpace = m.Count == 0;
    info.Count = bySpace ? filter::ChannelCount(space) : m.Count;
    for (int i = 0; i < info.Count; ++i) {
        info.Params[i].Min = m.Ranges[i].Min;
        info.Params[i].Max = m.Ranges[i].Max;
        info.Params[i].Name = bySpace ? kSpaceParams[space][i] : m.Names[i];
    }
}

void ColorCorrectionValuesToParams(TVideoFilter_ColorCorrection_ColorSpace space,
                                   TVideoFilter_ColorCorrection_Method method,
                                   const long double values[5], long double params[5], bool clamp) {
    (void)space;  // the colour space does not enter
    for (int i = 0; i < 5; ++i) {
        long double v = values[i];
        // Tested before the table is touched, because an unknown method has no row to take ranges
        // from. Its values pass through unscaled and unclamped.
        if (method >= kColorMethodCount) {
            params[i] = v;
            continue;
        }
        // Clamping works on user units, before the division: Brightness 300 becomes 255 and then
        // the parameter 1.0. Without clamp it would become about 1.18.
        if (clamp) v = std::max<long double>(std::min<long double>(v, kMethods[method].Ranges[i].Max),
                                             kMethods[method].Ranges[i].Min);
        // Filter steps use their numbers directly, so a strength of 51 stays 51. For Brightness 51
        // becomes 0.2, and for Gamma it becomes 1.2, with 0 as the neutral user value giving 1.
        if (IsFilterMethod(method))
            params[i] = v;
        else
            params[i] = v / 255 + (IsGammaValue(method, i) ? 1 : 0);
    }
}

// Reverses the conversion without limiting anything: a Gamma parameter of 1.2 returns to 51. A
// value that was clamped on the way in comes back as its limit, not as first entered.
void ColorCorrectionParamsToValues(TVideoFilter_ColorCorrection_ColorSpace space,
                                   TVideoFilter_ColorCorrection_Method method,
                                   const long double params[5], long double values[5]) {
    (void)space;
    for (int i = 0; i < 5; ++i) {
        const long double p = params[i];
        // The pass-through cases must match those of ColorCorrectionValuesToParams, or a round
        // trip would scale a value on one side only.
        if (method >= kColorMethodCount || IsFilterMethod(method))
            values[i] = p;
        else
            values[i] = IsGammaValue(method, i) ? (p - 1) * 255 : p * 255;
    }
}
