// Showing the dialog, OK, the enabled state of every editing control and the lock items.
#include <cstdint>

#include "Library/base/CPUFeatures.h"
#include "Library/core/EncoderTypes.h"
#include "Library/core/FrameRate.h"
#include "Library/job/ImageArrange.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/BitRateUnit.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

namespace {

// Shown by UnlockMenuClick before a locked item is released; the \r characters break the text into
// lines inside the message box.
constexpr char kUnlockWarning[] =
    "You are about to unlock the limitation.\r\rIf you unlock this, the file wound be out of "
    "standard.\rUser must agree with doing this by his/her own risk!\rNo one would help/support "
    "for any result arising from such unlocked setting.\r\rDo you agree?";

// Raises the counter for a scope.
void SetGridEnabled(TStringGrid* grid, bool enabled) {
    // A disabled grid also takes the button-face colour and hides its permanent cell editor, so it
    // looks as inactive as it is.
    grid->SetEnabled(enabled);
    grid->SetColor(enabled ? clWindow : clBtnFace);
    grid->SetAlwaysShowEditor(enabled);
}

// Stores the array index as the item's object value, not its position in the list. With names {"",
// "A", "", "B"} the list shows two items whose values are 1 and 3, so gaps in an enumeration do
// not shift the codes that SelectObject and SelectedObject work with.
template <size_t N>
void FillNames(TObjectComboBox* combo, const std::array<AnsiString, N>& names) {
    combo->Clear();
    for (size_t i = 0; i < N; ++i)
        if (!names[i].empty()) combo->Add(names[i], static_cast<int64_t>(i));
}

}  // namespace

// Does nothing when no stream type changed or when the job has no output name, so a name the user
// chose stays as it is in those cases.
void ApplyStreamTypeExtension(bool streamTypeChanged, TMPEGEncodeJob& job) {
    if (!streamTypeChanged || job.OutputFileName.empty()) return;
    AnsiString ext;
    job.MPEG().GetFileExtension(ext);
    std::string& name = job.OutputFileName;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot counts as the start of an extension when it lies after the last slash. "/a.b/clip.mpg"
    // loses ".mpg", while "/a.b/clip" keeps its whole path and just gains the new extension. The
    // dot is added here, so GetFileExtension must supply the text without one.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    name += "." + ext;
}

// Keeps a pointer to the caller's job, which must therefore outlive the dialog. Editing happens on
// FWorkJob; the caller's job is written back in OKButtonClick, so leaving the dialog in another
// way drops the edits.
TModalResult TMPEGConfigForm::EditJob(TForm* caller, TMPEGEncodeJob& job, bool readOnly) {
    FJob = &job;
    FReadOnly = readOnly;
    LoadControls();
    return ShowModalOver(caller, *this);
}

// Records the displayed value in thousandths, so that EditChanged compares whole numbers instead
// of floating point values. A shown 2.5 is stored as 2500.
void TMPEGConfigForm::RememberShown(const TQySpinEdit* edit) {
    shown_[edit] = static_cast<int64_t>(std::llround(edit->FloatValue() * 1000));
}

// An edit that was never recorded counts as changed, so its value is read. Differences that vanish
// when rounded to thousandths do not count.
bool TMPEGConfigForm::EditChanged(const TQySpinEdit* edit) const {
    const auto it = shown_.find(edit);
    return it == shown_.end() ||
           it->second != static_cast<int64_t>(std::llround(edit->FloatValue() * 1000));
}

