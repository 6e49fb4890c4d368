// Life of the main window: its controls, creation and destruction, the settings post-steps, the
// one-shot start-up timer and closing (also by SIGINT / SIGTERM).
#include <csignal>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/app/ProgramFiles.h"
#include "Library/app/ProgramParameter.h"
#include "Library/avi/AVIReaders.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/MediaReaders.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/filters/ColorFilterDialogs.h"
#include "encoder/filters/PreviewFilterDialogs.h"
#include "encoder/banner/BannerStrip.h"
#include "encoder/batch/BatchEncodeList.h"
#include "encoder/dialogs/LogForms.h"
#include "encoder/filters/SourceRangeClipDialogs.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

TMainForm* MainForm = nullptr;

const TStreamTypeItem kStreamTypeItems[6] = {
    {"ES (Video only)", 0},     {"ES (Audio only)", 1},     {"ES (Video+Audio)", 2},
    {"System (Video only)", 3}, {"System (Audio only)", 4}, {"System (Video+Audio)", 5}};

namespace {

std::atomic<bool> closeSignal{false};

void OnCloseSignal(int) { closeSignal = true; }

std::string ProgramFolderFile(const std::string& name) {
    return std::filesystem::path(GetProgramFileName()).parent_path().string() + "/" + name;
}

TLabel* MakeLabel(TMainForm* form, TWinControl* parent, const char* name, const char* caption,
                  int left, int top, int width) {
    auto* label = MakeControl<TLabel>(form, parent, name, left, top, width, 16);
    // The widgets layer draws no accelerator marks, so the "&" of a caption is left out.
    std::string text = caption;
    std::erase(text, '&');
    label->SetCaption(text);
    return label;
}

}  // namespace

