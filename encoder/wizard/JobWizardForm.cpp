/*
 * Builds and runs a modal five-page wizard that sets up one MPEG encoding job after another. The
 * controls are made once in CreatePages; GoToPage then shows one panel and calls that page's fill
 * method, which copies the job into the controls. Handlers go the other way: they write the user's
 * change into the TJobWizard object behind wizard_ and fill the page again. While updateLock_ is
 * above zero, handlers that test it leave the job alone, so filling a page does not count as user
 * input. Next and Back move through the pages, and the last page either finishes the form or
 * starts again at page 0 for another project.
 */
#include "encoder/wizard/JobWizardForm.h"

#include <cmath>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/app/ProgramFiles.h"
#include "Library/config/MPEGConfigTexts.h"
#include "Library/job/ImageArrange.h"
#include "Library/source/FsrvPlugin.h"
#include "Library/source/FsrvPluginList.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/wizard/CheckFieldOrderForm.h"
#include "encoder/wizard/JobWizardFormLocal.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/TreeView.h"
#include "platform/vcl/Format.h"

using namespace wizard_local;

namespace {

// One row per page, in the order of page_ and kPages: the bold title first, then the hint line
// under it. CreatePages reads both by index, so a moved row must move together with its page.
constexpr const char* kPageTitles[5][2] = {
    {"Select format", "Selects MPEG file format you create."},
    {"Select source file", "Selects source file to convert to MPEG."},
    {"Filter setting", "Specifies some setting such as filter for source."},
    {"Bitrate setting", "Specifies bitrate of MPEG file you create."},
    {"Specifying output file name", "Specifies MPEG file name, then starts encoding."},
};

// The tree's category pictures: index 1 a Video-CD folder, 2 a Super Video-CD folder (a disc
// with its initials); index 0 is left empty.
std::vector<QImage> CategoryImages() {
    // Position in this vector is what a node's ImageIndex selects, so the order of the initials
    // must not change.
    std::vector<QImage> images;
    for (const char* initials : {"", "V", "S"}) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The empty string skips the drawing and stores a fully transparent picture, which keeps
        // the place of index 0.
        if (*initials) {
            // The painter lives only in this block, so painting has ended before the image is
            // copied into the vector.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QColor(96, 96, 96));
            painter.setBrush(QColor(*initials == 'V' ? 0xE0 : 0xC8, 0xD8, *initials == 'V' ? 0xF8 : 0xE0));
            painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
            painter.setBrush(Qt::white);
            // The white hub covers pixels 6 to 10, and the initial goes into the 6 rows above it,
            // so the two do not overlap.
            painter.drawEllipse(QRectF(6, 6, 4, 4));
            QFont font = painter.font();
            font.setPixelSize(7);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(QColor(0, 0, 128));
            painter.drawText(QRect(0, 0, 16, 6), Qt::AlignCenter, initials);
        }
        images.push_back(image);
    }
    return images;
}

// The reader list's types, the MPEG stream entry when the multiplex option is on, all files.
std::string SourceFilter(bool video, bool mux) {
    // The filter text grows from the back: the stream entry is put in front of "All files", which
    // therefore stays last whether or not mux is on.
    std::string tail = "All files(*.*)|*.*";
    if (mux)
        tail = (video ? "MPEG Video stream(*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p)|*.m1v;*.m2v;*.mpv;*.vbs;*.mpg;*.mpeg;*.m2p|"
                      : "MPEG Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p)|*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.mpg;*.mpeg;*.m2p|") +
               tail;
    return FsrvPluginList().GetOpenDialogFilter(video ? FSRV_STREAM_VIDEO : FSRV_STREAM_AUDIO,
                                                video ? "Compressible video source(%s)|%s"
                                                      : "Compressible audio source(%s)|%s",
                                                tail);
}

}  // namespace

