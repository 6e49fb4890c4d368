// The clipping dialog's controls and the events they are bound to.
#include "encoder/filters/ClipRectForm.h"

#include "encoder/filters/SourceRangeClipLocal.h"
#include "encoder/main/MainSettings.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/preview/JogControls.h"
#include "encoder/preview/FilterPreviewForm.h"

using namespace srcrange_local;

namespace {

// The position in this table is the number added to the combo box with each text, so reordering
// the texts would change which number a choice stands for.
const char* const kArrangeTexts[7] = {"Center",
                                      "Center (keep aspect ratio)",
                                      "Center (custom size)",
                                      "Full screen",
                                      "Full screen (keep aspect ratio)",
                                      "Full screen (keep aspect ratio 2)",
                                      "No margin (keep aspect ratio)"};

}  // namespace

// Job and Source are still null while this runs, so only the fixed parts of the window and the
// saved checkbox state are set here; values from the job have to wait for showing. The combo box
// and checkbox can be filled only after BuildControls, which creates them.
TMPEGConfig_ClipRectForm::TMPEGConfig_ClipRectForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_ClipRectForm");
    SetCaption("Clipping");
    SetBorderStyle(bsDialog);
    SetClientWidth(649);
    SetClientHeight(443);
    Constraints().MinWidth = 657;
    Constraints().MinHeight = 470;
    SetHelpContext(71);
    SetKeyPreview(true);
    SetPosition(poScreenCenter);
    BuildControls();
    for (int i = 0; i < 7; ++i) Video_ImageArrange->Add(kArrangeTexts[i], i);
    ClipPreviewCheckBox->SetChecked(settings_.Clipping_ClipPreviewResizedImage);
}

TMPEGConfig_ClipRectForm::~TMPEGConfig_ClipRectForm() {
    // The processor's callback captures this form and draws with its members, so its timer is
    // released first, while all of them still exist.
    JogCommandProcessor->FreeTimer();
    // Stored on destruction rather than by the OK button, so the choice is kept after Cancel as
    // well. The settings are held by reference and must outlive the form.
    settings_.Clipping_ClipPreviewResizedImage = ClipPreviewCheckBox->Checked();
}

