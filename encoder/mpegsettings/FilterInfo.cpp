/*
 * Describes the video filter entries as a fixed table of records, each with an identifier, a
 * display name, a hint, an edit action and functions that read and set its on/off state in a
 * source. The settings dialogs are not known here: SetFilterDialog connects them at run time, and
 * an edit action looks its dialog up when it is called. An edit writes the source's flag after the
 * dialog reports OK and returns whether it was accepted. FilterInfoOf finds a record by using the
 * filter kind as an index into the table.
 */
#include "encoder/mpegsettings/FilterInfo.h"

#include <map>

#include "Library/filter/VideoFilter.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"

namespace {

// A static inside a function is created on first use, so dialogs can be connected even while other
// files' globals are still being initialised.
std::map<TFilterKind, TFilterDialog>& Dialogs() {
    static std::map<TFilterKind, TFilterDialog> dialogs;
    return dialogs;
}

// The connected dialog's answer; false (no dialog) when none is connected.
bool RunDialog(TFilterKind kind, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
    // Uses find rather than the index operator, which would add an empty entry for an unknown
    // kind. The middle test covers a kind that was connected with an empty function.
    const auto it = Dialogs().find(kind);
    return it != Dialogs().end() && it->second && it->second(job, source);
}

// RunDialog returns false both for a missing dialog and for a cancelled one; this tells the two
// apart where it matters.
bool HasDialog(TFilterKind kind) {
    const auto it = Dialogs().find(kind);
    return it != Dialogs().end() && static_cast<bool>(it->second);
}

// Edit action of the entries that can merely be switched on or off; false means that nothing was
// edited.
bool NoDialog(TMPEGConfigForm&, TMPEGEncodeJob&, TMPEGEncodeJob_Source&) { return false; }

// The flag is a template argument, so each use yields a plain function without captured state that
// fits straight into a record.
template <bool TMPEGEncodeJob_Source_Video::*Field>
bool GetVideoFlag(const TMPEGEncodeJob_Source& source) {
    return source.Video.*Field;
}
template <bool TMPEGEncodeJob_Source_Video::*Field>
void SetVideoFlag(TMPEGEncodeJob_Source& source, bool value) {
    source.Video.*Field = value;
}

// Edit of the entries whose dialog's OK only turns the entry on.
template <TFilterKind Kind, bool TMPEGEncodeJob_Source_Video::*Field>
bool EditFlag(TMPEGConfigForm&, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
    // A cancel leaves the flag as it was, so an entry that was already on is not switched off.
    if (!RunDialog(Kind, job, source)) return false;
    source.Video.*Field = true;
    return true;
}

// 1 Source range
const TFilterInfo kSourceRange{
    "TFilterInfo_SourceRange",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Source range"; },
    []() -> std::string { return "Set source range for encoding."; },
    [](TMPEGConfigForm&, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        if (!RunDialog(TFilterKind::SourceRange, job, source)) return false;
        // Goes through the record's own setter, so the video and the audio range are switched on
        // together.
        FilterInfoOf(TFilterKind::SourceRange).SetEnabled(source, true);
        // Accepting a range switches inverse telecine off unless it is in its automatic mode,
        // where its state is kept.
        if (!source.Video.DeinterlaceEx.AutoProcess) source.Video.DeinterlaceEx.Enabled = false;
        return true;
    },
    [](const TMPEGEncodeJob_Source& source) {
        // One active range is enough to show the entry as on, while the setter below always writes
        // both. Switching off therefore also clears a state where just one was set.
        return source.Video.SourceRange.Enabled || source.Audio.SourceRange.Enabled;
    },
    [](TMPEGEncodeJob_Source& source, bool value) {
        source.Video.SourceRange.Enabled = value;
        source.Audio.SourceRange.Enabled = value;
    },
};

// 2 Inverse telecine
const TFilterInfo kDeinterlaceEx{
    "TFilterInfo_DeinterlaceEx",
    [](const TMPEGEncodeJob_Source& source) -> std::string {
        const auto& ex = source.Video.DeinterlaceEx;
        // The method name is shown when there are no entries to count or when processing is
        // automatic; otherwise the title says that the user's own settings apply.
        if (ex.Count() == 0 || ex.AutoProcess)
            return "Inverse telecine (" + InverseTelecineMethodName(ex.AutoType) + ")";
        return "Inverse telecine (User setting)";
    },
    []() -> std::string {
        return "It converts movie(640x480 or 720x480, 30 fps(60 Field) to 24 fps.";
    },
    [](TMPEGConfigForm& form, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        // Without a connected dialog nothing can have changed, so this returns before the cache
        // copy below.
        if (!HasDialog(TFilterKind::DeinterlaceEx)) return false;
        const bool ok = RunDialog(TFilterKind::DeinterlaceEx, job, source);
        // Switched on after OK alone, whereas the cache copy that follows runs after a cancel too.
        if (ok) source.Video.DeinterlaceEx.Enabled = true;
        // The analysis is expensive: its cache reaches the caller's job even when the settings
        // dialog is cancelled later.
        if (form.FJob && !form.FJob->SourceList.empty())
            form.FJob->SourceList[0].Video.DeinterlaceEx.Cache = source.Video.DeinterlaceEx.Cache;
        return ok;
    },
    [](const TMPEGEncodeJob_Source& source) { return source.Video.DeinterlaceEx.Enabled; },
    [](TMPEGEncodeJob_Source& source, bool value) { source.Video.DeinterlaceEx.Enabled = value; },
};

// The same member is named three times, for edit, read and write; all three must agree, or the
// dialog would switch on a different flag from the one the entry shows.
const TFilterInfo kGhostReduction{
    "TFilterInfo_GhostReduction",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Ghost reduction"; },
    []() -> std::string { return "It reduces Ghost."; },
    EditFlag<TFilterKind::GhostReduction, &TMPEGEncodeJob_Source_Video::EnableGhostReduction>,
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableGhostReduction>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableGhostReduction>,
};

const TFilterInfo kNoiseReduction{
    "TFilterInfo_NoiseReduction",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Noise reduction"; },
    []() -> std::string { return "It reduces Noise."; },
    EditFlag<TFilterKind::NoiseReduction, &TMPEGEncodeJob_Source_Video::EnableNoiseReduction>,
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableNoiseReduction>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableNoiseReduction>,
};

const TFilterInfo kEdgePower{
    "TFilterInfo_EdgePower",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Sharpen edge"; },
    []() -> std::string { return "It sharpens edge."; },
    EditFlag<TFilterKind::EdgePower, &TMPEGEncodeJob_Source_Video::EnableEdgePower>,
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableEdgePower>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableEdgePower>,
};

// Shares the ColorCorrection settings with the custom entry below but has its own flag, Enabled,
// so either can be on without the other.
const TFilterInfo kColorCorrection{
    "TFilterInfo_ColorCorrection",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Simple color correction"; },
    []() -> std::string { return "It revises Color."; },
    [](TMPEGConfigForm&, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        if (!RunDialog(TFilterKind::ColorCorrection, job, source)) return false;
        source.Video.ColorCorrection.Enabled = true;
        return true;
    },
    [](const TMPEGEncodeJob_Source& source) { return source.Video.ColorCorrection.Enabled; },
    [](TMPEGEncodeJob_Source& source, bool value) { source.Video.ColorCorrection.Enabled = value; },
};

const TFilterInfo kCustomColorCorrection{
    "TFilterInfo_CustomColorCorrection",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Custom color correction"; },
    []() -> std::string { return "It revises Color."; },
    [](TMPEGConfigForm&, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        if (!RunDialog(TFilterKind::CustomColorCorrection, job, source)) return false;
        // Sets EnableCustom and leaves Enabled alone, which belongs to the simple correction.
        source.Video.ColorCorrection.EnableCustom = true;
        return true;
    },
    [](const TMPEGEncodeJob_Source& source) { return source.Video.ColorCorrection.EnableCustom; },
    [](TMPEGEncodeJob_Source& source, bool value) {
        source.Video.ColorCorrection.EnableCustom = value;
    },
};

const TFilterInfo kDeinterlace{
    "TFilterInfo_Deinterlace",
    [](const TMPEGEncodeJob_Source& source) -> std::string {
        // The title follows the method currently stored in the source, so it has to be asked for
        // again after an edit.
        return "Deinterlace (" + DeinterlaceTypeName(source.Video.Deinterlace) + ")";
    },
    []() -> std::string { return "It erases interlace line(horizontal line)"; },
    [](TMPEGConfigForm&, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        if (!RunDialog(TFilterKind::Deinterlace, job, source)) return false;
        // Unlike the entries that OK simply turns on, this flag follows the chosen method: picking
        // None and confirming switches the entry off, yet the edit still returns true.
        source.Video.EnableDeinterlace = source.Video.Deinterlace != VideoFilter_Deinterlace_None;
        return true;
    },
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableDeinterlace>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::EnableDeinterlace>,
};

const TFilterInfo kClipping{
    "TFilterInfo_Clipping",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Clip frame"; },
    []() -> std::string { return "This is setting of clipping and resize."; },
    [](TMPEGConfigForm& form, TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        if (!RunDialog(TFilterKind::Clipping, job, source)) return false;
        source.Video.Clipping.Enabled = true;
        // Runs once the dialog's changes and the flag are in place. The setter below does not do
        // this, so code that switches clipping through it must refresh the form itself if needed.
        form.RefreshImageArrange();
        return true;
    },
    [](const TMPEGEncodeJob_Source& source) { return source.Video.Clipping.Enabled; },
    [](TMPEGEncodeJob_Source& source, bool value) { source.Video.Clipping.Enabled = value; },
};

// Has no settings of its own, so the flag is the entire state of this entry.
const TFilterInfo kPulldown32{
    "TFilterInfo_32Pulldown",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "3:2 pulldown"; },
    []() -> std::string { return "Converts 24 fps movie to 30 fps / 60 Field."; },
    NoDialog,
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::Enable32Pulldown>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::Enable32Pulldown>,
};