// wizard_ is made in the initializer list because the body already needs it: the callback is
// stored in it and GoToPage(0) reads its templates. CreatePages must run before GoToPage, which
// uses the panels and buttons without null tests. A null settings pointer is allowed;
// MainSettings() then supplies defaults.
TJobWizardForm::TJobWizardForm(TComponent* owner, const std::string& templateFileName,
                               const std::string& templateFolder, TMainSettings* settings)
    : TForm(owner), Settings(settings), wizard_(std::make_unique<TJobWizard>(templateFileName, templateFolder)) {
    SetName("JobWizardForm");
    SetCaption("Project Wizard");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(380);
    SetHelpContext(kHelpContext);
    // Lets the wizard object ask the user for the field order without knowing the form. On false,
    // topFieldFirst keeps the value the caller passed in. Capturing this is fine for lifetime,
    // since the form owns wizard_.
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

// Defined in the source file because the unique_ptr members need the complete types of what they
// delete.
TJobWizardForm::~TJobWizardForm() = default;

// Makes the controls of the pages and wires their handlers, but loads no job data; that is left to
// the Show methods each time a page is entered. Controls are made before the handlers that read
// them can run, so keep creation ahead of any call that fills a page.
void TJobWizardForm::CreatePages() {
    for (int i = 0; i < 5; ++i) {
        // Panels share the same place and differ only in visibility. Their height of 330 in a
        // client area of 380 leaves the bottom strip for the buttons at y 344, which belong to the
        // form and stay on view on each page.
        Pages[i] = MakeControl<TPanel>(this, this, kPages[i], 0, 0, 520, 330);
        Pages[i]->SetBevelOuter(bvNone);
        Pages[i]->SetCaption("");
        Pages[i]->SetHelpContext(kFirstPageHelpContext + i);
        auto* title = MakeLabel(this, Pages[i], (std::string(kPages[i]) + "Title").c_str(), kPageTitles[i][0], 12, 8, 480);
        title->Font().SetStyle(fsBold);
        MakeLabel(this, Pages[i], (std::string(kPages[i]) + "Hint").c_str(), kPageTitles[i][1], 24, 28, 480);
    }
    BackButton = MakeControl<TButton>(this, this, "BackButton", 250, 344, 80, 25);
    BackButton->SetCaption("<  &Back");
    BackButton->OnClick = [this](TObject*) { BackClick(); };
    NextButton = MakeControl<TButton>(this, this, "NextButton", 334, 344, 80, 25);
    NextButton->SetCaption("&Next >");
    NextButton->SetDefault(true);
    NextButton->OnClick = [this](TObject*) { NextClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 428, 344, 80, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TObject*) { CancelClick(); };
    // Closing by the window frame takes the same path as the Cancel button, through
    // FormCloseQuery.
    OnCloseQuery = [this](TObject*, bool& canClose) { FormCloseQuery(canClose); };
    AutoStartWizardCheckBox = MakeControl<TCheckBox>(this, this, "AutoStartWizardCheckBox", 12, 348, 230, 18);
    AutoStartWizardCheckBox->SetCaption("Enable this Wizard at start up");
    AutoStartWizardCheckBox->OnClick = [this](TObject*) {
        // OnShow and the reset below set the box under the lock; without this test they would
        // bring up the warning or store the setting again.
        if (updateLock_ > 0) return;
        if (!AutoStartWizardCheckBox->Checked() &&
            ShowMessageDlg(this,
                           "Disable Wizard at start up.\r\rTo start Wizard, go to [file] > [Project Wizard] at main menu.",
                           "Project Wizard", MsgDlgButtons({mbOK, mbCancel}), mtWarning) != mrOk) {
            // A refused warning puts the tick back. The code then goes on to the store below,
            // which writes true, the value the box now shows.
            Lock lock(updateLock_);
            AutoStartWizardCheckBox->SetChecked(true);
        }
        MainSettings().WizardAutoStart = AutoStartWizardCheckBox->Checked();
    };
    // Read again at each showing, so a change made elsewhere while the form was hidden is picked
    // up.
    OnShow = [this](TObject*) {
        Lock lock(updateLock_);
        AutoStartWizardCheckBox->SetChecked(MainSettings().WizardAutoStart);
    };
    // Dropping starts switched off; GoToPage turns it on for the source page alone.
    SetAcceptFiles(false);
    OnDropFiles = [this](TObject*, const std::vector<std::string>& files) { DropFiles(files); };

    TPanel* p = Pages[0];
    TemplateTreeView = MakeControl<TTreeView>(this, p, "TemplateTreeView", 12, 52, 200, 270);
    TemplateTreeView->SetImages(CategoryImages());
    TemplateTreeView->OnChange = [this](TObject*) { TreeChange(); };
    TemplateSubFormatList = MakeControl<TListBox>(this, p, "TemplateSubFormatList", 222, 52, 286, 110);
    TemplateSubFormatList->OnChange = [this](TObject*) { SubFormatChange(); };
    // One handler shared by the tree, the format list and the file name edits, so that Escape
    // pressed in them acts as Cancel.
    const TKeyEvent editKeyDown = [this](TObject*, WORD& key, TShiftState) { EditKeyDown(key); };
    TemplateTreeView->OnKeyDown = editKeyDown;
    TemplateSubFormatList->OnKeyDown = editKeyDown;
    TemplateNameLabel = MakeLabel(this, p, "TemplateNameLabel", "", 222, 170, 286);
    TemplateNameLabel->Font().SetStyle(fsBold);
    TemplateDescriptionLabel = MakeLabel(this, p, "TemplateDescriptionLabel", "", 222, 192, 286, 130);
    TemplateDescriptionLabel->SetWordWrap(true);

    p = Pages[1];
    MakeLabel(this, p, "SourceVideoLabel", "Video source:", 12, 60, 100);
    SourceVideoFileNameEdit = MakeControl<TEdit>(this, p, "SourceVideoFileNameEdit", 112, 56, 310, 22);
    SourceVideoFileNameEdit->SetReadOnly(true);
    SourceVideoFileNameEdit->OnKeyDown = editKeyDown;
    auto* browseVideo = MakeControl<TButton>(this, p, "SourceBrowseVideoFileButton", 430, 55, 78, 24);
    SourceBrowseVideoFileButton = browseVideo;
    browseVideo->SetCaption("Browse...");
    // An empty name means the dialog was cancelled, and the source already in the job stays.
    browseVideo->OnClick = [this](TObject*) {
        const std::string file = ChooseSourceFile(true,
                                                  wizard_->Job().SourceList[0].Video.SourceFileName);
        if (!file.empty()) OpenVideo(file);
    };
    MakeLabel(this, p, "SourceAudioLabel", "Audio source:", 12, 92, 100);
    SourceAudioFileNameEdit = MakeControl<TEdit>(this, p, "SourceAudioFileNameEdit", 112, 88, 310, 22);
    SourceAudioFileNameEdit->SetReadOnly(true);
    SourceAudioFileNameEdit->OnKeyDown = editKeyDown;
    auto* browseAudio = MakeControl<TButton>(this, p, "SourceBrowseAudioFileButton", 430, 87, 78, 24);
    browseAudio->SetCaption("Browse...");
    browseAudio->OnClick = [this](TObject*) {
        const std::string file = ChooseSourceFile(false,
                                                  wizard_->Job().SourceList[0].Audio.SourceFileName);
        if (!file.empty()) OpenAudio(file);
    };
    MakeLabel(this, p, "SourceExpertLabel", "Expert Setting for Source", 12, 128, 300)->Font().SetStyle(fsBold);
    SourceVideoTypeComboBox = MakeControl<TComboBox>(this, p, "SourceVideoTypeComboBox", 24, 152, 200, 22);
    for (const char* s : {"Progressive", "Interlace"}) SourceVideoTypeComboBox->AddItem(s);
    SourceVideoFieldOrderComboBox = MakeControl<TComboBox>(this, p, "SourceVideoFieldOrderComboBox", 240, 152, 268, 22);
    for (const char* s : {"Top field first (field A)", "Bottom field first (field B)"})
        SourceVideoFieldOrderComboBox->AddItem(s);
    SourceVideoTypeComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        // Item 0 is progressive, so a nonzero index means interlaced. The refresh that follows
        // also enables or disables the field order box.
        wizard_->Job().SourceList[0].Video.InterlaceImage = SourceVideoTypeComboBox->ItemIndex() != 0;
        SourceSettingChanged();
    };
    SourceVideoFieldOrderComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        // The flag is the reverse of the index: item 0, top field first, stores true.
        wizard_->Job().SourceList[0].Video.TopFieldFirst = SourceVideoFieldOrderComboBox->ItemIndex() == 0;
        SourceSettingChanged();
    };
    SourceVideoAspectRatioComboBox =
        MakeControl<TComboBox>(this, p, "SourceVideoAspectRatioComboBox", 240, 184, 268, 22);
    for (const int32_t code : kSourceAspectCodes) SourceVideoAspectRatioComboBox->AddItem(GetAspectRatioName(code));
    SourceVideoAspectRatioComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        const int index = SourceVideoAspectRatioComboBox->ItemIndex();
        // The box holds one item per entry of kSourceAspectCodes, ten in all. An index of -1,
        // nothing chosen, would otherwise read before the table.
        if (index < 0 || index >= 10) return;
        wizard_->Job().SourceList[0].Video.AspectRatio = static_cast<uint32_t>(kSourceAspectCodes[index]);
        SourceSettingChanged();
    };
    SourceVideoContentInfoComboBox = MakeControl<TComboBox>(this, p, "SourceVideoContentInfoComboBox", 24, 184, 176, 22);
    SourceVideoContentInfoHelpButton =
        MakeControl<TButton>(this, p, "SourceVideoContentInfoHelpButton", 202, 183, 24, 24);
    SourceVideoContentInfoHelpButton->SetCaption("?");
    SourceVideoContentInfoHelpButton->OnClick = [](TObject*) {
        // The help page is looked for beside the program file, not in the current directory.
        const std::filesystem::path folder = std::filesystem::path(GetProgramFileName()).parent_path();
        HtmlHelp((folder / "Help" / "VideoContents.en.html").string(), 0, 0);
    };
    SourceVideoContentInfoComboBox->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        static const int kTypes[] = {kContentVideo, kContentFilm, kContentMixed};
        int seen = -1;
        // The box lists only the types whose bit is set, so its index is not the type. With the
        // first and third types on offer, item 1 must give the third: the clear bit of the second
        // stops the && before ++seen, so seen goes 0, then 1. The bits are read once, so
        // SetContentType cannot shift the count during the loop.
        const int bits = wizard_->ContentChoices();
        for (int t : kTypes)
            if ((bits >> t & 1) && ++seen == SourceVideoContentInfoComboBox->ItemIndex()) wizard_->SetContentType(t);
        ShowSourcePage();
    };
    MakeLabel(this, p, "SourceDropLabel", "* file can be drag & drop into this window.", 12, 300, 480);

    p = Pages[2];
    SettingSourceRangeCheckBox = MakeControl<TCheckBox>(this, p, "SettingSourceRangeCheckBox", 24, 60, 200, 20);
    SettingSourceRangeCheckBox->SetCaption("Source range");
    SettingClippingCheckBox = MakeControl<TCheckBox>(this, p, "SettingClippingCheckBox", 24, 92, 200, 20);
    SettingClippingCheckBox->SetCaption("Clip frame");
    SettingNoiseReductionCheckBox = MakeControl<TCheckBox>(this, p, "SettingNoiseReductionCheckBox", 24, 124, 200, 20);
    SettingNoiseReductionCheckBox->SetCaption("Noise reduction");
    const char* names[3] = {"SettingSourceRangeButton", "SettingClippingButton", "SettingNoiseReductionButton"};
    TButton** buttons[3] = {&SettingSourceRangeButton, &SettingClippingButton, &SettingNoiseReductionButton};
    // The order range, clipping, noise reduction is the filter number used by SettingButtonClick,
    // StoreSettingCheckBox and kSettingFilters. The array copies the pointers, so it has to come
    // after the three boxes are made.
    TCheckBox* boxes[3] = {SettingSourceRangeCheckBox, SettingClippingCheckBox, SettingNoiseReductionCheckBox};
    // Each button's top is 58 + 32 * i, giving 58, 90 and 122, two pixels above its check box at
    // 60, 92 and 124. The buttons array holds the addresses of the members, so the loop fills the
    // members themselves.
    for (int i = 0; i < 3; ++i) {
        *buttons[i] = MakeControl<TButton>(this, p, names[i], 232, 58 + 32 * i, 80, 24);
        (*buttons[i])->SetCaption("Setting");
        (*buttons[i])->OnClick = [this, i](TObject*) {
            // The result is not needed here: the page is filled from the job after a cancelled
            // dialog as well as after an accepted one.
            SettingButtonClick(i);
            ShowSettingPage();
        };
        boxes[i]->OnClick = [this, i](TObject*) { SettingCheckBoxClick(i); };
    }
    SettingCustomButton = MakeControl<TButton>(this, p, "SettingCustomButton", 24, 170, 130, 25);
    SettingCustomButton->SetCaption("Other settings");
    SettingCustomButton->OnClick = [this](TObject*) {
        if (EditExpertSettings()) ShowSettingPage();
    };

    CreateBitRatePage();

    p = Pages[4];
    MakeLabel(this, p, "OutputFileNameLabel", "Output file name:", 24, 60, 200);
    OutputFileNameEdit = MakeControl<TEdit>(this, p, "OutputFileNameEdit", 24, 80, 396, 22);
    OutputFileNameEdit->OnKeyDown = editKeyDown;
    OutputFileNameEdit->OnChange = [this](TObject*) {
        if (updateLock_ > 0) return;
        wizard_->Job().OutputFileName = OutputFileNameEdit->Text();
        // A typed name has not passed the save dialog's overwrite question, so the final OK has to
        // ask about the files.
        wizard_->OutputConfirmed = false;
        ShowOutputPage();
    };
    auto* browseOutput = MakeControl<TButton>(this, p, "OutputBrowseFileNameButton", 430, 79, 78, 24);
    browseOutput->SetCaption("Browse...");
    browseOutput->OnClick = [this](TObject*) {
        // A ChooseOutputFile callback, when set, replaces the built-in dialog. It gets the job and
        // must store the name there itself, as nothing is copied back here; false means cancelled
        // and leaves the confirmation flag as it was.
        if (ChooseOutputFile) {
            if (!ChooseOutputFile(wizard_->Job())) return;
        } else {
            TSaveDialog dialog(this);
            dialog.Options = ofOverwritePrompt | ofPathMustExist;
            dialog.Filter = "MPEG file(*.mpg)|*.mpg|All files(*.*)|*.*";
            dialog.FileName = wizard_->Job().OutputFileName;
            if (!dialog.Execute()) return;
            wizard_->Job().OutputFileName = dialog.FileName;
        }
        // Set after a successful choice, because the built-in dialog has already asked about
        // overwriting through ofOverwritePrompt.
        wizard_->OutputConfirmed = true;
        ShowOutputPage();
    };
    OutputSeparateESMode = MakeControl<TCheckBox>(this, p, "OutputSeparateESMode", 24, 112, 480, 20);
    OutputSeparateESMode->SetCaption("Output video and audio as individual elementary streams");
    OutputSeparateESMode->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        // The stream type goes into the job first, as ApplyOutputExtension takes no argument and
        // can work only from what the wizard holds. ShowOutputPage then shows the resulting name.
        wizard_->Job().MPEG().OutputStreamType = OutputSeparateESMode->Checked()
                                                     ? MPEG_OutputStreamType_VideoAudio
                                                     : MPEG_OutputStreamType_System_VideoAudio;
        wizard_->ApplyOutputExtension();
        ShowOutputPage();
    };
    OutputAtOnceEncodeCheckBox = MakeControl<TCheckBox>(this, p, "OutputAtOnceEncodeCheckBox", 24, 140, 400, 20);
    OutputAtOnceEncodeCheckBox->SetCaption("Start encoding immediately");
    OutputContinueWizardCheckBox = MakeControl<TCheckBox>(this, p, "OutputContinueWizardCheckBox", 24, 168, 400, 20);
    OutputContinueWizardCheckBox->SetCaption("Create another project(s) for batch encoding.");
    // The two boxes exclude each other.
    OutputAtOnceEncodeCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        // The handler sets both boxes itself; the lock keeps those changes from running either
        // click handler again.
        Lock lock(updateLock_);
        // In a batch run one of the two is always on.
        if (wizard_->BatchMode && !OutputAtOnceEncodeCheckBox->Checked()) OutputAtOnceEncodeCheckBox->SetChecked(true);
        // The box state is copied to StartNow after the batch rule above has had its say. Example:
        // outside a batch run, ticking this box while the other is on gives StartNow true and
        // ContinueWizard false, and the other box is cleared. Unticking it leaves both off.
        wizard_->StartNow = OutputAtOnceEncodeCheckBox->Checked();
        if (wizard_->StartNow) wizard_->ContinueWizard = false;
        OutputContinueWizardCheckBox->SetChecked(wizard_->ContinueWizard);
    };
    OutputContinueWizardCheckBox->OnClick = [this](TObject*) {
        if (updateLock_ > 0) return;
        Lock lock(updateLock_);
        // Mirrors the rule of the other box: in a batch run a click on the ticked box is undone,
        // and the choice changes only by ticking the other one.
        if (wizard_->BatchMode && !OutputContinueWizardCheckBox->Checked()) OutputContinueWizardCheckBox->SetChecked(true);
        wizard_->ContinueWizard = OutputContinueWizardCheckBox->Checked();
        if (wizard_->ContinueWizard) wizard_->StartNow = false;
        OutputAtOnceEncodeCheckBox->SetChecked(wizard_->StartNow);
    };
}

