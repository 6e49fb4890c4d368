// The encoder's main window: owner of the current project, of the program's settings and of the
// state the output drivers, the progress callbacks and the batch runner share. Everything here
// runs on the window's thread; encoder threads reach it only through EncoderLog and
// EncoderPreview, which queue their data under LogLock.
//
// Encodes run inside handlers and keep the window alive by processing messages from
// EncoderProgress, so Stop and close requests arrive during an encode. A user stop raises EAbort
// out of RunEncode; other failures raise ordinary exceptions that the caller shows.
//
// The methods are spread over files by concern: MainFormCreate.cpp (life, controls, settings
// post-steps, start-up timer), MainFormProject.cpp (project and source operations, drops,
// handlers), MainFormProgress.cpp (progress, log, preview, finish actions), MainFormRuns.cpp
// (RunEncode, output dialogs, batch runs) and one file per output driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/core/YUVImage.h"
#include "Library/job/EncodeJob.h"
#include "Library/ui/PlForm.h"
#include "encoder/main/MainSettings.h"
#include "platform/vcl/Classes.h"

class TButton;
class TCheckBox;
class TOpenDialog;
class TSaveDialog;
class TMenuItem;
class TEdit;
class TGauge;
class TGroupBox;
class TLabel;
class TMemo;
class TPanel;
class TRadioButton;
class TTimer;
class TMPEGBaseEncoder;
class TMPEGBaseVideoEncoder;
class TMPEGVideo_YUVImage;
class TDXPaintBox;
class TMPEGBaseAudioEncoder;
struct TMPEGAudioEncoder_EncodeConfig;
struct TOutsideOutput;
class TLargeStream;
class TBatchEncodeList;
class TBatchEncodeForm;
class TBannerStrip;
class TMPEGEncodeJob_DataReader;

// The six stream-type items of the window, each with its settings value.
struct TStreamTypeItem {
    const char* Caption;
    uint8_t Value;
};
extern const TStreamTypeItem kStreamTypeItems[6];

// What the window runs for the start-up options (the command line, or a test's own choice).
struct TStartupOptions {
    bool Encode = false;
    bool Batch = false;
    bool Close = false;
    std::string FileArgument;
    static TStartupOptions FromCommandLine();
};

class TMainForm : public TPlForm {
  public:
    // settingsFileName empty: no file is read or written (no settings, last project, batch list
    // or result log), as the tests and the screenshots need.
    TMainForm(TComponent* owner, const TStartupOptions& options, std::string settingsFileName);
    explicit TMainForm(TComponent* owner);
    ~TMainForm() override;

    // ---- project ----
    TMPEGEncodeJob& CurrentJob() { return *currentJob_; }
    void UpdateControls();
    void SetEncodingState(bool active);
    void OpenProject(const std::string& fileName);
    void LoadTemplate(const std::string& fileName);
    void AssignVideoSource(const std::string& fileName);
    void AssignAudioSource(const std::string& fileName);
    void ChooseStreamTypeFromSources();
    // Reads frame 0 of the current video source into the preview and sizes it (errors ignored).
    void ShowSourceFirstFrame(bool keepWindow);
    // The first file of a drop: project, template, video source or audio source, in that order.
    void DropFiles(const std::vector<std::string>& files);

    // ---- handlers ----
    void EncodeButtonClick();
    // "Setting": the MPEG settings dialog on the current job (read-only while encoding).
    void MPEGConfigEditButtonClick();
    void StopButtonClick();
    void OutputStreamTypeClick(uint8_t value);
    void StartupTimerTimer();
    void FileProjectNewClick();
    // The project wizard, modal; its job replaces the current one or goes to the batch list.
    void FileProjectWizardClick();
    void OutputFileMenuClick(int kind);
    void AddToBatchMenuClick(int kind);
    void RegisterPluginClick(class TMenuItem& item);
    // "&Language": its items are the languages with resource texts (radio items, tag = language
    // identifier, by name, after "Automatic"), listed when the Option menu first opens; opening
    // it checks the current language; choosing another stores it for the next start.
    void ListLanguages(TMenuItem& menu);
    void OptionShowLanguageClick(TMenuItem& menu);
    void OptionShowLanguageItemClick(TMenuItem& item);
    void FileProjectOpenClick();
    void FileProjectSaveClick();
    // The job preview window, modal, on the current project.
    void FilePreviewClick();
    void FileMPEGToolClick();
    void BrowseInputVideoFileButtonClick();
    void BrowseInputAudioFileButtonClick();
    void BrowseOutputFileButtonClick();
    void MPEGConfigLoadButtonClick();
    void MPEGConfigSaveButtonClick();
    void OutputFileNameEditExit();
    void OptionEnvOptionClick();
    void OptionPreviewSize_NoneClick();
    void OptionPreviewSize_320x240Click();
    void OptionPreviewSize_UserClick();
    // The source dialogs' filters: the reader list's readable types, the MPEG stream entry when
    // the multiplex option is on, then all files.
    std::string VideoSourceFilter() const;
    std::string AudioSourceFilter() const;
    void FormCloseQuery(bool& canClose);