const TFilterInfo kNoConvertFrameRate{
    "TFilterInfo_NoConvertFrameRate",
    [](const TMPEGEncodeJob_Source&) -> std::string { return "Do not convert the framerate"; },
    []() -> std::string {
        return "Prevents the framerate conversion. If the source and output\rframerate are "
               "different, the audio synchronization may be lost.";
    },
    NoDialog,
    GetVideoFlag<&TMPEGEncodeJob_Source_Video::NoConvertFrameRate>,
    SetVideoFlag<&TMPEGEncodeJob_Source_Video::NoConvertFrameRate>,
};

}  // namespace

// The order is a contract with TFilterKind: FilterInfoOf uses the kind's value as the index.
// Adding or moving a record means changing the enumeration in step, or edits would reach the wrong
// filter.
const std::array<const TFilterInfo*, 11>& FilterInfoClasses() {
    static const std::array<const TFilterInfo*, 11> classes = {
        &kSourceRange,     &kDeinterlaceEx,         &kGhostReduction, &kNoiseReduction,
        &kEdgePower,       &kColorCorrection,       &kCustomColorCorrection,
        &kDeinterlace,     &kClipping,              &kPulldown32,     &kNoConvertFrameRate,
    };
    return classes;
}

// The index is not checked, so kind must be one of the values that have a record in the table.
const TFilterInfo& FilterInfoOf(TFilterKind kind) {
    return *FilterInfoClasses()[static_cast<size_t>(kind)];
}

