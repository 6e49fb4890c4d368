/*
 * Shows the histogram of a picture that belongs to another window. ComputeHistogram is the one
 * path for drawing: it counts the picture, scales and draws each of the three charts, copies them
 * into 8-bit bitmaps and repaints the boxes. The scale and colour space controls, the showing of
 * the window and its owner after a redraw all lead there. The radio buttons and the track bar hold
 * the state; the program settings are read in the constructor and written back in the destructor.
 */
#include "encoder/filters/ColorHistogramForm.h"

#include "Library/app/AppUtl.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/ToolWindow.h"

namespace {

constexpr int kChartWidth = 256, kChartHeight = 128;

// Bar colours by palette entry (R, G, B).
struct TPaletteEntry {
    uint8_t Index;
    uint32_t Rgb;
};
// Cb and Cr look the same as blue and red but have entries of their own, so either pair can be
// recoloured without touching the other.
constexpr TPaletteEntry kBarPalette[] = {
    {kHistRed, 0xFF0000},  {kHistGreen, 0x00C800}, {kHistBlue, 0x0000FF},
    {kHistLuma, 0x808080}, {kHistCb, 0x0000FF},    {kHistCr, 0xFF0000},
};

}  // namespace

// Builds the controls, connects their handlers and only then restores the settings. SourcePicture
// is still null during all of this, so a handler that runs early gets no further than the first
// test in ComputeHistogram.
TMPEGConfig_ColorCorrection_HistForm::TMPEGConfig_ColorCorrection_HistForm(TComponent* owner,
                                                                           TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_ColorCorrection_HistForm");
    SetCaption("Color histogram");
    SetBorderStyle(bsToolWindow);
    SetHelpContext(69);
    SetKeyPreview(true);
    SetClientWidth(269);
    SetClientHeight(461);

    auto* scaleBox = MakeControl<TGroupBox>(this, this, "ScaleGroupBox", 6, 2, 257, 44);
    scaleBox->SetCaption("Scale:");
    ScaleAutoRadioButton =
        MakeControl<TRadioButton>(this, scaleBox, "ScaleAutoRadioButton", 8, 18, 50, 17);
    ScaleAutoRadioButton->SetCaption("Auto");
    ScaleFixRadioButton = MakeControl<TRadioButton>(this, scaleBox, "ScaleFixRadioButton", 60, 18, 60, 17);
    ScaleFixRadioButton->SetCaption("Manual");
    ScaleTrackBar = MakeControl<TQyTrackBar>(this, scaleBox, "ScaleTrackBar", 124, 14, 126, 24);
    ScaleTrackBar->SetMin(-4);
    ScaleTrackBar->SetMax(5);
    ScaleTrackBar->SetTickStyle(tsNone);

    auto* spaceBox = MakeControl<TGroupBox>(this, this, "ColorSpaceGroupBox", 6, 48, 257, 44);
    spaceBox->SetCaption("Colorspace:");
    ColorSpaceRGBRadioButton =
        MakeControl<TRadioButton>(this, spaceBox, "ColorSpaceRGBRadioButton", 8, 18, 60, 17);
    ColorSpaceRGBRadioButton->SetCaption("RGB");
    ColorSpaceRGBRadioButton->SetTag(0);
    ColorSpaceYCbCrRadioButton =
        MakeControl<TRadioButton>(this, spaceBox, "ColorSpaceYCbCrRadioButton", 80, 18, 70, 17);
    ColorSpaceYCbCrRadioButton->SetCaption("YCbCr");
    ColorSpaceYCbCrRadioButton->SetTag(1);

    for (int i = 0; i < 3; ++i) {
        const std::string name = "HistImage" + std::to_string(i);
        HistImage[i] = MakeControl<TDXPaintBox>(this, this, name.c_str(), 6, 96 + i * (kChartHeight + 4),
                                         kChartWidth, kChartHeight);
        HistImage[i]->SetStretch(true);
    }

    // The track bar only matters for the manual scale, so it is hidden here; its position is kept
    // and still gets saved.
    ScaleAutoRadioButton->OnClick = [this](TObject*) {
        ScaleTrackBar->Hide();
        ComputeHistogram();
    };
    ScaleFixRadioButton->OnClick = [this](TObject*) {
        ScaleTrackBar->Show();
        ComputeHistogram();
    };
    ScaleTrackBar->OnChange = [this](TObject*) { ComputeHistogram(); };
    ColorSpaceRGBRadioButton->OnClick = [this](TObject*) { ComputeHistogram(); };
    ColorSpaceYCbCrRadioButton->OnClick = [this](TObject*) { ComputeHistogram(); };
    OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            Hide();
        } else if (key == VK_F1) {
            key = 0;
            ShowHtmlHelp("#histogram", 0, 69);
        }
    };

    // FormCreate: the stored settings, then the click handler of the chosen scale runs.
    ScaleTrackBar->SetPosition(settings_.ColorCorrection_HistgramScale);
    if (settings_.ColorCorrection_HistgramAuto) {
        ScaleAutoRadioButton->SetChecked(true);
        ScaleTrackBar->Hide();
    } else {
        ScaleFixRadioButton->SetChecked(true);
        ScaleTrackBar->Show();
    }
    if (settings_.ColorCorrection_HistgramColorSpace == 1)
        ColorSpaceYCbCrRadioButton->SetChecked(true);
    else
        ColorSpaceRGBRadioButton->SetChecked(true);
    // The charts start as plain background, so they hold valid pixels before the first count.
    for (TDIB& chart : charts_) {
        for (const TPaletteEntry& e : kBarPalette) chart.SetColorTable(e.Index, e.Rgb);
        chart.SetColorTable(kHistBackground, 0xFFFFFF);
        chart.SetSize(kChartWidth, kChartHeight, 8, true);
        for (int y = 0; y < kChartHeight; ++y)
            std::fill_n(chart.ScanLine(y), kChartWidth, kHistBackground);
    }
    // The YCbCr view uses the 601 matrix whatever picture is shown; the tables are built once and
    // not changed afterwards.
    BuildColorConvertTables(ColorMatrix601, tables_);
}

