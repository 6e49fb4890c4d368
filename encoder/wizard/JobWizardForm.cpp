#include "encoder/wizard/JobWizardForm.h"

#include <cmath>
#include <functional>

#include "Library/config/MPEGConfigTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/wizard/CheckFieldOrderForm.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "platform/vcl/Format.h"

namespace {

constexpr const char* kPageTitles[5][2] = {
    {"Select format", "Selects MPEG file format you create."},
    {"Select source file", "Selects source file to convert to MPEG."},
    {"Filter setting", "Specifies some setting such as filter for source."},
    {"Bitrate setting", "Specifies bitrate of MPEG file you create."},
    {"Specifying output file name", "Specifies MPEG file name, then starts encoding."},
};

template <typename T>
T* Make(TForm* form, TWinControl* parent, const char* name, int left, int top, int width, int height) {
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

TLabel* MakeLabel(TForm* form, TWinControl* parent, const char* name, const std::string& caption, int left,
             int top, int width, int height = 16) {
    auto* label = Make<TLabel>(form, parent, name, left, top, width, height);
    label->SetCaption(caption);
    return label;
}

struct Lock {
    int& count;
    explicit Lock(int& c) : count(c) { ++count; }
    ~Lock() { --count; }
};

}  // namespace

TJobWizardForm::TJobWizardForm(TComponent* owner, const std::string& templateFileName,
                               const std::string& templateFolder)
    : TForm(owner), wizard_(std::make_unique<TJobWizard>(templateFileName, templateFolder)) {
    SetName("JobWizardForm");
    SetCaption("Project Wizard");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(380);
    wizard_->FieldOrderCheck = [this](TVideoReader& reader, bool& topFieldFirst) {
        TJobWizard_CheckFieldOrderForm check(this);
        check.Reader = &reader;
        if (check.ShowModal() != mrOk) return false;
        topFieldFirst = check.TopFieldFirst;
        return true;
    };
    CreatePages();
    GoToPage(0);
}

TJobWizardForm::~TJobWizardForm() = default;

void TJobWizardForm::CreatePages() {
    for (int i = 0; i < 5; ++i) {
        Pages[i] = Make<TPanel>(this, this, kPages[i], 0, 0, 520, 330);
        Pages[i]->SetBevelOuter(bvNone);
        Pages[i]->SetCaption("");
        auto* title = MakeLabel(this, Pages[i], (std::string(kPages[i]) + "Title").c_str(), kPageTitles[i][0], 12, 8, 480);
        title->Font().SetStyle(fsBold);
        MakeLabel(this, Pages[i], (std::string(kPages[i]) + "Hint").c_str(), kPageTitles[i][1], 24, 28, 480);
    }
    BackButton = Make<TButton>(this, this, "BackButton", 250, 344, 80, 25);
    BackButton->SetCaption("<  &Back");
    BackButton->OnClick = [this](TObject*) { BackClick(); };
    NextButton = Make<TButton>(this, this, "NextButton", 334, 344, 80, 25);
    NextButton->SetCaption("&Next >");
    NextButton->SetDefault(true);
    NextButton->OnClick = [this](TObject*) { NextClick(); };
    CancelButton = Make<TButton>(this, this, "CancelButton", 428, 344, 80, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->OnClick = [this](TObject*) { CancelClick(); };
    AutoStartWizardCheckBox = Make<TCheckBox>(this, this, "AutoStartWizardCheckBox", 12, 348, 230, 18);
    AutoStartWizardCheckBox->SetCaption("Enable this Wizard at start up");

    TPanel* p = Pages[0];
    TemplateTreeView = Make<TTreeView>(this, p, "TemplateTreeView", 12, 52, 200, 270);
    TemplateTreeView->OnChange = [this](TObject*) { TreeChange(); };
    TemplateSubFormatList = Make<TListBox>(this, p, "TemplateSubFormatList", 222, 52, 286, 110);
    TemplateSubFormatList->OnChange = [this](TObject*) { SubFormatChange(); };
    TemplateNameLabel = MakeLabel(this, p, "TemplateNameLabel", "", 222, 170, 286);
    TemplateNameLabel->Font().SetStyle(fsBold);
    TemplateDescriptionLabel = MakeLabel(this, p, "TemplateDescriptionLabel", "", 222, 192, 286, 130);
    TemplateDescriptionLabel->SetWordWrap(true);

    p = Pages[1];
    MakeLabel(this, p, "SourceVideoLabel", "Video source:", 12, 60, 100);
    SourceVideoFileNameEdit = Make<TEdit>(this, p, "SourceVideoFileNameEdit", 112, 56, 310, 22);
    SourceVideoFileNameEdit->SetReadOnly(true);
    auto* browseVideo = Make<TButton>(this, p, "SourceBrowseVideoFileButton", 430, 55, 78, 24);
    browseVideo->SetCaption("Browse...");
    browseVideo->OnClick = [this](TObject*) {
        const std::string file = ChooseSourceFile("Compressible video source(*.*)|*.*",
                                                  wizard_->Job().SourceList[0].Video.SourceFileName);
        if (!file.empty()) OpenVideo(file);
    };
    MakeLabel(this, p, "SourceAudioLabel", "Audio source:", 12, 92, 100);
    SourceAudioFileNameEdit = Make<TEdit>(this, p, "SourceAudioFileNameEdit", 112, 88, 310, 22);
    SourceAudioFileNameEdit->SetReadOnly(true);
    auto* browseAudio = Make<TButton>(this, p, "SourceBrowseAudioFileButton", 430, 87, 78, 24);
    browseAudio->SetCaption("Browse...");
    browseAudio->OnClick = [this](TObject*) {
        const std::string file = ChooseSourceFile("Compressible audio source(*.*)|*.*",
                                                  wizard_->Job().SourceList[0].Audio.SourceFileName);
        if (file.empty()) return;
        try {
            wizard_->OpenAudioSource(file);
        } catch (...) {
            ShowSourcePage();
            throw;
        }
        ShowSourcePage();
    };
    MakeLabel(this, p, "SourceExpertLabel", "Expert Setting for Source", 12, 128, 300)->Font().SetStyle(fsBold);
    SourceVideoTypeComboBox = Make<TComboBox>(this, p, "SourceVideoTypeComboBox", 24, 152, 200, 22);
    for (const char* s : {"Progressive", "Interlace"}) SourceVideoTypeComboBox->AddItem(s);
    SourceVideoFieldOrderComboBox = Make<TComboBox>(this, p, "SourceVideoFieldOrderComboBox", 240, 152, 268, 22);
    for (const char* s : {"Top field first (field A)", "Bottom field first (field B)"})
        SourceVideoFieldOrderComboBox->AddItem(s);
    SourceVideoContentInfoComboBox = Make<TComboBox>(this, p, "SourceVideoContentInfoComboBox", 24, 184, 200, 22);
    SourceVideoContentInfoComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        static const int kTypes[] = {kContentVideo, kContentFilm, kContentMixed};
        int seen = -1;
        const int bits = wizard_->ContentChoices();
        for (int t : kTypes)
            if ((bits >> t & 1) && ++seen == SourceVideoContentInfoComboBox->ItemIndex()) wizard_->SetContentType(t);
    };
    MakeLabel(this, p, "SourceDropLabel", "* file can be drag & drop into this window.", 12, 300, 480);

    p = Pages[2];
    SettingSourceRangeCheckBox = Make<TCheckBox>(this, p, "SettingSourceRangeCheckBox", 24, 60, 200, 20);
    SettingSourceRangeCheckBox->SetCaption("Source range");
    SettingClippingCheckBox = Make<TCheckBox>(this, p, "SettingClippingCheckBox", 24, 92, 200, 20);
    SettingClippingCheckBox->SetCaption("Clip frame");
    SettingNoiseReductionCheckBox = Make<TCheckBox>(this, p, "SettingNoiseReductionCheckBox", 24, 124, 200, 20);
    SettingNoiseReductionCheckBox->SetCaption("Noise reduction");
    SettingNoiseReductionCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ == 0) wizard_->Job().SourceList[0].Video.EnableNoiseReduction = SettingNoiseReductionCheckBox->Checked();
    };

    p = Pages[3];
    BitRateMovieInfoLabel = MakeLabel(this, p, "BitRateMovieInfoLabel", "", 24, 56, 480);
    MakeLabel(this, p, "BitRateVideoLabel", "Average video bitrate:", 24, 88, 160);
    BitRateVideoBitRateEdit = Make<TEdit>(this, p, "BitRateVideoBitRateEdit", 190, 84, 120, 22);
    MakeLabel(this, p, "BitRateVideoUnitLabel", "kbits/sec", 316, 88, 80);
    BitRateVideoBitRateEdit->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        try {
            const int32_t rate = std::max(std::stoi(BitRateVideoBitRateEdit->Text()) * 1000, 10000);
            TMPEGConfig& c = wizard_->Job().MPEG();
            c.WizardAutoCalcVideoBitRate = false;
            TMPEGVideoConfig_RateControlParams r{};
            c.Video().GetRateControlParams(r);
            c.Video().SetBitRates(rate, r.MaxBitRate, r.MinBitRate);
            AutoChooseSizeAndGOP(c);
        } catch (const std::exception&) {
        }
    };
    BitRateAutoCalcVideoBitRateCheckBox = Make<TCheckBox>(this, p, "BitRateAutoCalcVideoBitRateCheckBox", 400, 86, 110, 20);
    BitRateAutoCalcVideoBitRateCheckBox->SetCaption("Auto setting");
    MakeLabel(this, p, "BitRateMediaLabel", "Target media:", 24, 124, 160);
    BitRateTargetMediaComboBox = Make<TComboBox>(this, p, "BitRateTargetMediaComboBox", 190, 120, 220, 22);
    for (int m = 1; m <= 7; ++m)
        BitRateTargetMediaComboBox->AddItem(GetTargetMediaTypeName(static_cast<TMPEGConfig_TargetMediaType>(m)));
    BitRateTargetMediaComboBox->AddItem(GetTargetMediaTypeName(MPEGConfig_TargetMediaType_Unknown));
    BitRateEstimateLabel = MakeLabel(this, p, "BitRateEstimateLabel", "", 24, 160, 480);

    p = Pages[4];
    MakeLabel(this, p, "OutputFileNameLabel", "Output file name:", 24, 60, 200);
    OutputFileNameEdit = Make<TEdit>(this, p, "OutputFileNameEdit", 24, 80, 396, 22);
    OutputFileNameEdit->OnChange = [this](TObject*) {
        if (updateLock_ == 0) wizard_->Job().OutputFileName = OutputFileNameEdit->Text();
        NextButton->SetEnabled(!OutputFileNameEdit->Text().empty());
    };
    auto* browseOutput = Make<TButton>(this, p, "OutputBrowseFileNameButton", 430, 79, 78, 24);
    browseOutput->SetCaption("Browse...");
    browseOutput->OnClick = [this](TObject*) {
        TSaveDialog dialog(this);
        dialog.Filter = "MPEG file(*.mpg)|*.mpg|All files(*.*)|*.*";
        dialog.FileName = wizard_->Job().OutputFileName;
        if (!dialog.Execute()) return;
        wizard_->Job().OutputFileName = dialog.FileName;
        ShowOutputPage();
    };
    OutputAtOnceEncodeCheckBox = Make<TCheckBox>(this, p, "OutputAtOnceEncodeCheckBox", 24, 120, 400, 20);
    OutputAtOnceEncodeCheckBox->SetCaption("Start encoding immediately");
    OutputContinueWizardCheckBox = Make<TCheckBox>(this, p, "OutputContinueWizardCheckBox", 24, 148, 400, 20);
    OutputContinueWizardCheckBox->SetCaption("Create another project(s) for batch encoding.");
    // The two boxes exclude each other.
    OutputAtOnceEncodeCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        Lock lock(updateLock_);
        wizard_->StartNow = OutputAtOnceEncodeCheckBox->Checked();
        if (wizard_->StartNow) wizard_->ContinueWizard = false;
        OutputContinueWizardCheckBox->SetChecked(wizard_->ContinueWizard);
    };
    OutputContinueWizardCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        Lock lock(updateLock_);
        wizard_->ContinueWizard = OutputContinueWizardCheckBox->Checked();
        if (wizard_->ContinueWizard) wizard_->StartNow = false;
        OutputAtOnceEncodeCheckBox->SetChecked(wizard_->StartNow);
    };
}