// Fills the dialog from a fresh copy of the job. The order of the steps matters: lists must be
// filled before a value is selected in them, and several lists depend on selections made earlier.
// Locks are applied along the way, and the read-only state comes last so that it wins over them.
void TMPEGConfigForm::LoadControls() {
    {
        // While FUpdating is above zero, the change handlers refresh the display but do not write
        // back into the working job. Without this scope, half-loaded controls would overwrite the
        // settings being loaded.
        Updating updating(FUpdating);
        // 1-2
        FWorkJob->Assign(*FJob);
        // The extra entry goes into the working copy; the caller's job does not see it unless OK
        // copies the working job back.
        if (FWorkJob->SourceList.empty()) FWorkJob->SourceList.emplace_back();
        FStreamTypeChanged = false;
        SetCaption(FReadOnly ? "MPEG Setting (Browsing only during encoding)" : "MPEG Setting");
        // 3
        const auto type = FWorkJob->MPEG().OutputStreamType;
        // The four video pages appear and disappear together, according to whether the output
        // contains video.
        for (TTabSheet* page : {VideoPage, AdvancedPage, GOPPage, MatrixPage})
            page->SetTabVisible(OutputHasVideo(type));
        AudioPage->SetTabVisible(OutputHasAudio(type));
        SystemPage->SetTabVisible(OutputIsSystem(type));
        if (!OutputHasVideo(type)) PageControl->SetActivePage(AudioPage);
        else if (!PageControl->ActivePage()) PageControl->SetActivePage(VideoPage);
        // Corrects the choice made just above, which picks the audio page whenever there is no
        // video. An output with neither video nor audio ends up on the system page.
        if (!OutputHasVideo(type) && !OutputHasAudio(type)) PageControl->SetActivePage(SystemPage);
        if (PageControl->ActivePage()) SetHelpContext(PageControl->ActivePage()->HelpContext());
        // 4
        EnableAllControls(true);
        // The controls were just enabled as a whole, because an earlier showing may have left some
        // disabled. The locks and handlers below then switch off what does not apply this time.
        TMPEGVideoConfig& v = Video();
        // 5
        if (!listsFilled_) FillNames(Video_StreamType, VideoStreamTypeName());
        Video_StreamType->SelectObject(v.StreamType);
        ApplyItemLock(0);
        // Rebuilds the aspect ratio list for the selected stream type, so it has to run before the
        // stored aspect ratio is selected further down.
        VideoStreamTypeChange();
        // 6
        Video_Width->SetValue(v.Width);
        Video_Height->SetValue(v.Height);
        ApplyItemLock(1);
        Video_AspectRatio->SelectObject(v.AspectRatio);
        ApplyItemLock(2);
        // 7
        if (!listsFilled_)
            for (uint32_t code : kFrameRateCodes) Video_FrameRate->Add("", code);
        // A stored rate that is missing from the standard codes is added to the list by
        // SelectFrameRate, so it can still be shown.
        SelectFrameRate(static_cast<uint32_t>(v.FrameRate));
        ApplyItemLock(3);
        // 8
        if (!listsFilled_) FillNames(Video_RateControlMode, RateControlModeName());
        Video_RateControlMode->SelectObject(v.RateControlMode);
        // This also runs VideoStreamTypeChange, which gives the frame rate items their texts; they
        // were added above with empty ones.
        VideoRateControlModeChange();
        ApplyItemLock(4);
        // 9
        int32_t maxRate = 0, minRate = 0, minAvg = 0;
        // The limits are set before the value, so the edit already has the right range when the
        // stored bit rate arrives. A maximum of zero or less is replaced by 100000000.
        v.GetBitRateRange(false, maxRate, minRate, minAvg);
        Video_CBR_BitRate->SetMinValue(minRate);
        Video_CBR_BitRate->SetMaxValue(maxRate > 0 ? maxRate : 100000000);
        Video_CBR_BitRate->SetValue(v.CBR_BitRate);
        Video_CBR_BitRate_StepLabel->SetCaption(GetBitRateUnitText(Settings.MPEGVideoBitRateEditStep));
        // The edit shows the size divided by 1024, and the integer division drops any remainder. A
        // stored 230000 appears as 224 and would come back as 229376, which is why OK writes the
        // field just when the user changed the edit.
        Video_VBVBufferSize->SetValue(v.VBVBufferSize / 1024);
        ApplyItemLock(5);
        // 10
        if (!listsFilled_) {
            // Pairs of profile and level. A pair is offered if GetProfileLevelLimits knows it, and
            // both numbers are packed into one list value as profile * 10000 + level, so {4, 8}
            // becomes 40008 and {133, 8} becomes 1330008.
            constexpr int32_t kCandidates[][2] = {{4, 10}, {4, 8}, {4, 4}, {1, 6}, {1, 4}, {133, 8}};
            TMPEGVideoEncoder_ProfileLevelLimits limits{};
            for (const auto& c : kCandidates)
                if (GetProfileLevelLimits(c[0], c[1], limits))
                    Video_ProfileAndLevel->Add(GetProfileLevelName(c[0], c[1]), c[0] * 10000 + c[1]);
        }
        const int64_t profileLevel = int64_t{v.Profile} * 10000 + v.Level;
        TMPEGVideoEncoder_ProfileLevelLimits limits{};
        // A job may hold a known combination that is not among the fixed candidates. It is added
        // to the list so that opening the dialog and pressing OK does not lose it.
        if (Video_ProfileAndLevel->IndexOfObject(profileLevel) < 0 &&
            GetProfileLevelLimits(v.Profile, v.Level, limits))
            Video_ProfileAndLevel->Add(GetProfileLevelName(v.Profile, v.Level), profileLevel);
        Video_ProfileAndLevel->SelectObject(profileLevel);
        // Rebuilds the chroma format and DC precision lists for the selected profile. It must come
        // before the stored values of those two settings are selected below.
        VideoProfileChange();
        // 11
        if (!listsFilled_) {
            Video_VideoFormat->Clear();
            const char* names[] = {"Component", "PAL", "NTSC", "SECAM", "MAC", "Unspecified"};
            for (int i = 0; i < 6; ++i) Video_VideoFormat->Add(names[i], i);
        }
        Video_VideoFormat->SelectObject(v.VideoFormat);
        // Relies on the frame rate selected earlier, because a locked frame rate narrows the
        // encode modes on offer.
        RebuildEncodeModeList();
        // 12
        Video_YUVFormat->SelectObject(v.YUVFormat);
        Video_DC_Prec->SelectObject(v.DC_prec);
        // 13
        if (!listsFilled_) FillNames(Video_MotionSearch, MotionSearchSpeedName());
        Video_MotionSearch->SelectObject(v.MotionSearchSpeed);
        // 14
        TMPEGEncodeJob_Source_Video& sv = Source().Video;
        if (!listsFilled_) {
            Video_FieldSource->Add("Progressive", 0);
            Video_FieldSource->Add("Interlace", 1);
            Video_FieldOrder->Add("Top field first (field A)", 0);
            Video_FieldOrder->Add("Bottom field first (field B)", 1);
            for (int32_t code : {1, 12, 44, 8, 40, 6, 3, 13, 14, 15})
                Video_SrcAspectRatio->Add(GetAspectRatioName(code), code);
            const char* arrange[] = {"Center",
                                     "Center (keep aspect ratio)",
                                     "Center (custom size)",
                                     "Full screen",
                                     "Full screen (keep aspect ratio)",
                                     "Full screen (keep aspect ratio 2)",
                                     "No margin (keep aspect ratio)"};
            for (int i = 0; i < 7; ++i) Video_ImageArrange->Add(arrange[i], i);
        }
        Video_FieldSource->SetItemIndex(sv.InterlaceImage ? 1 : 0);
        // The list has the top field first at index 0, so the flag maps in reverse: true selects 0
        // and false selects 1.
        Video_FieldOrder->SetItemIndex(sv.TopFieldFirst ? 0 : 1);
        Video_SrcAspectRatio->SelectObject(sv.AspectRatio);
        RefreshImageArrange();
        // 15
        if (!listsFilled_) FillFilterList();
        RefreshFilterList();
        Video_FilterList->SetItemIndex(0);
        // 16
        Video_GOP_I_FrameCount->SetValue(v.GOP_I_FrameCount);
        Video_GOP_P_FrameCount->SetValue(v.GOP_P_FrameCount);
        Video_GOP_B_FrameCount->SetValue(v.GOP_B_FrameCount);
        Video_GOP_SeqHeaderInterval->SetValue(v.GOP_SeqHeaderInterval);
        Video_GOP_MaxFrameCount->SetValue(v.GOP_MaxFrameCount);
        for (int item = 11; item <= 15; ++item) ApplyItemLock(item);
        Video_GOP_BitStreamForEdit->SetChecked(v.GOP_BitStreamForEdit);
        ApplyItemLock(16);
        // Reads the I, P and B edits and the edit-friendly check box, so it runs after these have
        // been loaded.
        RefreshGOPPattern();
        Video_SceneChange_ForceI->SetChecked(sv.AutoForceIPict);
        Video_SceneChange_ForceI_and_NewGroup->SetChecked(sv.AutoForceIPict_NewGroupMode);
        Video_EnableIFrameList->SetChecked(sv.EnableForceIPict);
        EnableIFrameListClick();
        // 17
        RefreshMatrixTemplateList();
        for (int i = 0; i < 64; ++i) {
            // The 64 coefficients are laid out row by row in an 8 by 8 grid. Index 10 goes to
            // column 2, row 1.
            Video_Quant_intra_matrix->SetCells(i % 8, i / 8, IntToStr(v.QuantizeMatrix_Intra[i]));
            Video_Quant_non_intra_matrix->SetCells(i % 8, i / 8,
                                                   IntToStr(v.QuantizeMatrix_NonIntra[i]));
        }
        ApplyItemLock(17);
        ApplyItemLock(18);
        // 18
        Video_EnableBasicYCbCr->SetChecked(v.YUVBasicYCbCr);
        // With SSE active the check box gets a third state. Grayed then represents a stored false,
        // and OKButtonClick turns it back into false because it accepts nothing but cbChecked as
        // true.
        floatDCTTriState_ = (ActiveCPUFlags() & cpu::kSSE) != 0;
        // The flag covers the whole setup of the check box and is dropped once the state has been
        // set, marking these changes as made by the program and not by a click.
        floatDCTClicking_ = true;
        if (floatDCTTriState_) {
            Video_UseFloatDCT->SetCaption("Use floating point DCT (While using SSE, always ON)");
            Video_UseFloatDCT->SetAllowGrayed(true);
            Video_UseFloatDCT->SetState(v.UseFloatDCT ? cbChecked : cbGrayed);
            floatDCTState_ = Video_UseFloatDCT->State();
        } else {
            Video_UseFloatDCT->SetCaption("Use floating point DCT");
            Video_UseFloatDCT->SetAllowGrayed(false);
            Video_UseFloatDCT->SetChecked(v.UseFloatDCT);
        }
        floatDCTClicking_ = false;
        // The check box has the opposite sense of the stored field; OKButtonClick inverts it again
        // when saving.
        Video_MotionSearch_NoAlwaysHalfPel->SetChecked(!v.MotionSearch_AlwaysHalfPel);
        Video_QuantMode->SetChecked(v.QuantizeMode);
        Video_MPEGQuantQuantModeVal_Intra->SetValue(v.QuantizeModeVal_Intra);
        Video_MPEGQuantQuantModeVal_NonIntra->SetValue(v.QuantizeModeVal_NonIntra);
        QuantModeClick();
        // 19
        TMPEGAudioConfig& a = Audio();
        RebuildAudioStreamTypeList();
        Audio_StreamType->SelectObject(a.StreamType);
        // The rebuilt list may not offer the stored audio type. The working copy then falls back
        // to MPEG-1 Layer II, and if the user presses OK, the difference from the caller's job
        // counts as a stream type change.
        if (Audio_StreamType->SelectedObject() != a.StreamType) {
            a.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
            Audio_StreamType->SelectObject(a.StreamType);
        }
        ApplyItemLock(19);
        AudioStreamTypeChange();
        Audio_EnableAudioEffect->SetChecked(Source().Audio.Effect.Enabled);
        // 20
        if (!listsFilled_) {
            const auto& names = SystemStreamTypeName();
            // Starts at 1, so the name with index 0 is not offered as a choice.
            for (size_t i = 1; i < names.size(); ++i)
                if (!names[i].empty()) System_StreamType->Add(names[i], static_cast<int64_t>(i));
        }
        System_StreamType->SelectObject(System().StreamType);
        ApplyItemLock(24);
        System_Comment->SetText(System().CommentText);
        System_EnableComment->SetChecked(System().EnableCommentText);
        CommentClick();
        // Set after the last fill, so later showings of the same form skip the fixed lists and do
        // not add their items twice.
        listsFilled_ = true;
        // 21
        if (FReadOnly) EnableAllControls(false);
        // Taken after every value is loaded, so it captures what the edits really display,
        // including any adjustment they made to the stored number. OKButtonClick compares against
        // these values through EditChanged.
        for (const TQySpinEdit* edit :
             {Video_Width, Video_Height, Video_VBVBufferSize, Video_GOP_I_FrameCount,
              Video_GOP_P_FrameCount, Video_GOP_B_FrameCount, Video_GOP_SeqHeaderInterval,
              Video_GOP_MaxFrameCount, Video_MPEGQuantQuantModeVal_Intra,
              Video_MPEGQuantQuantModeVal_NonIntra})
            RememberShown(edit);
    }
    // 22
    SyncMatrixTemplate();
}

