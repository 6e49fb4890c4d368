// "Preview": a job's output pictures before encoding, each as the encoder would receive it at
// the job's output size, with the job's filters or, while "Disable filter" is down, without
// them. Playback, stepping and keys run through the form's jog command processor.
//
// Use: create, set Job (not owned; it outlives the form), show modally (FormShow opens it and
// swallows a failure, leaving the buttons disabled), free. OpenJob raises "Invalid video source"
// for a job without video output or a multiplexed MPEG video source, and whatever creating the
// reader raises. A frame that cannot be read stops and rewinds playback and raises.
#pragma once

#include <memory>

#include "Library/job/EncodeJob.h"
#include "Library/job/JobDataReader.h"
#include "encoder/controls/QyButtons.h"
#include "encoder/preview/JogCommandProcessor.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"

class TJobPreviewForm : public TForm {
  public:
    explicit TJobPreviewForm(TComponent* owner);
    ~TJobPreviewForm() override;

    TMPEGEncodeJob* Job = nullptr;

    TPanel* PicturePanel;
    TLabel* FrameInfoLabel;
    TDXPaintBox* ResultVideoBox;
    TScrollBar* VideoScrollBar;
    TQySpeedButton* PlayButton;
    TQySpeedButton* PauseButton;
    TQySpeedButton* StopButton;
    TQySpeedButton* PrevFrameButton;
    TQySpeedButton* BackwardButton;
    TQySpeedButton* ForwardButton;
    TQySpeedButton* NextFrameButton;
    TQySpeedButton* DisableFilterButton;
    TButton* CloseButton;
    TJogCommandProcessor* JogCommandProcessor;
    // The form's pop-up menu: the zoom items (tag = zoom), two hidden items without function,
    // a separator and "&Copy to clipboard" (Ctrl+C).
    TPopupMenu* PopupMenu;
    TMenuItem* CopyToClipboardItem;

    void OpenJob(TMPEGEncodeJob& job);
    void ShowFrame();
    // The pop-up menu's zoom items: 0 automatic, 1-4 fixed factors; refits an open job.
    void SetZoom(int32_t zoom);
    int32_t Zoom() const { return zoom_; }
    // "&Copy to clipboard": the shown picture, when there is one.
    void CopyToClipboard();
    // "Disable filter" pressed or released.
    void SetFilterDisabled(bool value);

    TMPEGEncodeJob_DataReader* Reader() const { return reader_.get(); }
    // The picture last read (the paint box shows a copy of it).
    const TDIB& FramePicture() const { return picture_; }

  private:
    void FormShow(TObject* sender);
    void DisplayFrame(TObject* sender);
    void PlayStates(TObject* sender);
    void EnableButtons(bool value);
    TQySpeedButton* MakeButton(const char* name, const char* hint, int left, int group, int tag);
    void CreatePopupMenu();

    std::unique_ptr<TMPEGEncodeJob_DataReader> reader_;
    TDIB picture_;
    int32_t zoom_ = 0;
    int32_t displayDepth_ = 0;
};
