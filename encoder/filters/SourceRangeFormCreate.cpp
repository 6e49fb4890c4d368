// The source range dialog's controls and the events they are bound to.
#include "encoder/filters/SourceRangeForm.h"

#include "encoder/filters/SourceRangeClipLocal.h"
#include "encoder/main/MainSettings.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/preview/JogControls.h"

using namespace srcrange_local;

namespace {

// With the 16 pixel caption line and the 222 pixel picture this fills the panel: 16 + 222 + 64 =
// 302.
constexpr int kStripHeight = 64;

TQySpinEdit* MakeSpin(TComponent* owner, TWinControl* parent, const char* name, int left, int top,
                      long double minValue, long double maxValue) {
    auto* e = MakeControl<TQySpinEdit>(owner, parent, name, left, top, 90, 21);
    e->SetMaxMinCheck(true);
    e->SetRange(0, minValue, maxValue);
    e->SetIncrement(1);
    // Anchored to the bottom, so the edits stay below the preview when the form grows.
    e->SetAnchors(akLeft | akBottom);
    return e;
}

}  // namespace

TMPEGConfig_SourceRangeForm::TMPEGConfig_SourceRangeForm(TComponent* owner,
                                                         TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_SourceRangeForm");
    SetCaption("Source range");
    SetBorderStyle(bsDialog);
    SetClientWidth(509);
    SetClientHeight(443);
    // The limits are 8 wider and 27 higher than the client area, which leaves room for the border
    // and title bar.
    Constraints().MinWidth = 517;
    Constraints().MinHeight = 470;
    SetHelpContext(57);
    // Lets the form see keys before the focused control does, for the jog keys wired at the end of
    // BuildControls.
    SetKeyPreview(true);
    SetPosition(poScreenCenter);
    SetShowHint(true);
    // Must come last but for nothing else: the controls are created here, and the header's
    // pointers have no value until then.
    BuildControls();
}

TMPEGConfig_SourceRangeForm::~TMPEGConfig_SourceRangeForm() {
    // The timer goes first, while the controls and readers that the processor's handlers use still
    // exist.
    JogCommandProcessor->FreeTimer();
    // Stored however the dialog was closed, so Cancel keeps this choice too.
    settings_.SourceRange_ShowAudio = ShowAudioCheckBox->Checked();
}

