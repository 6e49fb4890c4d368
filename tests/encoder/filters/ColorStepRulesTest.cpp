// The custom colour-correction step rules: validity, mending after a change, captions and the
// Shift / "Always synchronize value" exclusive-or of parameter moves.
#include <gtest/gtest.h>

#include "encoder/filters/ColorStepRules.h"

namespace {

using S = TVideoFilter_ColorCorrection_ColorSpace;
using M = TVideoFilter_ColorCorrection_Method;

// Tests the rules that keep one colour-correction step consistent, on plain step values without a
// dialog. A step pairs a colour space with a method and carries parameters and flags. The validity
// check says whether a pair may stand, and mending replaces one half of a pair that may not.
// Parameter moves and the reset touch only the numbers, while mending leaves the numbers alone,
// and the tests check both sides of that split. This helper sets the pair and leaves the rest of
// the step at its defaults.
TColorCorrectionStep Step(S space, M method) {
    TColorCorrectionStep step;
    step.ColorSpace = space;
    step.Method = method;
    return step;
}

TEST(ColorStepRules, ValidityFollowsTheMachineTable) {
    struct Case {
        S space;
        M method;
        bool valid;
    };
    // In these rows the separate low and high clips go with RGB and HSV, while the combined clip
    // goes with YUV. The basic method belongs to the basic space: it is refused in YUV and Filter,
    // just as the basic space refuses brightness. The last two rows cast bare numbers to the
    // enums, and each is refused although its other half is an ordinary value.
    const Case cases[] = {
        {VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_Brightness,
         true},
        {VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_Hue, false},
        {VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_High_Clip,
         true},
        {VideoFilter_ColorCorrection_ColorSpace_RGB,
         VideoFilter_ColorCorrection_Method_LowHigh_Clip, false},
        {VideoFilter_ColorCorrection_ColorSpace_CMYK, VideoFilter_ColorCorrection_Method_Chroma,
         false},
        {VideoFilter_ColorCorrection_ColorSpace_YUV,
         VideoFilter_ColorCorrection_Method_LowHigh_Clip, true},
        {VideoFilter_ColorCorrection_ColorSpace_YUV, VideoFilter_ColorCorrection_Method_Easy,
         false},
        {VideoFilter_ColorCorrection_ColorSpace_HSV, VideoFilter_ColorCorrection_Method_Contrast_1,
         true},
        {VideoFilter_ColorCorrection_ColorSpace_HSV,
         VideoFilter_ColorCorrection_Method_DescaleCCIR601, false},
        {VideoFilter_ColorCorrection_ColorSpace_HSV, VideoFilter_ColorCorrection_Method_Low_Clip,
         true},
        {VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Easy,
         true},
        {VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Brightness,
         false},
        {VideoFilter_ColorCorrection_ColorSpace_Filter,
         VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D, true},
        {VideoFilter_ColorCorrection_ColorSpace_Filter, VideoFilter_ColorCorrection_Method_Easy,
         false},
        {static_cast<S>(6), VideoFilter_ColorCorrection_Method_Brightness, false},
        {VideoFilter_ColorCorrection_ColorSpace_YUV, static_cast<M>(20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << int(c.space) << " method " << int(c.method));
        EXPECT_EQ(c.valid, IsColorMethodValid(c.space, c.method));
    }
    EXPECT_TRUE(IsColorMethodOffered(VideoFilter_ColorCorrection_ColorSpace_Easy,
                                     VideoFilter_ColorCorrection_Method_Hue));
    // Steps with an effect method can still exist in RGB, though no list offers them there.
    // MendColorStep has to leave such a step as it is, which the next test checks.
    EXPECT_FALSE(
        IsColorMethodOffered(VideoFilter_ColorCorrection_ColorSpace_RGB,
                             VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge));
    // Offered and valid are separate questions. The Filter space is valid with
    // Filter_NoiseReduction3D in the table above, yet it is not offered for choice.
    EXPECT_FALSE(IsColorSpaceOffered(VideoFilter_ColorCorrection_ColorSpace_Filter));
}

TEST(ColorStepRules, InvalidStepMovesSpaceOrMethod) {
    struct Case {
        const char* name;
        S space;
        M method;
        // Names the half that was just chosen. That half is kept and the other one gives way; with
        // None the method is kept, as after a method change.
        TColorStepChange change;
        S wantSpace;
        M wantMethod;
        bool changed;
    };
    // Two rows show the two directions. Hue chosen in RGB keeps hue and moves the space to YUV.
    // RGB chosen while the method is still the basic one keeps RGB and replaces the method with
    // brightness. Mixing up the two would undo the choice that was just made.
    const Case cases[] = {
        {"hue chosen in RGB moves to YUV", VideoFilter_ColorCorrection_ColorSpace_RGB,
         VideoFilter_ColorCorrection_Method_Hue, TColorStepChange::Method,
         VideoFilter_ColorCorrection_ColorSpace_YUV, VideoFilter_ColorCorrection_Method_Hue, true},
        {"basic space for brightness takes the basic method",
         VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Brightness,
         TColorStepChange::ColorSpace, VideoFilter_ColorCorrection_ColorSpace_Easy,
         VideoFilter_ColorCorrection_Method_Easy, true},
        {"basic method moves the space", VideoFilter_ColorCorrection_ColorSpace_HSV,
         VideoFilter_ColorCorrection_Method_Easy, TColorStepChange::Method,
         VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Easy,
         true},
        {"leaving basic for RGB gives brightness", VideoFilter_ColorCorrection_ColorSpace_RGB,
         VideoFilter_ColorCorrection_Method_Easy, TColorStepChange::ColorSpace,
         VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_Brightness,
         true},
        {"clipping in CMYK after a method change goes to YUV",
         VideoFilter_ColorCorrection_ColorSpace_CMYK,
         VideoFilter_ColorCorrection_Method_LowHigh_Clip, TColorStepChange::Method,
         VideoFilter_ColorCorrection_ColorSpace_YUV,
         VideoFilter_ColorCorrection_Method_LowHigh_Clip, true},
        {"a stored invalid step without a change moves its space",
         VideoFilter_ColorCorrection_ColorSpace_HSV,
         VideoFilter_ColorCorrection_Method_DescaleCCIR601, TColorStepChange::None,
         VideoFilter_ColorCorrection_ColorSpace_YUV,
         VideoFilter_ColorCorrection_Method_DescaleCCIR601, true},
        {"a valid step stays", VideoFilter_ColorCorrection_ColorSpace_HSV,
         VideoFilter_ColorCorrection_Method_Gamma, TColorStepChange::ColorSpace,
         VideoFilter_ColorCorrection_ColorSpace_HSV, VideoFilter_ColorCorrection_Method_Gamma,
         false},
        {"an effect method no list offers stays", VideoFilter_ColorCorrection_ColorSpace_RGB,
         VideoFilter_ColorCorrection_Method_Filter_EdgePower, TColorStepChange::Method,
         VideoFilter_ColorCorrection_ColorSpace_RGB,
         VideoFilter_ColorCorrection_Method_Filter_EdgePower, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TColorCorrectionStep step = Step(c.space, c.method);
        // A marker that must come through in every row, whether the step is changed or not:
        // mending may replace the space or the method but never reset a parameter.
        step.Params[0] = 12.5;
        // The result tells whether the step was altered. It is false both for a valid pair and for
        // the effect step that is left alone despite its space.
        EXPECT_EQ(c.changed, MendColorStep(step, c.change));
        EXPECT_EQ(c.wantSpace, step.ColorSpace);
        EXPECT_EQ(c.wantMethod, step.Method);
        EXPECT_EQ(12.5, step.Params[0]);
    }
}

TEST(ColorStepRules, CaptionsNameSpaceAndMethod) {
    struct Case {
        S space;
        M method;
        const char* caption;
    };
    // The space is put before the method only where it tells something: RGB and HSV appear in the
    // caption, while the basic step and the effect step show the method's text alone.
    const Case cases[] = {
        {VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_Brightness,
         "RGB Brightness"},
        {VideoFilter_ColorCorrection_ColorSpace_HSV, VideoFilter_ColorCorrection_Method_Gamma,
         "HSV Gamma correction"},
        {VideoFilter_ColorCorrection_ColorSpace_Easy, VideoFilter_ColorCorrection_Method_Easy,
         "Basic setting"},
        {VideoFilter_ColorCorrection_ColorSpace_Filter,
         VideoFilter_ColorCorrection_Method_Filter_EdgePower, "Sharpen edge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.caption, CustomStepCaption(Step(c.space, c.method)));
    }
}

TEST(ColorStepRules, ShiftAndSynchronizeAreAnExclusiveOr) {
    struct Case {
        bool synchronize;
        bool shift;
        bool moveAll;
    };
    const Case cases[] = {
        {false, false, false}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "synchronize " << c.synchronize << " shift " << c.shift);
        TColorCorrectionStep step;
        step.SynchronizeValue = c.synchronize;
        step.Params[0] = 10;
        step.Params[1] = 20;
        step.Params[2] = -5;
        // Row 0 goes from 10 to 40, and when all rows move the others get the same difference of
        // 30, not the same value: 20 becomes 50 and -5 becomes 25. The difference must be taken
        // before row 0 is overwritten, or it would be 0. The result tells whether the other rows
        // moved too.
        EXPECT_EQ(c.moveAll, ChangeStepParam(step, 0, 40, c.shift));
        EXPECT_EQ(40, step.Params[0]);
        EXPECT_EQ(c.moveAll ? 50 : 20, step.Params[1]);
        EXPECT_EQ(c.moveAll ? 25 : -5, step.Params[2]);
        // This row was never set here, so it starts at 0 and shows the bare difference.
        EXPECT_EQ(c.moveAll ? 30 : 0, step.Params[3]);
    }
}

TEST(ColorStepRules, SynchronizedMoveIsNotLimitedToTheRange) {
    TColorCorrectionStep step;
    step.Params[0] = 0;
    // A quarter has an exact binary form, so the sum 300.25 is exact, and rounding to whole
    // numbers would be noticed.
    step.Params[1] = 200.25;
    ChangeStepParam(step, 0, 100, true);
    EXPECT_DOUBLE_EQ(300.25, step.Params[1]);
    // A row number outside the list must be turned down before anything is read or written, even
    // with Shift held. The result is then false, the same as for a move of one row.
    EXPECT_FALSE(ChangeStepParam(step, 7, 1, true));  // no such row: nothing moves
    EXPECT_DOUBLE_EQ(300.25, step.Params[1]);
}

TEST(ColorStepRules, ResetKeepsSpaceMethodAndFlags) {
    TColorCorrectionStep step =
        Step(VideoFilter_ColorCorrection_ColorSpace_CMYK, VideoFilter_ColorCorrection_Method_Gamma);
    step.Enabled = false;
    step.SynchronizeValue = true;
    // The rows get 1.5 to 5.5, so none of them is zero beforehand and a row left out by the reset
    // would show.
    for (int i = 0; i < 5; ++i) step.Params[i] = i + 1.5;
    ResetStepParams(step);
    // Runs over the whole array, not just the five rows filled above.
    for (double p : step.Params) EXPECT_EQ(0, p);
    // Resetting by assigning a fresh step would zero the numbers too, but it would lose the pair
    // and the flags checked here.
    EXPECT_EQ(VideoFilter_ColorCorrection_ColorSpace_CMYK, step.ColorSpace);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Gamma, step.Method);
    EXPECT_FALSE(step.Enabled);
    EXPECT_TRUE(step.SynchronizeValue);
}

}  // namespace
