// "MPEG Setting": the modal dialog that edits the MPEG settings of one job (video, audio and
// multiplex parts) with the video-source properties and filter switches of its first source.
//
// Use: GetMPEGConfigForm (one instance for the program run), then EditJob with the job and the
// read-only flag (set while an encode runs). Every showing starts from a fresh working copy of
// the job; only OK copies that copy back into the job. In read-only mode the controls are
// disabled, the lock menu and the filter list refuse with "Can not edit setting because it is
// currently encoding.", and OK closes with mrCancel without writing. The one thing that reaches
// the caller's job even on Cancel is the inverse-telecine analysis cache.
//
// Lockable items 0..24 are numbered by the Tag of the label button in front of each control; a
// lock lives in the settings' _ReadOnly flags, so it travels with templates and projects.
// FUpdating (a nesting counter) keeps change handlers from writing into the working copy and
// switches the stream-type coupling off while the dialog loads its own controls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "encoder/controls/QyButtons.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "platform/forms/CheckLst.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Grids.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

inline constexpr char kEncodingRefusal[] = "Can not edit setting because it is currently encoding.";
inline constexpr int kLockItemCount = 25;

class TMPEGConfigForm : public TForm {
  public:
    // Settings: the program's settings (bit-rate unit, matrix templates, outside encoders);
    // not owned, outlives the form.
    TMPEGConfigForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfigForm() override;

    // The caller protocol: hands the job and the flag over, shows the dialog modally over the
    // caller and returns the modal result. On mrOk the job holds the edited settings.
    TModalResult EditJob(TForm* caller, TMPEGEncodeJob& job, bool readOnly);

    // ---- state ----
    TMPEGEncodeJob* FJob = nullptr;
    std::unique_ptr<TMPEGEncodeJob> FWorkJob;
    bool FReadOnly = false;
    bool FStreamTypeChanged = false;
    int FUpdating = 0;
    TMainSettings& Settings;

    TMPEGEncodeJob_Source& Source() { return FWorkJob->SourceList.at(0); }
    TMPEGVideoConfig& Video() { return FWorkJob->MPEG().Video(); }
    TMPEGAudioConfig& Audio() { return FWorkJob->MPEG().Audio(); }
    TMPEGSystemConfig& System() { return FWorkJob->MPEG().System(); }

    // ---- the steps of a showing and OK ----
    void LoadControls();
    void OKButtonClick();
    void EnableAllControls(bool enabled);

    // ---- locks ----
    bool IsItemLocked(int item);
    void SetItemLock(int item, bool locked);
    void ApplyItemLock(int item) { SetItemLock(item, IsItemLocked(item)); }
    void LabelButtonClick(TObject* sender);
    void LockMenuClick();
    void UnlockMenuClick();

    // ---- video page ----
    void VideoStreamTypeChange();
    void VideoAspectRatioChange();
    void VideoFrameRateChange();
    void VideoRateControlModeChange();
    void VideoProfileChange();
    void VideoEncodeModeChange();
    void RefreshFrameRateTexts();
    void RebuildEncodeModeList();
    // Selects a frame rate, appending it as a last item when the list lacks it.
    void SelectFrameRate(uint32_t frameRate);
    void FrameRateButtonClick();
    void RateControlButtonClick();
    void VBVBufferExit();

    // ---- advanced page ----
    void ImageArrangeChange();
    void RefreshImageArrange();

    // ---- GOP page ----
    void RefreshGOPPattern();
    void GOPButtonClick(TObject* sender);
    void EnableIFrameListClick();

    // ---- matrix page ----
    void RefreshMatrixTemplateList();
    void SyncMatrixTemplate();
    void MatrixComboBoxChange();
    void SaveMatrixButtonClick();
    void DeleteMatrixButtonClick();
    void IntraGridFixDC();
    void UseFloatDCTClick();
    void QuantModeClick();