// A later call for the same kind replaces the earlier dialog, and passing an empty function
// disconnects it, after which HasDialog gives false.
void SetFilterDialog(TFilterKind kind, TFilterDialog dialog) {
    Dialogs()[kind] = std::move(dialog);
}

namespace {
// Kept apart from the map because this dialog takes the form alone and belongs to no filter kind.
TForcePictTypeDialog& ForcePictTypeDialog() {
    static TForcePictTypeDialog dialog;
    return dialog;
}
}  // namespace

void SetForcePictTypeDialog(TForcePictTypeDialog dialog) { ForcePictTypeDialog() = std::move(dialog); }

// The first test guards the call, as invoking an empty function would throw. False thus means
// either no dialog or a dialog that answered false.
bool RunForcePictTypeDialog(TMPEGConfigForm& form) {
    return ForcePictTypeDialog() && ForcePictTypeDialog()(form);
}

// The names are in the order of the enumeration's values, which serve as the index.
std::string InverseTelecineMethodName(TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType type) {
    static const char* const kNames[] = {
        "Convert to 24 fps : Flicker prioritized", "Convert to 24 fps : Motion prioritized",
        "Convert to 24 fps: progressive source",   "Convert to 30 fps : Flicker prioritized",
        "Convert to 60 fps : Simple",              "Convert to 60 fps : 24/30fps mixed source",
    };
    // A value past the last name gives an empty string. The conversion to size_t turns a negative
    // value into a huge one, so the same comparison catches it.
    return static_cast<size_t>(type) < std::size(kNames) ? kNames[type] : std::string();
}