void TJobWizardForm::GoToPage(int page) {
    page_ = page;
    for (int i = 0; i < 5; ++i) Pages[i]->SetVisible(i == page);
    SetCaption(Format("Project Wizard (%d/%d)", {page + 1, 5}));
    NextButton->SetCaption(page == 4 ? "OK" : "&Next >");
    BackButton->SetEnabled(page > 0);
    NextButton->SetEnabled(true);
    switch (page) {
        case 0: ShowTemplatePage(); break;
        case 1: ShowSourcePage(); break;
        case 2: ShowSettingPage(); break;
        case 3:
            wizard_->ApplyAutoBitRate();
            ShowBitRatePage();
            break;
        case 4: ShowOutputPage(); break;
    }
}

void TJobWizardForm::ShowTemplatePage() {
    if (!wizard_->CurrentTemplate) wizard_->CurrentTemplate = wizard_->DefaultTemplate;
    if (!treeBuilt_) {
        Lock lock(updateLock_);
        TemplateTreeView->Clear();
        tree_ = BuildTemplateTree(wizard_->Templates);
        const std::function<void(TTemplateNode&, TTreeNode*)> add = [&](TTemplateNode& node, TTreeNode* parent) {
            for (auto& child : node.Children) {
                TTreeNode* n = TemplateTreeView->Add(parent, child->Text, child.get());
                n->ImageIndex = child->ImageIndex;
                add(*child, n);
            }
        };
        add(*tree_, nullptr);
        for (int i = 0; i < TemplateTreeView->Count(); ++i) TemplateTreeView->Item(i)->Expand();
        treeBuilt_ = true;
    }
    TTemplateNode* leaf = wizard_->CurrentTemplate ? FindTemplateNode(*tree_, wizard_->CurrentTemplate) : nullptr;
    const std::function<TTreeNode*(TTreeNode*)> find = [&](TTreeNode* n) -> TTreeNode* {
        if (n->Data() == leaf) return n;
        for (int i = 0; i < n->Count(); ++i)
            if (TTreeNode* f = find(n->Item(i))) return f;
        return nullptr;
    };
    TTreeNode* selected = nullptr;
    for (int i = 0; i < TemplateTreeView->Count() && !selected && leaf; ++i) selected = find(TemplateTreeView->Item(i));
    {
        Lock lock(updateLock_);
        TemplateTreeView->SetSelected(selected);
        if (selected) selected->MakeVisible();
        TreeChange();
    }
    SubFormatChange();
}

