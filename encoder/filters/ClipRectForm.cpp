/*
 * Edits the clipping, masking, arrangement and fill colour of a video source with a live preview.
 * FormShow copies the settings from Source into clipping_ and arrange_, and the handlers change
 * those copies, not Source. DisplayFrame reads the current frame into source_, RedrawClipPreview
 * renders it into result_, and FitPreview chooses the magnification. While updating_ is above
 * zero, handlers ignore changes the code makes to the controls itself.
 */
#include "encoder/filters/ClipRectForm.h"

#include <algorithm>
#include <cstdio>

#include "Library/core/EncoderTypes.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/ui/DialogUtl.h"
#include "Library/ui/PreviewWindow.h"
#include "encoder/filters/ClipRectPreview.h"
#include "encoder/filters/SourceRangeClipLocal.h"
#include "encoder/main/MainSettings.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/ColorDialog.h"
#include "platform/forms/DIBDraw.h"

using namespace srcrange_local;

namespace {

// For example, 720, 480 and " pixels" give "720x480 pixels". Text beyond the buffer is cut off.
std::string SizeText(int32_t w, int32_t h, const std::string& suffix) {
    char text[128];
    std::snprintf(text, sizeof text, "%dx%d%s", w, h, suffix.c_str());
    return text;
}

}  // namespace

void TMPEGConfig_ClipRectForm::FormShow() {
    // An empty range at 30 frames per second, which stands until a source is opened.
    JogCommandProcessor->SetFrameInfo(30.0L, 0, 0);
    {
        Updating u(updating_);
        JogCommandProcessor->BeginUpdate();
        if (Source) {
            clipping_ = Source->Video.Clipping;
            arrange_ = Source->Video.ImageArrange;
        }
        LoadClipControls();
        // Without a source or a file name the form still opens, with its controls loaded but no
        // picture.
        if (Source && !Source->Video.SourceFileName.empty()) {
            TWaitCursor wait;
            try {
                OpenPreviewSource();
            } catch (const std::exception&) {
                // No picture; every setting can still be edited and stored.
            }
        }
        JogCommandProcessor->EndUpdate();
    }
    // While the guard above is held, DisplayFrame returns at once, so the refresh comes after its
    // scope has ended. The redraw then precedes the fit because it sets the display size that
    // FitPreview needs.
    JogCommandProcessor->Refresh();
    RedrawClipPreview();
    FitPreview();
}

void TMPEGConfig_ClipRectForm::LoadClipControls() {
    // Without this guard, setting the first field could run ClipRectChange, which reads all the
    // fields back and would overwrite clipping_ with values not loaded yet.
    Updating u(updating_);
    Video_ClipRect_Top->SetValue(clipping_.Top);
    Video_ClipRect_Left->SetValue(clipping_.Left);
    Video_ClipRect_Bottom->SetValue(clipping_.Bottom);
    Video_ClipRect_Right->SetValue(clipping_.Right);
    Video_Mask_Top->SetChecked(clipping_.TopMask);
    Video_Mask_Left->SetChecked(clipping_.LeftMask);
    Video_Mask_Bottom->SetChecked(clipping_.BottomMask);
    Video_Mask_Right->SetChecked(clipping_.RightMask);
    Video_ImageArrange->SelectObject(arrange_.ArrangeType);
    Video_ImageArrangeWidth->SetValue(arrange_.Width);
    Video_ImageArrangeHeight->SetValue(arrange_.Height);
    // Called for its first half: it enables or greys the width and height fields for the loaded
    // type, then returns because the guard is held.
    ImageArrangeChange();
    FillColorPanel->SetColor(static_cast<TColor>(arrange_.FillColor));
}

// An empty name opens the job's own source; any other name opens that file in its place. Source
// must be set in both cases, since its field order is used either way.
void TMPEGConfig_ClipRectForm::OpenPreviewSource(const std::string& fileName) {
    const TMPEGEncodeJob_Source_Video& v = Source->Video;
    std::unique_ptr<TVideoReader> reader =
        fileName.empty() ? CreateVideoReader(v) : std::make_unique<TVideoReader>(fileName, 0);
    // Checked before reader_ is replaced, so a failed open leaves the previous reader and picture
    // in place.
    if (!reader || !reader->Format().Opened) throw EVideoError("Invalid video source");
    reader_ = std::move(reader);
    readerIsJobs_ = fileName.empty();
    reader_->TopFieldFirst = v.TopFieldFirst;
    DoubleClickLabel->SetVisible(false);
    // A reader that reports no frame rate is treated as 30 frames per second.
    long double rate = reader_->Format().FrameRate == 0 ? 30.0L : reader_->Format().FrameRate;
    int64_t count = reader_->TotalFrames();
    // Active deinterlacing can change the number of frames, so rate and count describe its output.
    // With 30 frames per second and a ratio of 4 to 5 the rate becomes 24. It applies only to the
    // job's own source, and a zero divisor leaves the reader's values.
    if (readerIsJobs_ && v.DeinterlaceEx.IsActive() && v.DeinterlaceEx.FrameRate2 != 0) {
        rate = rate * v.DeinterlaceEx.FrameRate1 / v.DeinterlaceEx.FrameRate2;
        count = v.DeinterlaceEx.Count();
    }
    {
        Updating u(updating_);
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(rate, 0, count);
        JogCommandProcessor->EndUpdate();
        // Positions run from 0 to count - 1: 300 frames give a maximum of 299. With one frame or
        // none the maximum is 0 and the bar is disabled.
        const int max = static_cast<int>(std::max<int64_t>(0, count - 1));
        VideoScrollBar->SetParams(0, 0, max);
        VideoScrollBar->SetPageSize(std::min(1, max));
        VideoScrollBar->SetEnabled(max > 0);
    }
    if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    // Drops the old source's frame and hides the box until the next redraw shows it again.
    source_.Clear();
    ResultVideoBox->SetVisible(false);
    JogCommandProcessor->Refresh();
    FitPreview();
}