// Switches to page 0 to 4 and fills it. page_ is set first because methods called from here on
// test it. The job is not reset, so going back and forth keeps its settings.
void TJobWizardForm::GoToPage(int page) {
    page_ = page;
    for (int i = 0; i < 5; ++i) Pages[i]->SetVisible(i == page);
    SetHelpContext(Pages[page]->HelpContext());
    // Pages count from 0 inside and from 1 in the title: page 0 shows as "Project Wizard (1/5)".
    SetCaption(Format("Project Wizard (%d/%d)", {page + 1, 5}));
    NextButton->SetCaption(page == 4 ? "OK" : "&Next >");
    BackButton->SetEnabled(page > 0);
    // Enabled before the page is filled, since the fill methods may switch it off again when
    // something is still missing, such as a source or an output name.
    NextButton->SetEnabled(true);
    SetAcceptFiles(page == 1);
    switch (page) {
        case 0: ShowTemplatePage(); break;
        case 1:
            // The names the page's sources give go into the program's output folder.
            wizard_->OutputFolderName = MainSettings().OutputFolderName;
            ShowSourcePage();
            SetActiveControl(SourceBrowseVideoFileButton);
            break;
        case 2: ShowSettingPage(); break;
        case 3: EnterBitRatePage(); break;
        case 4:
            ShowOutputPage();
            SetActiveControl(OutputFileNameEdit);
            OutputFileNameEdit->SelectAll();
            break;
    }
}