void InstallCloseSignals() {
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeCloseSignal() { return closeSignal.exchange(false); }

TStartupOptions TStartupOptions::FromCommandLine() {
    const TParameter& p = GetProgramParameter();
    TStartupOptions options;
    options.Encode = p.HasSwitch("encode");
    options.Batch = p.HasSwitch("batch");
    options.Close = p.HasSwitch("close");
    options.FileArgument = p.GetArgument(0);
    return options;
}

TMainForm::TMainForm(TComponent* owner) : TMainForm(owner, TStartupOptions::FromCommandLine(), GetSettingsFileName()) {}

TMainForm::TMainForm(TComponent* owner, const TStartupOptions& options,
                     std::string settingsFileName)
    : TPlForm(owner), options_(options), settingsFileName_(std::move(settingsFileName)) {
    if (!MainForm) MainForm = this;
    CreateControls();
    FormCreate();
    CreateMenus();
}

TMainForm::~TMainForm() {
    if (VideoSourceBrowseDialog == OpenInputVideoDialog) VideoSourceBrowseDialog = nullptr;
    FormDestroy();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateControls() {
    SetName("MainForm");
    SetCaption("Vidrune");
    // 60 pixels of the height are the banner strip's.
    SetBounds(0, 0, 635, 540);
    Constraints().MinWidth = 635;
    Constraints().MinHeight = 287;
    SetShowHint(true);

    MakeLabel(this, this, "InputVideoFileNameLabel", "&Video source:", 8, 10, 108);
    InputVideoFileNameEdit = MakeControl<TEdit>(this, this, "InputVideoFileNameEdit", 118, 8, 422, 21);
    BrowseInputVideoFileButton = MakeControl<TButton>(this, this, "BrowseInputVideoFileButton", 546, 7, 75, 23);
    MakeLabel(this, this, "InputAudioFileNameLabel", "&Audio source:", 8, 36, 108);
    InputAudioFileNameEdit = MakeControl<TEdit>(this, this, "InputAudioFileNameEdit", 118, 34, 422, 21);
    BrowseInputAudioFileButton = MakeControl<TButton>(this, this, "BrowseInputAudioFileButton", 546, 33, 75, 23);
    MakeLabel(this, this, "OutputFileNameLabel", "Out&put file name:", 8, 62, 108);
    OutputFileNameEdit = MakeControl<TEdit>(this, this, "OutputFileNameEdit", 118, 60, 422, 21);
    BrowseOutputFileButton = MakeControl<TButton>(this, this, "BrowseOutputFileButton", 546, 59, 75, 23);
    for (TButton* b : {BrowseInputVideoFileButton, BrowseInputAudioFileButton, BrowseOutputFileButton})
        b->SetCaption("Browse");

    OutputStreamType = MakeControl<TGroupBox>(this, this, "OutputStreamType", 8, 88, 200, 150);
    OutputStreamType->SetCaption("Stream type");
    OutputStreamType->SetHint(
        "Here you select the output content of the MPEG file you create.\r\n"
        "You should normally select [System (Video+Audio)].\r\n\r\n"
        "<> ES (Video only)\r\n\r\n"
        "Outputs a video only MPEG file. When using this setting,\r\n"
        "the MPEG file is in MPEG-Video elementary stream (ES) format.\r\n\r\n\r\n"
        "<> ES (Audio only)\r\n\r\n"
        "Outputs an audio only MPEG file. When using this setting,\r\n"
        "the MPEG file is in MPEG-Audio elementary stream (ES) format.\r\n\r\n\r\n"
        "<> ES (Video+Audio)\r\n\r\n"
        "Outputs video and audio streams separately as individual elementary\r\n"
        "streams. In this setting, both MPEG-Video elementary stream (ES)\r\n"
        "file and MPEG-Audio elementary stream (ES) file would be created.\r\n\r\n"
        "This mode can be used for DVD authoring.\r\n\r\n"
        "<> System (Video only)\r\n\r\n"
        "Outputs an MPEG file which has video only. In this setting,\r\n"
        "the MPEG file is MPEG-Video system stream format.\r\n\r\n\r\n"
        "<> System (Video+Audio)\r\n\r\n"
        "Outputs an MPEG file which contain video and audio stream. In this setting,\r\n"
        "the MPEG file is MPEG system stream format.");
    MPEGConfigInformationText = MakeControl<TMemo>(this, this, "MPEGConfigInformationText", 216, 94, 320, 144);
    MPEGConfigInformationText->SetReadOnly(true);
    MPEGConfigInformationText->SetWordWrap(true);
    MPEGConfigEditButton = MakeControl<TButton>(this, this, "MPEGConfigEditButton", 546, 94, 75, 23);
    MPEGConfigEditButton->SetCaption("Setting");
    MPEGConfigEditButton->OnClick = [this](TObject*) { MPEGConfigEditButtonClick(); };
    MPEGConfigLoadButton = MakeControl<TButton>(this, this, "MPEGConfigLoadButton", 546, 122, 75, 23);
    MPEGConfigLoadButton->SetCaption("Load");
    MPEGConfigLoadButton->SetHint("Loads a *.mcf file containing all the MPEG encoder settings.");
    MPEGConfigSaveButton = MakeControl<TButton>(this, this, "MPEGConfigSaveButton", 546, 150, 75, 23);
    MPEGConfigSaveButton->SetCaption("Save");
    MPEGConfigSaveButton->SetHint("Save all the current MPEG encoder settings in a *.mcf file.");

    auto* group = MakeControl<TGroupBox>(this, this, "GroupBox1", 8, 244, 532, 100);
    group->SetCaption("Output status");
    StreamProgressGauge = MakeControl<TGauge>(this, group, "StreamProgressGauge", 8, 18, 420, 18);
    StreamProgressGauge->SetForeColor(0x800000);
    MakeLabel(this, group, "Label17", "Total:", 436, 20, 40);
    StreamProgressLabel = MakeLabel(this, group, "StreamProgressLabel", "--------", 476, 20, 52);
    MakeLabel(this, group, "Label12", "Elapsed time:", 8, 44, 90);
    ProcessTimeLabel = MakeLabel(this, group, "ProcessTimeLabel", "------", 100, 44, 70);
    MakeLabel(this, group, "Label14", "Remaining time:", 180, 44, 100);
    LeftTimeLabel = MakeLabel(this, group, "LeftTimeLabel", "------", 282, 44, 70);
    MakeLabel(this, group, "Label3", "Source position:", 8, 66, 100);
    SrcTimeLabel = MakeLabel(this, group, "SrcTimeLabel", "------", 110, 66, 70);
    EncodeDoneShutdown = MakeControl<TCheckBox>(this, group, "EncodeDoneShutdown", 280, 66, 240, 18);
    EncodeDoneShutdown->SetCaption("Shut down after finish encoding");
    EncodeDoneShutdown->SetVisible(false);

    EncodeButton = MakeControl<TButton>(this, this, "EncodeButton", 546, 256, 75, 25);
    EncodeButton->SetCaption("Start");
    StopButton = MakeControl<TButton>(this, this, "StopButton", 546, 288, 75, 25);
    StopButton->SetCaption("Stop");
    StopButton->SetEnabled(false);
    OutputViewBox = MakeControl<TDXPaintBox>(this, this, "OutputViewBox", 8, 352, 532, 74);
    OutputViewBox->SetKeepAspect(true);
    // The preview takes whatever room the window gains.
    OutputViewBox->SetAnchors(akLeft | akTop | akRight | akBottom);
    OutputViewBox->ClearPicture(clBlack);
    EncodePreviewImageStateLabel =
        MakeLabel(this, this, "EncodePreviewImageStateLabel", "Analyzing...", 12, 356, 90);
    EncodePreviewImageStateLabel->SetColor(0x000000);
    EncodePreviewImageStateLabel->Font().SetColor(0xFFFFFF);
    EncodePreviewImageStateLabel->SetVisible(false);

    StatusBar = MakeControl<TPanel>(this, this, "StatusBar", 0, 430, 635, 20);
    StatusBar->SetBevelOuter(bvLowered);
    StatusBar->SetAlign(alBottom);
    StatusBar->SetCaption("");
    FBannerPanel = MakeControl<TPanel>(this, this, "FBannerPanel", 0, 370, 635, 60);
    FBannerPanel->SetBevelOuter(bvNone);
    FBannerPanel->SetAlign(alBottom);

    StartupTimer = new TTimer(this);
    StartupTimer->SetName("StartupTimer");
    StartupTimer->SetEnabled(false);
    StartupTimer->SetInterval(1);
    StartupTimer->OnTimer = [this](TObject*) { StartupTimerTimer(); };
    // A close signal can only be acted on from the window's thread: polled here and inside
    // every encode's message processing.
    TaskPriorityTimer = new TTimer(this);
    TaskPriorityTimer->SetName("TaskPriorityTimer");
    TaskPriorityTimer->SetEnabled(false);
    TaskPriorityTimer->SetInterval(3000);
    TaskPriorityTimer->OnTimer = [this](TObject*) { TaskPriorityTimerTimer(); };
    SignalTimer = new TTimer(this);
    SignalTimer->SetName("SignalTimer");
    SignalTimer->SetInterval(100);
    SignalTimer->OnTimer = [this](TObject*) {
        if (TakeCloseSignal()) Close();
    };

    CreateDialogs();
    BrowseInputVideoFileButton->OnClick = [this](TObject*) { BrowseInputVideoFileButtonClick(); };
    BrowseInputAudioFileButton->OnClick = [this](TObject*) { BrowseInputAudioFileButtonClick(); };
    BrowseOutputFileButton->OnClick = [this](TObject*) { BrowseOutputFileButtonClick(); };
    MPEGConfigLoadButton->OnClick = [this](TObject*) { MPEGConfigLoadButtonClick(); };
    MPEGConfigSaveButton->OnClick = [this](TObject*) { MPEGConfigSaveButtonClick(); };
    OutputFileNameEdit->OnExit = [this](TObject*) { OutputFileNameEditExit(); };
    EncodeButton->OnClick = [this](TObject*) { EncodeButtonClick(); };
    StopButton->OnClick = [this](TObject*) { StopButtonClick(); };
    const auto editChange = [this](TObject*) {
        if (UpdateLock > 0) return;
        TMPEGEncodeJob_Source& source = currentJob_->SourceList[0];
        source.Video.SourceFileName = InputVideoFileNameEdit->Text();
        source.Audio.SourceFileName = InputAudioFileNameEdit->Text();
        currentJob_->OutputFileName = OutputFileNameEdit->Text();
    };
    InputVideoFileNameEdit->OnChange = editChange;
    InputAudioFileNameEdit->OnChange = editChange;
    OutputFileNameEdit->OnChange = editChange;
    OnCloseQuery = [this](TObject*, bool& canClose) { FormCloseQuery(canClose); };
}

void TMainForm::FormCreate() {
    SetAcceptFiles(true);
    OnDropFiles = [this](TObject*, const std::vector<std::string>& files) { DropFiles(files); };
    currentJob_ = std::make_unique<TMPEGEncodeJob>();
    if (!settingsFileName_.empty()) {
        CurrentProjectFileName = ProgramFolderFile("CurrentCfg.vdp");
        DefaultProjectFileName = ProgramFolderFile("Default.vdp");
        CurrentBatchFileName = ProgramFolderFile("CurrentBatch.vbq");
    }
    PluginFileName = std::filesystem::path(GetProgramFileName()).replace_extension(".fsp").string();
    Application->OnException = [](TObject*, const std::exception& e) {
        std::string text = e.what();
        // A message that already ends a sentence gets no second full stop.
        static const std::string kIdeographicStop = "\xE3\x80\x82";
        const bool ends = (!text.empty() && text.back() == '.') ||
                          (text.size() >= 3 && text.compare(text.size() - 3, 3, kIdeographicStop) == 0);
        if (!ends) text += '.';
        ShowMessageDlg(nullptr, text, Application->Title(), MsgDlgButtons({mbOK}), mtError);
    };
    // Minimising the last window deactivates the application too.
    Application->OnActivate = [this] { ApplyActivePriority(); };
    Application->OnDeactivate = [this] { ApplyInactivePriority(); };
    // Every help button, key and the Contents item end here; without a help file name they
    // open nothing.
    Application->OnHelp = [](uint16_t command, int32_t data) {
        ShowHtmlHelp("", static_cast<int16_t>(command), data);
    };
    const std::string zero = FormatTimeSpan(3600, 0);
    ProcessTimeLabel->SetCaption(zero);
    LeftTimeLabel->SetCaption(zero);
    SrcTimeLabel->SetCaption(zero);
    StreamProgressLabel->SetCaption("0/0");
    UpdateControls();
    LoadSettings();
    RegisterColorFilterDialogs(Settings);
    RegisterSourceRangeClipDialogs(Settings);
    RegisterPreviewFilterDialogs(Settings);
    Banner = std::make_unique<TBannerStrip>(*this, *FBannerPanel);
    if (!Banner->Show(std::filesystem::path(GetProgramFileName()).parent_path().string(),
                      {Settings.BannerModulus, Settings.BannerExponent}) &&
        options_.Close)
        ExitCode = 1;
    StartupTimer->SetEnabled(true);
}

void TMainForm::FormDestroy() {
    SetAcceptFiles(false);
    Application->OnActivate = nullptr;
    Application->OnDeactivate = nullptr;
    Application->OnHelp = nullptr;
    SaveSettings();
    FlushEncoderLog();
    // The encode log window belongs to the application, which ends with this window.
    delete MPEGEncodeLogForm;
    std::lock_guard<std::recursive_mutex> lock(logLock_);
    pendingPreview_.reset();
}

void TMainForm::FormCloseQuery(bool& canClose) {
    if (!EncodingActive) return;
    // Without a display only a signal closes the window: that is the stop, nobody is asked.
    if (Application->Unattended()) {
        AbortRequested = true;
        canClose = true;
        Application->Terminate();
        return;
    }
    // Closing during an encode is a stop request; the window closes once the encode has ended.
    StopButtonClick();
    canClose = AbortRequested;
    if (canClose) Application->Terminate();
}

void TMainForm::SetStatusText(const std::string& text) { StatusBar->SetCaption(text); }
std::string TMainForm::StatusText() const { return StatusBar->Caption(); }

void TMainForm::LoadSettings() {
    Settings.SetMachineDefaults();
    TSettingsHooks hooks;
    hooks.PluginList = &FsrvPluginList();
    hooks.PluginFileName = PluginFileName;
    hooks.CPUReset = [](const std::string& text) {
        ShowMessageDlg(nullptr, text, Application->Title(), MsgDlgButtons({mbOK}), mtInformation);
    };
    WINDOWPLACEMENT placement;
    GetPlacement(placement);
    const int width = std::min(Width(), Screen->Width()), height = std::min(Height(), Screen->Height());
    hooks.DefaultPlacement = {44, 0, 1, -1, -1, -1, -1,
                              Screen->Width() / 2 - width / 2, Screen->Height() / 2 - height / 2,
                              Screen->Width() / 2 + width / 2, Screen->Height() / 2 + height / 2};
    if (!settingsFileName_.empty())
        Settings.LoadFile(settingsFileName_, hooks);
    else
        Settings.MainFormPlacement = hooks.DefaultPlacement;
    ::VideoAudioInputEnableMux = Settings.VideoAudioInputEnableMux;
    TAVIReaderDVSettings& dv = AVIReaderDVSettings();
    dv.EnableDVCodec411to444 = Settings.AVIEnableDVCodec411to444;
    dv.EnableDVCodecColorSpace = Settings.AVIEnableDVCodecColorSpace;
    dv.DVCodecColorSpace = Settings.AVIDVCodecColorSpace;
    dv.EnableDVCodec_dvsd = Settings.AVIEnableDVCodec_dvsd;
    ::EnableSequenceOpenMode = Settings.EnableSequenceOpenMode;
    const TSettingsPlacement& p = Settings.MainFormPlacement;
    placement.flags = p.Flags;
    placement.showCmd = p.ShowCmd;
    placement.ptMinPosition = {p.MinX, p.MinY};
    placement.ptMaxPosition = {p.MaxX, p.MaxY};
    placement.rcNormalPosition = Rect(p.Left, p.Top, p.Right, p.Bottom);
    SetPlacement(placement);

    // The start-up file argument: the last project first, then the file named.
    std::error_code ec;
    if (!CurrentProjectFileName.empty() && std::filesystem::exists(CurrentProjectFileName, ec)) {
        try {
            OpenProject(CurrentProjectFileName);
        } catch (...) {
        }
    }
    if (!options_.FileArgument.empty()) {
        try {
            OpenProject(options_.FileArgument);
        } catch (...) {
            try {
                LoadBatchList(options_.FileArgument);
            } catch (...) {
                if (options_.Close) {
                    ExitCode = 1;
                    Application->Terminate();
                    return;
                }
                Application->HandleException(this);
            }
        }
    }
    ShowStartupResultLog();
    ApplyCurrentPriority();
}

void TMainForm::SaveSettings() {
    WINDOWPLACEMENT placement;
    GetPlacement(placement);
    Settings.MainFormPlacement = {44,
                                  placement.flags,
                                  placement.showCmd,
                                  placement.ptMinPosition.X,
                                  placement.ptMinPosition.Y,
                                  placement.ptMaxPosition.X,
                                  placement.ptMaxPosition.Y,
                                  placement.rcNormalPosition.Left,
                                  placement.rcNormalPosition.Top,
                                  placement.rcNormalPosition.Right,
                                  placement.rcNormalPosition.Bottom};
    if (settingsFileName_.empty()) return;
    TSettingsHooks hooks;
    hooks.PluginList = &FsrvPluginList();
    Settings.SaveFile(settingsFileName_, hooks);
    if (!BatchRunning) {
        try {
            SaveEncodeJobToFile(*currentJob_, CurrentProjectFileName, false);
        } catch (...) {
        }
    }
    if (batchForm_) {
        try {
            batchForm_->List().SaveToFile(CurrentBatchFileName);
        } catch (...) {
        }
    }
}

void TMainForm::StartupTimerTimer() {
    StartupTimer->SetEnabled(false);
    if (startupDone_) return;
    startupDone_ = true;
    const bool closeMode = options_.Close;
    if (closeMode) ExitCode = 0;
    try {
        UpdateControls();
        if (options_.Encode) {
            SetEncodingState(true);
            AbortRequested = false;
            struct Leave {
                TMainForm* form;
                ~Leave() { form->SetEncodingState(false); }
            } leave{this};
            RunEncode(*currentJob_, currentJob_->OutputFileType);
            FinishAction(0);
        }
        if (options_.Batch) {
            RunBatch();
            if (closeMode && !LastBatchAllSucceeded) ExitCode = 1;
        }
    } catch (const EAbort&) {
        if (closeMode) ExitCode = 1;
    } catch (...) {
        Application->HandleException(this);
        if (closeMode) ExitCode = 1;
    }
    if (closeMode) {
        Application->Terminate();
        return;
    }
    // [Wizard] AutoStart: only for a person at the program (not under close, unattended, or in
    // a window without a settings file, as tests and screenshots make).
    if (Settings.WizardAutoStart && !Application->Unattended() && !settingsFileName_.empty())
        FileProjectWizardClick();
}
