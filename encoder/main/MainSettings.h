// The program-wide settings: every section and key of "vidrune.ini" beside the program, with its
// default, read once at start-up and written back before each encode, after each batch item and
// at exit. The values live here; the main window and the dialogs change them in memory.
//
// Reading never fails: a missing file gives the defaults (and is then written), a missing or
// unreadable key keeps its default, an exception stops reading where it happened and keeps what
// was read. Writing swallows its errors too. Reading also sets the process-wide switches the
// settings steer (the file cache mode, the processor features) and the reader plug-ins' order;
// what needs the program's windows (the CPU reset notice) goes through TSettingsHooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/banner/BannerKey.h"
#include "Library/app/AppUtl.h"
#include "Library/app/IniFileEx.h"
#include "encoder/main/SettingsValues.h"

class TFsrvPluginList;

struct TQuantizeMatrixTemplate {
    std::string Name;
    bool ReadOnly = false;
    TQuantizeMatrix Intra{};
    TQuantizeMatrix NonIntra{};
    bool operator==(const TQuantizeMatrixTemplate&) const = default;
};

// The three read-only templates used while the file holds none.
std::vector<TQuantizeMatrixTemplate> BuiltInQuantizeMatrixTemplates();

struct TPluginSetting {
    std::string Name;
    int32_t Priority = 0;
    bool Enabled = true;
    bool operator==(const TPluginSetting&) const = default;
};

struct TSettingsHooks {
    // The reader plug-in list whose items' priority and enabled state are read and written; none
    // keeps them in PluginSettings only.
    TFsrvPluginList* PluginList = nullptr;
    // Shown once when the stored processor code differs from this machine's.
    std::function<void(const std::string& text)> CPUReset;
    // The placement used when the file has none (the window's own, centred on the screen).
    TSettingsPlacement DefaultPlacement;
    // Applies the switches to the running process (file cache mode, processor features).
    bool ApplyProcessSwitches = true;
    // The reader plug-in file registered under Software\FsrvPlugin ("" leaves the registry alone).
    std::string PluginFileName;
};

inline constexpr char kCPUResetText[] =
    "CPU setting has been reset to default because CPU might be different from last time, or new "
    "command has been supported.";

struct TMainSettings {
    // [Option]
    bool VideoAudioInputEnableMux = false;
    bool EnableSequenceOpenMode = true;
    int32_t MPEGVideoBitRateEditStep = 1000;
    bool DisableOSFileCacheMode = true;
    bool PowerOffMode = false;
    int32_t PreviewFrequency = 10;
    bool PreviewAutoResizeWindow = true;
    int32_t PreviewSizeWidth = 320;
    int32_t PreviewSizeHeight = 240;
    THistoryList PreviewSizeHistory;
    bool SaveEncodeLog = false;
    bool SaveEncodeLog_AppendMode = true;
    std::string OutputFolderName;
    std::string TempFolderName;
    int32_t TaskPriority_Active = 1;
    int32_t TaskPriority_NonActive = 0;
    bool DisableSourceChangeParamReset = false;

    // [ExternalTool]
    bool UseMPEGAudioEncoder2 = false;
    std::string MPEGAudioEncoderFileName2;
    THistoryList MPEGAudioEncoderFileName2History;
    bool UseMPEGAudioEncoder3 = false;
    std::string MPEGAudioEncoderFileName3;
    THistoryList MPEGAudioEncoderFileName3History;
    bool UseResampler = false;
    std::string ResamplerFileName;
    THistoryList ResamplerFileNameHistory;
    bool ResamplerInternalHighQualityMode = false;

    // [Dialog]
    std::string MPEGConfigOpenDialogDir, MPEGConfigSaveDialogDir;
    std::string ProjectOpenDialogDir, ProjectSaveDialogDir;
    std::string VideoSourceDialogDir, AudioSourceDialogDir;
    std::string SaveOutputDialogDir, AVISaveDialogDir, WaveSaveDialogDir, BMPSaveDialogDir;
    int32_t BMPSaveDialogJPEGQuality = 80;

