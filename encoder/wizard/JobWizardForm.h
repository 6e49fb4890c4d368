// The project wizard window "Project Wizard": five pages (Template, Source, Setting, BitRate,
// Output) over TJobWizard, with Back, Next and Cancel. The caller shows it modally and, when it
// ends with mrOk, takes the job (StartNowResult says whether to encode at once); when
// AddedToBatch is set, jobs went to the batch list whatever the result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/wizard/JobWizard.h"
#include "platform/forms/Forms.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TLabel;
class TListBox;
class TPanel;
class TTreeView;
class TTreeNode;
class TOpenDialog;
class TCanvas;
class TPaintBox;
class TQySpinEdit;
struct TMainSettings;

// The text of the notice shown on the bit-rate page while an automatic choice is on.
std::string AutoBitRateNoticeText();

class TJobWizardForm : public TForm {
  public:
    // The page names, in order.
    static constexpr const char* kPages[5] = {"TemplatePage", "SourcePage", "SettingPage", "BitRatePage",
                                              "OutputPage"};

    // settings: the program's (see Settings); the template the wizard opens on is recorded in
    // them at once.
    TJobWizardForm(TComponent* owner, const std::string& templateFileName,
                   const std::string& templateFolder, TMainSettings* settings = nullptr);
    ~TJobWizardForm() override;

    TJobWizard& Wizard() { return *wizard_; }
    // Where finished jobs go in batch mode or with "Create another project(s)": the batch
    // window's AddJob (made on first use).
    TJobWizard::TAddToBatch AddToBatch;
    // The program's settings (the bit-rate unit, AutoStart, the template choice and the
    // settings dialog's); they must outlive the settings dialog, which is made once per run.
    // Nil: defaults.
    TMainSettings* Settings = nullptr;
    bool StartNowResult = false;
    // The main window's source dialogs (nil: dialogs of the wizard's own).
    TOpenDialog* VideoSourceDialog = nullptr;
    TOpenDialog* AudioSourceDialog = nullptr;
    // The main window's output-file dialog for the job's MPEG output: false when cancelled.
    // Unset: a plain save dialog.
    std::function<bool(TMPEGEncodeJob& job)> ChooseOutputFile;
    // The aspect codes of the Source page's aspect box, in order.
    static constexpr int32_t kSourceAspectCodes[10] = {1, 12, 44, 8, 40, 6, 3, 13, 14, 15};

    // Help contexts: the window's own, and the first page's (the others follow in order).
    static constexpr int32_t kHelpContext = 2001;
    static constexpr int32_t kFirstPageHelpContext = 2002;

    int PageIndex() const { return page_; }
    void GoToPage(int page);
    void NextClick();
    void BackClick();
    void CancelClick();
    // The close box: the window closes only once a finish or a Cancel allowed it; otherwise the
    // page's Cancel runs (with its question) and decides.
    void FormCloseQuery(bool& canClose);
    // Escape in the tree, the list and the edits is the Cancel button.
    void EditKeyDown(WORD& key);

