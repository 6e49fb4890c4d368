// The preferences window: the program-wide settings of the settings file on five pages (general
// and folders, processor features and threads, the finish sound, the audio engines and outside
// programs, the reader plug-ins).
//
// The window reads the settings when it is shown and writes them back only on OK (processor
// features and the file cache mode also go to the running process then). The plug-in page works
// on the live plug-in list: priority and enabled changes take effect at once and are undone when
// the window is freed without OK.
//
// The processor features come from TOptionFormSystem, the running machine's unless a test gives
// another one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/app/AppUtl.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

class TQySpinEdit;
class TFsrvPluginList;
class TFsrvPluginListItem;
struct TMainSettings;

// What the window knows of the processor (CPUFeatures.h's flags).
struct TOptionFormSystem {
    uint8_t Detected = 0;
    uint8_t Defaults = 0;
    uint8_t Active = 0;
    int32_t ProcessorCount = 1;
    bool HyperThreading = false;
    // Makes a feature set the running one; returns the set in force.
    std::function<uint8_t(uint8_t mask)> SetFeatures;
    // The running machine.
    static TOptionFormSystem Current();
};

// One plug-in's state when the window was made.
struct TFsrvPluginListBackupItem {
    TFsrvPluginListItem* Item = nullptr;  // not owned
    bool Enabled = true;
    int32_t Priority = 0;
};

class TOptionForm : public TForm {
  public:
    TOptionForm(TComponent* owner, TMainSettings& settings, TFsrvPluginList& plugins,
                TOptionFormSystem system = TOptionFormSystem::Current());
    ~TOptionForm() override;

    void DoShow() override;

    // The rules the controls' events run; public so that tests can name them.
    void EditKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void PageControl1Change(TObject* sender);
    void UpdateMultithreadControls();
    void UpdateThreadCountControls();
    void UpdateFetchControls();
    void UpdateCacheControls();
    void UpdateSoundControls();
    void UpdateExternalControls();
    void UpdateDVColorSpaceControls();
    void EnableDVCodecColorSpaceClick(TObject* sender);
    void EnableDVCodec411Click(TObject* sender);
    void CPUFeatureClick(TObject* sender);
    void FillPluginList();
    // The pop-up menu's commands: +1 / -1 for the selected row's priority.
    void ChangeSelectedPriority(int32_t delta);
    void CheckAllPlugins(bool checked);
    void ResetPluginsToRecommended();
    // The tool tip for the pointer at a client point of the list: replaced only when its text
    // changes, cleared off the rows.
    void PluginListMouseMove(TObject* sender, TShiftState shift, int x, int y);
    const std::string& PluginTip() const { return pluginTip_; }
    // The plug-in row's tool tip text.
    std::string PluginTipText(TListItem& row);
    void OKButtonClick(TObject* sender);
    // The link button opens its caption.
    void FramesrvPageButtonClick(TObject* sender);

    // The checked feature boxes as feature flags.
    uint8_t CheckedFeatures() const;

    TPageControl* PageControl1 = nullptr;
    TTabSheet* GeneralSheet = nullptr;
    TTabSheet* CPUSheet = nullptr;
    TTabSheet* SoundSheet = nullptr;
    TTabSheet* AudioEngineSheet = nullptr;
    TTabSheet* PluginSheet = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;

    // General
    TCheckBox* EnableMuxMode = nullptr;
    TCheckBox* EditBitRateStepUnit = nullptr;
    TCheckBox* DisableOSFileCache = nullptr;
    TCheckBox* EnableSequenceFileOpenMode = nullptr;
    TEdit* OutputFolderEdit = nullptr;
    TButton* OutputFolderBrowseButton = nullptr;
    TEdit* TempFolderEdit = nullptr;
    TButton* TempFolderBrowseButton = nullptr;
    TGroupBox* DVCodecGroup = nullptr;
    TCheckBox* EnableDVCodecNetworkFile = nullptr;
    TCheckBox* EnableDVCodec411 = nullptr;
    TCheckBox* EnableDVCodecColorSpace = nullptr;
    TComboBox* DVCodecColorSpace = nullptr;

