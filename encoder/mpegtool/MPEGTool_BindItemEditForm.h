// "Edit merge item": the part of one merge-list file to join, as a start and an end time in
// seconds (end -1: the end of the file), typed or picked on a track bar over a preview of the
// file. The preview is the platform's playback graph drawing into a child of PreviewPanel; when
// the file cannot be previewed the times can still be typed, and the reason is shown once in an
// error box 500 ms after the window appeared.
//
// Use: create, set FileName, StartTime and EndTime, show modally; after OK read StartTime and
// EndTime (Cancel leaves them). Everything runs on the interface thread; the graph's pictures
// and its end event reach it as queued calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Library/demux/ElementaryStreamInfo.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/controls/QyTrackBar.h"
#include "platform/dshow/PreviewGraph.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TPreviewPicture;

// The private message the graph's events arrive as.
inline constexpr LONG WM_GRAPHNOTIFY = 0x0600;

class TMPEGTool_BindItemEditForm : public TForm {
  public:
    explicit TMPEGTool_BindItemEditForm(TComponent* owner);
    ~TMPEGTool_BindItemEditForm() override;

    std::string FileName;
    long double StartTime = 0;
    long double EndTime = -1;
    std::string ErrorText;
    double FrameDuration = 1.0;  // seconds per frame
    int32_t UpdateDepth = 0;
    TMPEGVideoStreamInfo VideoInfo{};

    com::Ptr<IGraphBuilder> Graph;
    com::Ptr<IMediaEvent> MediaEvent;
    com::Ptr<IMediaEventEx> MediaEventEx;
    com::Ptr<IMediaControl> MediaControl;
    com::Ptr<IMediaPosition> MediaPosition;
    com::Ptr<IVideoWindow> VideoWindow;

    TEdit* FileNameEdit = nullptr;
    TQySpinEdit* StartTimeEdit = nullptr;
    TQySpinEdit* EndTimeEdit = nullptr;
    TPanel* PreviewPanel = nullptr;
    TQyTrackBar* TrackBar = nullptr;
    TLabel* TimeLabel = nullptr;
    TSpeedButton* PlayButton = nullptr;
    TSpeedButton* PauseButton = nullptr;
    TSpeedButton* PrevFrameButton = nullptr;
    TSpeedButton* NextFrameButton = nullptr;
    TButton* SelStartButton = nullptr;
    TButton* SelEndButton = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TTimer* TimeTimer = nullptr;
    TTimer* StartupTimer = nullptr;

    void FormShow(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);
    void StartupTimerTimer(TObject* sender);
    void TimeTimerTimer(TObject* sender);
    // The answer to WM_GRAPHNOTIFY.
    void WMGraphNotify();
    void PlayButtonClick(TObject* sender);
    void PauseButtonClick(TObject* sender);
    void PrevForwFrameButtonClick(TObject* sender);
    void SelStartButtonClick(TObject* sender);
    void SelEndButtonClick(TObject* sender);
    void TrackBarChange(TObject* sender);
    void StartTimeEditChange(TObject* sender);
    void EndTimeEditChange(TObject* sender);
    void TrackBarKeyPress(TObject* sender, char16_t& key);
    void EditKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void OKButtonClick(TObject* sender);

    // Frame of a time and time of a frame by FrameDuration.
    int32_t FrameOf(long double seconds) const;
    long double TimeOf(int32_t frame) const { return frame * static_cast<long double>(FrameDuration); }
    void ReleaseGraph();
    // The text of a result code: empty for success, else the graph's description.
    static std::string GetSystemErrorText(HRESULT code);
    // The picture the preview shows now (null before the first one), and a way to show one
    // without a graph (32-bit BGRX rows from the top).
    QImage PreviewImage() const;
    void ShowPreviewPicture(const uint8_t* pixels, int width, int height, int stride);

  private:
    void OpenPreview();
    TPreviewPicture* picture_ = nullptr;
    bool comInitialized_ = false;
};