// Creates the controls first and binds the events last: the loops and helpers near the end take
// the control pointers by value, so each control must exist by then. Moving a binding above the
// creation of its control would hand over an unset pointer.
void TMPEGConfig_ClipRectForm::BuildControls() {
    PreviewPanel = MakeControl<TPanel>(this, this, "PreviewPanel", 4, 4, 380, 405);
    PreviewPanel->SetCaption("");
    PreviewPanel->SetBevelOuter(bvLowered);
    PreviewPanel->SetAnchors(akLeft | akTop | akRight | akBottom);
    FrameInfoLabel = MakeControl<TLabel>(this, PreviewPanel, "FrameInfoLabel", 0, 0, 380, 16);
    FrameInfoLabel->SetAutoSize(false);
    FrameInfoLabel->SetCaption("");
    FrameInfoLabel->SetAlign(alTop);
    VideoScrollBar = MakeControl<TScrollBar>(this, PreviewPanel, "VideoScrollBar", 0, 388, 380, 17);
    VideoScrollBar->SetAlign(alBottom);
    VideoScrollBar->SetEnabled(false);
    // Aligned to fill what the label above and the bar below leave: 405 - 16 - 17 = 372 rows. When
    // the panel grows with the window, this box takes the gain.
    ResultVideoBox = MakeControl<TDXPaintBox>(this, PreviewPanel, "ResultVideoBox", 0, 16, 380, 372);
    ResultVideoBox->SetAlign(alClient);
    ResultVideoBox->SetStretch(true);
    ResultVideoBox->SetKeepAspect(true);
    DoubleClickLabel = MakeControl<TLabel>(this, PreviewPanel, "DoubleClickLabel", 40, 180, 300, 16);
    DoubleClickLabel->SetCaption("Double click here to select video source to display.");

    PageControl = MakeControl<TPageControl>(this, this, "PageControl", 390, 4, 255, 300);
    // Anchored to the right edge but not the left, so widening the window enlarges the preview and
    // the pages only move along.
    PageControl->SetAnchors(akTop | akRight);
    ClipRectTabSheet = AddTabSheet(this, PageControl, "ClipRectTabSheet", "Clip frame");
    ImageArrangeTabSheet = AddTabSheet(this, PageControl, "ImageArrangeTabSheet", "Position");
    FillColorTabSheet = AddTabSheet(this, PageControl, "FillColorTabSheet", "Mask Color setting");
    auto label = [this](TWinControl* parent, const char* name, const char* caption, int left,
                        int top, int width) {
        auto* l = MakeControl<TLabel>(this, parent, name, left, top, width, 16);
        l->SetCaption(caption);
        return l;
    };
    auto spin = [this](TWinControl* parent, const char* name, int left, int top, int minValue,
                       int maxValue, int step) {
        auto* e = MakeControl<TQySpinEdit>(this, parent, name, left, top, 80, 21);
        e->SetMaxMinCheck(true);
        e->SetRange(minValue, minValue, maxValue);
        e->SetIncrement(step);
        return e;
    };
    auto check = [this](TWinControl* parent, const char* name, const char* caption, int left,
                        int top) {
        auto* c = MakeControl<TCheckBox>(this, parent, name, left, top, 110, 17);
        c->SetCaption(caption);
        return c;
    };
    TTabSheet* clip = ClipRectTabSheet;
    label(clip, "TopLabel", "Top:", 8, 12, 62);
    // The limit of 10000 does not depend on the picture, which is unknown when the controls are
    // built. Margins that together exceed a side are therefore possible, and the clipped size may
    // come out as 0 or less.
    Video_ClipRect_Top = spin(clip, "Video_ClipRect_Top", 70, 8, 0, 10000, 1);
    Video_Mask_Top = check(clip, "Video_Mask_Top", "Top mask", 156, 10);
    label(clip, "LeftLabel", "Left:", 8, 40, 62);
    Video_ClipRect_Left = spin(clip, "Video_ClipRect_Left", 70, 36, 0, 10000, 1);
    Video_Mask_Left = check(clip, "Video_Mask_Left", "Left Mask", 156, 38);
    label(clip, "BottomLabel", "Bottom:", 8, 68, 62);
    Video_ClipRect_Bottom = spin(clip, "Video_ClipRect_Bottom", 70, 64, 0, 10000, 1);
    Video_Mask_Bottom = check(clip, "Video_Mask_Bottom", "Bottom Mask", 156, 66);
    label(clip, "RightLabel", "Right:", 8, 96, 62);
    Video_ClipRect_Right = spin(clip, "Video_ClipRect_Right", 70, 92, 0, 10000, 1);
    Video_Mask_Right = check(clip, "Video_Mask_Right", "Right Mask", 156, 94);
    TLabel* sizeCaption = label(clip, "ClipSizeCaption", "Size after clipping:", 8, 130, 110);
    ClipSizeLabel = label(clip, "ClipSizeLabel", "----", sizeCaption->Left() + 110 + 16, 130, 100);
    ClipPreviewCheckBox = check(clip, "ClipPreviewCheckBox", "Show resized picture", 8, 156);
    ClipPreviewCheckBox->SetWidth(200);

    TTabSheet* arrange = ImageArrangeTabSheet;
    label(arrange, "ImageArrangeLabel", "Arrange Method:", 8, 12, 200);
    Video_ImageArrange = MakeControl<TObjectComboBox>(this, arrange, "Video_ImageArrange", 8, 30, 230, 21);
    Video_ImageArrange->SetStyle(csDropDownList);
    // Sizes start at 1, never 0, and step by 2, so stepping from 720 gives 722.
    Video_ImageArrangeWidth = spin(arrange, "Video_ImageArrangeWidth", 8, 60, 1, 999999, 2);
    label(arrange, "ImageArrangeXLabel", "x", 92, 64, 10);
    Video_ImageArrangeHeight = spin(arrange, "Video_ImageArrangeHeight", 104, 60, 1, 999999, 2);
    label(arrange, "ImageArrangePixelsLabel", "pixels", 190, 64, 40);
    TLabel* in = label(arrange, "InputFormatCaption", "Input size:", 8, 100, 80);
    TLabel* out = label(arrange, "OutputFormatCaption", "Output size:", 8, 122, 80);
    // Measured from the finished captions, so that both values line up to the right of the wider
    // one. If both keep their given width of 80, this is max(88, 88) + 16 = 104.
    const int right = std::max(in->Left() + in->Width(), out->Left() + out->Width()) + 16;
    InputFormatLabel = label(arrange, "InputFormatLabel", "----", right, 100, 140);
    OutputFormatLabel = label(arrange, "OutputFormatLabel", "----", right, 122, 140);

    FillColorPanel = MakeControl<TPanel>(this, FillColorTabSheet, "FillColorPanel", 8, 8, 100, 60);
    FillColorPanel->SetCaption("");
    FillColorButton = MakeControl<TButton>(this, FillColorTabSheet, "FillColorButton", 120, 26, 90, 25);
    FillColorButton->SetCaption("Edit Color");

    DefaultButton = MakeControl<TButton>(this, this, "DefaultButton", 390, 310, 75, 25);
    DefaultButton->SetCaption("Default");
    DefaultButton->SetAnchors(akTop | akRight);
    OKButton = MakeControl<TButton>(this, this, "OKButton", 488, 414, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->SetAnchors(akRight | akBottom);
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 568, 414, 75, 25);
    CancelButton->SetCaption("Cancel");
    // Cancel needs no click handler: edits live in clipping_ and arrange_, so closing without
    // copying them back is enough to drop them.
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetAnchors(akRight | akBottom);

    PopupMenu1 = MakePreviewMenu(this, [this](int32_t z) { SetZoom(z); }, [this] { CopyToClipboard(); });
    PreviewPanel->SetPopupMenu(PopupMenu1);

    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->SetName("JogCommandProcessor");
    JogCommandProcessor->OnDisplayFrame = [this](TObject*) { DisplayFrame(); };

    // The four margins and four mask boxes share one handler that is not told which of them
    // changed, so it has to work from the state of the whole group.
    for (TQySpinEdit* e : {Video_ClipRect_Top, Video_ClipRect_Left, Video_ClipRect_Bottom,
                           Video_ClipRect_Right})
        e->OnChange = [this](TObject*) { ClipRectChange(); };
    for (TCheckBox* c : {Video_Mask_Top, Video_Mask_Bottom, Video_Mask_Left, Video_Mask_Right})
        c->OnClick = [this](TObject*) { ClipRectChange(); };
    Video_ImageArrange->OnChange = [this](TObject*) { ImageArrangeChange(); };
    for (TQySpinEdit* e : {Video_ImageArrangeWidth, Video_ImageArrangeHeight})
        e->OnChange = [this](TObject*) {
            // Ignores changes while the form itself is setting values. Both fields are copied
            // together below, so without this test, setting the width box from code would also
            // copy the height box's old number over arrange_.Height.
            if (updating_ > 0) return;
            JogCommandProcessor->Stop();
            arrange_.Width = Video_ImageArrangeWidth->Value();
            arrange_.Height = Video_ImageArrangeHeight->Value();
            RedrawClipPreview();
        };
    // Shared by the page change and the "Show resized picture" box. Unlike the size boxes it also
    // fits the preview again, after the redraw, because the clipped source and the output frame
    // can differ in size.
    auto refit = [this](TObject*) {
        if (updating_ > 0) return;
        JogCommandProcessor->Stop();
        RedrawClipPreview();
        FitPreview();
    };
    PageControl->OnChange = refit;
    ClipPreviewCheckBox->OnClick = refit;
    FillColorButton->OnClick = [this](TObject*) { FillColorButtonClick(); };
    FillColorPanel->OnDblClick = [this](TObject*) { FillColorButtonClick(); };
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    OKButton->OnClick = [this](TObject*) {
        // Without a source there is nothing to write to; the button's modal result is independent
        // of this handler.
        if (!Source) return;
        Source->Video.Clipping = clipping_;
        Source->Video.ImageArrange = arrange_;
    };
    // Comes after both buttons are created, since their pointers are passed on here.
    for (TQySpinEdit* e : {Video_ClipRect_Top, Video_ClipRect_Left, Video_ClipRect_Bottom,
                           Video_ClipRect_Right, Video_ImageArrangeWidth, Video_ImageArrangeHeight})
        BindDialogEditKeys(*e, OKButton, CancelButton);

    WireJogBar(VideoScrollBar, ResultVideoBox, JogCommandProcessor);
    // The test is passed as a function so that updating_ is read at the time of each event, not
    // once while the bar is being wired.
    WireJogBarStepping(VideoScrollBar, ResultVideoBox, JogCommandProcessor,
                       [this] { return updating_ != 0; });
    WireJogFormKeys(this, JogCommandProcessor);
    // Another file for the preview only; a file that does not open raises, the preview stays.
    const auto browse = [this](TObject*) {
        // Stopped before the file dialog opens, so that jogging does not go on behind it. If the
        // user cancels, fileName is not used and the current preview source stays.
        JogCommandProcessor->Stop();
        std::string fileName;
        if (BrowseVideoSourceFile(settings_, fileName)) OpenPreviewSource(fileName);
    };
    // The picture box and the label lie on top of the panel and receive their own clicks, so all
    // three need the handler for a double click anywhere in the preview to work.
    ResultVideoBox->OnDblClick = browse;
    PreviewPanel->OnDblClick = browse;
    DoubleClickLabel->OnDblClick = browse;
    // Loading is left to showing because the caller sets Job and Source between construction and
    // that moment.
    OnShow = [this](TObject*) { FormShow(); };
}