void TMPEGConfig_ClipRectForm::DisplayFrame() {
    if (!reader_ || updating_ > 0) return;
    const int64_t frame = JogCommandProcessor->Position();
    {
        // Moving the bar from code must not be taken for a move by the user, which would ask for
        // the frame again.
        Updating u(updating_);
        VideoScrollBar->SetPosition(static_cast<int>(frame));
    }
    const TMPEGEncodeJob_Source_Video& v = Source->Video;
    // With deinterlacing active the position counts output frames, so the frame has to come from
    // the deinterlacer and not straight from the reader.
    if (readerIsJobs_ && v.DeinterlaceEx.IsActive())
        ReadDeinterlaceExFrame(v.DeinterlaceEx, *reader_, source_, false, frame);
    else
        reader_->ReadFrame(source_, frame);
    RedrawClipPreview();
}

// Only the clipping page with its preview box unticked shows the source with the clip marked;
// otherwise the finished output frame is wanted.
bool TMPEGConfig_ClipRectForm::OutputView() const {
    return PageControl->ActivePage() != ClipRectTabSheet || ClipPreviewCheckBox->Checked();
}

// Renders source_ with the current settings and updates the labels. It reads no frame, so a
// changed setting can be shown without going back to the reader.
void TMPEGConfig_ClipRectForm::RedrawClipPreview() {
    if (!reader_ || !Source) return;
    const int32_t W = source_.Width(), H = source_.Height();
    int32_t w = 0, h = 0;
    ClippedSize(clipping_, W, H, w, h);
    const int32_t oldW = result_.Width(), oldH = result_.Height();
    const TMPEGVideoConfig* video = Job ? &Job->MPEG().Video() : nullptr;
    // The output view needs a job with a positive frame size and a frame already read. If any of
    // these is missing, the clip view is drawn, whichever page is active.
    if (OutputView() && video && video->Width > 0 && video->Height > 0 && !source_.Empty()) {
        const bool mpeg2 = video->StreamType == MPEGVideoEncoder_StreamType_MPEG2;
        TClipOutputFrame frame;
        frame.Width = video->Width;
        frame.Height = video->Height;
        // Pixel aspect depends on the stream type, as MPEG-1 and MPEG-2 read the aspect code
        // differently. The source's pixel aspect is worked out from its own size.
        frame.OutputAspect = static_cast<double>(
            mpeg2 ? MPEG2PixelAspectRatio(video->Width, video->Height, video->AspectRatio)
                  : MPEG1PixelAspectRatio(video->Width, video->Height, video->AspectRatio));
        frame.SourceAspect = static_cast<double>(
            GetPixelAspectRatio(W, H, static_cast<int32_t>(Source->Video.AspectRatio)));
        // Frames that come out of the deinterlacer are treated as progressive, even if the source
        // is marked interlaced.
        frame.Interlaced = Source->Video.InterlaceImage && !(readerIsJobs_ && Source->Video.DeinterlaceEx.IsActive());
        DrawOutputView(result_, source_, clipping_, arrange_, frame);
        displayWidth_ = result_.Width();
        displayHeight_ = result_.Height();
    } else {
        DrawClipView(result_, source_, clipping_, static_cast<uint32_t>(FillColorPanel->Color()));
        // The clip view is fitted by the source's size; the output view is fitted by the rendered
        // size.
        displayWidth_ = W;
        displayHeight_ = H;
    }
    // Uses the magnification of the last fit, so a redraw does not resize the window. At 0.5 a
    // 720x480 result is shown as 360x240.
    ResultVideoBox->SetViewSize(static_cast<int>(result_.Width() * magnification_),
                                static_cast<int>(result_.Height() * magnification_));
    ResultVideoBox->SetVisible(true);
    SetPaintBoxDIB(*ResultVideoBox, result_);
    // A changed picture size alters the area covered, so the whole box is marked for painting.
    if (oldW != result_.Width() || oldH != result_.Height())
        ResultVideoBox->Invalidate();
    ResultVideoBox->Repaint();

    FrameInfoLabel->SetCaption(PreviewFrameInfoText(result_.Width(), result_.Height(),
                                             JogCommandProcessor->FrameRate(),
                                             JogCommandProcessor->Position()));
    // The size after clipping, in source pixels, whatever the zoom or the view.
    ClipSizeLabel->SetCaption(SizeText(w, h, " pixels"));
    InputFormatLabel->SetCaption(
        SizeText(W, H, " / " + GetAspectRatioName(static_cast<int32_t>(Source->Video.AspectRatio))));
    if (video) {
        const bool mpeg2 = video->StreamType == MPEGVideoEncoder_StreamType_MPEG2;
        OutputFormatLabel->SetCaption(SizeText(
            video->Width, video->Height,
            " / " + (mpeg2 ? GetMPEG2AspectRatioName(video->AspectRatio)
                           : GetMPEG1AspectRatioName(video->AspectRatio))));
    }
}