void TJobWizardForm::TreeChange() {
    TTreeNode* node = TemplateTreeView->Selected();
    auto* leaf = node ? static_cast<TTemplateNode*>(node->Data()) : nullptr;
    TTemplateViewItem* view = leaf ? leaf->ViewItem.get() : nullptr;
    {
        Lock lock(updateLock_);
        TemplateSubFormatList->Clear();
        TemplateSubFormatList->SetVisible(view && !view->Single);
        if (view) {
            int chosen = 0;
            for (size_t i = 0; i < view->Templates.size(); ++i) {
                if (view->HasSeparatorBefore(static_cast<int>(i))) TemplateSubFormatList->AddSeparator();
                const int at = TemplateSubFormatList->Add(view->Templates[i]->SubFormatName(), view->Templates[i]);
                if (view->Templates[i] == wizard_->CurrentTemplate) chosen = at;
            }
            TemplateSubFormatList->SetItemIndex(chosen);
        }
    }
    if (updateLock_ == 0) SubFormatChange();
}

void TJobWizardForm::SubFormatChange() {
    const int index = TemplateSubFormatList->ItemIndex();
    TTemplateItem* item = nullptr;
    if (index >= 0 && index < TemplateSubFormatList->Count()) {
        if (TemplateSubFormatList->IsSeparator(index)) {
            // A separator cannot stay chosen: the entry below it takes the choice.
            TemplateSubFormatList->SetItemIndex(index + 1 < TemplateSubFormatList->Count() ? index + 1 : index - 1);
            return;
        }
        item = static_cast<TTemplateItem*>(TemplateSubFormatList->Objects(index));
    }
    TemplateNameLabel->SetCaption(item ? item->Caption() : "Please select format.");
    TemplateDescriptionLabel->SetCaption(item ? item->Description() : "");
    NextButton->SetEnabled(item != nullptr);
    if (updateLock_ == 0) wizard_->SelectTemplate(item);
}

