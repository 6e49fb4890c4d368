/*
 * Builds the shared part of a filter dialog and moves frames from a video reader to the paint box.
 * OpenPreviewSource installs the reader, sizes the picture and gives the jog processor its rate
 * and count; the scroll bar and the wheel then set the processor's position, and its display
 * handler moves the bar and calls ShowCurrentFrame, which reads into resultPicture_ and paints it.
 * updateCount_ ties the handlers together: while it is raised, control changes and display events
 * are ignored, so code that sets controls must end its guard before asking for a redraw.
 */
#include "encoder/preview/FilterPreviewForm.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/source/FsrvPlugin.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/ui/PreviewWindow.h"
#include "encoder/preview/ZoomWindowForm.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/preview/JogControls.h"
#include "encoder/preview/PreviewArea.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/Dialogs.h"

namespace {

// A frame rate the reader cannot tell is shown at this rate.
constexpr long double kFallbackFrameRate = 30.0L;

}  // namespace

TOpenDialog* VideoSourceBrowseDialog = nullptr;

bool BrowseVideoSourceFile(TMainSettings& settings, std::string& fileName) {
    TOpenDialog own(nullptr);
    if (!VideoSourceBrowseDialog) own.Options = ofHideReadOnly | ofFileMustExist | ofPathMustExist;
    TOpenDialog& dialog = VideoSourceBrowseDialog ? *VideoSourceBrowseDialog : own;
    // The destructor puts the filter and index back on each way out, including a cancel or an
    // exception. restore is declared after own, so it runs while that dialog still exists.
    struct Restore {
        TOpenDialog& dialog;
        std::string filter;
        int index;
        ~Restore() {
            dialog.Filter = filter;
            dialog.FilterIndex = index;
        }
    } restore{dialog, dialog.Filter, dialog.FilterIndex};
    dialog.Filter = FsrvPluginList().GetOpenDialogFilter(FSRV_STREAM_VIDEO, "Compressible video source(%s)|%s",
                                                         "All files(*.*)|*.*");
    dialog.FilterIndex = 1;
    dialog.InitialDir = settings.VideoSourceDialogDir;
    EnterDialogFolder(dialog.InitialDir);
    if (!dialog.Execute()) return false;
    fileName = dialog.FileName;
    // InitialDir is not part of the restore: the folder of the chosen file stays in the dialog and
    // in the settings. A cancel has returned before this, so the settings then keep their old
    // folder.
    dialog.InitialDir = GetDialogFolder(dialog.FileName, dialog.InitialDir);
    settings.VideoSourceDialogDir = dialog.InitialDir;
    return true;
}

std::string PreviewFrameInfoText(int32_t width, int32_t height, long double frameRate,
                                 int64_t frame) {
    // A rate of 0 or less cannot be divided by, so the time is then 0. Otherwise the fraction of a
    // second is cut, not rounded: frame 100 at 30 fps is 3.33 seconds and counts as 3.
    const long double seconds = frameRate > 0 ? std::trunc(frame / frameRate) : 0;
    char text[192];
    std::snprintf(text, sizeof text, "  %dx%d %.5Lg fps : %" PRId64 " frame (%s)", width, height,
                  frameRate, frame, FormatTimeSpan(3600, seconds).c_str());
    return text;
}

TFilterPreviewForm::TFilterPreviewForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetBorderStyle(bsDialog);
    SetKeyPreview(true);
    SetPosition(poScreenCenter);
    BuildCommonControls();
}

TFilterPreviewForm::~TFilterPreviewForm() {
    // The processor's timer may not call into a dialog whose reader is gone.
    JogCommandProcessor->FreeTimer();
    // The zoom window was given resultPicture_ and this form, so it has to go while both still
    // exist; members are destroyed only after this body ends.
    FreeZoomView();
    reader_.reset();
}