// Fills the tree on the first visit, then selects the wizard's current template in it. The
// selection runs under the lock and so only changes what is shown; the template is applied to the
// job only when reapplyTemplate_ asks for it.
void TJobWizardForm::ShowTemplatePage() {
    if (!wizard_->CurrentTemplate) wizard_->CurrentTemplate = wizard_->DefaultTemplate;
    // The nodes keep raw pointers into tree_ as their data, so tree_ must stay alive and unchanged
    // as long as the view has these nodes. Building once also keeps the user's folding of the
    // branches.
    if (!treeBuilt_) {
        Lock lock(updateLock_);
        TemplateTreeView->Clear();
        tree_ = BuildTemplateTree(wizard_->Templates);
        // Adds the children of one node and then calls itself for each child, so the view gets the
        // same nesting as tree_. The root itself gets no entry; its children become top nodes
        // through the null parent.
        const std::function<void(TTemplateNode&, TTreeNode*)> add = [&](TTemplateNode& node, TTreeNode* parent) {
            for (auto& child : node.Children) {
                TTreeNode* n = TemplateTreeView->Add(parent, child->Text, child.get());
                n->SetImageIndex(child->ImageIndex);
                add(*child, n);
            }
        };
        add(*tree_, nullptr);
        for (int i = 0; i < TemplateTreeView->Count(); ++i) TemplateTreeView->Item(i)->Expand();
        treeBuilt_ = true;
    }
    TTemplateNode* leaf = wizard_->CurrentTemplate ? FindTemplateNode(*tree_, wizard_->CurrentTemplate) : nullptr;
    // Depth-first search by data pointer, which finds the view's node for a given TTemplateNode.
    const std::function<TTreeNode*(TTreeNode*)> find = [&](TTreeNode* n) -> TTreeNode* {
        if (n->Data() == leaf) return n;
        for (int i = 0; i < n->Count(); ++i)
            if (TTreeNode* f = find(n->Item(i))) return f;
        return nullptr;
    };
    TTreeNode* selected = nullptr;
    // Stops at the first hit. Without a leaf there is nothing to look for, and selected stays
    // null, which clears the selection.
    for (int i = 0; i < TemplateTreeView->Count() && !selected && leaf; ++i) selected = find(TemplateTreeView->Item(i));
    {
        // Under the lock the tree keeps the current template as the choice and the job is left
        // as it is: a return with Back keeps what the later pages set.
        Lock lock(updateLock_);
        TemplateTreeView->SetSelected(selected);
        if (selected) {
            // Scrolled so that the top of the tree and the whole of the node's category show
            // when they fit, the node itself in any case.
            TemplateTreeView->Item(0)->MakeVisible();
            // The order of the calls counts, as a later one may scroll away what an earlier one
            // showed: the last of the siblings, then the category, then the chosen node, which has
            // the final say.
            if (TTreeNode* parent = selected->Parent()) {
                parent->Item(parent->Count() - 1)->MakeVisible();
                parent->MakeVisible();
            }
            selected->MakeVisible();
        }
        TreeChange();
    }
    if (reapplyTemplate_) {
        // Set by NextClick after a finished project. The flag is cleared first, and the call is
        // made outside the lock so that SubFormatChange gets as far as SelectTemplate and the next
        // project starts from the shown format.
        reapplyTemplate_ = false;
        SubFormatChange();
    }
    SetActiveControl(TemplateTreeView);
}