// Gathers the controls into the working job, notes whether a stream type changed and then copies
// the working job over the caller's. The DC cell of the intra grid is settled first, because the
// grids are read further down.
void TMPEGConfigForm::OKButtonClick() {
    IntraGridFixDC();
    // In browsing mode OK ends like Cancel, so the caller sees no accepted edit and the job is
    // left untouched.
    if (FReadOnly) {
        SetModalResult(mrCancel);
        return;
    }
    TMPEGVideoConfig& v = Video();
    const auto intOf = [](const TQySpinEdit* edit) { return static_cast<int32_t>(edit->Value()); };
    // A spin edit is read only when the user changed it, so stored values it cannot show
    // (beyond its range or off its grid) survive.
    const auto readEdit = [&](const TQySpinEdit* edit, int32_t& field, int32_t factor = 1) {
        // The factor undoes the scaling used for display. For the VBV buffer, an entered 224 is
        // stored as 224 * 1024 = 229376.
        if (EditChanged(edit)) field = intOf(edit) * factor;
    };
    // The stored value is handed to SelectedObject as the fallback, so a list without a selection
    // does not replace a setting. The same pattern is used for the other lists below.
    v.StreamType = static_cast<TMPEGVideoEncoder_StreamType>(Video_StreamType->SelectedObject(v.StreamType));
    readEdit(Video_Width, v.Width);
    readEdit(Video_Height, v.Height);
    v.FrameRate = static_cast<int32_t>(Video_FrameRate->SelectedObject(v.FrameRate));
    v.AspectRatio = static_cast<int32_t>(Video_AspectRatio->SelectedObject(v.AspectRatio));
    readEdit(Video_VBVBufferSize, v.VBVBufferSize, 1024);
    const int64_t profileLevel = Video_ProfileAndLevel->SelectedObject(-1);
    // The fallback of -1 marks a missing selection and leaves profile and level alone. Otherwise
    // the packed value is split again: 40008 gives profile 4 and level 8.
    if (profileLevel >= 0) {
        v.Profile = static_cast<int32_t>(profileLevel / 10000);
        v.Level = static_cast<int32_t>(profileLevel % 10000);
    }
    v.VideoEncodeMode = static_cast<TMPEGVideoEncoder_VideoEncodeMode>(
        Video_VideoEncodeMode->SelectedObject(v.VideoEncodeMode));
    v.VideoFormat = static_cast<int32_t>(Video_VideoFormat->SelectedObject(v.VideoFormat));
    v.YUVFormat = static_cast<int32_t>(Video_YUVFormat->SelectedObject(v.YUVFormat));
    v.DC_prec = static_cast<int32_t>(Video_DC_Prec->SelectedObject(v.DC_prec));
    v.MotionSearchSpeed = static_cast<TMPEGVideoEncoder_MotionSearchSpeed>(
        Video_MotionSearch->SelectedObject(v.MotionSearchSpeed));
    readEdit(Video_GOP_SeqHeaderInterval, v.GOP_SeqHeaderInterval);
    readEdit(Video_GOP_MaxFrameCount, v.GOP_MaxFrameCount);
    readEdit(Video_GOP_I_FrameCount, v.GOP_I_FrameCount);
    readEdit(Video_GOP_P_FrameCount, v.GOP_P_FrameCount);
    readEdit(Video_GOP_B_FrameCount, v.GOP_B_FrameCount);
    v.GOP_BitStreamForEdit = Video_GOP_BitStreamForEdit->Checked();
    TMPEGEncodeJob_Source_Video& sv = Source().Video;
    sv.AutoForceIPict = Video_SceneChange_ForceI->Checked();
    sv.AutoForceIPict_NewGroupMode = Video_SceneChange_ForceI_and_NewGroup->Checked();
    sv.EnableForceIPict = Video_EnableIFrameList->Checked();
    for (int i = 0; i < 64; ++i) {
        // Turns a cell into a byte. Empty text or text with anything after the number, such as
        // "12a", becomes 16; numbers out of range are clamped, so 300 becomes 255 and -5 becomes
        // 0.
        const auto cell = [](const TStringGrid* grid, int index) {
            char* end = nullptr;
            const std::string text = TrimText(grid->Cells(index % 8, index / 8));
            long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0') value = 16;
            return static_cast<uint8_t>(std::clamp<long>(value, 0, 255));
        };
        v.QuantizeMatrix_Intra[i] = cell(Video_Quant_intra_matrix, i);
        v.QuantizeMatrix_NonIntra[i] = cell(Video_Quant_non_intra_matrix, i);
    }
    v.YUVBasicYCbCr = Video_EnableBasicYCbCr->Checked();
    v.UseFloatDCT = Video_UseFloatDCT->State() == cbChecked;
    v.MotionSearch_AlwaysHalfPel = !Video_MotionSearch_NoAlwaysHalfPel->Checked();
    v.QuantizeMode = Video_QuantMode->Checked();
    readEdit(Video_MPEGQuantQuantModeVal_Intra, v.QuantizeModeVal_Intra);
    readEdit(Video_MPEGQuantQuantModeVal_NonIntra, v.QuantizeModeVal_NonIntra);

    TMPEGAudioConfig& a = Audio();
    a.StreamType = static_cast<TMPEGAudioEncoder_StreamType>(Audio_StreamType->SelectedObject(a.StreamType));
    a.SamplingFrequency = static_cast<int32_t>(Audio_SamplingFrequency->SelectedObject(a.SamplingFrequency));
    a.ChannelMode = static_cast<int32_t>(Audio_ChannelMode->SelectedObject(a.ChannelMode));
    a.BitRate = static_cast<int32_t>(Audio_BitRate->SelectedObject(a.BitRate));
    a.EmphasisType = static_cast<int32_t>(Audio_EmphasisType->SelectedObject(a.EmphasisType));
    a.CalcCRC = Audio_CalcCRC->Checked();
    a.OriginalFlag = Audio_OriginalFlag->Checked();
    a.CopyrightFlag = Audio_CopyrightFlag->Checked();
    a.PrivateFlag = Audio_PrivateFlag->Checked();

    TMPEGSystemConfig& s = System();
    s.StreamType = static_cast<TMPEGSystemEncoder_StreamType>(System_StreamType->SelectedObject(s.StreamType));
    s.CommentText = System_Comment->Text();
    s.EnableCommentText = System_EnableComment->Checked();

    // The comparison has to happen before Assign. Afterwards both jobs would hold the same stream
    // types and a change could no longer be detected.
    const TMPEGConfig& old = FJob->MPEG();
    FStreamTypeChanged = v.StreamType != old.Video().StreamType ||
                         a.StreamType != old.Audio().StreamType ||
                         s.StreamType != old.System().StreamType;
    FJob->Assign(*FWorkJob);
    SetModalResult(mrOk);
}