std::string TJobWizardForm::ChooseSourceFile(const std::string& filter, const std::string& current) {
    TOpenDialog dialog(this);
    dialog.Filter = filter + "|All files(*.*)|*.*";
    dialog.FileName = current;
    return dialog.Execute() ? dialog.FileName : std::string();
}

void TJobWizardForm::ShowSourcePage() {
    Lock lock(updateLock_);
    const TMPEGEncodeJob_Source& s = wizard_->Job().SourceList[0];
    const bool video = !s.Video.SourceFileName.empty();
    SourceVideoFileNameEdit->SetText(s.Video.SourceFileName);
    SourceAudioFileNameEdit->SetText(s.Audio.SourceFileName);
    SourceVideoTypeComboBox->SetEnabled(video);
    SourceVideoTypeComboBox->SetItemIndex(s.Video.InterlaceImage ? 1 : 0);
    SourceVideoFieldOrderComboBox->SetEnabled(video && s.Video.InterlaceImage);
    SourceVideoFieldOrderComboBox->SetItemIndex(s.Video.TopFieldFirst ? 0 : 1);
    SourceVideoContentInfoComboBox->ClearItems();
    const int bits = wizard_->ContentChoices();
    int shown = 0, entries = 0;
    for (auto [bit, name] : {std::pair{0, "Video movie"}, {1, "Film movie"}, {2, "Video/Film mixed"}}) {
        if (!(bits >> bit & 1)) continue;
        if (bit == wizard_->ContentType()) shown = entries;
        SourceVideoContentInfoComboBox->AddItem(name);
        ++entries;
    }
    SourceVideoContentInfoComboBox->SetItemIndex(shown);
    SourceVideoContentInfoComboBox->SetEnabled(video && entries > 1);
    NextButton->SetEnabled(video || !s.Audio.SourceFileName.empty());
}

