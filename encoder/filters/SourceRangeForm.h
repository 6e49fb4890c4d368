// "Source range": which part of a job source is encoded. The user picks a start and an end frame,
// an audio offset against the video, and cuts stretches out of the source with one level of
// undo, watching the video frame by frame with the audio waveform of each frame under it.
//
// Use: create with the main window's settings (for "Display Audio"), set Source (not owned; it
// outlives the form), show modally, free. The dialog opens the video and audio files by name,
// whole; nothing in the job changes before OK. OK writes the video's and the audio's ranges
// (start, end, sub-ranges for the cuts, offset); the filter list then enables the range.
// A video that does not open is swallowed at showing: the dialog shows no picture, OK still
// writes start, end and offset. Commands 14 and 15 raise "Area is not specified properly." for
// a selection ending before its start.
#pragma once

#include <memory>

#include "Library/job/EncodeJob.h"
#include "Library/source/MediaReaders.h"
#include "encoder/controls/QyButtons.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/controls/QyTrackBar.h"
#include "encoder/filters/SourceRangeCutEditor.h"
#include "encoder/filters/SourceRangeTimes.h"
#include "encoder/filters/SourceRangeWaveStrip.h"
#include "encoder/preview/JogCommandProcessor.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

class TMPEGConfig_SourceRangeForm : public TForm {
  public:
    TMPEGConfig_SourceRangeForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_SourceRangeForm() override;

    TMPEGEncodeJob_Source* Source = nullptr;

    TPanel* PreviewPanel;
    TLabel* FrameInfoLabel;
    TLabel* FrameInfo2Label;
    TDXPaintBox* ResultVideoBox;
    TLabel* DoubleClickLabel;
    TDXPaintBox* SoundPreviewBox;
    TLabel* CantOpenAudioLabel;
    TQyTrackBar* VideoScrollBar;
    TQySpeedButton* PrevFrameButton;
    TQySpeedButton* NextFrameButton;
    TQySpinEdit* StartFrameEdit;
    TQySpinEdit* EndFrameEdit;
    TQySpinEdit* AudioOffsetEdit;
    TButton* SelStartButton;
    TButton* SelEndButton;
    TButton* JumpStartButton;
    TButton* JumpEndButton;
    TCheckBox* ShowAudioCheckBox;
    TButton* ResetButton;
    TQySpeedButton* CutEditButton;
    TPopupMenu* CutEditMenu;
    TMenuItem* CutEditUndo;
    TMenuItem* CutEditDeleteSelRange;
    TMenuItem* CutEditMaskSelRange;
    TMenuItem* CutEditReset;
    TPopupMenu* PopupMenu1;
    TButton* OKButton;
    TButton* CancelButton;
    TTimer* StartupTimer;
    TJogCommandProcessor* JogCommandProcessor;

    // Opens the job's video and audio files (whole streams); raises "Invalid video source".
    void OpenPreviewSource();
    // The zoom choice: 0 automatic, 1..4 fixed.
    void SetZoom(int32_t zoom);
    // Ctrl+C: the shown frame onto the clipboard.
    void CopyToClipboard();
    // What the cut-edit menu enables when it pops up.
    void CutEditMenuPopup();
    // The one check after showing: a cut list made for another file may be discarded.
    void StartupTimerTimer();

    const TSourceRangeCutEditor& CutEditor() const { return editor_; }
    TVideoReader* VideoReader() const { return video_.get(); }
    TAudioReader* AudioReader() const { return audio_.get(); }
    bool AudioFailed() const { return audioFailed_; }
    const TDIB& ResultPicture() const { return picture_; }
    const TSourceRangeWaveStrip& WaveStrip() const { return strip_; }

  private:
    void FormShow();
    void LoadEdits();
    void ApplyCutList();
    void ShowSourceFrame();
    void UpdateSelectMark();
    void DrawAudioWave();
    void FitPreview();
    void StartEndFrameEditChange();
    void OKButtonClick();
    void ResetButtonClick();
    void ShowAudioCheckBoxClick();
    void StripResized();
    void RunImmediateJogCommand(const TJogCommand& command, bool& handled);
    void CutCommand(const TJogCommand& command);
    void ResetCutsCommand();
    void MoveTo(int64_t frame);
    void EditsFromEditor();
    void Post(TJogCommandKind kind, int32_t amount = 0);
    bool Confirm(const std::string& message, const std::string& caption);
    void BuildControls();

    TMainSettings& settings_;
    std::unique_ptr<TVideoReader> video_;
    std::unique_ptr<TAudioReader> audio_;
    bool audioFailed_ = false;
    bool stripDrawn_ = false;
    TSourceRangeCutEditor editor_;
    TVideoReader_SourceRangeList loadedCutList_;
    TSourceRangeEdits loadedEdits_;
    TDIB picture_;
    TSourceRangeWaveStrip strip_;
    int updating_ = 0;
    int32_t zoom_ = 0;
};