// Fills the format list for the selected tree node, picks an entry and passes it on through
// SubFormatChange. With no node, or a node without a view item, the list ends up empty and hidden,
// and SubFormatChange then disables Next.
void TJobWizardForm::TreeChange() {
    // Must be read before the method takes its own lock, after which the count is above zero in
    // any case. It tells a refresh by ShowTemplatePage from a choice by the user.
    const bool locked = updateLock_ > 0;
    TTreeNode* node = TemplateTreeView->Selected();
    auto* leaf = node ? static_cast<TTemplateNode*>(node->Data()) : nullptr;
    TTemplateViewItem* view = leaf ? leaf->ViewItem.get() : nullptr;
    {
        Lock lock(updateLock_);
        TemplateSubFormatList->Clear();
        // A category with a single format hides the list, but the entry is still added and
        // selected below, because SubFormatChange reads the template from there.
        TemplateSubFormatList->SetVisible(view && !view->Single);
        if (view) {
            std::string preselect;
            // A refresh must show the template the wizard already has, not the one last used in
            // the category.
            if (locked && wizard_->CurrentTemplate) {
                preselect = wizard_->CurrentTemplate->FileName;
            } else if (!view->Templates.empty()) {
                // The format last chosen in this category, else the category's default.
                const std::string& category = view->Templates.front()->Settings->WizardCategoryName;
                preselect = GetAssociateValue(MainSettings().WizardCategoryHistory, category);
                if (preselect.empty()) preselect = GetDefaultTemplateFileName(category);
            }
            // Both are list positions, not template numbers, since separators take a place too.
            // With two templates and a separator before the second, the positions are 0 and 2.
            int chosen = -1, first = -1;
            for (size_t i = 0; i < view->Templates.size(); ++i) {
                if (view->HasSeparatorBefore(static_cast<int>(i))) TemplateSubFormatList->AddSeparator();
                const int at = TemplateSubFormatList->Add(view->Templates[i]->SubFormatName(), view->Templates[i]);
                if (first < 0) first = at;
                if (chosen < 0 && !preselect.empty() && view->Templates[i]->FileName == preselect) chosen = at;
            }
            // If the wanted file is not in the list, the first format is taken. If the view has no
            // templates, first is still -1 and nothing is selected.
            TemplateSubFormatList->SetItemIndex(chosen >= 0 ? chosen : first);
        }
    }
    SubFormatChange();
}