// Creates the controls with the form as owner, then binds the events. The edits' change handlers
// are bound only once the processor exists, because they call it.
void TMPEGConfig_SourceRangeForm::BuildControls() {
    PreviewPanel = MakeControl<TPanel>(this, this, "PreviewPanel", 4, 4, 501, 302);
    PreviewPanel->SetCaption("");
    PreviewPanel->SetBevelOuter(bvLowered);
    PreviewPanel->SetAnchors(akLeft | akTop | akRight | akBottom);
    FrameInfoLabel = MakeControl<TLabel>(this, PreviewPanel, "FrameInfoLabel", 0, 0, 501, 16);
    FrameInfoLabel->SetAutoSize(false);
    FrameInfoLabel->SetCaption("");
    FrameInfoLabel->SetAlign(alTop);
    // Lies over the right end of the caption line, ending at 380 + 118 = 498 of 501, and follows
    // the right edge when the form is resized.
    FrameInfo2Label = MakeControl<TLabel>(this, FrameInfoLabel->Parent(), "FrameInfo2Label", 380, 0, 118, 16);
    FrameInfo2Label->SetAutoSize(false);
    FrameInfo2Label->SetAlignment(taRightJustify);
    FrameInfo2Label->SetCaption("");
    FrameInfo2Label->SetAnchors(akTop | akRight);
    SoundPreviewBox = MakeControl<TDXPaintBox>(this, PreviewPanel, "SoundPreviewBox", 0, 238, 501, kStripHeight);
    SoundPreviewBox->SetAlign(alBottom);
    SoundPreviewBox->SetStretch(true);
    // Placed over the strip, whose area starts at 238. It stays hidden until showing has found out
    // whether the audio opens.
    CantOpenAudioLabel = MakeControl<TLabel>(this, PreviewPanel, "CantOpenAudioLabel", 8, 260, 300, 16);
    CantOpenAudioLabel->SetCaption("Could not open audio source.");
    CantOpenAudioLabel->Font().SetColor(clWhite);
    CantOpenAudioLabel->SetTransparent(true);
    CantOpenAudioLabel->SetAnchors(akLeft | akBottom);
    CantOpenAudioLabel->SetVisible(false);
    ResultVideoBox = MakeControl<TDXPaintBox>(this, PreviewPanel, "ResultVideoBox", 0, 16, 501, 222);
    // Takes whatever the caption line and the strip leave, so hiding the strip gives its height to
    // the picture.
    ResultVideoBox->SetAlign(alClient);
    ResultVideoBox->SetStretch(true);
    ResultVideoBox->SetKeepAspect(true);
    // Visible from the start; OpenPreviewSource hides it once a video has opened.
    DoubleClickLabel = MakeControl<TLabel>(this, PreviewPanel, "DoubleClickLabel", 120, 110, 260, 16);
    DoubleClickLabel->SetCaption("No video source is selected.");

    VideoScrollBar = MakeControl<TQyTrackBar>(this, this, "VideoScrollBar", 60, 308, 445, 28);
    VideoScrollBar->SetAnchors(akLeft | akRight | akBottom);
    // Stays disabled until a video with more than one frame is loaded.
    VideoScrollBar->SetEnabled(false);
    VideoScrollBar->SetSelRangeVisible(true);
    VideoScrollBar->SetPageSize(1);
    PrevFrameButton = MakeControl<TQySpeedButton>(this, this, "PrevFrameButton", 4, 310, 26, 24);
    NextFrameButton = MakeControl<TQySpeedButton>(this, this, "NextFrameButton", 30, 310, 26, 24);
    PrevFrameButton->SetCaption("|\u25C0");
    NextFrameButton->SetCaption("\u25B6|");
    PrevFrameButton->SetHint("Previous frame");
    NextFrameButton->SetHint("Next frame");
    // The tag is the step's direction, sent as the command's amount when the button is pressed.
    PrevFrameButton->SetTag(-1);
    NextFrameButton->SetTag(1);
    for (TQySpeedButton* b : {PrevFrameButton, NextFrameButton}) {
        // A group of its own lets a button stay down, and allowing all up lets both be released.
        b->SetGroupIndex(2);
        b->SetAllowAllUp(true);
        b->SetAnchors(akLeft | akBottom);
        // Pressing starts the repeated step and releasing ends it, so both events are needed; a
        // click handler alone could not tell how long the button is held.
        b->OnMouseDown = [this, b](TObject*, TMouseButton button, TShiftState, int, int) {
            if (button == mbLeft) Post(jcRepeatStep, static_cast<int32_t>(b->Tag()));
        };
        b->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int, int) {
            if (button == mbLeft) Post(jcRepeatStepRelease);
        };
        // The processor's states set the button; a click alone only releases it.
        b->OnClick = [b](TObject*) { b->SetDown(false); };
    }

    auto label = [this](const char* name, const char* caption, int left, int top) {
        auto* l = MakeControl<TLabel>(this, this, name, left, top, 110, 16);
        l->SetCaption(caption);
        l->SetAnchors(akLeft | akBottom);
        return l;
    };
    label("StartFrameLabel", "Start frame", 8, 346);
    label("EndFrameLabel", "End frame", 8, 372);
    label("AudioOffsetLabel", "Audio gap correct:", 8, 398);
    label("AudioOffsetUnitLabel", "msec", 216, 398);
    StartFrameEdit = MakeSpin(this, this, "StartFrameEdit", 120, 342, -10000000, 10000000);
    // The lower limit of -1 admits the one negative end the dialog uses, meaning "to the end",
    // which is also the starting value.
    EndFrameEdit = MakeSpin(this, this, "EndFrameEdit", 120, 368, -1, 10000000);
    EndFrameEdit->SetValue(-1);
    AudioOffsetEdit = MakeSpin(this, this, "AudioOffsetEdit", 120, 394, -1000000, 1000000);
    auto button = [this](const char* name, const char* caption, int left, int top, int width) {
        auto* b = MakeControl<TButton>(this, this, name, left, top, width, 23);
        b->SetCaption(caption);
        b->SetAnchors(akLeft | akBottom);
        return b;
    };
    SelStartButton = button("SelStartButton", "Set start frame", 216, 341, 120);
    JumpStartButton = button("JumpStartButton", "Move to start frame", 340, 341, 130);
    SelEndButton = button("SelEndButton", "Set end frame", 216, 367, 120);
    JumpEndButton = button("JumpEndButton", "Move to end frame", 340, 367, 130);
    // The four buttons only post commands. RunImmediateJogCommand then stops the processor before
    // it reads the position, so each button acts on a settled frame.
    SelStartButton->OnClick = [this](TObject*) { Post(jcSetStart); };
    JumpStartButton->OnClick = [this](TObject*) { Post(jcGoStart); };
    SelEndButton->OnClick = [this](TObject*) { Post(jcSetEnd); };
    JumpEndButton->OnClick = [this](TObject*) { Post(jcGoEnd); };
    ShowAudioCheckBox = MakeControl<TCheckBox>(this, this, "ShowAudioCheckBox", 340, 396, 130, 17);
    ShowAudioCheckBox->SetCaption("Display Audio");
    ShowAudioCheckBox->SetAnchors(akLeft | akBottom);
    ShowAudioCheckBox->OnClick = [this](TObject*) { ShowAudioCheckBoxClick(); };

    CutEditButton = MakeControl<TQySpeedButton>(this, this, "CutEditButton", 8, 416, 100, 23);
    CutEditButton->SetCaption("Cut editing");
    CutEditButton->SetAnchors(akLeft | akBottom);
    ResetButton = button("ResetButton", "Default", 112, 416, 75);
    ResetButton->OnClick = [this](TObject*) { ResetButtonClick(); };
    OKButton = MakeControl<TButton>(this, this, "OKButton", 348, 416, 75, 23);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->SetAnchors(akRight | akBottom);
    // The modal result closes the dialog, and this handler writes the edits to the job as part of
    // the same click. Cancel has no such handler, so the job stays as it was.
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 428, 416, 75, 23);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetAnchors(akRight | akBottom);

    CutEditMenu = new TPopupMenu(this);
    CutEditMenu->SetName("CutEditMenu");
    // Appends to the menu, so the order of the calls below is the order on screen.
    auto item = [this](const char* name, const char* caption) {
        auto* i = new TMenuItem(this);
        i->SetName(name);
        i->SetCaption(caption);
        CutEditMenu->Add(i);
        return i;
    };
    CutEditUndo = item("CutEditUndo", "&Undo");
    // Separators go unnamed because component names must be unique within one owner, and there are
    // two of them here.
    item("", "-");
    CutEditDeleteSelRange = item("CutEditDeleteSelRange", "&Cut currently selected area");
    CutEditMaskSelRange = item("CutEditMaskSelRange", "Cut &except currently selected area");
    item("", "-");
    CutEditReset = item("CutEditReset", "&Reset cut editing");
    // Like the buttons, the menu items only post commands. The questions to the user are asked
    // later, when the command is carried out.
    CutEditUndo->OnClick = [this](TObject*) { Post(jcUndo); };
    CutEditDeleteSelRange->OnClick = [this](TObject*) { Post(jcCutSelection); };
    CutEditMaskSelRange->OnClick = [this](TObject*) { Post(jcCutOutsideSelection); };
    CutEditReset->OnClick = [this](TObject*) { Post(jcResetCuts); };
    // The enabled states are worked out each time the menu opens, so edits need not keep them up
    // to date.
    CutEditMenu->OnPopup = [this](TObject*) { CutEditMenuPopup(); };
    CutEditButton->OnClick = [this](TObject*) {
        // The button's lower left corner in screen coordinates, so the menu drops down right below
        // it.
        const TPoint p = CutEditButton->ClientToScreen({0, CutEditButton->Height()});
        CutEditMenu->Popup(p.X, p.Y);
        CutEditButton->SetDown(false);
    };

    PopupMenu1 = MakePreviewMenu(this, [this](int32_t z) { SetZoom(z); }, [this] { CopyToClipboard(); });
    PreviewPanel->SetPopupMenu(PopupMenu1);

    StartupTimer = new TTimer(this);
    StartupTimer->SetName("StartupTimer");
    // Off until FormShow finds cuts in the job. The 1 ms interval then makes it fire as soon as
    // messages are handled, and its handler switches it off again.
    StartupTimer->SetEnabled(false);
    StartupTimer->SetInterval(1);
    StartupTimer->OnTimer = [this](TObject*) { StartupTimerTimer(); };

    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->SetName("JogCommandProcessor");
    // The one route by which frames reach the screen: the processor calls it, and ShowSourceFrame
    // reads its position.
    JogCommandProcessor->OnDisplayFrame = [this](TObject*) { ShowSourceFrame(); };
    JogCommandProcessor->OnRunImmediateJogCommand = [this](TObject*, const TJogCommand& c,
                                                           bool& handled) {
        RunImmediateJogCommand(c, handled);
    };
    // The buttons follow the processor's state and not the mouse, so they come up when stepping
    // stops for any reason.
    JogCommandProcessor->OnPlayStates = [this](TObject*) {
        PrevFrameButton->SetDown(JogCommandProcessor->PrevFrameState());
        NextFrameButton->SetDown(JogCommandProcessor->NextFrameState());
    };

    StartFrameEdit->OnChange = [this](TObject*) { StartEndFrameEditChange(); };
    EndFrameEdit->OnChange = [this](TObject*) { StartEndFrameEditChange(); };
    // The offset moves only the waveform against the video, so the strip is redrawn and the
    // picture is not read again.
    AudioOffsetEdit->OnChange = [this](TObject*) {
        if (updating_ > 0) return;
        JogCommandProcessor->Stop();
        DrawAudioWave();
    };
    for (TQySpinEdit* e : {StartFrameEdit, EndFrameEdit, AudioOffsetEdit})
        BindDialogEditKeys(*e, OKButton, CancelButton);
    WireJogBar(VideoScrollBar, ResultVideoBox, JogCommandProcessor);
    // The test tells the stepping code when the bar is being changed by the dialog itself.
    WireJogBarStepping(VideoScrollBar, ResultVideoBox, JogCommandProcessor,
                       [this] { return updating_ != 0; });
    WireJogFormKeys(this, JogCommandProcessor);
    // Source must be set before the form is shown, since FormShow reads it.
    OnShow = [this](TObject*) { FormShow(); };
    // Can run before any file is open; DrawAudioWave tests both readers and then draws an empty
    // strip.
    OnResize = [this](TObject*) { StripResized(); };
}