// A blanket switch that knows nothing of locks or stream types. LoadControls therefore calls it
// with true before the locks are applied and with false after everything else. The controls are
// listed by hand, so a new editing control must be added here to be switched off while browsing.
void TMPEGConfigForm::EnableAllControls(bool enabled) {
    SetControlsEnabled(
        {Video_StreamType, Video_Width, Video_Height, Video_AspectRatio, Video_FrameRate,
         Video_RateControlMode, Video_CBR_BitRate, Video_VBVBufferSize, Video_ProfileAndLevel,
         Video_VideoFormat, Video_VideoEncodeMode, Video_YUVFormat, Video_DC_Prec,
         Video_MotionSearch, Video_FieldSource, Video_FieldOrder, Video_SrcAspectRatio,
         Video_ImageArrange, Video_ImageArrangeWidth, Video_ImageArrangeHeight,
         Video_GOP_I_FrameCount, Video_GOP_P_FrameCount, Video_GOP_B_FrameCount,
         Video_GOP_SeqHeaderInterval, Video_GOP_MaxFrameCount, Video_GOP_BitStreamForEdit,
         Video_SceneChange_ForceI, Video_EnableIFrameList, GOPButton_I_Only, GOPButton_IP_Only,
         GOPButton_Default, MatrixComboBox, SaveMatrixButton, DeleteMatrixButton,
         Video_EnableBasicYCbCr, Video_UseFloatDCT, Video_MotionSearch_NoAlwaysHalfPel,
         Video_QuantMode, Video_MPEGQuantQuantModeVal_Intra, Video_MPEGQuantQuantModeVal_NonIntra,
         Audio_StreamType, Audio_SamplingFrequency, Audio_ChannelMode, Audio_BitRate,
         Audio_CalcCRC, Audio_OriginalFlag, Audio_CopyrightFlag, Audio_PrivateFlag,
         Audio_EmphasisType, Audio_EnableAudioEffect, Audio_AudioEffectButton, System_StreamType,
         System_EnableComment, System_Comment},
        enabled);
    SetGridEnabled(Video_Quant_intra_matrix, enabled);
    SetGridEnabled(Video_Quant_non_intra_matrix, enabled);
}

