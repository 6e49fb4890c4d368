// The preferences window's rules: loading the controls when shown, the dependent enabling, the
// three-state colour-space box, the processor-feature boxes, the outside-program lists and
// storing everything on OK.
#include <algorithm>
#include <filesystem>

#include "Library/app/ExternalProcess.h"
#include "Library/base/CPUFeatures.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/prefs/OptionForm.h"
#include "encoder/prefs/OptionFormLocal.h"

namespace {

// The settings hold the fetch and cache sizes in bytes, the spin boxes show them in whole units of
// this size.
constexpr int32_t kMiB = 1048576;
constexpr int32_t kMaxHistory = 8;
// The features the settings file keeps a key for: MMX, MMX-2, SSE, SSE-2 and 3DNow!.
constexpr uint8_t kStoredFeatures = 0x2F;

}  // namespace

// The controls are loaded before the base class runs its own show handling, and again each time
// the window is shown.
void TOptionForm::DoShow() {
    FormShow();
    TForm::DoShow();
}

// Copies the settings into the controls, then runs the Update methods. These read the check states
// just set, so they have to come after all the loading.
void TOptionForm::FormShow() {
    const TMainSettings& s = settings_;
    EnableMuxMode->SetChecked(s.VideoAudioInputEnableMux);
    // A step of 1 checks the box and any other value leaves it unchecked; OK writes back 1 or
    // 1000.
    EditBitRateStepUnit->SetChecked(s.MPEGVideoBitRateEditStep == 1);
    DisableOSFileCache->SetChecked(s.DisableOSFileCacheMode);
    EnableSequenceFileOpenMode->SetChecked(s.EnableSequenceOpenMode);
    OutputFolderEdit->SetText(s.OutputFolderName);
    TempFolderEdit->SetText(s.TempFolderName);
    EnableDVCodec411->SetChecked(s.AVIEnableDVCodec411to444);
    // The stored choice wins. Without it the box is grayed when 4:1:1 is on, which shows the
    // colour space as implied rather than chosen.
    EnableDVCodecColorSpace->SetState(s.AVIEnableDVCodecColorSpace ? cbChecked
                                      : s.AVIEnableDVCodec411to444 ? cbGrayed
                                                                   : cbUnchecked);
    // Keeps a stored index outside the list within 0 to 2: 7 selects entry 2 and -1 selects entry
    // 0.
    DVCodecColorSpace->SetItemIndex(std::clamp(s.AVIDVCodecColorSpace, 0, 2));

    // While the count is above zero CPUFeatureClick returns at once. Otherwise loading the boxes
    // would pull in prerequisites and could bring up the warning.
    ++updateCount_;
    for (size_t t = 0; t < FeatureBoxes.size(); ++t) {
        // The box's position is both its Tag and its bit number, so the box at index 3 stands for
        // 0x08. Boxes of undetected features are disabled, and the marks show the set now running,
        // not the mask in the settings.
        const uint8_t bit = static_cast<uint8_t>(1u << t);
        FeatureBoxes[t]->SetTag(static_cast<intptr_t>(t));
        FeatureBoxes[t]->SetEnabled((system_.Detected & bit) != 0);
        FeatureBoxes[t]->SetChecked((system_.Active & bit) != 0);
    }
    --updateCount_;
    // The shown count stops at 2: a machine with 8 processors shows "2".
    CPU_UseMultiprocessorCount->SetText(std::to_string(std::min(system_.ProcessorCount, 2)));
    CPU_UseMultiprocessor->SetChecked(s.UseMultithread);
    EnableVideoPipeline->SetChecked(s.EnableVideoPipeline);
    EnableVideoAnalyzePipeline->SetChecked(s.EnableVideoAnalyzePipeline);
    VideoAnalyzePipelineThreadCount->SetValue(s.VideoAnalyzePipelineThreadCount);
    EnableFetchVideo->SetChecked(s.EnableFetchVideo);
    // The division drops any part of a unit: 4194304 bytes show as 4, and 1572864 show as 1.
    MultithreadFetchSize_Video->SetValue(s.FetchSize / kMiB);
    MultithreadFetchSize_VideoCheck->SetChecked(s.FetchSizeVideoCheck);
    EnableMultipassVBRCache->SetChecked(s.EnableMultipassVBRCache);
    MaxMultipassVBRCacheSize->SetFloatValue(
        static_cast<long double>(s.MaxMultipassVBRCacheSize / kMiB));

    Sound_EncodeFinish->SetChecked(s.EnableEncodeFinish);
    Sound_EncodeFinishFileName->SetText(s.EncodeFinish);

    (s.UseMPEGAudioEncoder2 ? MPEGAudioEncoder2_UseExtProgram : MPEGAudioEncoder2_UseInternalEngine)
        ->SetChecked(true);
    (s.UseMPEGAudioEncoder3 ? MPEGAudioEncoder3_UseExtProgram : MPEGAudioEncoder3_UseInternalEngine)
        ->SetChecked(true);
    (s.UseResampler                         ? Resampler_UseExtProgram
     : s.ResamplerInternalHighQualityMode ? Resampler_UseInternalEngine_High
                                          : Resampler_UseInternalEngine_Low)
        ->SetChecked(true);
    // The histories are working copies. Browsing adds to these, and the settings keep their own
    // lists until OK.
    history2_ = s.MPEGAudioEncoderFileName2History;
    history3_ = s.MPEGAudioEncoderFileName3History;
    historyResampler_ = s.ResamplerFileNameHistory;
    FillExternalCombo(MPEGAudioEncoderFileNameEdit2, history2_, s.MPEGAudioEncoderFileName2);
    FillExternalCombo(MPEGAudioEncoderFileNameEdit3, history3_, s.MPEGAudioEncoderFileName3);
    FillExternalCombo(ResamplerFileNameEdit, historyResampler_, s.ResamplerFileName);

    UpdateMultithreadControls();
    UpdateCacheControls();
    UpdateSoundControls();
    UpdateExternalControls();
    UpdateDVColorSpaceControls();
    FillPluginList();
}