    // ---- audio and system pages ----
    void RebuildAudioStreamTypeList();
    void AudioStreamTypeChange();
    void SystemStreamTypeChange();
    // Select the stream type on the page, run that page's type change as an update of its own
    // and keep what the list then holds: how one page's type makes another page follow.
    void ForceVideoStreamType(int64_t type);
    void ForceAudioStreamType(int64_t type);
    void ForceSystemStreamType(int64_t type);
    void CommentClick();
    void AudioEffectButtonClick();

    // ---- filter list (MPEGConfigFilterList.cpp) ----
    void FillFilterList();
    void RefreshFilterList();
    void FilterListClickCheck();
    void FilterListDblClick();
    void FilterListMouseMove(int x, int y);
    // Selects the frame rate of the source's output format unless the rate is locked; errors
    // are swallowed.
    void FrameRateFollowUp();

    // ---- controls ----
    TPageControl* PageControl = nullptr;
    TTabSheet* VideoPage = nullptr;
    TTabSheet* AdvancedPage = nullptr;
    TTabSheet* GOPPage = nullptr;
    TTabSheet* MatrixPage = nullptr;
    TTabSheet* AudioPage = nullptr;
    TTabSheet* SystemPage = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TPopupMenu* LockPopupMenu = nullptr;
    TMenuItem* LockMenuItem = nullptr;
    TMenuItem* UnlockMenuItem = nullptr;
    std::vector<TQyLabelButton*> LabelButtons;

    TObjectComboBox* Video_StreamType = nullptr;
    TQySpinEdit* Video_Width = nullptr;
    TQySpinEdit* Video_Height = nullptr;
    TObjectComboBox* Video_AspectRatio = nullptr;
    TObjectComboBox* Video_FrameRate = nullptr;
    TButton* Video_FrameRateButton = nullptr;
    TObjectComboBox* Video_RateControlMode = nullptr;
    TButton* Video_RateControlButton = nullptr;
    TQyLabelButton* Video_CBR_BitRateLabel = nullptr;
    TQySpinEdit* Video_CBR_BitRate = nullptr;
    TLabel* Video_CBR_BitRate_StepLabel = nullptr;
    TQySpinEdit* Video_VBVBufferSize = nullptr;
    TObjectComboBox* Video_ProfileAndLevel = nullptr;
    TObjectComboBox* Video_VideoFormat = nullptr;
    TObjectComboBox* Video_VideoEncodeMode = nullptr;
    TObjectComboBox* Video_YUVFormat = nullptr;
    TObjectComboBox* Video_DC_Prec = nullptr;
    TObjectComboBox* Video_MotionSearch = nullptr;
    TQyLabelButton* Video_ProfileAndLevelLabel = nullptr;
    TQyLabelButton* Video_VideoFormatLabel = nullptr;
    TQyLabelButton* Video_VideoEncodeModeLabel = nullptr;
    TQyLabelButton* Video_YUVFormatLabel = nullptr;
    TQyLabelButton* Video_DC_PrecLabel = nullptr;

    TObjectComboBox* Video_FieldSource = nullptr;
    TObjectComboBox* Video_FieldOrder = nullptr;
    TObjectComboBox* Video_SrcAspectRatio = nullptr;
    TObjectComboBox* Video_ImageArrange = nullptr;
    TQySpinEdit* Video_ImageArrangeWidth = nullptr;
    TQySpinEdit* Video_ImageArrangeHeight = nullptr;
    TCheckListBox* Video_FilterList = nullptr;

    TEdit* GOPstruct = nullptr;
    TQySpinEdit* Video_GOP_I_FrameCount = nullptr;
    TQySpinEdit* Video_GOP_P_FrameCount = nullptr;
    TQySpinEdit* Video_GOP_B_FrameCount = nullptr;
    TQySpinEdit* Video_GOP_SeqHeaderInterval = nullptr;
    TQySpinEdit* Video_GOP_MaxFrameCount = nullptr;
    TCheckBox* Video_GOP_BitStreamForEdit = nullptr;
    TCheckBox* Video_SceneChange_ForceI = nullptr;
    TCheckBox* Video_SceneChange_ForceI_and_NewGroup = nullptr;
    TCheckBox* Video_EnableIFrameList = nullptr;
    TButton* Video_IFrameListButton = nullptr;
    TButton* GOPButton_I_Only = nullptr;
    TButton* GOPButton_IP_Only = nullptr;
    TButton* GOPButton_Default = nullptr;

