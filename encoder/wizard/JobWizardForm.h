// The project wizard window "Project Wizard": five pages (Template, Source, Setting, BitRate,
// Output) over TJobWizard, with Back, Next and Cancel. The caller shows it modally and, when it
// ends with mrOk, takes the job (StartNowResult says whether to encode at once); when
// AddedToBatch is set, jobs went to the batch list whatever the result.
#pragma once

#include <memory>
#include <string>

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
class TBatchEncodeList;

class TJobWizardForm : public TForm {
  public:
    // The page names, in order.
    static constexpr const char* kPages[5] = {"TemplatePage", "SourcePage", "SettingPage", "BitRatePage",
                                              "OutputPage"};

    TJobWizardForm(TComponent* owner, const std::string& templateFileName,
                   const std::string& templateFolder);
    ~TJobWizardForm() override;

    TJobWizard& Wizard() { return *wizard_; }
    // Where finished jobs go in batch mode or with "Create another project(s)".
    TBatchEncodeList* BatchList = nullptr;
    bool StartNowResult = false;

    int PageIndex() const { return page_; }
    void GoToPage(int page);
    void NextClick();
    void BackClick();
    void CancelClick();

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
    TComboBox* SourceVideoTypeComboBox = nullptr;
    TComboBox* SourceVideoFieldOrderComboBox = nullptr;
    TComboBox* SourceVideoContentInfoComboBox = nullptr;
    TCheckBox* SettingSourceRangeCheckBox = nullptr;
    TCheckBox* SettingClippingCheckBox = nullptr;
    TCheckBox* SettingNoiseReductionCheckBox = nullptr;
    TLabel* BitRateMovieInfoLabel = nullptr;
    TEdit* BitRateVideoBitRateEdit = nullptr;
    TCheckBox* BitRateAutoCalcVideoBitRateCheckBox = nullptr;
    TComboBox* BitRateTargetMediaComboBox = nullptr;
    TLabel* BitRateEstimateLabel = nullptr;
    TEdit* OutputFileNameEdit = nullptr;
    TCheckBox* OutputAtOnceEncodeCheckBox = nullptr;
    TCheckBox* OutputContinueWizardCheckBox = nullptr;

    // Opens a source as the Source page's Browse and drop do (errors reach the caller).
    void OpenVideo(const std::string& fileName);

  private:
    void CreatePages();
    void ShowTemplatePage();
    void TreeChange();
    void SubFormatChange();
    void ShowSourcePage();
    void ShowSettingPage();
    void ShowBitRatePage();
    void ShowOutputPage();
    bool Confirm(const std::string& text);
    // The open dialog for a source; "" when cancelled.
    std::string ChooseSourceFile(const std::string& filter, const std::string& current);

    std::unique_ptr<TJobWizard> wizard_;
    std::unique_ptr<struct TTemplateNode> tree_;
    int page_ = -1;
    int updateLock_ = 0;
    bool treeBuilt_ = false;
    bool firstProject_ = true;
    bool nextPressed_ = false;
};
