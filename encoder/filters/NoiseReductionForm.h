// TMPEGConfig_NoiseReductionForm, "Noise reduction": the strength and range of a job source's
// spatial noise filter and the strength and quality mode of its temporal noise filter,
// previewed on the source's frames together with the source's ghost reduction.
//
// Temporal filtering needs the neighbouring frames and is slow, so the preview filters late:
// a jump shows the frame without noise reduction at once, FilteringTimer (500 ms) filters after
// the last change, and a run in progress is abandoned as soon as something newer is asked for.
// A run keeps the dialog usable by processing window messages at each progress report of the
// filter (not for a run started by a single frame step); a newer request sets the abort flag,
// and the next report ends the run silently, showing the unfiltered frame.
//
// Use as every preview dialog (TFilterPreviewForm). OK writes NoiseReduction,
// NoiseReductionRange, NoiseReduction3D and NoiseReduction3DHiCQ of the source's video (and
// ends a run in progress); Cancel changes nothing. The filter list switches the filter on after
// OK.
#pragma once

#include <functional>
#include <memory>

#include "Library/filter/VideoFilter.h"
#include "Library/source/ImageCache.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/Gauges.h"

class TMPEGConfig_NoiseReductionForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_NoiseReductionForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_NoiseReductionForm() override;

    TPanel* BottomPanel;
    TScrollBar* PowerScrollBar;
    TQySpinEdit* PowerEdit;
    TScrollBar* RangeScrollBar;
    TQySpinEdit* RangeEdit;
    TScrollBar* Power3DScrollBar;
    TQySpinEdit* Power3DEdit;
    TCheckBox* EnableOffGoma;
    TCheckBox* EnableFilter;
    TCheckBox* EnableZoomWindow;
    TButton* DefaultButton;
    TGauge* ProgressBar;
    TTimer* FilteringTimer;

    // Serves window messages during a run (the application's by default); tests replace it.
    std::function<void()> ProcessMessages;

    // The preview filter (null until a source opens) and the source-frame cache (null until the
    // first run).
    TVideoFilter* PreviewFilter() const { return filter_.get(); }
    TImageCache* FrameCache() const { return cache_.get(); }
    bool Busy() const { return busy_; }
    bool AbortRequested() const { return abort_; }
    bool Dragging() const { return dragging_; }

    void FilterAndShow();
    void ReportFilterProgress(int32_t position, int32_t maximum);
    void FilteringTimerTimer(TObject* sender);
    void VideoScrollBarScroll(TObject* sender, TScrollCode code, int& position);
    void JogCommandProcessorRunImmediateJogCommand(TObject* sender, const TJogCommand& command,
                                                   bool& handled);
    void DefaultButtonClick(TObject* sender);
    void OKButtonClick(TObject* sender);
    void CancelButtonClick(TObject* sender);

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;
    void BeforeWheelStep() override { singleStep_ = true; }

  private:
    bool ReadNoisePreviewFrame(int64_t frame, TDIB& picture);
    void RestartTimer();

    std::unique_ptr<TVideoFilter> filter_;
    std::unique_ptr<TImageCache> cache_;
    bool busy_ = false;
    bool abort_ = false;
    bool noMessages_ = false;
    bool fullFiltering_ = true;
    bool singleStep_ = false;
    bool dragging_ = false;
};