void TFilterPreviewForm::BuildCommonControls() {
    PreviewPanel = new TPanel(this);
    PreviewPanel->SetName("PreviewPanel");
    PreviewPanel->SetParent(this);
    PreviewPanel->SetCaption("");
    PreviewPanel->SetBevelOuter(bvLowered);
    PreviewPanel->SetBounds(4, 4, 360, 300);
    PreviewPanel->SetAnchors(akLeft | akTop | akRight | akBottom);

    const TPreviewArea area = BuildPreviewArea(this, PreviewPanel);
    FrameInfoLabel = area.FrameInfoLabel;
    VideoScrollBar = area.VideoScrollBar;
    VideoScrollBar->SetPageSize(1);
    ResultVideoBox = area.ResultVideoBox;

    DoubleClickLabel = new TLabel(this);
    DoubleClickLabel->SetName("DoubleClickLabel");
    DoubleClickLabel->SetParent(PreviewPanel);
    DoubleClickLabel->SetCaption("Double click here to select video source to display.");
    DoubleClickLabel->SetAnchors(0);
    DoubleClickLabel->SetBounds(
        std::max(0, (PreviewPanel->Width() - DoubleClickLabel->Width()) / 2),
        PreviewPanel->Height() / 2 - 8, DoubleClickLabel->Width(), DoubleClickLabel->Height());

    OKButton = new TButton(this);
    OKButton->SetName("OKButton");
    OKButton->SetParent(this);
    OKButton->SetCaption("OK");
    OKButton->SetModalResult(mrOk);
    OKButton->SetDefault(true);
    OKButton->SetAnchors(akRight | akBottom);
    CancelButton = new TButton(this);
    CancelButton->SetName("CancelButton");
    CancelButton->SetParent(this);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetCancel(true);
    CancelButton->SetAnchors(akRight | akBottom);

    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->SetName("JogCommandProcessor");
    JogCommandProcessor->OnDisplayFrame = [this](TObject* s) { JogCommandProcessorDisplayFrame(s); };

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName("PopupMenu1");
    // The tag carries the zoom choice, which N1Click reads back, so one handler serves all the
    // zoom items; 0 stands for the automatic size.
    auto item = [this](TMenuItem*& field, const char* name, const char* caption, int tag) {
        field = new TMenuItem(this);
        field->SetName(name);
        field->SetCaption(caption);
        field->SetTag(tag);
        PopupMenu1->Add(field);
        field->OnClick = [this](TObject* s) { N1Click(s); };
    };
    item(N1, "N1", "Original size", 1);
    item(N2, "N2", "Zoom 2x", 2);
    item(N3, "N3", "Zoom 3x", 3);
    item(N4, "N4", "Zoom 4x", 4);
    item(N6, "N6", "Display magnification automatically", 0);
    auto* separator = new TMenuItem(this);
    separator->SetCaption("-");
    PopupMenu1->Add(separator);
    C1 = new TMenuItem(this);
    C1->SetName("C1");
    C1->SetCaption("&Copy to clipboard");
    C1->SetShortCut("Ctrl+C");
    C1->OnClick = [this](TObject* s) { C1Click(s); };
    PopupMenu1->Add(C1);
    PreviewPanel->SetPopupMenu(PopupMenu1);

    OnShow = [this](TObject* s) { FormShow(s); };
    // Ctrl+C reaches the menu item as a shortcut before any key handler.
    WireJogFormKeys(this, JogCommandProcessor);
    OnMouseWheel = [this](TObject* s, TShiftState shift, int delta, TPoint at, bool& handled) {
        FormMouseWheel(s, shift, delta, at, handled);
    };
    VideoScrollBar->OnMouseWheel = OnMouseWheel;
    VideoScrollBar->OnChange = [this](TObject* s) { VideoScrollBarChange(s); };
    WireJogBar(VideoScrollBar, ResultVideoBox, JogCommandProcessor);
    for (TControl* c : {static_cast<TControl*>(ResultVideoBox), static_cast<TControl*>(PreviewPanel),
                        static_cast<TControl*>(DoubleClickLabel)})
        c->OnDblClick = [this](TObject* s) { VideoDblClick(s); };
    // Pressing or dragging with the left button over the picture moves the zoom view's centre.
    auto centre = [this](TShiftState shift, int x, int y) {
        // There is nothing to centre before the zoom view exists, without the left button or
        // without a picture. An empty picture rectangle is refused below as well, since its width
        // and height are divisors.
        if (!zoomView_ || !(shift & ssLeft) || resultPicture_.Empty()) return;
        const TRect r = ResultVideoBox->PictureRect();
        if (r.Width() <= 0 || r.Height() <= 0) return;
        // Scales from the rectangle on screen to picture pixels: with a 720 wide picture shown 360
        // wide, a click 100 pixels from the left edge gives 200. The product is taken in 64 bits
        // so that it cannot overflow before the division.
        zoomView_->ZoomViewCenterOn(
            static_cast<int32_t>(int64_t{x - r.Left} * resultPicture_.Width() / r.Width()),
            static_cast<int32_t>(int64_t{y - r.Top} * resultPicture_.Height() / r.Height()));
    };
    ResultVideoBox->OnMouseDown = [centre](TObject*, TMouseButton button, TShiftState shift, int x,
                                           int y) {
        if (button == mbLeft) centre(shift | ssLeft, x, y);
    };
    ResultVideoBox->OnMouseMove = [centre](TObject*, TShiftState shift, int x, int y) {
        centre(shift, x, y);
    };
}

