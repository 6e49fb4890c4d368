/*
 * Shows a job's output frame by frame through a data reader, with play, step and shuttle buttons.
 * Showing the window opens the job: OpenJob starts the reader, hands rate and frame count to the
 * jog processor, sets the bar's range and draws the first frame. From then on the transport
 * buttons post commands to the processor; its display handler moves the bar, and ShowFrame reads
 * the frame at the bar's position, so the bar has to be moved before the frame is drawn.
 * displayDepth_ is raised while the form itself changes the bar, and display events are dropped
 * during that time.
 */
#include "encoder/preview/JobPreviewForm.h"

#include <cmath>
#include <cstdio>

#include "Library/app/AppUtl.h"
#include "Library/core/FrameRate.h"
#include "Library/ui/PreviewWindow.h"
#include "encoder/preview/JogControls.h"
#include "encoder/preview/PreviewArea.h"
#include "platform/forms/Clipbrd.h"

namespace {

// Every button the form enables together once a job is open.
constexpr int kButtonCount = 8;

}  // namespace

// Buttons start disabled, and EnableButtons turns them on once a job is open. For the four moving
// buttons the tag is the signed amount sent with their command: -5 for Backward, 1 for Next frame.
TQySpeedButton* TJobPreviewForm::MakeButton(const char* name, const char* hint, int left, int group,
                                          int tag) {
    auto* button = new TQySpeedButton(this);
    button->SetName(name);
    button->SetParent(this);
    button->SetBounds(left, 394, 28, 26);
    button->SetHint(hint);
    button->SetShowHint(true);
    button->SetLookStyle(pblsFlat);
    button->SetGroupIndex(group);
    button->SetAllowAllUp(true);
    button->SetTag(tag);
    button->SetEnabled(false);
    button->SetAnchors(akLeft | akBottom);
    return button;
}

void TJobPreviewForm::CreatePopupMenu() {
    PopupMenu = new TPopupMenu(this);
    PopupMenu->SetName("PopupMenu");
    auto add = [this](const char* name, const char* caption) {
        auto* item = new TMenuItem(this);
        item->SetName(name);
        item->SetCaption(caption);
        PopupMenu->Add(item);
        return item;
    };
    const struct {
        const char* name;
        const char* caption;
        int32_t zoom;
    } zooms[] = {{"ZoomOriginalSizeItem", "Original size", 1},
                 {"Zoom2xItem", "Zoom 2x", 2},
                 {"Zoom3xItem", "Zoom 3x", 3},
                 {"Zoom4xItem", "Zoom 4x", 4},
                 {"ZoomAutomaticItem", "Display magnification automatically", 0}};
    for (const auto& z : zooms) {
        TMenuItem* item = add(z.name, z.caption);
        item->SetTag(z.zoom);
        item->OnClick = [this, item](TObject*) { SetZoom(static_cast<int32_t>(item->Tag())); };
    }
    add("MaximizedWindowItem", "Displays with Maximized window")->SetVisible(false);
    add("FullScreenItem", "Displays with full screen")->SetVisible(false);
    add("", "-");
    CopyToClipboardItem = add("CopyToClipboardItem", "&Copy to clipboard");
    CopyToClipboardItem->SetShortCut("Ctrl+C");
    CopyToClipboardItem->OnClick = [this](TObject*) { CopyToClipboard(); };
    SetPopupMenu(PopupMenu);
}

