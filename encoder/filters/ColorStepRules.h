// The editing rules of a custom colour-correction step: which methods a colour space accepts and
// which its method list offers, how a step whose method does not fit its colour space is mended,
// the line caption, and how a parameter change spreads to the other parameters.
//
// These rules hold no window state, so the dialog and its tests share them.
#pragma once

#include <string>

#include "Library/job/SourceFilterSettings.h"

using TColorCorrectionStep = TMPEGEncodeJob_Source_Video_ColorCorrection_Custom;

// What the user changed last; decides how an invalid step is mended.
enum class TColorStepChange { None = 0, ColorSpace = 1, Method = 2 };

// Whether the colour-correction machine runs Method in Space.
bool IsColorMethodValid(TVideoFilter_ColorCorrection_ColorSpace space,
                        TVideoFilter_ColorCorrection_Method method);
// Whether the method list shows Method while Space is chosen (methods 0 .. 13 for every space
// but "Effect", which offers none and is itself not offered).
bool IsColorMethodOffered(TVideoFilter_ColorCorrection_ColorSpace space,
                          TVideoFilter_ColorCorrection_Method method);
// The colour spaces the space list shows, in order.
bool IsColorSpaceOffered(TVideoFilter_ColorCorrection_ColorSpace space);

// Makes the step's method valid in its colour space: after a colour-space change the method
// becomes the lowest valid, offered method of that space; otherwise the colour space becomes the
// lowest one in which the method is valid and offered. A step that fits, or a method no space
// offers, is left as it is. True when the step changed.
bool MendColorStep(TColorCorrectionStep& step, TColorStepChange change);

// "RGB Brightness"; the method's name alone for the "Basic setting" and "Effect" spaces.
std::string CustomStepCaption(const TColorCorrectionStep& step);

// Sets parameter Row to Value. Shift held and the step's SynchronizeValue differ (exclusive or):
// every parameter moves by the same amount (Value - old Row value), unlimited by its range, and
// the result is true. Otherwise only Row changes and the result is false.
bool ChangeStepParam(TColorCorrectionStep& step, int row, double value, bool shiftHeld);

// The five parameters of the step to 0; colour space, method and flags stay.
void ResetStepParams(TColorCorrectionStep& step);