// ---- locks -------------------------------------------------------------------------------------

bool TMPEGConfigForm::IsItemLocked(int item) {
    const TMPEGVideoConfig& v = Video();
    const TMPEGAudioConfig& a = Audio();
    // These item numbers must match the cases in SetItemLock, the ApplyItemLock calls and the tags
    // of the label buttons. Where one item covers two fields, such as width and height, a single
    // locked field is enough to report the item as locked.
    switch (item) {
        case 0: return v.StreamType_ReadOnly;
        case 1: return v.Width_ReadOnly || v.Height_ReadOnly;
        case 2: return v.AspectRatio_ReadOnly;
        case 3: return v.FrameRate_ReadOnly;
        case 4: return v.RateControlMode_ReadOnly;
        case 5: return v.VBVBufferSize_ReadOnly;
        case 6: return v.Profile_ReadOnly || v.Level_ReadOnly;
        case 7: return v.VideoFormat_ReadOnly;
        case 8: return v.VideoEncodeMode_ReadOnly;
        case 9: return v.YUVFormat_ReadOnly;
        case 10: return v.DC_prec_ReadOnly;
        case 11: return v.GOP_I_FrameCount_ReadOnly;
        case 12: return v.GOP_P_FrameCount_ReadOnly;
        case 13: return v.GOP_B_FrameCount_ReadOnly;
        case 14: return v.GOP_SeqHeaderInterval_ReadOnly;
        case 15: return v.GOP_MaxFrameCount_ReadOnly;
        case 16: return v.GOP_BitStreamForEdit_ReadOnly;
        case 17: return v.QuantizeMatrix_Intra_ReadOnly;
        case 18: return v.QuantizeMatrix_NonIntra_ReadOnly;
        case 19: return a.StreamType_ReadOnly;
        case 20: return a.SamplingFrequency_ReadOnly;
        case 21: return a.ChannelMode_ReadOnly;
        case 22: return a.BitRate_ReadOnly;
        case 23: return a.EmphasisType_ReadOnly;
        case 24: return System().StreamType_ReadOnly;
        default: return false;
    }
}