void TJobWizardForm::OpenVideo(const std::string& fileName) {
    try {
        wizard_->OpenVideoSource(fileName);
    } catch (...) {
        if (page_ == 1) ShowSourcePage();
        throw;
    }
    if (page_ == 1) ShowSourcePage();
}

void TJobWizardForm::ShowSettingPage() {
    Lock lock(updateLock_);
    const TMPEGEncodeJob_Source& s = wizard_->Job().SourceList[0];
    SettingSourceRangeCheckBox->SetChecked(s.Video.SourceRange.Enabled || s.Audio.SourceRange.Enabled);
    SettingClippingCheckBox->SetChecked(s.Video.Clipping.Enabled);
    SettingNoiseReductionCheckBox->SetChecked(s.Video.EnableNoiseReduction);
}

void TJobWizardForm::ShowBitRatePage() {
    Lock lock(updateLock_);
    const TMPEGConfig& c = wizard_->Job().MPEG();
    const TMPEGVideoConfig& v = c.Video();
    const int seconds = static_cast<int>(wizard_->Duration() + 0.5);
    static const double kRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    const double rate = v.FrameRate >= 0 && v.FrameRate <= 8 ? kRates[v.FrameRate] : 0;
    std::string info = OutputHasVideo(c.OutputStreamType)
                           ? Format("%dx%d %.5g fps", {v.Width, v.Height, rate})
                           : std::string("No video");
    info += " / ";
    info += OutputHasAudio(c.OutputStreamType) ? Format("%d Hz", {c.Audio().SamplingFrequency}) : std::string("No audio");
    info += " / " + Format("%d min %.2d sec", {seconds / 60, seconds % 60});
    BitRateMovieInfoLabel->SetCaption(info);
    TMPEGVideoConfig_RateControlParams r{};
    v.GetRateControlParams(r);
    BitRateVideoBitRateEdit->SetText(std::to_string((r.AvgBitRate >= 0 ? r.AvgBitRate : r.MaxBitRate) / 1000));
    BitRateVideoBitRateEdit->SetEnabled(wizard_->CanAllocateBitRate() && OutputHasVideo(c.OutputStreamType));
    BitRateAutoCalcVideoBitRateCheckBox->SetChecked(wizard_->CanAllocateBitRate() && c.WizardAutoCalcVideoBitRate);
    const int media = c.WizardTargetMedia;
    BitRateTargetMediaComboBox->SetItemIndex(media == 0 ? 7 : media - 1);
    BitRateEstimateLabel->SetCaption(Format("Estimated file size: %.2f MB  (%.2f%% of disk capacity)",
                                            {static_cast<double>(wizard_->EstimatedSize()) / 1048576.0,
                                             wizard_->MediaPercent()}));
}