// Shows the chosen format's name and description and, outside the lock, makes it the wizard's
// template and remembers it in the settings. Called by the list itself and at the end of
// TreeChange.
void TJobWizardForm::SubFormatChange() {
    const int index = TemplateSubFormatList->ItemIndex();
    TTemplateItem* item = nullptr;
    if (index >= 0 && index < TemplateSubFormatList->Count()) {
        if (TemplateSubFormatList->IsSeparator(index)) {
            // A separator cannot stay chosen: it hands the choice on in the direction the user
            // moved.
            int current = -1;
            // Looks up where the current template stands in the list, which tells from which side
            // the separator was reached; -1 means the template is not in this list.
            for (int i = 0; i < TemplateSubFormatList->Count(); ++i)
                if (wizard_->CurrentTemplate && TemplateSubFormatList->Objects(i) == wizard_->CurrentTemplate) current = i;
            TemplateSubFormatList->SetItemIndex(SeparatorChoiceTarget(index, TemplateSubFormatList->Count(), current));
            // A separator has no template behind it, so this call must not go on to the labels or
            // to SelectTemplate.
            return;
        }
        item = static_cast<TTemplateItem*>(TemplateSubFormatList->Objects(index));
    }
    TemplateNameLabel->SetCaption(item ? item->Caption() : "Please select format.");
    TemplateDescriptionLabel->SetCaption(item ? item->Description() : "");
    NextButton->SetEnabled(item != nullptr);
    // Under the lock only the labels and the Next button follow the list; the job and the settings
    // stay as they are.
    if (updateLock_ > 0) return;
    // Called with null as well, when nothing is selected, so the wizard does not keep a format the
    // page no longer shows.
    wizard_->SelectTemplate(item);
    if (!item) return;
    TMainSettings& settings = MainSettings();
    settings.WizardTemplateFileName = item->FileName;
    // This history is what TreeChange looks up when the user returns to a category. Templates
    // without a sub format name are not recorded in it.
    if (!item->Settings->WizardSubFormatName.empty())
        StoreAssociateValue(settings.WizardCategoryHistory, item->Settings->WizardCategoryName, item->FileName);
}

// Asks for a source file and returns its name, or an empty string when cancelled. It changes
// nothing in the job; the caller opens the file.
std::string TJobWizardForm::ChooseSourceFile(bool video, const std::string& current) {
    TOpenDialog own(this);
    own.Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    TOpenDialog* shared = video ? VideoSourceDialog : AudioSourceDialog;
    // A dialog supplied from outside is preferred and keeps its folder and name between calls; the
    // local one starts fresh each time. Filter and filter index are set on either, so earlier
    // values in a shared dialog do not matter.
    TOpenDialog& dialog = shared ? *shared : own;
    dialog.Filter = SourceFilter(video, MainSettings().VideoAudioInputEnableMux);
    dialog.FilterIndex = 1;
    // Kept so that a cancel can give a shared dialog its former name back after the preset below.
    const std::string earlier = dialog.FileName;
    std::string file = current;
    if (file.rfind("mux://", 0) == 0) file = file.substr(6);
    std::error_code ec;
    // The name is preset only if the file is still there. The error_code form makes a bad path
    // count as no file instead of throwing.
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) dialog.FileName = file;
    EnterDialogFolder(dialog.InitialDir);
    if (!dialog.Execute()) {
        dialog.FileName = earlier;
        return std::string();
    }
    dialog.InitialDir = GetDialogFolder(dialog.FileName, dialog.InitialDir);
    return dialog.FileName;
}

// Common end of the type, field order and aspect handlers, called after the job has the new value.
// The content type is marked as pending before the page is filled, because ShowSourcePage reads
// the content choices.
void TJobWizardForm::SourceSettingChanged() {
    wizard_->MarkContentPending();
    ShowSourcePage();
}

// Loads the source page from the job's first source. The lock keeps the combo boxes' change
// handlers from writing the values straight back.
void TJobWizardForm::ShowSourcePage() {
    Lock lock(updateLock_);
    const TMPEGEncodeJob_Source& s = wizard_->Job().SourceList[0];
    const bool video = !s.Video.SourceFileName.empty();
    SourceVideoFileNameEdit->SetText(s.Video.SourceFileName);
    SourceAudioFileNameEdit->SetText(s.Audio.SourceFileName);
    SourceVideoTypeComboBox->SetEnabled(video);
    SourceVideoTypeComboBox->SetItemIndex(s.Video.InterlaceImage ? 1 : 0);
    // Field order means something only for interlaced video, so the box is off for progressive
    // sources.
    SourceVideoFieldOrderComboBox->SetEnabled(video && s.Video.InterlaceImage);
    SourceVideoFieldOrderComboBox->SetItemIndex(s.Video.TopFieldFirst ? 0 : 1);
    SourceVideoAspectRatioComboBox->SetEnabled(video);
    // A ratio that is not in the table shows as entry 0; the job's own value is left unchanged by
    // that.
    int aspect = 0;
    for (int i = 0; i < 10; ++i)
        if (static_cast<uint32_t>(kSourceAspectCodes[i]) == s.Video.AspectRatio) aspect = i;
    SourceVideoAspectRatioComboBox->SetItemIndex(aspect);
    SourceVideoContentInfoComboBox->ClearItems();
    const int bits = wizard_->ContentChoices();
    // The list leaves out types that are not on offer, so shown counts added items rather than
    // bits. With bits = 5 the list holds "Video movie" and "Video/Film mixed"; content type 2 then
    // gives shown = 1. If the current type is not on offer, the first item is shown.
    int shown = 0, entries = 0;
    for (auto [bit, name] : {std::pair{0, "Video movie"}, {1, "Film movie"}, {2, "Video/Film mixed"}}) {
        if (!(bits >> bit & 1)) continue;
        if (bit == wizard_->ContentType()) shown = entries;
        SourceVideoContentInfoComboBox->AddItem(name);
        ++entries;
    }
    SourceVideoContentInfoComboBox->SetItemIndex(shown);
    // With one entry there is nothing to choose.
    SourceVideoContentInfoComboBox->SetEnabled(video && entries > 1);
    // One source is enough to go on, so sound without video is accepted.
    NextButton->SetEnabled(video || !s.Audio.SourceFileName.empty());
}

// Runs an open operation under the wait cursor and refreshes the page on success and on failure.
// The page test matters because ShowSourcePage also sets the state of Next, which belongs to
// whatever page is showing.
void TJobWizardForm::OpenSource(const std::function<void()>& open) {
    TWaitCursor wait;
    // The page shows what the job holds now, whether the open worked or not.
    try {
        open();
    } catch (...) {
        if (page_ == 1) ShowSourcePage();
        // The error goes on to the caller; DropFiles relies on it to try the file as sound.
        throw;
    }
    if (page_ == 1) ShowSourcePage();
}