void TFilterPreviewForm::BindEditKeys(TWinControl& control) {
    control.OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { EditKeyDown(s, key, shift); };
}

void TFilterPreviewForm::FormShow(TObject*) {
    // Until a source says otherwise.
    JogCommandProcessor->SetFrameInfo(kFallbackFrameRate, JogCommandProcessor->Position(),
                                      JogCommandProcessor->FrameCount());
    {
        // Under the guard, controls filled by LoadControls do not set off BindSettingPair's
        // handlers, and a refresh inside OpenPreviewSource draws nothing yet.
        UpdateGuard guard(*this);
        JogCommandProcessor->BeginUpdate();
        LoadControls();
        if (FSource && !FSource->Video.SourceFileName.empty()) {
            TWaitCursor wait;
            try {
                OpenPreviewSource();
            } catch (const std::exception&) {
                // The dialog opens without a picture; its settings can still be edited.
            }
        }
        JogCommandProcessor->EndUpdate();
    }
    // The guard has ended, so this refresh may draw. Inside the block its display event would be
    // dropped by JogCommandProcessorDisplayFrame.
    JogCommandProcessor->Refresh();
}

// The new reader is opened and checked in locals, and members change only after the check, which
// is why a failure leaves the old preview intact. An empty name without FSource leaves the reader
// null and ends in the same error as a file that cannot be read.
void TFilterPreviewForm::OpenPreviewSource(const std::string& fileName) {
    std::unique_ptr<TVideoReader> reader;
    bool inverseTelecine = false;
    try {
        if (!fileName.empty()) {
            reader = std::make_unique<TVideoReader>(fileName, 0);
        } else if (FSource) {
            // Only this branch can set inverseTelecine, so a true value means that FSource was
            // set; the later uses of its list rely on that.
            reader = CreateJobVideoReader(inverseTelecine);
        }
    } catch (const std::exception&) {
        reader.reset();
    }
    if (!reader || !reader->Format().Opened || !reader->Format().CanRead)
        throw EVideoError("Invalid video source");

    reader_ = std::move(reader);
    inverseTelecine_ = inverseTelecine;
    reader_->TopFieldFirst = FSource && FSource->Video.TopFieldFirst;
    DoubleClickLabel->Hide();
    {
        UpdateGuard guard(*this);
        long double rate = reader_->Format().FrameRate;
        if (rate == 0) rate = kFallbackFrameRate;
        int64_t count = reader_->TotalFrames();
        if (inverseTelecine_) {
            const auto& list = FSource->Video.DeinterlaceEx;
            // The list has its own frame count and rate. The product runs left to right in long
            // double, so no integer division cuts it: 30 with FrameRate1 4 and FrameRate2 5 gives
            // 24.
            rate = rate * list.FrameRate1 / list.FrameRate2;
            count = list.Count();
        }
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(rate, 0, count);
        JogCommandProcessor->EndUpdate();
        // The last frame index, held within the bar's int range: 300 frames give 0 to 299. With 0
        // or 1 frames it is 0, and the bar is then disabled with page size 0.
        const int max = static_cast<int>(std::clamp<int64_t>(count - 1, 0, INT32_MAX));
        VideoScrollBar->SetParams(0, 0, max);
        VideoScrollBar->SetPageSize(std::min(1, max));
        VideoScrollBar->SetEnabled(max > 0);
        if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    }
    const int32_t width = reader_->Format().Width, height = reader_->Format().Height;
    if (width > 0 && height > 0)
        resultPicture_.SetSize(width, height, 24);
    else
        resultPicture_.Clear();
    SetPaintBoxDIB(*ResultVideoBox, resultPicture_);
    ResultVideoBox->Invalidate();
    // The hook runs once the reader, frame range and picture size are settled, and before the
    // refresh, so that a dialog's filters are ready when ShowCurrentFrame first needs them.
    PreviewSourceOpened();
    // When FormShow is the caller, its guard is still up and nothing is drawn here; after a double
    // click the new file's first frame can appear at once.
    JogCommandProcessor->Refresh();
    FitPreview();
}