void TOptionForm::EditKeyDown(TObject*, WORD& key, TShiftState) {
    DialogEditKey(key, OKButton, CancelButton);
}

void TOptionForm::PageControl1Change(TObject*) {
    if (TTabSheet* page = PageControl1->ActivePage()) SetHelpContext(page->HelpContext());
}

// The order matters: the first call enables the thread count by the main box alone, and
// UpdateThreadCountControls then narrows that to both boxes. The other way round, the count would
// be enabled with the analyze pipeline unchecked.
void TOptionForm::UpdateMultithreadControls() {
    SetControlsEnabled({EnableVideoPipeline, EnableVideoAnalyzePipeline,
                        VideoAnalyzePipelineThreadCount, EnableFetchVideo},
                       CPU_UseMultiprocessor->Checked());
    UpdateThreadCountControls();
    UpdateFetchControls();
}

void TOptionForm::UpdateThreadCountControls() {
    SetControlsEnabled({VideoAnalyzePipelineThreadCount, VideoAnalyzePipelineThreadCountLabel},
                       CPU_UseMultiprocessor->Checked() && EnableVideoAnalyzePipeline->Checked());
}

void TOptionForm::UpdateFetchControls() {
    SetControlsEnabled(
        {MultithreadFetchSize_Video, MultithreadFetchSize_VideoLabel,
         MultithreadFetchSize_VideoCheck},
        CPU_UseMultiprocessor->Checked() && EnableFetchVideo->Checked());
}

void TOptionForm::UpdateCacheControls() {
    SetControlsEnabled(
        {MaxMultipassVBRCacheSize, MaxMultipassVBRCacheSizeLabel1, MaxMultipassVBRCacheSizeLabel2},
        EnableMultipassVBRCache->Checked());
}

void TOptionForm::UpdateSoundControls() {
    SetControlsEnabled({Sound_EncodeFinishFileName, Sound_EncodeFinishBrowseButton},
                       Sound_EncodeFinish->Checked());
}

void TOptionForm::UpdateExternalControls() {
    SetControlsEnabled({MPEGAudioEncoderFileNameEdit2, MPEGAudioEncoder2BrowseButton},
                       MPEGAudioEncoder2_UseExtProgram->Checked());
    SetControlsEnabled({MPEGAudioEncoderFileNameEdit3, MPEGAudioEncoder3BrowseButton},
                       MPEGAudioEncoder3_UseExtProgram->Checked());
    SetControlsEnabled({ResamplerFileNameEdit, ResamplerBrowseButton},
                       Resampler_UseExtProgram->Checked());
}

// Grayed counts as on here, so the colour space can be picked when 4:1:1 merely implies it.
void TOptionForm::UpdateDVColorSpaceControls() {
    SetControlEnabled(DVCodecColorSpace, EnableDVCodecColorSpace->State() != cbUnchecked);
}

// With 4:1:1 checked the box cannot stay unchecked: a click that unchecks it ends on grayed.
void TOptionForm::EnableDVCodecColorSpaceClick(TObject*) {
    // Checked is the user's own choice; otherwise the box shows whether 4:1:1 implies it.
    if (EnableDVCodecColorSpace->State() != cbChecked)
        EnableDVCodecColorSpace->SetState(EnableDVCodec411->Checked() ? cbGrayed : cbUnchecked);
    UpdateDVColorSpaceControls();
}

