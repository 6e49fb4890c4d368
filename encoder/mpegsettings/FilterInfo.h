// The entries of the settings dialog's filter list: eleven video filters and frame-rate
// conversions of a job's first source. Each entry is a class-level operation set (no instances):
// its text and one-line description, the job switch that turns it on and off, and the dialog
// that edits it.
//
// Filter dialogs are connected at run time (SetFilterDialog) by the windows that provide them;
// an entry without one keeps the base behaviour of Edit (no dialog, false). Edit applies what
// the entry does after its dialog's OK; the inverse-telecine entry also copies its analysis
// cache into the caller's job after the dialog closes, with either result.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Library/job/EncodeJob.h"

class TMPEGConfigForm;

struct TFilterInfo {
    const char* ClassName;
    std::string (*GetCaption)(const TMPEGEncodeJob_Source& source);
    std::string (*GetDescription)();
    // True when the user confirmed the filter's dialog.
    bool (*Edit)(TMPEGConfigForm& form, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source);
    bool (*GetEnabled)(const TMPEGEncodeJob_Source& source);
    void (*SetEnabled)(TMPEGEncodeJob_Source& source, bool value);
};

enum class TFilterKind {
    SourceRange,
    DeinterlaceEx,
    GhostReduction,
    NoiseReduction,
    EdgePower,
    ColorCorrection,
    CustomColorCorrection,
    Deinterlace,
    Clipping,
    Pulldown32,
    NoConvertFrameRate,
};

// The eleven entries in list order.
const std::array<const TFilterInfo*, 11>& FilterInfoClasses();
const TFilterInfo& FilterInfoOf(TFilterKind kind);

// A filter's settings dialog: shows it modally on the source (and job), true on OK.
using TFilterDialog = std::function<bool(TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source)>;
// Connects (or, with an empty function, disconnects) the dialog of an entry that has one.
void SetFilterDialog(TFilterKind kind, TFilterDialog dialog);

// The dialog behind the GOP page's forced-picture-type "setting" button, connected at run time
// like the filter dialogs: shown on the settings dialog's working job, true on OK.
using TForcePictTypeDialog = std::function<bool(TMPEGConfigForm& form)>;
void SetForcePictTypeDialog(TForcePictTypeDialog dialog);
// Shows the connected dialog; false when none is connected.
bool RunForcePictTypeDialog(TMPEGConfigForm& form);

// The inverse-telecine method names by AutoType.
std::string InverseTelecineMethodName(TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType type);
