/*
 * Decides which pairs of colour space and method a step may have, and edits steps by those rules.
 * Two separate questions are asked of a pair: whether it is valid, which a table of bit masks
 * answers, and whether the lists offer it. MendColorStep needs both to be true for the replacement
 * it picks. The functions work on the step passed in and keep nothing between calls.
 */
#include "encoder/filters/ColorStepRules.h"

#include "Library/filter/VideoFilter.h"

namespace {

using Space = TVideoFilter_ColorCorrection_ColorSpace;
using Method = TVideoFilter_ColorCorrection_Method;

// Bit n set: method n runs in that colour space (the machine's own table).
constexpr uint32_t kRGBMethods =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 10) | (1u << 11);
// Indexed by the colour space's value, so the rows must stay in the order of that enumeration.
constexpr uint32_t kValidMethods[kColorSpaceCount] = {
    kRGBMethods,                                // RGB
    (1u << 13) - 1,                             // YUV: 0 .. 12
    kRGBMethods,                                // CMYK
    ((1u << 8) - 1) | (1u << 10) | (1u << 11),  // HSV: 0 .. 7, 10, 11
    1u << 13,                                   // Basic setting
    ((1u << 20) - 1) & ~((1u << 14) - 1),       // Effect: 14 .. 19
};
constexpr Method kLastOfferedMethod = VideoFilter_ColorCorrection_Method_Easy;

}  // namespace

// The range check must come first, as it guards both the table index and the shift. HSV with
// method 8 finds bit 8 clear and is refused.
bool IsColorMethodValid(Space space, Method method) {
    if (space >= kColorSpaceCount || method >= kColorMethodCount) return false;
    return (kValidMethods[space] >> method) & 1u;
}

// Offered does not mean valid: RGB offers method 3 although its mask lacks bit 3.
bool IsColorMethodOffered(Space space, Method method) {
    return IsColorSpaceOffered(space) && method <= kLastOfferedMethod;
}

bool IsColorSpaceOffered(Space space) {
    return space < VideoFilter_ColorCorrection_ColorSpace_Filter;
}

bool MendColorStep(TColorCorrectionStep& step, TColorStepChange change) {
    if (IsColorMethodValid(step.ColorSpace, step.Method)) return false;
    // The new colour space is kept and the method gives way. A step with method 12 moved from YUV
    // to RGB gets method 0, the lowest bit in the RGB mask.
    if (change == TColorStepChange::ColorSpace) {
        for (int m = 0; m < kColorMethodCount; ++m) {
            const auto method = static_cast<Method>(m);
            if (IsColorMethodValid(step.ColorSpace, method) &&
                IsColorMethodOffered(step.ColorSpace, method)) {
                step.Method = method;
                return true;
            }
        }
        return false;
    }
    // Here the method is kept and the space gives way; a change of None comes this way too. Method
    // 3 chosen in RGB moves the step to YUV, the first space whose mask has bit 3.
    for (int s = 0; s < kColorSpaceCount; ++s) {
        const auto space = static_cast<Space>(s);
        if (IsColorMethodValid(space, step.Method) && IsColorMethodOffered(space, step.Method)) {
            step.ColorSpace = space;
            return true;
        }
    }
    // Methods 14 to 19 end here, since the one space that runs them is not offered.
    return false;
}

std::string CustomStepCaption(const TColorCorrectionStep& step) {
    if (step.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_Easy ||
        step.ColorSpace == VideoFilter_ColorCorrection_ColorSpace_Filter)
        return ColorCorrectionMethodName(step.Method);
    return ColorSpaceName(step.ColorSpace) + " " + ColorCorrectionMethodName(step.Method);
}

bool ChangeStepParam(TColorCorrectionStep& step, int row, double value, bool shiftHeld) {
    if (row < 0 || row >= 5) return false;
    if (shiftHeld != step.SynchronizeValue) {
        // Taken before any parameter moves. With 10 and 20 in rows 0 and 1, setting row 0 to 15
        // gives a delta of 5 and leaves 15 and 25.
        const double delta = value - step.Params[row];
        for (double& p : step.Params) p += delta;
        // The row itself takes the exact value, not old + (value - old) rounded twice.
        step.Params[row] = value;
        return true;
    }
    step.Params[row] = value;
    return false;
}

void ResetStepParams(TColorCorrectionStep& step) {
    for (double& p : step.Params) p = 0;
}