void TJobWizardForm::ShowOutputPage() {
    Lock lock(updateLock_);
    if (OutputFileNameEdit->Text() != wizard_->Job().OutputFileName)
        OutputFileNameEdit->SetText(wizard_->Job().OutputFileName);
    OutputAtOnceEncodeCheckBox->SetChecked(wizard_->StartNow);
    OutputContinueWizardCheckBox->SetChecked(wizard_->ContinueWizard);
    NextButton->SetEnabled(!wizard_->Job().OutputFileName.empty());
}

bool TJobWizardForm::Confirm(const std::string& text) {
    return ShowMessageDlg(this, text, "Warning", MsgDlgButtons({mbYes, mbNo}), mtWarning) == mrYes;
}

void TJobWizardForm::NextClick() {
    switch (page_) {
        case 0:
            nextPressed_ = true;
            GoToPage(1);
            break;
        case 1:
            wizard_->SourceNext();
            GoToPage(2);
            break;
        case 2:
            GoToPage(3);
            break;
        case 3: {
            const TJobWizard::TBitRateCheck check = wizard_->CheckBitRatePage();
            ShowBitRatePage();
            if (check == TJobWizard::kExceedsMedia &&
                !Confirm("The MPEG file you are about to create may be exceed the file size of Media you are going to "
                         "write to, thus you may not be able to write the data onto the disk. \r\rDo you wish to continue?"))
                return;
            if (wizard_->EstimatedSize() > kLargestQuietOutputSize &&
                !Confirm("The MPEG file you crate may be larger than 4GB(4096MB).\rSoftware player or Authoring software "
                         "may not recognize this file\rproperly.\r\rTo avoid this warning, the file needs to be smaller "
                         "than 4070MB.\r\rDo you wish to continue?"))
                return;
            GoToPage(4);
            break;
        }
        case 4:
            if (wizard_->Finish(BatchList)) {
                firstProject_ = false;
                GoToPage(0);
                return;
            }
            StartNowResult = wizard_->StartNow;
            SetModalResult(mrOk);
            break;
    }
}

void TJobWizardForm::BackClick() {
    if (page_ > 0) GoToPage(page_ - 1);
}

void TJobWizardForm::CancelClick() {
    if (page_ == 0 && firstProject_ && !nextPressed_) {
        SetModalResult(mrCancel);
        return;
    }
    if (ShowMessageDlg(this, "Would you like to close this window and go back to main window?", "Project Wizard",
                       MsgDlgButtons({mbYes, mbNo}), mtConfirmation) == mrYes)
        SetModalResult(mrCancel);
}