std::unique_ptr<TVideoReader> TFilterPreviewForm::CreateJobVideoReader(bool& inverseTelecine) {
    inverseTelecine = FSource->Video.DeinterlaceEx.IsActive();
    return CreateVideoReader(FSource->Video);
}

void TFilterPreviewForm::FitPreview() {
    if (!reader_) return;
    FitPreviewWindow(*this, *ResultVideoBox, reader_->Format().Width, reader_->Format().Height,
                     zoomChoice_);
}

void TFilterPreviewForm::Redraw() {
    if (!reader_ || updateCount_ > 0) return;
    ShowCurrentFrame();
}

bool TFilterPreviewForm::ReadPreviewFrame(int64_t frame, TDIB& picture) {
    if (!reader_) return false;
    // Here frame counts in the list's output, matching the count given to the processor, and not
    // in the reader's own frames.
    if (inverseTelecine_)
        return ReadDeinterlaceExFrame(FSource->Video.DeinterlaceEx, *reader_, picture, false,
                                      frame);
    return reader_->ReadFrame(picture, frame);
}

void TFilterPreviewForm::JogCommandProcessorDisplayFrame(TObject*) {
    if (!reader_ || updateCount_ > 0) return;
    {
        // Moving the bar from here must not come back through VideoScrollBarChange as if the user
        // had moved it.
        UpdateGuard guard(*this);
        VideoScrollBar->SetPosition(static_cast<int>(JogCommandProcessor->Position()));
    }
    ShowCurrentFrame();
}

void TFilterPreviewForm::ShowCurrentFrame() {
    ReadPreviewFrame(JogCommandProcessor->Position(), resultPicture_);
    PaintResult();
}

void TFilterPreviewForm::PaintResult() {
    SetPaintBoxDIB(*ResultVideoBox, resultPicture_);
    ResultVideoBox->Repaint();
    ZoomViewRefresh();
    RefreshFrameInfo();
}

void TFilterPreviewForm::DisplayedSize(int32_t& width, int32_t& height) const {
    width = reader_ ? reader_->Format().Width : 0;
    height = reader_ ? reader_->Format().Height : 0;
}

void TFilterPreviewForm::RefreshFrameInfo() {
    int32_t width = 0, height = 0;
    DisplayedSize(width, height);
    FrameInfoLabel->SetCaption(PreviewFrameInfoText(width, height, JogCommandProcessor->FrameRate(),
                                                    JogCommandProcessor->Position()));
    FrameInfoLabel->Repaint();
}

void TFilterPreviewForm::VideoScrollBarChange(TObject*) {
    if (updateCount_ > 0) return;
    JogCommandProcessor->SetPosition(VideoScrollBar->Position());
}

