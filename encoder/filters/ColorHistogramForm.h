// "Color histogram": a tool window beside the custom colour correction dialog with three charts
// of the dialog's result picture, red, green and blue or Y, Cb and Cr, redrawn after each redraw
// of the picture while the window is visible.
//
// The window reads the owner's picture at every ComputeHistogram (it does not own it), keeps the
// scale and colour space in the program settings (section Tools.ColorCorrection) and clears the
// owner's "Show the histogram" box whenever it hides.
#pragma once

#include "encoder/controls/QyTrackBar.h"
#include "encoder/filters/ColorHistogram.h"
#include "encoder/main/MainSettings.h"
#include "platform/dxpack/DIB.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TMPEGConfig_ColorCorrection_HistForm : public TForm {
  public:
    TMPEGConfig_ColorCorrection_HistForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_ColorCorrection_HistForm() override;

    // The picture counted and the check box cleared on hiding; either may be nil.
    const TDIB* SourcePicture = nullptr;
    TCheckBox* CheckBox = nullptr;

    TRadioButton* ScaleAutoRadioButton = nullptr;
    TRadioButton* ScaleFixRadioButton = nullptr;
    TQyTrackBar* ScaleTrackBar = nullptr;
    TRadioButton* ColorSpaceRGBRadioButton = nullptr;
    TRadioButton* ColorSpaceYCbCrRadioButton = nullptr;
    TDXPaintBox* HistImage[3] = {};

    // Counts and draws when a picture is set and the window is visible.
    void ComputeHistogram();
    // The last computed counts and the chart pictures (8 bits, palette entries as drawn).
    const THistogram& Histogram() const { return histogram_; }
    const TDIB& Chart(int index) const { return charts_[index]; }
    THistogramView View() const;

    void DoShow() override;
    void DoHide() override;

  private:
    TMainSettings& settings_;
    TYUVColorConvertTables tables_{};
    THistogram histogram_;
    TDIB charts_[3];
};

// Creates the window for Owner's picture and check box; Owner owns it and is its window owner.
TMPEGConfig_ColorCorrection_HistForm* CreateHistogramWindow(TForm* owner, TMainSettings& settings,
                                                            const TDIB* picture,
                                                            TCheckBox* checkBox);