void TMPEGConfig_ClipRectForm::FitPreview() {
    if (!reader_) return;
    // Before anything has been drawn there is no size to fit, so the scale falls back to 1.
    if (displayWidth_ <= 0 || displayHeight_ <= 0) {
        magnification_ = 1.0L;
    } else {
        magnification_ =
            FitPreviewWindow(*this, *ResultVideoBox, displayWidth_, displayHeight_, zoom_);
    }
    ResultVideoBox->SetViewSize(static_cast<int>(result_.Width() * magnification_),
                                static_cast<int>(result_.Height() * magnification_));
}

void TMPEGConfig_ClipRectForm::SetZoom(int32_t zoom) {
    // Kept so that later fits, such as after opening another source, use the same zoom.
    zoom_ = zoom;
    FitPreview();
}

// Copies the rendered view at its own size, without the magnification.
void TMPEGConfig_ClipRectForm::CopyToClipboard() { ClipboardSetDIB(result_); }

// Takes over all eight values whichever control changed, so the controls must be fully loaded
// whenever this runs unguarded.
void TMPEGConfig_ClipRectForm::ClipRectChange() {
    if (updating_ > 0) return;
    JogCommandProcessor->Stop();
    clipping_.Top = Video_ClipRect_Top->Value();
    clipping_.Left = Video_ClipRect_Left->Value();
    clipping_.Bottom = Video_ClipRect_Bottom->Value();
    clipping_.Right = Video_ClipRect_Right->Value();
    clipping_.TopMask = Video_Mask_Top->Checked();
    clipping_.LeftMask = Video_Mask_Left->Checked();
    clipping_.BottomMask = Video_Mask_Bottom->Checked();
    clipping_.RightMask = Video_Mask_Right->Checked();
    RedrawClipPreview();
}

void TMPEGConfig_ClipRectForm::ImageArrangeChange() {
    // Only the forced-size type uses the width and height fields. This part runs before the guard
    // check because LoadClipControls relies on it.
    const bool custom =
        Video_ImageArrange->SelectedObject(0) == MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize;
    SetControlEnabled(Video_ImageArrangeWidth, custom);
    SetControlEnabled(Video_ImageArrangeHeight, custom);
    if (updating_ > 0) return;
    JogCommandProcessor->Stop();
    arrange_.ArrangeType =
        static_cast<TMPEGEncodeJob_Source_Video_ImageArrangeType>(Video_ImageArrange->SelectedObject(0));
    RedrawClipPreview();
}

void TMPEGConfig_ClipRectForm::FillColorButtonClick() {
    JogCommandProcessor->Stop();
    TColorDialog dialog(nullptr);
    dialog.Color = static_cast<TColor>(arrange_.FillColor);
    if (!dialog.Execute()) return;
    // Keeps the three colour bytes and drops the top one: 0x0100FF80 becomes 0x00FF80.
    arrange_.FillColor = static_cast<uint32_t>(dialog.Color) & 0xFFFFFFu;
    // Must precede the redraw, because the clip view takes its fill colour from the panel that
    // this call updates.
    LoadClipControls();
    RedrawClipPreview();
}

// Resets only the settings of the active page; the other pages keep theirs.
void TMPEGConfig_ClipRectForm::DefaultButtonClick() {
    JogCommandProcessor->Stop();
    {
        Updating u(updating_);
        TTabSheet* page = PageControl->ActivePage();
        if (page == ClipRectTabSheet) {
            clipping_.Reset();
        } else if (page == ImageArrangeTabSheet) {
            // The fill colour lives in arrange_ but has its own page, so it is saved across the
            // reset.
            const uint32_t fill = arrange_.FillColor;
            arrange_.Reset();
            arrange_.FillColor = fill;
        } else if (page == FillColorTabSheet) {
            arrange_.FillColor = 0;
        }
    }
    // Brings the controls in line with the reset values before the redraw; otherwise the next edit
    // would read the old ones back.
    LoadClipControls();
    RedrawClipPreview();
}