    // ---- runs ----
    void RunEncode(TMPEGEncodeJob& job, int kind);
    void RunBatch();
    // Whether every item of the last batch run succeeded (the close option's exit code).
    bool LastBatchAllSucceeded = true;
    void ChooseOutputFile(TMPEGEncodeJob& job, int kind, int titleIndex);
    TBatchEncodeList& BatchList();
    // The batch window, created on first use.
    TBatchEncodeForm* BatchForm();
    bool HasBatchList() const { return batchForm_ != nullptr; }
    // Hands the batch window to the caller (the screenshot program frees what it renders).
    TBatchEncodeForm* ReleaseBatchForm() { return batchForm_.release(); }
    void LoadBatchList(const std::string& fileName);
    // The last batch run's result log (kept for tests and the unattended printout).
    const std::vector<std::string>& LastBatchLog() const { return lastBatchLog_; }

    // ---- drivers ----
    std::unique_ptr<TMPEGEncodeJob> PrepareEncodeJob(const TMPEGEncodeJob& job, bool wantVideo,
                                                     bool wantAudio, int outputKind);
    void EncodeMPEG(const TMPEGEncodeJob& job);
    void EncodeAVI(const TMPEGEncodeJob& job);
    void EncodeWave(const TMPEGEncodeJob& job);
    void EncodeImageSequence(const TMPEGEncodeJob& job);

    // Outside programs (OutsideTools.cpp).
    void RunOutsideResampler(TMPEGEncodeJob& copy, int outputKind);
    // Detects the telecine pattern of the copy's first source and stores it in its list.
    void RunInverseTelecineAnalysis(TMPEGEncodeJob& copy);
    std::unique_ptr<struct TOutsideOutput> RunOutsideAudioEncoder(TMPEGEncodeJob& copy,
                                                                  TMPEGEncodeJob_DataReader& reader,
                                                                  const std::string& programFile);
    std::unique_ptr<TMPEGBaseAudioEncoder> CreateOutsideDLLAudioEncoder(
        TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config,
        const std::string& programFile);
    void WriteTemporaryWave(TMPEGEncodeJob_DataReader& reader, const std::string& fileName);
    void RunOutsideProgram(const struct TExternalProcessInfo& info, const char* startError,
                           const char* closeQuestion);

    // ---- progress, log, preview ----
    void EncoderProgress(TMPEGBaseEncoder* sender);
    void UpdateProgress(int64_t frame);
    void EncoderLog(TMPEGBaseEncoder* sender, const std::string& line);
    void FlushEncoderLog();
    // Any thread: the video encoder's picture for the preview (at most one waits).
    void EncoderPreview(TMPEGBaseVideoEncoder* sender, TMPEGVideo_YUVImage* image, int64_t frame);
    // Window thread: draws the waiting picture, if any.
    void FlushPreview();
    void DrawPreview(const TMPEGVideo_YUVImage& image);
    // The AVI and image-sequence outputs: a black preview of the output size first, then every
    // PreviewFrequency-th frame written as the preview.
    void PrepareOutputPreview(int32_t width, int32_t height, bool keepWindow);
    void ShowOutputFramePreview(const class TDIB& picture, int64_t frame);
    // Sizes the preview view for a picture of that size (0 x 0: none): the fixed preview size
    // when both its numbers are set, else the picture's. Unless keepWindow, and when previews
    // are shown and automatic resizing is on, the window is resized about its centre, inside
    // the work area, so that the view shows that size with 10 pixels to spare each way.
    void ApplyPreviewSize(bool keepWindow, int32_t pictureWidth, int32_t pictureHeight);
    void FinishAction(int kind);
    // Labels shared by every driver: "%d/%d" and the source position of frame i.
    void ShowFrameLabels(int64_t frame, long double frameRate);
    void StartProgress(int64_t frameCount, int64_t gaugeMaximum);
    void FinishProgress();
    // The shut-down countdown; true when it ran out (or was confirmed) without a cancel.
    bool ShowShutdownCountdown();
    // A read-only list of lines in a modal window; printed to standard output when unattended.
    void ShowLogView(const std::string& title, const std::vector<std::string>& lines);
    // The process priority of [Option] TaskPriority_Active / _NonActive: 0 idle, 2 high, any
    // other value normal, and always normal unless an encode of our own runs. The inactive
    // priority applies at once when the application loses the focus; the active one when it
    // gains it, during an encode only after TaskPriorityTimer (3 s) if the window is still in
    // front then.
    uint32_t PriorityClassOf(int32_t value) const;
    void ApplyActivePriority();
    void ApplyInactivePriority();
    void TaskPriorityTimerTimer();
    // The active or inactive priority for the application's state now.
    void ApplyCurrentPriority();
    // Sets the process's priority class (all its threads); tests swap it for a recorder.
    std::function<void(uint32_t priorityClass)> SetProcessPriorityClass;