// Stores the lock flag in the working job and brings the affected controls in line with it.
// Numbers outside 0 to kLockItemCount - 1 are ignored. The read-only mode is not checked for most
// items, so callers must do that, as the two menu handlers do.
void TMPEGConfigForm::SetItemLock(int item, bool locked) {
    if (item < 0 || item >= kLockItemCount) return;
    TMPEGVideoConfig& v = Video();
    TMPEGAudioConfig& a = Audio();
    const bool on = !locked;
    // Used for settings that apply to MPEG-2 alone. Enabling such a control directly would also
    // open it for an MPEG-1 stream, so VideoStreamTypeChange works out its state from stream type,
    // lock and read-only mode. The raised counter keeps this refresh from altering stored types.
    const auto refreshVideo = [this] {
        Updating updating(FUpdating);
        VideoStreamTypeChange();
    };
    switch (item) {
        case 0: v.StreamType_ReadOnly = locked; SetControlEnabled(Video_StreamType, on); break;
        case 1:
            v.Width_ReadOnly = v.Height_ReadOnly = locked;
            SetControlsEnabled({Video_Width, Video_Height}, on);
            break;
        case 2: v.AspectRatio_ReadOnly = locked; SetControlEnabled(Video_AspectRatio, on); break;
        case 3:
            v.FrameRate_ReadOnly = locked;
            SetControlEnabled(Video_FrameRate, on);
            // The lock decides whether encode modes that do not fit the frame rate are hidden, so
            // the mode list has to be built again.
            RebuildEncodeModeList();
            break;
        case 4: {
            v.RateControlMode_ReadOnly = locked;
            SetControlEnabled(Video_RateControlMode, on);
            // The bit rate edit depends on this lock too, which VideoRateControlModeChange takes
            // into account. The scope keeps that call and the reloaded bit rate from being treated
            // as user input.
            Updating updating(FUpdating);
            VideoRateControlModeChange();
            Video_CBR_BitRate->SetValue(v.CBR_BitRate);
            break;
        }
        case 5: v.VBVBufferSize_ReadOnly = locked; SetControlEnabled(Video_VBVBufferSize, on); break;
        case 6: v.Profile_ReadOnly = v.Level_ReadOnly = locked; refreshVideo(); break;
        case 7: v.VideoFormat_ReadOnly = locked; refreshVideo(); break;
        // The list is rebuilt after the refresh so that it again shows the mode stored in the
        // working job.
        case 8: v.VideoEncodeMode_ReadOnly = locked; refreshVideo(); RebuildEncodeModeList(); break;
        case 9: v.YUVFormat_ReadOnly = locked; refreshVideo(); break;
        case 10: v.DC_prec_ReadOnly = locked; refreshVideo(); break;
        case 11: v.GOP_I_FrameCount_ReadOnly = locked; SetControlEnabled(Video_GOP_I_FrameCount, on); break;
        case 12: v.GOP_P_FrameCount_ReadOnly = locked; SetControlEnabled(Video_GOP_P_FrameCount, on); break;
        case 13: v.GOP_B_FrameCount_ReadOnly = locked; SetControlEnabled(Video_GOP_B_FrameCount, on); break;
        case 14: v.GOP_SeqHeaderInterval_ReadOnly = locked; SetControlEnabled(Video_GOP_SeqHeaderInterval, on); break;
        case 15: v.GOP_MaxFrameCount_ReadOnly = locked; SetControlEnabled(Video_GOP_MaxFrameCount, on); break;
        case 16: v.GOP_BitStreamForEdit_ReadOnly = locked; SetControlEnabled(Video_GOP_BitStreamForEdit, on); break;
        case 17:
        case 18:
            // Both item numbers lock the two matrices together, along with the template controls,
            // since a template could otherwise still be picked while the grids are closed.
            v.QuantizeMatrix_Intra_ReadOnly = v.QuantizeMatrix_NonIntra_ReadOnly = locked;
            SetGridEnabled(Video_Quant_intra_matrix, on);
            SetGridEnabled(Video_Quant_non_intra_matrix, on);
            SetControlsEnabled({MatrixComboBox, SaveMatrixButton, DeleteMatrixButton}, on);
            break;
        case 19: a.StreamType_ReadOnly = locked; SetControlEnabled(Audio_StreamType, on); break;
        case 20: a.SamplingFrequency_ReadOnly = locked; SetControlEnabled(Audio_SamplingFrequency, on); break;
        case 21: a.ChannelMode_ReadOnly = locked; SetControlEnabled(Audio_ChannelMode, on); break;
        case 22: a.BitRate_ReadOnly = locked; SetControlEnabled(Audio_BitRate, on); break;
        case 23: a.EmphasisType_ReadOnly = locked; SetControlEnabled(Audio_EmphasisType, on); break;
        case 24: System().StreamType_ReadOnly = locked; SetControlEnabled(System_StreamType, on); break;
        default: break;
    }
}