void TFilterPreviewForm::StepFrame(int delta) {
    JogCommandProcessor->SetPosition(JogCommandProcessor->Position() + delta);
}

void TFilterPreviewForm::FormMouseWheel(TObject* sender, TShiftState, int wheelDelta,
                                        TPoint mousePos, bool& handled) {
    // The bar's own scrolling never runs: every turn over it is the dialog's.
    if (sender == VideoScrollBar) handled = true;
    if (ActiveControl() != VideoScrollBar) {
        // The first turn over the picture only gives the frame bar the focus.
        const TPoint at = PreviewPanel->ScreenToClient(mousePos);
        const TRect box = ResultVideoBox->BoundsRect();
        const bool overPicture =
            at.X >= box.Left && at.X < box.Right && at.Y >= box.Top && at.Y < box.Bottom;
        if (overPicture && VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) {
            VideoScrollBar->SetFocus();
            handled = true;
        }
        return;
    }
    // A zero delta has no direction; without this test it would count as a step back.
    if (wheelDelta == 0) return;
    BeforeWheelStep();
    // Turning towards the user is the next frame.
    StepFrame(wheelDelta < 0 ? 1 : -1);
    handled = true;
}

void TFilterPreviewForm::N1Click(TObject* sender) {
    const auto* item = dynamic_cast<const TMenuItem*>(sender);
    if (!item) return;
    // The choice is stored even without a reader; FitPreview then does nothing, and the next
    // OpenPreviewSource applies it.
    zoomChoice_ = static_cast<int32_t>(item->Tag());
    FitPreview();
}

void TFilterPreviewForm::C1Click(TObject*) {
    if (resultPicture_.Empty()) return;
    ClipboardSetDIB(resultPicture_);
}

void TFilterPreviewForm::VideoDblClick(TObject*) {
    JogCommandProcessor->Stop();
    std::string fileName;
    if (BrowseVideoSourceFile(settings_, fileName)) OpenPreviewSource(fileName);
}

void TFilterPreviewForm::EditKeyDown(TObject*, WORD& key, TShiftState) {
    DialogEditKey(key, OKButton, CancelButton);
}

void TFilterPreviewForm::EnableZoomWindowClick(TCheckBox& checkBox) {
    if (checkBox.Checked()) {
        if (!zoomView_) {
            // The view is made once and kept: clearing the box only hides it, and the same window
            // comes back on the next check. PaintResult refreshes it along with the preview.
            zoomView_ = new TMPEGConfig_ZoomWindowForm(*this, settings_, resultPicture_, checkBox);
        }
        zoomView_->Show();
    } else if (zoomView_ && zoomView_->Visible()) {
        zoomView_->Hide();
    }
}

void TFilterPreviewForm::ZoomViewRefresh() {
    if (zoomView_) zoomView_->ZoomViewRefresh();
}

void TFilterPreviewForm::FreeZoomView() {
    delete zoomView_;
    zoomView_ = nullptr;
}

void TFilterPreviewForm::BindSettingPair(TScrollBar* bar, TQySpinEdit* edit,
                                         std::function<void()> changed) {
    // One routine serves both directions, and each handler below owns a copy with its own changed
    // callback. The flag says which control the user moved.
    auto sync = [this, bar, edit, changed = std::move(changed)](bool fromBar) {
        if (updateCount_ > 0) return;
        JogCommandProcessor->Stop();
        {
            // Setting the other control can run sync again through its OnChange; the raised
            // counter ends that inner call at once, so the two cannot chase each other.
            UpdateGuard guard(*this);
            if (fromBar)
                edit->SetValue(bar->Position());
            else
                bar->SetPosition(edit->Value());
        }
        // Called after the guard has ended, since a Redraw from changed would do nothing with the
        // counter up.
        changed();
    };
    bar->OnChange = [sync](TObject*) { sync(true); };
    edit->OnChange = [sync](TObject*) { sync(false); };
}
