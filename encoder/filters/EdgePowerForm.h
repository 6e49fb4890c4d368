// TMPEGConfig_EdgePowerForm, "Sharpen edge": the horizontal and vertical strength of a job
// source's edge sharpening (-127..127 each) and whether it works on fields, previewed on the
// source's frames after the source's own ghost reduction.
//
// Use as every preview dialog (TFilterPreviewForm): set FSource, show modally, free. OK writes
// EdgePowerX, EdgePowerY and EdgePowerField of the source's video; Cancel changes nothing. The
// filter list switches the filter on after OK.
#pragma once

#include <memory>

#include "Library/filter/VideoFilter.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/preview/FilterPreviewForm.h"

class TMPEGConfig_EdgePowerForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_EdgePowerForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_EdgePowerForm() override;

    TPanel* BottomPanel;
    TScrollBar* EdgeXScrollBar;
    TQySpinEdit* EdgeXEdit;
    TScrollBar* EdgeYScrollBar;
    TQySpinEdit* EdgeYEdit;
    TCheckBox* EdgeFieldCheckBox;
    TCheckBox* EnableFilter;
    TButton* DefaultButton;

    // The current frame after the source's ghost reduction, before sharpening.
    const TDIB& WorkPicture() const { return workPicture_; }

    void DefaultButtonClick(TObject* sender);
    void OKButtonClick(TObject* sender);

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;

  private:
    // Sharpens a copy of the work picture into the result picture and paints it.
    void RedrawResult();

    TDIB workPicture_;
    std::unique_ptr<TVideoFilter> preFilter_;
    std::unique_ptr<TVideoFilter> edgeFilter_;
};
