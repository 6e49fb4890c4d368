/*
 * Edits five colour values, each through a scroll bar and a spin box that mirror one another, and
 * previews them on the current frame. A frame is read and passed through the earlier filter once,
 * then kept; each change of a value corrects a new copy of it, so no frame has to be read again.
 * The job's values are loaded into the controls and written back only by OK. One index from 0 to 4
 * ties together the names, job fields, filter parameters and controls, so their orders must agree.
 */
#include "encoder/filters/ColorCorrectionForm.h"

#include "encoder/filters/ColorDialogsLocal.h"

using namespace colordlg_local;

namespace {

constexpr const char* kNames[5] = {"Brightness", "Contrast", "Gamma", "RedContrast",
                                   "BlueContrast"};

// Gives a pointer into cc itself, so the same lookup serves for loading and for storing. The tag
// is not checked and must be 0 to 4.
int32_t* JobValue(TMPEGEncodeJob_Source_Video_ColorCorrection& cc, int tag) {
    int32_t* const values[5] = {&cc.Brightness, &cc.Contrast, &cc.Gamma, &cc.RedContrast,
                                &cc.BlueContrast};
    return values[tag];
}

}  // namespace

TMPEGConfig_ColorCorrectionForm::TMPEGConfig_ColorCorrectionForm(TComponent* owner,
                                                                 TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_ColorCorrectionForm");
    SetCaption("Basic color correction");
    SetHelpContext(68);
    SetClientWidth(535);
    SetClientHeight(426);
    Constraints().MinWidth = 543;
    Constraints().MinHeight = 453;
    PreviewPanel->SetBounds(4, 4, 360, 418);
    OKButton->SetBounds(372, 394, 75, 25);
    CancelButton->SetBounds(453, 394, 75, 25);

    TVideoFilter_ColorCorrection_ParamsInfo info;
    // Captions and limits come from the filter's own description of this colour space and method,
    // so the controls offer the range the filter declares.
    GetColorCorrectionParamsInfo(VideoFilter_ColorCorrection_ColorSpace_Easy,
                                 VideoFilter_ColorCorrection_Method_Easy, info);
    for (int i = 0; i < 5; ++i) {
        const std::string base = std::string("Video_") + kNames[i];
        // Rows are 48 apart: the last starts at 8 + 4 * 48 = 200 and its spin box ends at 239,
        // above the checkbox at 256.
        const int top = 8 + i * 48;
        Labels[i] = MakeControl<TLabel>(this, this, (base + "Label").c_str(), 372, top, 150, 13);
        Labels[i]->SetCaption(info.Params[i].Name + ":");
        Bars[i] = MakeControl<TScrollBar>(this, this, base.c_str(), 372, top + 20, 78, 17);
        Bars[i]->SetParams(0, info.Params[i].Min, info.Params[i].Max);
        Bars[i]->SetTag(i);
        Edits[i] = MakeControl<TQySpinEdit>(this, this, (base + "_Edit").c_str(), 454, top + 18, 76, 21);
        Edits[i]->SetRange(0, info.Params[i].Min, info.Params[i].Max);
        Edits[i]->SetTag(i);
        Bars[i]->OnChange = [this, i](TObject*) { BarChange(i); };
        Edits[i]->OnChange = [this, i](TObject*) { EditChange(i); };
        // The display setting is fetched through a function, so a later change of it is seen. The
        // second function always names the Easy pair, as this dialog edits no other.
        BindParamDisplay(
            *Edits[i], i, [this] { return Settings().ColorCorrection_ShowOldTypeParam; },
            [](TVideoFilter_ColorCorrection_ColorSpace& s, TVideoFilter_ColorCorrection_Method& m) {
                s = VideoFilter_ColorCorrection_ColorSpace_Easy;
                m = VideoFilter_ColorCorrection_Method_Easy;
                return true;
            });
        BindEditKeys(*Edits[i]);
    }
    EnableFilter = MakeControl<TCheckBox>(this, this, "EnableFilter", 372, 256, 150, 17);
    EnableFilter->SetCaption("Enable filter");
    EnableFilter->SetChecked(true);
    // Bound after the initial check mark is set, so setting it cannot start a redraw.
    EnableFilter->OnClick = [this](TObject*) { RedrawBasicColor(); };
    DefaultButton = MakeControl<TButton>(this, this, "DefaultButton", 372, 284, 75, 25);
    DefaultButton->SetCaption("Default");
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    AnchorBesidePreview(*this, PreviewPanel);
}