TJobPreviewForm::TJobPreviewForm(TComponent* owner) : TForm(owner) {
    SetName("JobPreviewForm");
    SetCaption("Preview");
    SetBorderStyle(bsDialog);
    SetClientWidth(556);
    SetClientHeight(430);
    Constraints().MinWidth = 389;
    Constraints().MinHeight = 377;
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetShowHint(true);
    SetHelpContext(4);

    PicturePanel = new TPanel(this);
    PicturePanel->SetName("PicturePanel");
    PicturePanel->SetParent(this);
    PicturePanel->SetCaption("");
    PicturePanel->SetBevelOuter(bvNone);
    PicturePanel->SetBounds(4, 4, 548, 384);
    PicturePanel->SetAnchors(akLeft | akTop | akRight | akBottom);

    const TPreviewArea area = BuildPreviewArea(this, PicturePanel);
    FrameInfoLabel = area.FrameInfoLabel;
    VideoScrollBar = area.VideoScrollBar;
    ResultVideoBox = area.ResultVideoBox;

    PlayButton = MakeButton("PlayButton", "Play", 4, 1, 0);
    PauseButton = MakeButton("PauseButton", "Pause", 32, 1, 0);
    StopButton = MakeButton("StopButton", "Stop", 60, 1, 0);
    StopButton->SetDown(true);
    PrevFrameButton = MakeButton("PrevFrameButton", "Previous frame", 96, 2, -1);
    BackwardButton = MakeButton("BackwardButton", "Backward", 124, 2, -5);
    ForwardButton = MakeButton("ForwardButton", "Forward", 152, 2, 5);
    NextFrameButton = MakeButton("NextFrameButton", "Next frame", 180, 2, 1);
    DisableFilterButton = MakeButton("DisableFilterButton", "Disable filter", 216, 10, 0);
    DisableFilterButton->SetCaption("Disable filter");
    DisableFilterButton->SetWidth(96);
    PlayButton->SetCaption("\u25B6");
    PauseButton->SetCaption("\u2016");
    StopButton->SetCaption("\u25A0");
    PrevFrameButton->SetCaption("|\u25C0");
    BackwardButton->SetCaption("\u25C0\u25C0");
    ForwardButton->SetCaption("\u25B6\u25B6");
    NextFrameButton->SetCaption("\u25B6|");

    CloseButton = new TButton(this);
    CloseButton->SetName("CloseButton");
    CloseButton->SetParent(this);
    CloseButton->SetCaption("Close");
    CloseButton->SetCancel(true);
    CloseButton->SetBounds(476, 396, 75, 25);
    CloseButton->SetAnchors(akRight | akBottom);
    CloseButton->OnClick = [this](TObject*) { Close(); };

    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->SetName("JogCommandProcessor");
    JogCommandProcessor->OnDisplayFrame = [this](TObject* s) { DisplayFrame(s); };
    JogCommandProcessor->OnPlayStates = [this](TObject* s) { PlayStates(s); };
    JogCommandProcessor->OnPlayStart = [](TObject*, int64_t) {};
    JogCommandProcessor->OnPlayStop = [](TObject*) {};
    JogCommandProcessor->OnGetReferenceTime = [](TObject*, long double&) {};

    auto post = [this](TJogCommandKind kind, int32_t amount) {
        JogCommandProcessor->PostCommand({kind, amount, 0}, false);
    };
    PlayButton->OnClick = [post](TObject*) { post(jcPlay, 0); };
    PauseButton->OnClick = [post](TObject*) { post(jcPause, 0); };
    StopButton->OnClick = [post](TObject*) { post(jcStopAndRewind, 0); };
    // Held buttons: the processor moves while the left button is down.
    for (TQySpeedButton* b : {BackwardButton, ForwardButton, PrevFrameButton, NextFrameButton}) {
        // Backward and Forward shuttle, the other two repeat single steps. Each kind of press has
        // its own release command, so the flag is fixed here and shared by the press and release
        // handlers.
        const bool shuttle = b == BackwardButton || b == ForwardButton;
        b->OnMouseDown = [post, b, shuttle](TObject*, TMouseButton button, TShiftState, int, int) {
            if (button != mbLeft) return;
            post(shuttle ? jcShuttle : jcRepeatStep, static_cast<int32_t>(b->Tag()));
        };
        b->OnMouseUp = [post, shuttle](TObject*, TMouseButton button, TShiftState, int, int) {
            if (button != mbLeft) return;
            post(shuttle ? jcShuttleRelease : jcRepeatStepRelease, 0);
        };
        // The processor's states set the button; a click alone must not leave it down.
        b->OnClick = [b](TObject*) { b->SetDown(false); };
    }
    DisableFilterButton->OnClick = [this](TObject*) { SetFilterDisabled(DisableFilterButton->Down()); };

    WireJogBar(VideoScrollBar, ResultVideoBox, JogCommandProcessor);
    WireJogBarStepping(VideoScrollBar, ResultVideoBox, JogCommandProcessor,
                       [this] { return displayDepth_ != 0; });
    // Ctrl+C reaches the pop-up menu's item as a shortcut before any key handler.
    WireJogFormKeys(this, JogCommandProcessor);
    OnShow = [this](TObject* s) { FormShow(s); };
    CreatePopupMenu();
}