void TJobWizardForm::OpenVideo(const std::string& fileName) {
    OpenSource([&] { wizard_->OpenVideoSource(fileName); });
}

void TJobWizardForm::OpenAudio(const std::string& fileName) {
    OpenSource([&] { wizard_->OpenAudioSource(fileName); });
}

void TJobWizardForm::ShowSettingPage() {
    Lock lock(updateLock_);
    const TMPEGEncodeJob_Source& s = wizard_->Job().SourceList[0];
    // One box stands for two flags: it is ticked if the range is on for video or for audio, while
    // StoreSettingCheckBox writes the same value to both.
    SettingSourceRangeCheckBox->SetChecked(s.Video.SourceRange.Enabled || s.Audio.SourceRange.Enabled);
    SettingClippingCheckBox->SetChecked(s.Video.Clipping.Enabled);
    SettingNoiseReductionCheckBox->SetChecked(s.Video.EnableNoiseReduction);
    SettingSourceRangeButton->SetEnabled(SettingSourceRangeCheckBox->Checked());
    SettingClippingButton->SetEnabled(SettingClippingCheckBox->Checked());
    SettingNoiseReductionButton->SetEnabled(SettingNoiseReductionCheckBox->Checked());
}

namespace {

// Indexed by the filter number 0 to 2, in the order of the boxes arrays.
constexpr TFilterKind kSettingFilters[3] = {TFilterKind::SourceRange, TFilterKind::Clipping,
                                            TFilterKind::NoiseReduction};

}  // namespace

// Copies the state of one check box into the job, so the box must be up to date before the call.
// Numbers other than 0 and 1 are taken as noise reduction.
void TJobWizardForm::StoreSettingCheckBox(int filter) {
    TMPEGEncodeJob_Source& source = wizard_->Job().SourceList[0];
    switch (filter) {
        case 0:
            source.Video.SourceRange.Enabled = SettingSourceRangeCheckBox->Checked();
            source.Audio.SourceRange.Enabled = SettingSourceRangeCheckBox->Checked();
            // Storing the range in either state also switches off DeinterlaceEx, unless its
            // AutoProcess flag is set.
            if (!source.Video.DeinterlaceEx.AutoProcess) source.Video.DeinterlaceEx.Enabled = false;
            break;
        case 1: source.Video.Clipping.Enabled = SettingClippingCheckBox->Checked(); break;
        default: source.Video.EnableNoiseReduction = SettingNoiseReductionCheckBox->Checked(); break;
    }
}

// Opens the dialog of one filter. If it is accepted, the filter is switched on and the result is
// true; if not, the box and its flag in the job are not touched here.
bool TJobWizardForm::SettingButtonClick(int filter) {
    TMPEGEncodeJob& job = wizard_->Job();
    TMPEGConfigForm& form = GetMPEGConfigForm(Owner() ? Owner() : this, MainSettings());
    if (!FilterInfoOf(kSettingFilters[filter]).Edit(form, job, job.SourceList[0])) return false;
    TCheckBox* boxes[3] = {SettingSourceRangeCheckBox, SettingClippingCheckBox, SettingNoiseReductionCheckBox};
    {
        Lock lock(updateLock_);
        // The box is ticked first because StoreSettingCheckBox reads it. The lock stops
        // SettingCheckBoxClick, which would open the dialog a second time.
        boxes[filter]->SetChecked(true);
    }
    StoreSettingCheckBox(filter);
    return true;
}

void TJobWizardForm::SettingCheckBoxClick(int filter) {
    if (updateLock_ > 0) return;
    TCheckBox* boxes[3] = {SettingSourceRangeCheckBox, SettingClippingCheckBox, SettingNoiseReductionCheckBox};
    // The destructor refills the page on each way out, an exception from the dialog included, so
    // boxes and buttons match the job again. It runs after the inner lock has been released.
    struct Reshow {
        TJobWizardForm* form;
        ~Reshow() { form->ShowSettingPage(); }
    } reshow{this};
    if (boxes[filter]->Checked()) {
        // A filter is switched on through its dialog: a cancelled dialog leaves it off.
        if (!SettingButtonClick(filter)) {
            Lock lock(updateLock_);
            boxes[filter]->SetChecked(false);
        }
        return;
    }
    // Reached only when the box was cleared; switching off needs no dialog.
    StoreSettingCheckBox(filter);
}

void TJobWizardForm::ShowOutputPage() {
    Lock lock(updateLock_);
    // Written only if different. While the user types, the job already holds the same text, so the
    // edit is not overwritten under the cursor.
    if (OutputFileNameEdit->Text() != wizard_->Job().OutputFileName)
        OutputFileNameEdit->SetText(wizard_->Job().OutputFileName);
    const TMPEGConfig& c = wizard_->Job().MPEG();
    const bool twoStreams = c.OutputStreamType == MPEG_OutputStreamType_VideoAudio;
    // The box can switch between just two stream types. For another type, or when the template
    // makes the type read-only, it is disabled.
    OutputSeparateESMode->SetEnabled(!c.OutputStreamType_ReadOnly &&
                                     (twoStreams || c.OutputStreamType == MPEG_OutputStreamType_System_VideoAudio));
    OutputSeparateESMode->SetChecked(twoStreams);
    OutputAtOnceEncodeCheckBox->SetChecked(wizard_->StartNow);
    OutputContinueWizardCheckBox->SetChecked(wizard_->ContinueWizard);
    NextButton->SetEnabled(!wizard_->Job().OutputFileName.empty());
}

// Anything other than Yes counts as a refusal.
bool TJobWizardForm::Confirm(const std::string& text) {
    return ShowMessageDlg(this, text, "Warning", MsgDlgButtons({mbYes, mbNo}), mtWarning) == mrYes;
}