    TStringGrid* Video_Quant_intra_matrix = nullptr;
    TStringGrid* Video_Quant_non_intra_matrix = nullptr;
    TObjectComboBox* MatrixComboBox = nullptr;
    TButton* SaveMatrixButton = nullptr;
    TButton* DeleteMatrixButton = nullptr;
    TCheckBox* Video_EnableBasicYCbCr = nullptr;
    TCheckBox* Video_UseFloatDCT = nullptr;
    TCheckBox* Video_MotionSearch_NoAlwaysHalfPel = nullptr;
    TCheckBox* Video_QuantMode = nullptr;
    TQySpinEdit* Video_MPEGQuantQuantModeVal_Intra = nullptr;
    TQySpinEdit* Video_MPEGQuantQuantModeVal_NonIntra = nullptr;

    TObjectComboBox* Audio_StreamType = nullptr;
    TObjectComboBox* Audio_SamplingFrequency = nullptr;
    TObjectComboBox* Audio_ChannelMode = nullptr;
    TObjectComboBox* Audio_BitRate = nullptr;
    TCheckBox* Audio_CalcCRC = nullptr;
    TCheckBox* Audio_OriginalFlag = nullptr;
    TCheckBox* Audio_CopyrightFlag = nullptr;
    TCheckBox* Audio_PrivateFlag = nullptr;
    TObjectComboBox* Audio_EmphasisType = nullptr;
    TQyLabelButton* Audio_EmphasisTypeLabel = nullptr;
    TCheckBox* Audio_EnableAudioEffect = nullptr;
    TButton* Audio_AudioEffectButton = nullptr;

    TObjectComboBox* System_StreamType = nullptr;
    TCheckBox* System_EnableComment = nullptr;
    TMemo* System_Comment = nullptr;

    // The bit-rate unit of the main window (1 or 1000 bits per shown unit).
    int BitRateUnit() const;
    // Item number 0..24 of a lock menu command (the Tag both menu items carry).
    int LockMenuItemNumber() const { return static_cast<int>(LockMenuItem->Tag()); }

  private:
    void CreateControls();
    void CreateVideoPage();
    void CreateAdvancedPage();
    void CreateGOPPage();
    void CreateMatrixPage();
    void CreateAudioPage();
    void CreateSystemPage();
    void PageControlChange();
    void EditKeyDown(WORD& key);
    bool listsFilled_ = false;
    bool floatDCTTriState_ = false;
    bool floatDCTClicking_ = false;
    TCheckBoxState floatDCTState_ = cbUnchecked;
    // What showing put into controls that cannot show every stored value, so that OK writes
    // them only when the user changed them.
    std::map<const TQySpinEdit*, int64_t> shown_;
    void RememberShown(const TQySpinEdit* edit);
    // True when the edit's value differs from what showing put there.
    bool EditChanged(const TQySpinEdit* edit) const;
};

// The dialog of the program run, created with owner on first use (the owner frees it).
TMPEGConfigForm& GetMPEGConfigForm(TComponent* owner, TMainSettings& settings);
// The dialog if it exists, else nil.
TMPEGConfigForm* ExistingMPEGConfigForm();

// The main window's and the wizard's follow-up after OK: when a stream type changed and the job
// has an output name, its extension becomes "." + the settings' extension.
void ApplyStreamTypeExtension(bool streamTypeChanged, TMPEGEncodeJob& job);

// The GOP pattern of I repetitions of P groups with B pictures between anchors; cut after 1000
// characters with "...".
std::string BuildGOPPattern(int32_t i, int32_t p, int32_t b, bool closed);
