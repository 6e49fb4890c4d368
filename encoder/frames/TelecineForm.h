// "Inverse telecine": which field positions of the job's first source become output frames, which
// repeat the previous output picture, how each is deinterlaced, and the target frame rate, edited
// on a strip of field positions with a preview of the output frames played by a jog processor.
// The pattern can also be left to an automatic search at encode time.
//
// Use: set FSource, show modally. OK stores the pattern, rate and automatic settings in the
// source's inverse-telecine list (the filter list then enables it); Cancel changes nothing but the
// list's analysis cache, which the dialog refreshes whenever it analysed the source. A video that
// does not open leaves the loaded pattern editable through OK.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>

#include "Library/ivtc/Process24fps.h"
#include "Library/job/EncodeJob.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "encoder/preview/JogCommandProcessor.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

class ITelecineSource;
class TImageCache;
class TLargeMemoryStream;
class TProcess24fpsAnalyzeData;
class TVideoReader;
struct TMainSettings;

// The automatic settings the dialog carries between the list and the automatic dialog.
struct TTelecineAutoSettings {
    bool AutoProcess = false;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType AutoType{};
    TMPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_DeinterlaceType AutoDeinterlaceType{};
    TVideoFilter_DeinterlaceType AutoForceDeinterlaceType{};
    int32_t AutoDeinterlaceThreshold = 600;
};

class TMPEGConfig_24fpsForm : public TForm {
  public:
    TMPEGConfig_24fpsForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_24fpsForm() override;

    TMPEGEncodeJob_Source* FSource = nullptr;
    // Whether Shift is held (the scroll bars' steps double then); replaceable for tests.
    std::function<bool()> ShiftHeld;
    TProcess24fpsData Pattern;
    TTelecineAutoSettings Auto;
    int32_t FCurrentPosition = -1;
    int32_t FPositionCount = 0;
    long double FSourceRate = 30;
    long double FRatio = 0.8L;
    long double FOutputRate = 24;

    void DoShow() override;
    void OpenVideo();
    bool VideoOpen() const { return reader_ != nullptr; }
    TProcess24fpsAnalyzeData* Analysis() const { return analysis_.get(); }
    TMainSettings& Settings() { return settings_; }

    void RefreshOutputList(bool clearAuto);
    void SetTargetRate(int32_t rate1, int32_t rate2);
    void TargetFrameRateChange(bool byUser);
    void UpdateRateTexts();
    void DrawPositionStrip();
    void ShowPosition(int32_t p);
    bool ReadOutputPicture(int32_t p, TDIB& picture);
    // Scrolls so that the position is the third cell and redraws.
    void ScrollToPosition(int32_t p);
    void CaptionChanged();

    // ---- commands (each stops the jog processor first) ----
    void AutoAfterCommand();
    void PatternCommand();
    void ClearAfterCommand();
    void TypeFromCommand(int type);
    void MoveToOriginalCommand();
    void MoveToOutputCommand();
    void SetTypeCommand(int type);
    void OutputFrameCommand();
    void CopyFrameCommand();
    void PositionStep(int delta);
    void OutputStep(int direction, int nth);
    void SetOutputCommand(bool output);
    void StepTypeCommand(const std::array<uint8_t, 17>& table);
    void Insert32Command(bool previous);
    void StripClick(TMouseButton button, int x, int y);
    void JogDisplayFrame();

    void CheckButtonClick();
    void ClearButtonClick();
    void AutoButtonClick();
    void OKButtonClick();

    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TButton* AutoButton = nullptr;
    TButton* ClearButton = nullptr;
    TButton* CheckButton = nullptr;
    TObjectComboBox* TargetFrameRate = nullptr;
    TDXPaintBox* ViewBox = nullptr;
    TScrollBar* VideoScrollBar = nullptr;
    TDXPaintBox* PreviewBox = nullptr;
    TLabel* FrameInfoLabel = nullptr;
    TLabel* DoubleClickLabel = nullptr;
    TScrollBar* VideoScrollBar24fps = nullptr;
    TTimer* VideoScrollBar24fpsChangeTimer = nullptr;
    TJogCommandProcessor* JogCommandProcessor = nullptr;
    TPopupMenu* PopupMenu = nullptr;
    TMenuItem* OutputFrameItem = nullptr;
    TMenuItem* CopyFrameItem = nullptr;
    TMenuItem* DeinterlaceMenu = nullptr;
    TMenuItem* FineZoomItem = nullptr;
    TMenuItem* FlickerItem = nullptr;

  private:
    void CreateControls();
    void CreateMenus();
    void PopupMenuPopup();
    int StripCells() const;
    void KeepVisible(int32_t p);
    void SyncJogToCurrent();
    // Runs the automatic dialog over a range; true when a search ran.
    bool RunAuto(int32_t start, int32_t count, bool enableButton);
    void StoreCache();

    TMainSettings& settings_;
    std::unique_ptr<TVideoReader> reader_;
    std::unique_ptr<ITelecineSource> telecineSource_;
    std::unique_ptr<TLargeMemoryStream> cacheStream_;
    std::unique_ptr<TProcess24fpsAnalyzeData> analysis_;
    std::unique_ptr<TImageCache> thumbnails_;
    TDIB preview_;
    int updating_ = 0;
    bool loaded_ = false;
};

// The folder the analysis keeps its cache files in: "Cache" beside the program, or in the
// per-user folder when the program's folder is not writable.
std::string TelecineCacheFolder();

// Shows the dialog for the source; true on OK.
bool EditInverseTelecine(TMainSettings& settings, TMPEGEncodeJob_Source& source);