// Moves the colour-space box between unchecked and grayed as 4:1:1 goes on and off. A checked box
// is left alone, because that is the user's own choice.
void TOptionForm::EnableDVCodec411Click(TObject*) {
    const TCheckBoxState state = EnableDVCodecColorSpace->State();
    if (state == cbUnchecked && EnableDVCodec411->Checked())
        EnableDVCodecColorSpace->SetState(cbGrayed);
    else if (state == cbGrayed && !EnableDVCodec411->Checked())
        EnableDVCodecColorSpace->SetState(cbUnchecked);
    UpdateDVColorSpaceControls();
}

// Each checked box adds the bit its Tag names: Tags 0 and 2 give 0x05.
uint8_t TOptionForm::CheckedFeatures() const {
    uint8_t flags = 0;
    for (const TCheckBox* box : FeatureBoxes)
        if (box->Checked()) flags = static_cast<uint8_t>(flags | (1u << box->Tag()));
    return flags;
}

// Sets all boxes from the flags with their click handling held off. The count, unlike a plain
// flag, would also allow nested calls.
void TOptionForm::ShowFeatures(uint8_t flags) {
    ++updateCount_;
    for (TCheckBox* box : FeatureBoxes) box->SetChecked((flags >> box->Tag()) & 1);
    --updateCount_;
}

// Runs after the box has changed, so its new state is already part of the checked set. Checking a
// box adds its prerequisites; unchecking adds nothing and leaves ValidateCPUFeatures to settle the
// remaining set.
void TOptionForm::CPUFeatureClick(TObject* sender) {
    // The boxes set below fire their clicks too: those are the window's own, not the user's.
    if (updateCount_ > 0) return;
    auto* box = dynamic_cast<TCheckBox*>(sender);
    if (!box) return;
    // The Tag indexes the six-entry prerequisite table, so it must be 0 to 5.
    const auto tag = static_cast<size_t>(box->Tag());
    const uint8_t bit = static_cast<uint8_t>(1u << tag);
    const uint8_t before = CheckedFeatures();
    uint8_t next = before;
    // Checking Tag 3 while just Tag 0 is on makes before 0x09; the table adds 0x0F, so next is
    // 0x0F and the boxes between are checked too.
    if (box->Checked()) next |= option_form_local::kFeaturePrerequisites[tag];
    ShowFeatures(ValidateCPUFeatures(next));
    // The box is asked again because the validated set may have left it unchecked, and then there
    // is nothing to warn about.
    if (box->Checked() && !(system_.Defaults & bit)) {
        // Answering No goes back to before without the clicked bit. The prerequisites were added
        // to next and not to before, so they go as well: in the case of 0x09 and Tag 3, 0x01 is
        // left to validate.
        if (ShowMessageDlg(this, LoadResString(SOptionFeatureWarning), "Warning",
                           MsgDlgButtons({mbYes, mbNo}), mtConfirmation) == mrNo)
            ShowFeatures(ValidateCPUFeatures(static_cast<uint8_t>(before & ~bit)));
    }
}

// Adds the name to the caller's history, lists that history and selects the name in it. A name the
// history does not hold afterwards is shown as free text with no entry selected.
void TOptionForm::FillExternalCombo(TComboBox* combo, THistoryList& history,
                                    const std::string& name) {
    AddFileHistory(history, name, kMaxHistory);
    combo->SetItems(history);
    const auto it = std::find(history.begin(), history.end(), name);
    combo->SetItemIndex(it == history.end() ? -1 : static_cast<int>(it - history.begin()));
    if (it == history.end()) combo->SetText(name);
}

void TOptionForm::BrowseExternalTool(TComboBox* combo, THistoryList& history, uint8_t kind,
                                     uint8_t layer) {
    TExternalProcessInfo info;
    info.Kind = kind;
    info.Layer = layer;
    std::string filter;
    try {
        // The list is asked for just the dialog's file filter. If that fails, the dialog still
        // opens, with an empty filter.
        GetExternalProcessList(info, 1, filter);
    } catch (...) {
        filter.clear();
    }
    OpenExternalToolDialog->Filter = filter;
    OpenExternalToolDialog->FileName = combo->Text();
    // The dialog starts in the folder of the current program: "/opt/tools/enc" gives "/opt/tools",
    // and a bare file name gives an empty folder.
    OpenExternalToolDialog->InitialDir =
        std::filesystem::path(combo->Text()).parent_path().string();
    if (!OpenExternalToolDialog->Execute()) return;
    FillExternalCombo(combo, history, OpenExternalToolDialog->FileName);
}