TJobPreviewForm::~TJobPreviewForm() {
    // The timer may not call into a form whose reader is gone.
    JogCommandProcessor->FreeTimer();
    reader_.reset();
}

void TJobPreviewForm::EnableButtons(bool value) {
    // The list and kButtonCount must change together: a longer list does not compile, and a
    // shorter one leaves null entries that the loop would call through.
    const TQySpeedButton* buttons[kButtonCount] = {PlayButton,     PauseButton,   StopButton,
                                                 PrevFrameButton, BackwardButton, ForwardButton,
                                                 NextFrameButton, DisableFilterButton};
    for (const TQySpeedButton* b : buttons) const_cast<TQySpeedButton*>(b)->SetEnabled(value);
}

void TJobPreviewForm::FormShow(TObject*) {
    // Job has to be set before the window is shown; without it no reader is made and the buttons
    // stay as they were.
    if (!Job) return;
    TWaitCursor wait;
    try {
        OpenJob(*Job);
    } catch (const std::exception&) {
        // The window stays open with its buttons disabled and no picture.
    }
}

void TJobPreviewForm::OpenJob(TMPEGEncodeJob& job) {
    // The old reader is gone before the new one is built, so this form never holds two on the job
    // at once. If the constructor throws, reader_ stays empty and the display methods return
    // early.
    reader_.reset();
    reader_ = std::make_unique<TMPEGEncodeJob_DataReader>(job, MPEGEncodeJob_OutputFileType_MPEG,
                                                           kDataReaderVideo | kDataReaderAudio);
    try {
        const TMPEGConfig_OutputStreamType type = job.MPEG().OutputStreamType;
        if (reader_->VideoDemux() || !OutputHasVideo(type)) throw Exception("Invalid video source");
        reader_->StartReading(false, 0, 0, false, 0, nullptr);
        const int64_t count = reader_->OutputFrameCount();
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(reader_->OutputFrameRate(), 0, count);
        JogCommandProcessor->EndUpdate();
        // Raised so that a display event arriving during the range change is not drawn while the
        // window is still being set up.
        ++displayDepth_;
        // The last frame index: 300 frames give 0 to 299. With 0 or 1 frames it is 0, which
        // disables the bar and gives it page size 0.
        const int max = static_cast<int>(std::max<int64_t>(0, count - 1));
        VideoScrollBar->SetParams(0, 0, max);
        VideoScrollBar->SetPageSize(max > 0 ? 1 : 0);
        VideoScrollBar->SetEnabled(max > 0);
        --displayDepth_;
        if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
        ResultVideoBox->ClearPicture();
        ResultVideoBox->Invalidate();
    } catch (...) {
        // The half-opened reader is dropped so that later calls see none; the error goes on to the
        // caller, and FormShow swallows it.
        reader_.reset();
        throw;
    }
    FitPreviewWindow(*this, *ResultVideoBox, reader_->VideoConfig().Width,
                     reader_->VideoConfig().Height, zoom_);
    // The window has its size by now, so the first frame is painted into the fitted box. The
    // buttons are enabled last: an error from this read skips that step.
    ShowFrame();
    EnableButtons(true);
}