// Does what the current page needs before it is left, then moves on. On the last page it finishes
// the project.
void TJobWizardForm::NextClick() {
    switch (page_) {
        case 0:
            reapplyTemplate_ = false;
            // From now on CancelClick asks before closing, even if the user comes back to page 0.
            nextPressed_ = true;
            GoToPage(1);
            break;
        case 1:
            // Must come before the page change, so that the wizard has dealt with the chosen
            // sources when the filter page reads the job.
            wizard_->SourceNext();
            GoToPage(2);
            break;
        case 2:
            GoToPage(3);
            break;
        case 3:
            // A false result keeps the user on the bitrate page.
            if (BitRatePageNext()) GoToPage(4);
            break;
        case 4:
            // The files are asked about only if encoding starts now or a batch goes on. A name
            // already confirmed is not asked about again, except with separate video and audio
            // streams, where more than the one chosen name can be involved.
            if ((wizard_->StartNow || wizard_->ContinueWizard) &&
                (!wizard_->OutputConfirmed || wizard_->Job().MPEG().OutputStreamType == MPEG_OutputStreamType_VideoAudio)) {
                if (!ConfirmOutputFiles()) return;
                wizard_->OutputConfirmed = true;
            }
            // True means that another project follows: the wizard returns to page 0, and
            // reapplyTemplate_ makes that page apply its format to the new job. False falls
            // through to closing the form.
            if (wizard_->Finish(AddToBatch)) {
                firstProject_ = false;
                reapplyTemplate_ = true;
                GoToPage(0);
                return;
            }
            // Set before the modal result so that FormCloseQuery lets the form close without a
            // question.
            closing_ = true;
            StartNowResult = wizard_->StartNow;
            SetModalResult(mrOk);
            break;
    }
}

void TJobWizardForm::BackClick() {
    if (page_ > 0) GoToPage(page_ - 1);
}

// Closes at once only while nothing can be lost: on page 0 of the first project, with Next never
// pressed. Otherwise the user is asked, and closing_ tells FormCloseQuery about a yes.
void TJobWizardForm::CancelClick() {
    if (page_ == 0 && firstProject_ && !nextPressed_) {
        closing_ = true;
        SetModalResult(mrCancel);
        return;
    }
    if (ShowMessageDlg(this, "Would you like to close this window and go back to main window?", "Project Wizard",
                       MsgDlgButtons({mbYes, mbNo}), mtConfirmation) == mrYes) {
        closing_ = true;
        SetModalResult(mrCancel);
    }
}

void TJobWizardForm::FormCloseQuery(bool& canClose) {
    // A program that is ending closes the wizard without asking: its question could not be
    // answered any more and the modal loop would ask again for ever.
    if (closing_ || Application->Terminated()) return;
    // Refused beforehand, so the form also stays open if the question ends in an exception.
    canClose = false;
    try {
        CancelClick();
    } catch (const EAbort&) {
        return;
    }
    // CancelClick has no result of its own; closing_ is true only if it decided to close.
    canClose = closing_;
}

void TJobWizardForm::EditKeyDown(WORD& key) {
    if (key != VK_ESCAPE) return;
    // Clearing the key marks it as handled, so the control does not act on Escape as well.
    key = 0;
    CancelButton->Click();
}

// Asks about each output file in turn, to overwrite it or to create it, and stops at the first
// refusal. True means that all were accepted; an empty list gives true without a question.
bool TJobWizardForm::ConfirmOutputFiles() {
    for (const std::string& file : OutputFilesToConfirm(wizard_->Job())) {
        const bool exists = std::filesystem::exists(file);
        const std::string text = exists ? Format("File \"%s\" already exists.\rDo you want to overwrite?", {file})
                                        : Format("File \"%s\" does not exist,\rDo you wish to create?", {file});
        if (ShowMessageDlg(this, text, exists ? "Overwrite" : "Create", MsgDlgButtons({mbOK, mbCancel}),
                           mtConfirmation) != mrOk)
            return false;
    }
    return true;
}

void TJobWizardForm::DropFiles(const std::vector<std::string>& files) {
    // Only the first dropped file is used, and only on the source page.
    if (files.empty() || page_ != 1) return;
    std::string name = files.front();
    if (name.size() > 255) name.resize(255);
    BringToForeground();
    TWaitCursor wait;
    try {
        OpenVideo(name);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        // Not a video: the file may be a sound.
        OpenAudio(name);
    }
}

// Lets the user edit the job in the full settings dialog and returns true if the changes were
// accepted.
bool TJobWizardForm::EditExpertSettings() {
    // Done before the copy is taken, so a rate set here is in both the old and the new state and
    // does not look like an edit by the user.
    wizard_->ApplyAutoBitRate();
    // The one settings dialog goes with the wizard's owner (the main window), else with the wizard.
    TMPEGConfigForm& dialog = GetMPEGConfigForm(Owner() ? Owner() : this, MainSettings());
    // EditJob works on the wizard's job itself, so the old state has to be copied first for
    // ExpertSettingsChanged to compare with.
    TMPEGEncodeJob before;
    before.Assign(wizard_->Job());
    if (dialog.EditJob(this, wizard_->Job(), false) != mrOk) return false;
    // A new stream type renames the output as the main window's Setting does, with or without a
    // folder in the name.
    ApplyStreamTypeExtension(dialog.FStreamTypeChanged, wizard_->Job());
    // Called last, when the job holds both the edited settings and the output name adjusted to the
    // stream type.
    wizard_->ExpertSettingsChanged(before);
    return true;
}

// Returns the settings given to the constructor, or a shared default object if there were none, so
// callers need no null test.
TMainSettings& TJobWizardForm::MainSettings() {
    if (Settings) return *Settings;
    // The settings dialog is made once per run and keeps the settings it was made with, so the
    // stand-in lives as long as the program.
    static TMainSettings defaults;
    return defaults;
}

// A step of exactly 1 gives a unit of 1; each other value, 0 included, gives 1000.
int32_t TJobWizardForm::BitRateUnit() { return MainSettings().MPEGVideoBitRateEditStep == 1 ? 1 : 1000; }