// The path goes in as the starting folder and comes back as the chosen one; the edit is left as it
// was unless the call reports success.
void TOptionForm::BrowseFolder(TEdit* edit, const std::string& title) {
    std::string path = edit->Text();
    if (BrowseForFolder(this, title, 2, path)) edit->SetText(path);
}

void TOptionForm::OKButtonClick(TObject*) {
    TMainSettings& s = settings_;
    s.VideoAudioInputEnableMux = EnableMuxMode->Checked();
    s.MPEGVideoBitRateEditStep = EditBitRateStepUnit->Checked() ? 1 : 1000;
    s.DisableOSFileCacheMode = DisableOSFileCache->Checked();
    SetDisableOSFileCacheMode(s.DisableOSFileCacheMode);
    s.EnableSequenceOpenMode = EnableSequenceFileOpenMode->Checked();
    s.OutputFolderName = OutputFolderEdit->Text();
    s.TempFolderName = TempFolderEdit->Text();
    s.AVIEnableDVCodec411to444 = EnableDVCodec411->Checked();
    // Grayed is stored as false. FormShow derives it again from the 4:1:1 setting, so the implied
    // state needs no key of its own.
    s.AVIEnableDVCodecColorSpace = EnableDVCodecColorSpace->State() == cbChecked;
    // With nothing selected the index is -1, which is stored as 0.
    s.AVIDVCodecColorSpace = std::max(0, DVCodecColorSpace->ItemIndex());

    // The set in force is stored, which may differ from the one asked for. Without a SetFeatures
    // function the checked boxes are taken as they are.
    const uint8_t active = system_.SetFeatures ? system_.SetFeatures(CheckedFeatures())
                                               : CheckedFeatures();
    // Drops the SSE-3 bit, which has no key: 0x1F is stored as 0x0F.
    s.CPUFeatureMask = active & kStoredFeatures;
    s.UseMultithread = CPU_UseMultiprocessor->Checked();
    s.EnableVideoPipeline = EnableVideoPipeline->Checked();
    s.EnableVideoAnalyzePipeline = EnableVideoAnalyzePipeline->Checked();
    s.VideoAnalyzePipelineThreadCount = VideoAnalyzePipelineThreadCount->Value();
    s.EnableFetchVideo = EnableFetchVideo->Checked();
    s.FetchSize = MultithreadFetchSize_Video->Value() * kMiB;
    s.FetchSizeVideoCheck = MultithreadFetchSize_VideoCheck->Checked();
    s.EnableMultipassVBRCache = EnableMultipassVBRCache->Checked();
    // Widened before multiplying, because from 2048 upwards the product no longer fits in 32 bits.
    s.MaxMultipassVBRCacheSize = static_cast<int64_t>(MaxMultipassVBRCacheSize->Value()) * kMiB;

    s.EnableEncodeFinish = Sound_EncodeFinish->Checked();
    s.EncodeFinish = Sound_EncodeFinishFileName->Text();

    s.UseMPEGAudioEncoder2 = MPEGAudioEncoder2_UseExtProgram->Checked();
    s.UseMPEGAudioEncoder3 = MPEGAudioEncoder3_UseExtProgram->Checked();
    s.UseResampler = Resampler_UseExtProgram->Checked();
    s.ResamplerInternalHighQualityMode = Resampler_UseInternalEngine_High->Checked();
    // The names are stored even when the internal engine is chosen, so they are there again when
    // the user switches back.
    s.MPEGAudioEncoderFileName2 = MPEGAudioEncoderFileNameEdit2->Text();
    s.MPEGAudioEncoderFileName3 = MPEGAudioEncoderFileNameEdit3->Text();
    s.ResamplerFileName = ResamplerFileNameEdit->Text();
    // A name typed into a combo has not been through FillExternalCombo, so it enters its history
    // here, before the histories are copied to the settings.
    AddFileHistory(history2_, s.MPEGAudioEncoderFileName2, kMaxHistory);
    AddFileHistory(history3_, s.MPEGAudioEncoderFileName3, kMaxHistory);
    AddFileHistory(historyResampler_, s.ResamplerFileName, kMaxHistory);
    s.MPEGAudioEncoderFileName2History = history2_;
    s.MPEGAudioEncoderFileName3History = history3_;
    s.ResamplerFileNameHistory = historyResampler_;

    // Priority changes are already in the plug-ins at this point; the check marks still have to be
    // copied from the rows.
    StorePluginChecks();
}