void TJobPreviewForm::ShowFrame() {
    if (!reader_) return;
    const TMPEGVideoEncoder_EncodeConfig& video = reader_->VideoConfig();
    // The frame number comes from the bar and not from the processor, so callers that follow the
    // processor must move the bar first, as DisplayFrame does.
    const int position = VideoScrollBar->Position();
    char text[160];
    // The rate shown is looked up from the configuration's FrameRate value, while the time uses
    // the reader's output rate. Fractions of a second are cut: frame 299 at 25 fps is 11.96
    // seconds and counts as 11.
    std::snprintf(text, sizeof text, "  %dx%d %.5Lg fps : %d frame (%s)", video.Width,
                  video.Height, GetFrameRate(static_cast<uint32_t>(video.FrameRate)), position,
                  FormatTimeSpan(3600, std::trunc(position / reader_->OutputFrameRate())).c_str());
    FrameInfoLabel->SetCaption(text);
    FrameInfoLabel->Repaint();
    TMPEGEncodeJob_DataReader_FrameRecord record;
    try {
        reader_->ReadVideoFrame(&picture_, record, position);
    } catch (...) {
        // The stop is posted before the error goes on, so that playback is not left running into
        // frames that cannot be read.
        JogCommandProcessor->PostCommand({jcStopAndRewind, 0, 0}, false);
        throw;
    }
    // SetPictureBGR is given only 24 and 32 bit pictures; any other depth or an empty picture
    // clears the box, so no stale frame stays on show.
    if (picture_.Empty() || (picture_.BitCount() != 24 && picture_.BitCount() != 32))
        ResultVideoBox->ClearPicture();
    else
        ResultVideoBox->SetPictureBGR(picture_.Width(), picture_.Height(), picture_.BitCount(),
                                      picture_.TopPBits(), picture_.NextLine());
    ResultVideoBox->Repaint();
}

void TJobPreviewForm::DisplayFrame(TObject*) {
    if (!reader_ || displayDepth_ != 0) return;
    // The depth is raised only for the bar's move; ShowFrame afterwards reads the position just
    // set.
    ++displayDepth_;
    VideoScrollBar->SetPosition(static_cast<int>(JogCommandProcessor->Position()));
    --displayDepth_;
    ShowFrame();
}

void TJobPreviewForm::PlayStates(TObject*) {
    const TJogCommandProcessor& p = *JogCommandProcessor;
    PlayButton->SetDown(p.Playing());
    PauseButton->SetDown(p.Paused());
    StopButton->SetDown(p.Stopped());
    PrevFrameButton->SetDown(p.PrevFrameState());
    BackwardButton->SetDown(p.BackwardState());
    ForwardButton->SetDown(p.ForwardState());
    NextFrameButton->SetDown(p.NextFrameState());
    if (JogCommandProcessor->ProcessMessages) JogCommandProcessor->ProcessMessages();
}

void TJobPreviewForm::SetZoom(int32_t zoom) {
    // Kept even without a reader, since OpenJob fits the window with this value.
    zoom_ = zoom;
    if (reader_)
        FitPreviewWindow(*this, *ResultVideoBox, reader_->VideoConfig().Width,
                         reader_->VideoConfig().Height, zoom_);
}

void TJobPreviewForm::CopyToClipboard() {
    // Takes the picture the box shows, not picture_, so nothing is copied after ShowFrame has
    // cleared the box.
    if (ResultVideoBox->Picture().isNull()) return;
    ClipboardSetPicture(ResultVideoBox->Picture());
}

void TJobPreviewForm::SetFilterDisabled(bool value) {
    if (reader_) {
        const uint8_t flags = reader_->Flags();
        // Only the filter bit changes and the other flags keep their values. The cast brings the
        // result back to 8 bits, because ~ and & work in int.
        reader_->SetFlags(value ? flags | kDataReaderFiltersOff
                                : static_cast<uint8_t>(flags & ~kDataReaderFiltersOff));
    }
    // Reads the same frame again so that the change shows at once; without a reader it does
    // nothing.
    ShowFrame();
}