    // ---- state read by the drivers, the batch window and tests ----
    TMainSettings Settings;
    std::atomic<bool> AbortRequested{false};
    bool FinishAfterCurrent = false;
    bool FinishingWithoutEncoders = false;
    bool EncodingActive = false;
    bool OutsideProgramRunning = false;
    // Sets OutsideProgramRunning and applies the priority that follows from it.
    void SetOutsideProgramRunning(bool running);
    bool BatchRunning = false;
    uint8_t AnalysisPassActive = 0;
    uint32_t EncodeStartTick = 0, EstimateStartTick = 0, LastEstimateTick = 0;
    int64_t ProgressBase = 0;
    int64_t FrameCount = 0;
    int UpdateLock = 0;
    std::unique_ptr<TLargeStream> LogStream;

    std::string CurrentProjectFileName, DefaultProjectFileName, CurrentBatchFileName;
    std::string PluginFileName;

    // Controls (owned by the form).
    TButton* EncodeButton = nullptr;
    TButton* StopButton = nullptr;
    TGauge* StreamProgressGauge = nullptr;
    TLabel* StreamProgressLabel = nullptr;
    TLabel* ProcessTimeLabel = nullptr;
    TLabel* LeftTimeLabel = nullptr;
    TLabel* SrcTimeLabel = nullptr;
    TCheckBox* EncodeDoneShutdown = nullptr;
    TLabel* EncodePreviewImageStateLabel = nullptr;
    TDXPaintBox* OutputViewBox = nullptr;
    TEdit* InputVideoFileNameEdit = nullptr;
    TEdit* InputAudioFileNameEdit = nullptr;
    TEdit* OutputFileNameEdit = nullptr;
    TButton* BrowseInputVideoFileButton = nullptr;
    TButton* BrowseInputAudioFileButton = nullptr;
    TButton* BrowseOutputFileButton = nullptr;
    TGroupBox* OutputStreamType = nullptr;
    std::vector<TRadioButton*> StreamTypeButtons;
    TMemo* MPEGConfigInformationText = nullptr;
    TButton* MPEGConfigEditButton = nullptr;
    TButton* MPEGConfigLoadButton = nullptr;
    TButton* MPEGConfigSaveButton = nullptr;
    TPanel* StatusBar = nullptr;
    // The banner strip above the status bar, and its browsers.
    TPanel* FBannerPanel = nullptr;
    std::unique_ptr<TBannerStrip> Banner;
    class TMainMenu* MainMenu = nullptr;
    TTimer* StartupTimer = nullptr;
    TTimer* SignalTimer = nullptr;
    TTimer* TaskPriorityTimer = nullptr;

    TOpenDialog* OpenInputVideoDialog = nullptr;
    TOpenDialog* OpenInputAudioDialog = nullptr;
    TOpenDialog* OpenProjectDialog = nullptr;
    TSaveDialog* SaveProjectDialog = nullptr;
    TOpenDialog* OpenConfigDialog = nullptr;
    TSaveDialog* SaveConfigDialog = nullptr;

    void SetStatusText(const std::string& text);
    std::string StatusText() const;

    // ---- settings ----
    void LoadSettings();
    void SaveSettings();
    // The process exit code the close option leaves.
    int ExitCode = 0;
    // Replaceable commands: tests swap them for recorders, so no test powers the machine off.
    std::vector<std::string> ShutdownCommand{"systemctl", "poweroff"};
    std::vector<std::string> PowerOffModeShutdownCommand{"halt"};
    std::vector<std::string> SoundCommand{"aplay", "-q"};

  private:
    void SetPriority(uint32_t priorityClass);
    void CreateControls();
    void CreateMenus();
    void CreateDialogs();
    void FormCreate();
    void FormDestroy();
    void ShowStartupResultLog();
    void AddBatchResultLines(std::vector<std::string>& log, int itemIndex, const std::string& result,
                             bool withTime, double itemStart);

    TStartupOptions options_;
    std::string settingsFileName_;
    std::unique_ptr<TMPEGEncodeJob> currentJob_;
    // The batch item being encoded, which the controls show instead of the project; nil
    // outside a batch item's encode.
    TMPEGEncodeJob* batchJob_ = nullptr;
    std::unique_ptr<TBatchEncodeForm> batchForm_;
    std::vector<std::string> lastBatchLog_;
    bool streamTypeFourEnabled_ = false;
    std::recursive_mutex logLock_;
    std::vector<std::string> pendingLogLines_;
    std::unique_ptr<TMPEGVideo_YUVImage> pendingPreview_;
    bool startupDone_ = false;
    bool languagesListed_ = false;
    // The hourglass a stop request leaves until the encode has ended (SetEncodingState).
    std::unique_ptr<TWaitCursor> stopCursor_;
};

// The main window of the running program, or nil.
extern TMainForm* MainForm;

// SIGINT and SIGTERM close the main window as its close box does (installed by ProgramMain).
void InstallCloseSignals();
bool TakeCloseSignal();
