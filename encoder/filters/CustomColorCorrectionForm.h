// "Custom color correction": an ordered list of colour-correction steps of a job's video, each
// one method in one colour space with up to five values, previewed on the current frame after
// the job's ghost reduction and edge power. The preview can also be shown through the video
// overlay (in the YUV matrix the MPEG settings choose), beside the histogram window and the zoom
// view.
//
// Use: set FSource and FYUVBasicYCbCr, show modally; OK copies the edited list into the
// source's Customs (the filter list then switches them on). The dialog edits a private copy.
// A failing overlay raises "Can not use overlay" after falling back to the plain preview.
#pragma once

#include <functional>
#include <memory>

#include "Library/core/YUVImage.h"
#include "Library/filter/VideoFilter.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/filters/ColorHistogramForm.h"
#include "encoder/filters/ColorStepRules.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/CheckLst.h"
#include "platform/forms/DXOverlay.h"

// The method list: methods that do not fit the chosen colour space are drawn grey.
class TColorMethodComboBox : public TObjectComboBox {
  public:
    explicit TColorMethodComboBox(TComponent* owner) : TObjectComboBox(owner) {}
    void SetItemGrey(int index, bool grey);
    bool ItemGrey(int index) const;
};

class TMPEGConfig_CustomColorCorrectionForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_CustomColorCorrectionForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_CustomColorCorrectionForm() override;

    // The overlay's colour matrix: full-range BT.601 when set, else studio range.
    bool FYUVBasicYCbCr = false;
    // Whether Shift is held; the keyboard by default, replaced by tests.
    std::function<bool()> ShiftHeld;

    TCheckListBox* CustomList = nullptr;
    TButton* AddButton = nullptr;
    TButton* DeleteButton = nullptr;
    TObjectComboBox* ColorSpace = nullptr;
    TColorMethodComboBox* ColorCorrectionMethod = nullptr;
    TLabel* ParamLabels[5] = {};
    TScrollBar* Params[5] = {};
    TQySpinEdit* ParamEdits[5] = {};
    TCheckBox* SynchronizeCheckBox = nullptr;
    TButton* DefaultButton = nullptr;
    TCheckBox* EnableFilter = nullptr;
    TCheckBox* EnableShowHist = nullptr;
    TCheckBox* EnableZoomWindow = nullptr;
    TCheckBox* EnableDirectDrawOverlay = nullptr;

    // The edited copy of the steps, in list order.
    TMPEGEncodeJob_Source_Video_ColorCorrection_Customs& Customs() { return customs_; }
    TMPEGConfig_ColorCorrection_HistForm* HistogramWindow() const { return hist_; }
    TDirectDrawOverlay* Overlay() const { return overlay_.get(); }
    const TDIB& SourcePicture() const { return sourcePicture_; }

    void CustomListClick();
    void AddButtonClick();
    void DeleteButtonClick();
    // Moves the selected line to Index (the drop position).
    void MoveSelectedStep(int index);
    void CustomListClickCheck();
    void ColorSpaceChange();
    void ColorCorrectionMethodChange();
    void ParamChange(int row);
    void ParamEditChange(int row);
    void SynchronizeCheckBoxClick();
    void DefaultButtonClick();
    void EnableShowHistClick();
    void OKButtonClick();
    void RedrawCustomColor();
    void FormResize();

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;
    // Fits with the paint box shown (the overlay hides it, and a hidden box is not sized with
    // its panel), then moves the overlay onto the paint box's new picture area.
    void FitPreview() override;

  private:
    TColorCorrectionStep* SelectedStep();
    void RefreshLine(int index);
    void RebuildList(int selected);
    void SetParamValue(int row, double value, const TControl* typedIn);
    void UpdateOverlay();
    void ShowOverlayPicture();
    void FreeOverlay();

    TMPEGEncodeJob_Source_Video_ColorCorrection_Customs customs_;
    TColorStepChange change_ = TColorStepChange::None;
    TDIB sourcePicture_;
    std::unique_ptr<TVideoFilter> earlierFilter_;
    std::unique_ptr<TVideoFilter> colorFilter_;
    TMPEGConfig_ColorCorrection_HistForm* hist_ = nullptr;
    std::unique_ptr<TDirectDrawOverlay> overlay_;
    std::unique_ptr<TMPEGVideo_YUVImage> overlayImage_;
};