    // CPU
    TGroupBox* CPUGroup = nullptr;
    // MMX, MMX-2, SSE, SSE-2, SSE-3, 3DNow! (Tags 0 to 5).
    std::vector<TCheckBox*> FeatureBoxes;
    TEdit* CPU_UseMultiprocessorCount = nullptr;
    TLabel* CPU_UseMultiprocessorCountLabel = nullptr;
    TCheckBox* CPU_UseMultiprocessor = nullptr;
    TGroupBox* MultithreadGroup = nullptr;
    TCheckBox* EnableVideoPipeline = nullptr;
    TCheckBox* EnableVideoAnalyzePipeline = nullptr;
    TQySpinEdit* VideoAnalyzePipelineThreadCount = nullptr;
    TLabel* VideoAnalyzePipelineThreadCountLabel = nullptr;
    TCheckBox* EnableFetchVideo = nullptr;
    TQySpinEdit* MultithreadFetchSize_Video = nullptr;
    TLabel* MultithreadFetchSize_VideoLabel = nullptr;
    TCheckBox* MultithreadFetchSize_VideoCheck = nullptr;
    TGroupBox* CacheGroup = nullptr;
    TCheckBox* EnableMultipassVBRCache = nullptr;
    TLabel* MaxMultipassVBRCacheSizeLabel1 = nullptr;
    TQySpinEdit* MaxMultipassVBRCacheSize = nullptr;
    TLabel* MaxMultipassVBRCacheSizeLabel2 = nullptr;

    // Sound
    TCheckBox* Sound_EncodeFinish = nullptr;
    TEdit* Sound_EncodeFinishFileName = nullptr;
    TButton* Sound_EncodeFinishBrowseButton = nullptr;

    // Audio engine
    TRadioButton* MPEGAudioEncoder2_UseInternalEngine = nullptr;
    TRadioButton* MPEGAudioEncoder2_UseExtProgram = nullptr;
    TComboBox* MPEGAudioEncoderFileNameEdit2 = nullptr;
    TButton* MPEGAudioEncoder2BrowseButton = nullptr;
    TRadioButton* MPEGAudioEncoder3_UseInternalEngine = nullptr;
    TRadioButton* MPEGAudioEncoder3_UseExtProgram = nullptr;
    TComboBox* MPEGAudioEncoderFileNameEdit3 = nullptr;
    TButton* MPEGAudioEncoder3BrowseButton = nullptr;
    TRadioButton* Resampler_UseInternalEngine_Low = nullptr;
    TRadioButton* Resampler_UseInternalEngine_High = nullptr;
    TRadioButton* Resampler_UseExtProgram = nullptr;
    TComboBox* ResamplerFileNameEdit = nullptr;
    TButton* ResamplerBrowseButton = nullptr;

    // Plug-ins
    TListView* VideoFilePluginList = nullptr;
    TMenuItem* PluginPopupMenu = nullptr;  // its items make the list's pop-up menu
    TLabel* PluginPageText = nullptr;
    TButton* FramesrvPageButton = nullptr;

    TOpenDialog* OpenExternalToolDialog = nullptr;
    TOpenDialog* OpenSoundDialog = nullptr;

  private:
    void CreateGeneralPage();
    void CreateCPUPage();
    void CreateSoundPage();
    void CreateAudioEnginePage();
    void CreatePluginPage();
    void CreatePluginPopupMenu();
    void FormCreate();
    void FormShow();
    void ShowFeatures(uint8_t flags);
    void HookEditKeys(TWinControl* control);
    void FillExternalCombo(TComboBox* combo, THistoryList& history, const std::string& name);
    void BrowseExternalTool(TComboBox* combo, THistoryList& history, uint8_t kind, uint8_t layer);
    void BrowseFolder(TEdit* edit, const std::string& title);
    void StorePluginChecks();

    TMainSettings& settings_;
    TFsrvPluginList& plugins_;
    TOptionFormSystem system_;
    int updateCount_ = 0;
    std::vector<TFsrvPluginListBackupItem> backup_;
    THistoryList history2_, history3_, historyResampler_;
    std::string pluginTip_;
};