void TMPEGConfigForm::LabelButtonClick(TObject* sender) {
    auto* label = dynamic_cast<TQyLabelButton*>(sender);
    if (!label) return;
    // The label's tag is the lock item number. It is copied to both menu commands, which is how
    // LockMenuClick and UnlockMenuClick learn what they act on. The menu opens at the label's
    // lower left corner.
    LockMenuItem->SetTag(label->Tag());
    UnlockMenuItem->SetTag(label->Tag());
    const TPoint corner = label->ClientToScreen({0, label->Height()});
    LockPopupMenu->Popup(corner.X, corner.Y);
    label->SetDown(false);
}

void TMPEGConfigForm::LockMenuClick() {
    // The label menu is not covered by EnableAllControls, so browsing mode is refused here, before
    // any lock flag changes.
    if (FReadOnly) throw Exception(kEncodingRefusal);
    SetItemLock(static_cast<int>(LockMenuItem->Tag()), true);
}

void TMPEGConfigForm::UnlockMenuClick() {
    if (FReadOnly) throw Exception(kEncodingRefusal);
    const int item = static_cast<int>(UnlockMenuItem->Tag());
    // The question appears just for an item that is locked at the moment. Any answer but Yes,
    // including closing the box, keeps the lock.
    if (IsItemLocked(item) &&
        ShowMessageDlg(this, kUnlockWarning, "Unlock", MsgDlgButtons({mbYes, mbNo}), mtWarning) !=
            mrYes)
        return;
    SetItemLock(item, false);
}