TMPEGConfig_ColorCorrectionForm::~TMPEGConfig_ColorCorrectionForm() {
    // Done here and not left to the base class: by the time the base destructor runs, the kept
    // picture and both filters are already gone, and a late timer event would have nothing to draw
    // with.
    JogCommandProcessor->FreeTimer();
}

void TMPEGConfig_ColorCorrectionForm::LoadControls() {
    if (!FSource) return;
    auto& cc = FSource->Video.ColorCorrection;
    for (int i = 0; i < 5; ++i) {
        Bars[i]->SetPosition(*JobValue(cc, i));
        Edits[i]->SetValue(*JobValue(cc, i));
    }
}

void TMPEGConfig_ColorCorrectionForm::PreviewSourceOpened() {
    // The kept frame belongs to the previous source. While it is empty, RedrawBasicColor returns
    // early, so a change of a value cannot show the old picture.
    sourcePicture_.Clear();
    MakeColorPreviewFilters(FSource->Video, earlierFilter_, colorFilter_);
}

void TMPEGConfig_ColorCorrectionForm::ShowCurrentFrame() {
    // If the frame cannot be read, the result on display is not repainted.
    if (!ReadPreviewFrame(JogCommandProcessor->Position(), sourcePicture_)) return;
    if (earlierFilter_) ProcessAlone(*earlierFilter_, sourcePicture_);
    RedrawBasicColor();
}

void TMPEGConfig_ColorCorrectionForm::RedrawBasicColor() {
    if (!colorFilter_ || sourcePicture_.Empty()) return;
    // Starts from the uncorrected frame each time; correcting the previous result again would add
    // up, with a contrast of 30 applied once more at every change.
    ResultPicture().Assign(sourcePicture_);
    // With the box cleared, the frame is still painted after the earlier filter, just without the
    // colour step.
    if (EnableFilter->Checked()) {
        TVideoFilter_ColorCorrection step = ZeroedColorStep();
        step.Enabled = true;
        step.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_Easy;
        step.Method = VideoFilter_ColorCorrection_Method_Easy;
        for (int i = 0; i < 5; ++i) step.Values[i] = Edits[i]->Value();
        colorFilter_->SetPreviewMode(true);
        colorFilter_->SetColorCorrectionEnabled(true);
        colorFilter_->SetColorCorrectionList({step});
        ProcessAlone(*colorFilter_, ResultPicture());
    }
    PaintResult();
}

void TMPEGConfig_ColorCorrectionForm::BarChange(int tag) {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    {
        // Setting the spin box raises its own change event, which EditChange drops while the guard
        // holds. Moving the bar to 20 thus sets the box to 20 and redraws once, not twice.
        UpdateGuard guard(*this);
        Edits[tag]->SetValue(Bars[tag]->Position());
    }
    RedrawBasicColor();
}

void TMPEGConfig_ColorCorrectionForm::EditChange(int tag) {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    {
        UpdateGuard guard(*this);
        Bars[tag]->SetPosition(Edits[tag]->Value());
    }
    RedrawBasicColor();
}

void TMPEGConfig_ColorCorrectionForm::DefaultButtonClick() {
    JogCommandProcessor->Stop();
    {
        // Ten controls change under one guard and are followed by a single redraw. The job keeps
        // its old values until OK.
        UpdateGuard guard(*this);
        for (int i = 0; i < 5; ++i) {
            Bars[i]->SetPosition(0);
            Edits[i]->SetValue(0);
        }
    }
    RedrawBasicColor();
}

void TMPEGConfig_ColorCorrectionForm::OKButtonClick() {
    if (!FSource) return;
    auto& cc = FSource->Video.ColorCorrection;
    // Taken from the spin boxes whatever the state of "Enable filter", which is not consulted
    // here.
    for (int i = 0; i < 5; ++i) *JobValue(cc, i) = Edits[i]->Value();
}
