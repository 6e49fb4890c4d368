// "Basic color correction": brightness, contrast, gamma and the contrast of red and blue of a
// job's video, previewed on the current frame after the job's ghost reduction and edge power.
//
// Use: set FSource, show modally; OK writes the five values into the source's ColorCorrection
// (the filter list then switches it on). "Enable filter" only affects the preview.
#pragma once

#include <memory>

#include "Library/filter/VideoFilter.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/preview/FilterPreviewForm.h"

class TMPEGConfig_ColorCorrectionForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_ColorCorrectionForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_ColorCorrectionForm() override;

    // Brightness, Contrast, Gamma, RedContrast, BlueContrast (Tag 0 .. 4).
    TScrollBar* Bars[5] = {};
    TQySpinEdit* Edits[5] = {};
    TLabel* Labels[5] = {};
    TCheckBox* EnableFilter = nullptr;
    TButton* DefaultButton = nullptr;

    void OKButtonClick();
    void DefaultButtonClick();
    void RedrawBasicColor();
    // The source frame after the earlier filters (before colour correction).
    const TDIB& SourcePicture() const { return sourcePicture_; }

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;

  private:
    void BarChange(int tag);
    void EditChange(int tag);

    TDIB sourcePicture_;
    std::unique_ptr<TVideoFilter> earlierFilter_;
    std::unique_ptr<TVideoFilter> colorFilter_;
};