    // Controls (owned by the form).
    TPanel* Pages[5] = {};
    TButton* BackButton = nullptr;
    TButton* NextButton = nullptr;
    TButton* CancelButton = nullptr;
    TCheckBox* AutoStartWizardCheckBox = nullptr;
    TTreeView* TemplateTreeView = nullptr;
    TListBox* TemplateSubFormatList = nullptr;
    TLabel* TemplateNameLabel = nullptr;
    TLabel* TemplateDescriptionLabel = nullptr;
    TEdit* SourceVideoFileNameEdit = nullptr;
    TEdit* SourceAudioFileNameEdit = nullptr;
    TButton* SourceBrowseVideoFileButton = nullptr;
    TComboBox* SourceVideoTypeComboBox = nullptr;
    TComboBox* SourceVideoFieldOrderComboBox = nullptr;
    TComboBox* SourceVideoAspectRatioComboBox = nullptr;
    TComboBox* SourceVideoContentInfoComboBox = nullptr;
    TButton* SourceVideoContentInfoHelpButton = nullptr;
    TCheckBox* SettingSourceRangeCheckBox = nullptr;
    TCheckBox* SettingClippingCheckBox = nullptr;
    TCheckBox* SettingNoiseReductionCheckBox = nullptr;
    TButton* SettingSourceRangeButton = nullptr;
    TButton* SettingClippingButton = nullptr;
    TButton* SettingNoiseReductionButton = nullptr;
    TButton* SettingCustomButton = nullptr;
    TLabel* BitRateMovieInfoLabel = nullptr;
    TComboBox* BitRateVideoSizeComboBox = nullptr;
    TCheckBox* BitRateVideoSizeAutoCheckBox = nullptr;
    TLabel* BitRateVideoBitRateLabel = nullptr;
    TQySpinEdit* BitRateVideoBitRateEdit = nullptr;
    TLabel* BitRateVideoBitRateEdit_StepLabel = nullptr;
    TCheckBox* BitRateAutoCalcVideoBitRateCheckBox = nullptr;
    TComboBox* BitRateAudioBitRateComboBox = nullptr;
    TLabel* BitRateEstFileSizeLabel = nullptr;
    TQySpinEdit* BitRateEstFileSizeEdit = nullptr;
    TButton* BitRateConfigButton = nullptr;
    TComboBox* BitRateTargetMediaComboBox = nullptr;
    TLabel* BitRateTargetMediaPercentEditForwardLabel = nullptr;
    TQySpinEdit* BitRateTargetMediaPercentEdit = nullptr;
    TLabel* BitRateTargetMediaPercentEditAfterLabel = nullptr;
    TPanel* BitRateTargetMediaGraphPanel = nullptr;
    TPaintBox* BitRateTargetMediaGraph = nullptr;
    TEdit* OutputFileNameEdit = nullptr;
    TCheckBox* OutputSeparateESMode = nullptr;
    TCheckBox* OutputAtOnceEncodeCheckBox = nullptr;
    TCheckBox* OutputContinueWizardCheckBox = nullptr;

    // Opens a source as the Source page's Browse and drop do (errors reach the caller).
    void OpenVideo(const std::string& fileName);
    void OpenAudio(const std::string& fileName);
    // Files dropped on the window: the first is opened as video, else as audio (the Source page
    // only; the window takes drops only there).
    void DropFiles(const std::vector<std::string>& files);
    // The settings dialog over the job ("Other settings", "Expert"): false unless it ended with OK.
    bool EditExpertSettings();

    // The bit-rate page's refresh; flags leave controls alone: 1 the video edit's range and
    // label, 2 the audio list, 4 the size edit, 8 the percent edit.
    void UpdateBitRatePage(int flags);
    // Paints the size graph of the target medium.
    void PaintGraph(TCanvas& canvas, int width, int height);
    // The graph's mouse: x across the graph sets the size for that point.
    void GraphMouseAt(int x);

  private:
    void CreatePages();
    void OpenSource(const std::function<void()>& open);
    void ShowTemplatePage();
    void TreeChange();
    void SubFormatChange();
    void ShowSourcePage();
    void ShowSettingPage();
    // A Setting page box clicked by the user, and its filter dialog's button.
    void SettingCheckBoxClick(int filter);
    bool SettingButtonClick(int filter);
    void StoreSettingCheckBox(int filter);
    void SourceSettingChanged();
    void CreateBitRatePage();
    void EnterBitRatePage();
    bool BitRatePageNext();
    void BitRateRateChanged(int flags);
    void ShowOutputPage();
    bool ConfirmOutputFiles();
    bool Confirm(const std::string& text);
    // The open dialog for a video or audio source; "" when cancelled.
    std::string ChooseSourceFile(bool video, const std::string& current);

    TMainSettings& MainSettings();
    int32_t BitRateUnit();

    std::unique_ptr<TJobWizard> wizard_;
    std::unique_ptr<struct TTemplateNode> tree_;
    int page_ = -1;
    int updateLock_ = 0;
    bool treeBuilt_ = false;
    bool firstProject_ = true;
    bool nextPressed_ = false;
    bool rateEdited_ = false;
    bool graphDragging_ = false;
    // The chosen template is copied into the job on the next visit of the Template page (at the
    // start and for each new job of "Create another project(s)"), not on a return with Back.
    bool reapplyTemplate_ = true;
    bool closing_ = false;
    // The size box's entries: the index of the settings' size item, -1 for the current size.
    std::vector<int> sizeItems_;
    std::vector<int32_t> audioRates_;
};