    // [Tools.QuantizeMatrix]
    std::vector<TQuantizeMatrixTemplate> MatrixTemplates = BuiltInQuantizeMatrixTemplates();

    // Tool windows of the settings dialogs.
    bool ForcePictType_FineZoomViewBox = false;
    bool ForcePictType_StretchPreviewBox = true;
    int32_t ForcePictType_SceneChangeSensitivity = 100;
    THistoryList ForcePictType_PatternText{"BBPBBPBBPBBI"};
    bool Telecine_FineZoomViewBox = false;
    bool Telecine_CalcFlickerPower = false;
    int32_t Telecine_TelecineType = 0;
    int32_t Telecine_DeinterlaceType = 0;
    int32_t Telecine_DeinterlaceLimit = 600;
    THistoryList Telecine_PatternText{"1001010010"};
    bool SourceRange_ShowAudio = true;
    int32_t AudioEffect_Normalize = 75;
    bool ColorCorrection_HistgramAuto = false;
    int32_t ColorCorrection_HistgramScale = 0;
    int32_t ColorCorrection_HistgramColorSpace = 0;
    bool ColorCorrection_ShowOldTypeParam = true;
    bool Clipping_ClipPreviewResizedImage = false;
    int32_t ZoomWindow_ZoomScale = 2;
    int32_t ZoomWindow_WindowSize = 2;

    // [AVIOutput]
    int32_t AVIInterleaveFrames = 0;
    bool AVIEnableForceKeyFrame = false;
    bool AVIEnableForceCopyFrame = false;

    // [SoundOption]
    bool EnableEncodeFinish = true;
    std::string EncodeFinish;

    // [Wizard]
    bool WizardAutoStart = true;
    std::string WizardTemplateFileName;
    TAssociateList WizardCategoryHistory;

    // [Banner] The public key the banner data file is checked with (the build's own key unless
    // the file names another; written only when it differs from the built-in one).
    std::string BannerModulus = BuiltInBannerModulus();
    std::string BannerExponent = BuiltInBannerExponent();

    // [Framesrv]
    std::vector<TPluginSetting> PluginSettings;
    bool RegisterVidrunePlugin = true;
    // The menu item's check: off when the plug-in file is missing although the choice is on.
    bool RegisterVidrunePluginChecked = true;
    bool AVIEnableDVCodec411to444 = false;
    bool AVIEnableDVCodecColorSpace = false;
    int32_t AVIDVCodecColorSpace = 0;
    bool AVIEnableDVCodec_dvsd = false;

    // [CPUOption]
    uint8_t CPUFeatureMask = 0;  // the Use keys as flags (MMX 1, MMX2 2, SSE 4, SSE2 8, 3DNow 32)
    bool UseMultithread = false;
    bool EnableVideoPipeline = true;
    bool EnableVideoAnalyzePipeline = true;
    int32_t VideoAnalyzePipelineThreadCount = 0;
    bool EnableFetchVideo = true;
    int32_t FetchSize = 16777216;
    bool FetchSizeVideoCheck = true;
    bool EnableFetchAudio = false;
    int32_t FetchSize_Audio = 4194304;
    bool EnableMultipassVBRCache = false;
    int64_t MaxMultipassVBRCacheSize = 0;

    // [Form.MainForm]
    TSettingsPlacement MainFormPlacement;

    // Machine-dependent defaults (temporary folder, processor features, finish sound, dialog
    // folders of the templates).
    void SetMachineDefaults();

    void Load(TMemIniFileEx& ini, const TSettingsHooks& hooks);
    void Save(TMemIniFileEx& ini, const TSettingsHooks& hooks) const;
    // From and to a file; never raise. Load writes the file back once.
    void LoadFile(const std::string& fileName, const TSettingsHooks& hooks);
    void SaveFile(const std::string& fileName, const TSettingsHooks& hooks) const;
};

// "vidrune.ini" beside the program (or the per-user fallback folder).
std::string GetSettingsFileName();