// Settings are saved when the window is destroyed, not when it is hidden, so the settings object
// and the controls must still exist at this point.
TMPEGConfig_ColorCorrection_HistForm::~TMPEGConfig_ColorCorrection_HistForm() {
    settings_.ColorCorrection_HistgramScale = ScaleTrackBar->Position();
    settings_.ColorCorrection_HistgramAuto = ScaleAutoRadioButton->Checked();
    settings_.ColorCorrection_HistgramColorSpace = ColorSpaceYCbCrRadioButton->Checked() ? 1 : 0;
}

THistogramView TMPEGConfig_ColorCorrection_HistForm::View() const {
    return ColorSpaceYCbCrRadioButton->Checked() ? THistogramView::YCbCr : THistogramView::RGB;
}

// Does nothing without a picture or while hidden, which spares the owner the cost of counting on
// each redraw when nobody sees the charts.
void TMPEGConfig_ColorCorrection_HistForm::ComputeHistogram() {
    if (!SourcePicture || !Visible()) return;
    const THistogramView view = View();
    ComputeHistogramBins(*SourcePicture, view, tables_, histogram_);
    const auto colors = HistogramBarColors(view);
    const int64_t pixels = int64_t(SourcePicture->Width()) * SourcePicture->Height();
    for (int i = 0; i < 3; ++i) {
        // On the automatic scale each chart has its own peak, so bar heights can't be compared
        // between charts. On the manual scale all three share one peak, taken from the pixel
        // count.
        const uint32_t peak = HistogramPeak(histogram_.Bins[i], ScaleAutoRadioButton->Checked(),
                                            ScaleTrackBar->Position(), pixels);
        const std::vector<uint8_t> chart =
            DrawHistogramChart(histogram_.Bins[i], peak, kChartHeight, colors[i]);
        // Copied row by row through ScanLine, so nothing here depends on how the bitmap orders or
        // pads its rows.
        for (int y = 0; y < kChartHeight; ++y)
            std::copy_n(&chart[size_t(y) * kChartWidth], kChartWidth, charts_[i].ScanLine(y));
        SetPaintBoxDIB(*HistImage[i], charts_[i]);
        HistImage[i]->Repaint();
    }
}

// Redraws made while the window was hidden were not counted, so the charts are brought up to date
// on showing.
void TMPEGConfig_ColorCorrection_HistForm::DoShow() {
    TForm::DoShow();
    ComputeHistogram();
}

// Unticks the owner's box here and not in the key handler, so that it follows however the window
// gets hidden.
void TMPEGConfig_ColorCorrection_HistForm::DoHide() {
    TForm::DoHide();
    if (CheckBox) CheckBox->SetChecked(false);
}

// The picture is kept as a pointer and read again at each count, so it must stay at the same
// address for as long as the window can be shown.
TMPEGConfig_ColorCorrection_HistForm* CreateHistogramWindow(TForm* owner, TMainSettings& settings,
                                                            const TDIB* picture,
                                                            TCheckBox* checkBox) {
    auto* form = new TMPEGConfig_ColorCorrection_HistForm(owner, settings);
    form->SourcePicture = picture;
    form->CheckBox = checkBox;
    SetToolWindowOwner(*form, owner);
    return form;
}
