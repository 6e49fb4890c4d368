// The vocabulary of colour correction: the step record the owner hands the colour-correction
// machine, the colour spaces and methods, the lookup tables of the power-law and dark
// de-emphasis methods, and the fixed-point HSV conversions that generated code calls.
//
// Pixel values in colour code are signed fixed-point numbers in which 16383 stands for 1.0.
#pragma once

#include <cstdint>
#include <vector>

enum TVideoFilter_ColorCorrection_ColorSpace : uint8_t {
    VideoFilter_ColorCorrection_ColorSpace_RGB = 0,
    VideoFilter_ColorCorrection_ColorSpace_YUV = 1,
    VideoFilter_ColorCorrection_ColorSpace_CMYK = 2,
    VideoFilter_ColorCorrection_ColorSpace_HSV = 3,
    VideoFilter_ColorCorrection_ColorSpace_Easy = 4,
    VideoFilter_ColorCorrection_ColorSpace_Filter = 5,
};
constexpr int kColorSpaceCount = 6;

enum TVideoFilter_ColorCorrection_Method : uint8_t {
    VideoFilter_ColorCorrection_Method_Brightness = 0,
    VideoFilter_ColorCorrection_Method_Contrast = 1,
    VideoFilter_ColorCorrection_Method_Gamma = 2,
    VideoFilter_ColorCorrection_Method_Chroma = 3,
    VideoFilter_ColorCorrection_Method_Hue = 4,
    VideoFilter_ColorCorrection_Method_DarkDown = 5,
    VideoFilter_ColorCorrection_Method_Contrast_0 = 6,
    VideoFilter_ColorCorrection_Method_Contrast_1 = 7,
    VideoFilter_ColorCorrection_Method_DescaleCCIR601 = 8,
    VideoFilter_ColorCorrection_Method_0_255_Map = 9,
    VideoFilter_ColorCorrection_Method_Low_Clip = 10,
    VideoFilter_ColorCorrection_Method_High_Clip = 11,
    VideoFilter_ColorCorrection_Method_LowHigh_Clip = 12,
    VideoFilter_ColorCorrection_Method_Easy = 13,
    VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge = 14,
    VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Lum = 15,
    VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine = 16,
    VideoFilter_ColorCorrection_Method_Filter_EdgePower = 17,
    VideoFilter_ColorCorrection_Method_Filter_NoiseReduction = 18,
    VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D = 19,
};
constexpr int kColorMethodCount = 20;

// One step. Lists are compared field by field (the five values by their ten significant bytes),
// so a new record starts zero-filled (ColorCorrectionStep) before its fields are set.
struct TVideoFilter_ColorCorrection {
    bool Enabled = false;
    TVideoFilter_ColorCorrection_ColorSpace ColorSpace = VideoFilter_ColorCorrection_ColorSpace_RGB;
    TVideoFilter_ColorCorrection_Method Method = VideoFilter_ColorCorrection_Method_Brightness;
    long double Values[5] = {};  // user units in the owner's list, machine units in the machine
    int32_t LinePower = 0;       // vertical-line ghost steps: power
    const float* LineMap = nullptr;  // one gain per column
    int32_t LineCount = 0;
    int32_t Reserved = 0;
};
using TVideoFilter_ColorCorrectionList = std::vector<TVideoFilter_ColorCorrection>;

bool SameColorCorrectionStep(const TVideoFilter_ColorCorrection& a,
                             const TVideoFilter_ColorCorrection& b);
bool SameColorCorrectionList(const TVideoFilter_ColorCorrectionList& a,
                             const TVideoFilter_ColorCorrectionList& b);

// Fixed-point HSV conversions in place (16383 = 1.0; a full turn of hue is 32772 units). The
// third channel is the mean of the largest and the smallest component.
void RGBToHSV(int32_t& r, int32_t& g, int32_t& b);
void HSVToRGB(int32_t& h, int32_t& s, int32_t& l);

namespace filter {

constexpr int32_t kFixedOne = 16383;

// Channels of a colour space (RGB 3, YUV 3, CMYK 4, HSV 3, Easy 5, Filter 5).
int ChannelCount(TVideoFilter_ColorCorrection_ColorSpace space);
// 0 marks a channel signed around zero (U and V); contrast pivots only where it is 1.
int PivotFlag(TVideoFilter_ColorCorrection_ColorSpace space, int channel);
// A method's value, in machine units, at which it changes nothing.
long double MethodDefault(TVideoFilter_ColorCorrection_Method method);

// The machine steps that one user step (machine units) expands into, no-op steps dropped.
// Disabled steps and Easy in only one of space and method give nothing.
TVideoFilter_ColorCorrectionList ExpandColorCorrectionStep(const TVideoFilter_ColorCorrection& step);
// Whether AppendStep keeps a machine step: Filter steps always; others when some channel's
// value differs from the method's default by more than 0.001.
bool ChangesSomething(const TVideoFilter_ColorCorrection& step);
// The stored form of an appended step: zero-filled, values beyond the channel count 1.0.
TVideoFilter_ColorCorrection StoredStep(const TVideoFilter_ColorCorrection& step);

// The table function for a value v (1.0 = full scale) and parameter x.
long double ColorTableFunction(TVideoFilter_ColorCorrection_Method method, long double v,
                               long double x);
// 65536 entries indexed by the 16-bit value, or 1024 in preview mode indexed by its top 10 bits;
// Shifted preview entries hold the next table's 10-bit index.
std::vector<uint16_t> BuildColorTable(TVideoFilter_ColorCorrection_Method method, long double x,
                                      bool preview, bool shifted);

}  // namespace filter
