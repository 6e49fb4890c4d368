/*
 * Runs the source range dialog from showing to OK. Showing opens the readers, restores earlier
 * cuts and fills the edits. Buttons and menu items then post commands to the jog processor, which
 * hands them back to be carried out on the cut editor. After a change to the cuts, the new list
 * goes to the readers, the frame count and the track bar first, then to the edits, and the
 * position comes last. A counter marks changes made by the code itself, so that handlers can tell
 * them from the user's. The job is written only on OK.
 */
#include "encoder/filters/SourceRangeForm.h"

#include <algorithm>
#include <vector>

#include "Library/ui/DialogUtl.h"
#include "Library/ui/PreviewWindow.h"
#include "encoder/filters/SourceRangeClipLocal.h"
#include "encoder/main/MainSettings.h"
#include "encoder/preview/FilterPreviewForm.h"
#include "platform/forms/DIBDraw.h"

using namespace srcrange_local;

namespace {

void SetTrackRange(TQyTrackBar& bar, int max) {
    // Position 0 fits the new range whatever the bar held before.
    bar.SetPosition(0);
    bar.SetMin(0);
    bar.SetMax(max);
}

}  // namespace

void TMPEGConfig_SourceRangeForm::Post(TJogCommandKind kind, int32_t amount) {
    JogCommandProcessor->PostCommand({kind, amount, 0}, false);
}

// Only Yes counts as consent; any other way of closing the question is a refusal.
bool TMPEGConfig_SourceRangeForm::Confirm(const std::string& message, const std::string& caption) {
    return ShowMessageDlg(this, message, caption, MsgDlgButtons({mbYes, mbNo}), mtConfirmation) ==
           mrYes;
}

void TMPEGConfig_SourceRangeForm::FormShow() {
    JogCommandProcessor->SetFrameInfo(30.0L, 0, 0);
    // Held through the whole setup, so nothing is drawn and the check box handler returns early.
    // Guards in the methods called below nest on top of this count.
    ++updating_;
    JogCommandProcessor->BeginUpdate();
    ShowAudioCheckBox->SetChecked(settings_.SourceRange_ShowAudio);
    SoundPreviewBox->SetVisible(ShowAudioCheckBox->Checked());
    StripResized();
    if (Source && !Source->Video.SourceFileName.empty()) {
        TWaitCursor wait;
        try {
            OpenPreviewSource();
        } catch (const std::exception&) {
            // No picture; every setting can still be edited and stored.
        }
    }
    // Whether the audio failed is known only after the attempt to open it above.
    CantOpenAudioLabel->SetVisible(ShowAudioCheckBox->Checked() && audioFailed_);
    if (Source && video_ && !Source->Video.SourceRange.SubRangeList.empty()) {
        const TVideoFormat& f = video_->Format();
        TJobVideoFormat format;
        format.Valid = true;
        // The processor's rate is used rather than the format's, because OpenPreviewSource has
        // replaced a zero rate with 30.
        format.FrameRate = JogCommandProcessor->FrameRate();
        format.FirstFrame = f.FirstFrame;
        format.LastFrame = f.LastFrame;
        editor_.SetCutList(CutListFromSubRanges(Source->Video.SourceRange, format));
        ApplyCutList();
        // The question about a changed source file waits for the timer, so it comes up once the
        // dialog handles messages and not in the middle of showing.
        StartupTimer->SetEnabled(true);
    }
    // OK compares the list with this copy to tell whether the cuts were changed.
    loadedCutList_ = editor_.CutList();
    // This comes after ApplyCutList because the edits hold output positions, and the track bar's
    // maximum and the frame count must already fit the cuts.
    LoadEdits();
    JogCommandProcessor->EndUpdate();
    --updating_;
    // ShowSourceFrame returns at once while the counter is above zero, so the first picture has to
    // wait for the decrement.
    JogCommandProcessor->Refresh();
}

// The edits from the job (at the preview's rate), then the selection and position from them.
void TMPEGConfig_SourceRangeForm::LoadEdits() {
    if (Source) loadedEdits_ = LoadSourceRangeEdits(*Source, JogCommandProcessor->FrameRate());
    {
        // The change handlers still run under the guard, but they neither stop the processor nor
        // redraw the waveform.
        Updating u(updating_);
        StartFrameEdit->SetValue(static_cast<int32_t>(loadedEdits_.StartFrame));
        EndFrameEdit->SetValue(static_cast<int32_t>(loadedEdits_.EndFrame));
        AudioOffsetEdit->SetValue(loadedEdits_.AudioOffsetMs);
    }
    // Called once more with both edits filled, since a handler run in between saw a new start with
    // an old end.
    StartEndFrameEditChange();
    JogCommandProcessor->SetPosition(editor_.StartFrame);
}

void TMPEGConfig_SourceRangeForm::OpenPreviewSource() {
    const TMPEGEncodeJob_Source_Video& v = Source->Video;
    // The reader stays local until it has proved to be open. On failure video_ therefore remains
    // null, which is what the other methods test for.
    auto video = std::make_unique<TVideoReader>(v.SourceFileName, 0);
    if (!video->Format().Opened) throw EVideoError("Invalid video source");
    video->TopFieldFirst = v.TopFieldFirst;
    video->SetReadFlag(false);
    video_ = std::move(video);
    // Missing audio does not stop the preview. A reader with an empty name takes its place, so
    // audio_ is non-null whenever video_ is set, and ApplyCutList relies on that.
    try {
        audio_ = std::make_unique<TAudioReader>(Source->Audio.SourceFileName, 0);
        if (!audio_->Format().Opened) throw Exception("Invalid audio source");
        audioFailed_ = false;
    } catch (const std::exception&) {
        // No audio file named in the job is not a failure, so the label stays hidden then.
        audioFailed_ = !Source->Audio.SourceFileName.empty();
        audio_ = std::make_unique<TAudioReader>(std::string(), 0);
    }
    DoubleClickLabel->SetVisible(false);
    const long double rate = video_->Format().FrameRate == 0 ? 30.0L : video_->Format().FrameRate;
    editor_.SetSource(video_->Format().FirstFrame, video_->Format().LastFrame);
    const int64_t count = video_->TotalFrames();
    {
        Updating u(updating_);
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(rate, 0, count);
        JogCommandProcessor->EndUpdate();
        // Positions count from 0, so 90 frames give a maximum of 89.
        const int max = static_cast<int>(std::max<int64_t>(0, count - 1));
        SetTrackRange(*VideoScrollBar, max);
        VideoScrollBar->SetEnabled(max > 0);
    }
    if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    // The picture takes the video's size before the first frame is read into it.
    picture_.SetSize(video_->Format().Width, video_->Format().Height, 24);
    JogCommandProcessor->Refresh();
    FitPreview();
}

// Brings the readers, the processor's frame count and the track bar in line with the editor's
// list. It must run after every change to that list and before positions are set, because those
// count through the new list.
void TMPEGConfig_SourceRangeForm::ApplyCutList() {
    if (!video_) return;
    video_->SetSourceRangeList(editor_.EffectiveRanges());
    const TAudioFormat& a = audio_->Format();
    if (a.Opened) {
        // An empty list means uncut, so the audio gets its full sample range back.
        if (editor_.CutList().empty())
            audio_->SetSourceRangeList({{a.FirstSample, a.LastSample}});
        else
            audio_->SetSourceRangeList(AudioRangesOfCutList(
                editor_.CutList(), JogCommandProcessor->FrameRate(), a.SamplesPerSec));
    }
    Updating u(updating_);
    JogCommandProcessor->BeginUpdate();
    // Frames 0..89 with 10..19 cut leave 80 frames, so the bar runs from 0 to 79.
    const int64_t count = editor_.OutputFrameCount();
    JogCommandProcessor->SetFrameInfo(JogCommandProcessor->FrameRate(), 0, count);
    JogCommandProcessor->EndUpdate();
    SetTrackRange(*VideoScrollBar, static_cast<int>(std::max<int64_t>(0, count - 1)));
    VideoScrollBar->SetEnabled(count > 1);
}

void TMPEGConfig_SourceRangeForm::ShowSourceFrame() {
    if (!video_ || updating_ > 0) return;
    const int64_t frame = JogCommandProcessor->Position();
    editor_.CurrentFrame = frame;
    {
        // Marks the bar's move as the code's own and not a step by the user.
        Updating u(updating_);
        VideoScrollBar->SetPosition(static_cast<int>(frame));
    }
    FrameInfoLabel->SetCaption(PreviewFrameInfoText(video_->Format().Width, video_->Format().Height,
                                             JogCommandProcessor->FrameRate(), frame));
    FrameInfoLabel->Repaint();
    UpdateSelectMark();
    // The frame is an output position; the reader finds the source frame through the range list it
    // was given.
    video_->ReadFrame(picture_, frame);
    SetPaintBoxDIB(*ResultVideoBox, picture_);
    ResultVideoBox->Repaint();
    DrawAudioWave();
}

void TMPEGConfig_SourceRangeForm::UpdateSelectMark() {
    FrameInfo2Label->SetCaption(
        video_ && editor_.IsSelected(JogCommandProcessor->Position()) ? "[Select]  " : "");
}

// Copies both edits into the editor and the bar's marked range. It also runs while the counter is
// above zero, when only the stop is left out.
void TMPEGConfig_SourceRangeForm::StartEndFrameEditChange() {
    if (updating_ == 0) JogCommandProcessor->Stop();
    editor_.StartFrame = StartFrameEdit->Value();
    editor_.EndFrame = EndFrameEdit->Value();
    VideoScrollBar->SetSelStart(static_cast<int>(editor_.StartFrame));
    // A negative end is drawn up to the bar's maximum, so the bar must have its new range before
    // this runs.
    VideoScrollBar->SetSelEnd(editor_.EndFrame < 0 ? VideoScrollBar->Max()
                                                   : static_cast<int>(editor_.EndFrame));
    UpdateSelectMark();
}

void TMPEGConfig_SourceRangeForm::StripResized() {
    // The strip is 8 pixels smaller than its box each way: a box of 501 x 64 gives 493 x 56.
    strip_.SetSize(SoundPreviewBox->Width() - 8, SoundPreviewBox->Height() - 8);
    // Forces a redraw even without audio, where DrawAudioWave would otherwise keep the earlier
    // strip.
    stripDrawn_ = false;
    if (updating_ == 0) DrawAudioWave();
}

void TMPEGConfig_SourceRangeForm::DrawAudioWave() {
    if (!SoundPreviewBox->Visible()) return;
    const bool audioOpen = audio_ && audio_->Format().Opened;
    // Without audio the strip is the same at every frame, so drawing it once is enough.
    if (!audioOpen && stripDrawn_) return;
    strip_.Clear();
    const long double r = video_ ? video_->Format().FrameRate : 0;
    if (audioOpen && r > 0) {
        const TAudioFormat& a = audio_->Format();
        const int64_t start = WaveStripStartSample(AudioOffsetEdit->Value(),
                                                   JogCommandProcessor->Position(), r,
                                                   a.SamplesPerSec);
        const int64_t count = WaveStripSampleCount(r, a.SamplesPerSec);
        // The strip reads whole sample frames of Channels x BitsPerSample / 8 bytes.
        if (count > 0 && a.BlockAlign > 0 && a.BlockAlign == a.Channels * (a.BitsPerSample / 8)) {
            std::vector<uint8_t> buffer(static_cast<size_t>(count) * a.BlockAlign);
            const int64_t n = audio_->ReadSamples(start, buffer.data(),
                                                  static_cast<int64_t>(buffer.size()), count);
            strip_.DrawSamples(buffer.data(), std::min(n, count), count, a.Channels,
                               a.BitsPerSample);
        }
    }
    TDIB strip;
    if (strip_.Width() > 0) {
        strip.SetSize(strip_.Width(), strip_.Height(), 8, true);
        for (int i : {int(kWaveStripBackground), int(kWaveStripWave)})
            strip.SetColorTable(i, TSourceRangeWaveStrip::PaletteColor(uint8_t(i)));
        // Rows are copied one by one because the strip's pixels are packed while DIB rows are
        // padded to four bytes: a width of 493 takes 496.
        for (int32_t y = 0; y < strip_.Height(); ++y)
            std::copy_n(strip_.Pixels().data() + size_t(y) * size_t(strip_.Width()),
                        strip_.Width(), strip.ScanLine(y));
    }
    SetPaintBoxDIB(*SoundPreviewBox, strip);
    // The label is transparent and lies over the strip, so the panel is repainted as a whole to
    // bring the text back on top.
    if (CantOpenAudioLabel->Visible())
        PreviewPanel->Invalidate();
    else
        SoundPreviewBox->Repaint();
    stripDrawn_ = true;
}

void TMPEGConfig_SourceRangeForm::FitPreview() {
    if (!video_) return;
    FitPreviewWindow(*this, *ResultVideoBox, video_->Format().Width, video_->Format().Height, zoom_);
}

void TMPEGConfig_SourceRangeForm::SetZoom(int32_t zoom) {
    zoom_ = zoom;
    FitPreview();
}

void TMPEGConfig_SourceRangeForm::CopyToClipboard() { ClipboardSetDIB(picture_); }

void TMPEGConfig_SourceRangeForm::ShowAudioCheckBoxClick() {
    if (updating_ > 0) return;
    SoundPreviewBox->SetVisible(ShowAudioCheckBox->Checked());
    CantOpenAudioLabel->SetVisible(ShowAudioCheckBox->Checked() && audioFailed_);
    // Showing or hiding the strip changes the room left for the picture, so the window is fitted
    // before the strip takes its size from the box.
    FitPreview();
    StripResized();
}

// Resets the selection and the offset but leaves the cuts alone; those have their own command.
void TMPEGConfig_SourceRangeForm::ResetButtonClick() {
    JogCommandProcessor->Stop();
    {
        Updating u(updating_);
        StartFrameEdit->SetValue(0);
        EndFrameEdit->SetValue(-1);
        AudioOffsetEdit->SetValue(0);
        StartEndFrameEditChange();
    }
    JogCommandProcessor->Refresh();
}

void TMPEGConfig_SourceRangeForm::CutEditMenuPopup() {
    CutEditUndo->SetEnabled(editor_.CanUndo());
    CutEditDeleteSelRange->SetEnabled(video_ != nullptr);
    CutEditMaskSelRange->SetEnabled(video_ != nullptr);
    CutEditReset->SetEnabled(video_ && !editor_.CutList().empty());
}

void TMPEGConfig_SourceRangeForm::EditsFromEditor() {
    // Each edit's change handler reads both edits back into the editor.
    const auto start = static_cast<int32_t>(editor_.StartFrame);
    const auto end = static_cast<int32_t>(editor_.EndFrame);
    {
        Updating u(updating_);
        StartFrameEdit->SetValue(start);
        EndFrameEdit->SetValue(end);
    }
    StartEndFrameEditChange();
}

// Refreshes explicitly because the position can keep its number while the frame behind it changes.
// After cutting 10..19 at position 10, the position is still 10 but now shows what was frame 20.
void TMPEGConfig_SourceRangeForm::MoveTo(int64_t frame) {
    JogCommandProcessor->BeginUpdate();
    JogCommandProcessor->SetPosition(frame);
    JogCommandProcessor->EndUpdate();
    JogCommandProcessor->Refresh();
}

void TMPEGConfig_SourceRangeForm::RunImmediateJogCommand(const TJogCommand& command,
                                                         bool& handled) {
    // Relies on the kinds from jcSetStart to jcResetCuts being consecutive. Others stay unhandled
    // and are left to the processor.
    if (command.Kind < jcSetStart || command.Kind > jcResetCuts) return;
    // Stopped before the position is read, so that the commands work on a settled frame.
    JogCommandProcessor->Stop();
    handled = true;
    const int64_t current = JogCommandProcessor->Position();
    switch (command.Kind) {
        case jcSetStart: {
            Updating u(updating_);
            StartFrameEdit->SetValue(static_cast<int32_t>(current));
        }
            StartEndFrameEditChange();
            break;
        case jcGoStart: JogCommandProcessor->SetPosition(StartFrameEdit->Value()); break;
        case jcSetEnd: {
            Updating u(updating_);
            EndFrameEdit->SetValue(static_cast<int32_t>(current));
        }
            StartEndFrameEditChange();
            break;
        case jcGoEnd:
            // A negative end means the last frame: 89 of 90.
            JogCommandProcessor->SetPosition(EndFrameEdit->Value() < 0
                                                 ? JogCommandProcessor->FrameCount() - 1
                                                 : EndFrameEdit->Value());
            break;
        case jcCutSelection:
        case jcCutOutsideSelection:
            if (video_) CutCommand(command);
            break;
        case jcUndo:
            if (!editor_.CanUndo()) break;
            // Undo saves the present state for a second undo, so the editor needs the position
            // shown now.
            editor_.CurrentFrame = current;
            editor_.Undo();
            ApplyCutList();
            EditsFromEditor();
            MoveTo(editor_.CurrentFrame);
            break;
        case jcResetCuts: ResetCutsCommand(); break;
        default: break;
    }
}

void TMPEGConfig_SourceRangeForm::CutCommand(const TJogCommand& command) {
    const bool keep = command.Kind == jcCutOutsideSelection;
    editor_.CurrentFrame = JogCommandProcessor->Position();
    int64_t s = 0, e = 0;
    editor_.Selection(s, e);  // raises before asking
    // A non-zero Flag cuts without asking.
    if (command.Flag == 0 &&
        !Confirm(keep ? "Do you wish to cut except currently selected area?"
                      : "Do you wish to cut currently selected area?",
                 "Cut"))
        return;
    const int64_t position = editor_.Cut(keep);
    // The order matters: the new frame count first, then the selection drawn against the new bar
    // range, then a position valid in both.
    ApplyCutList();
    EditsFromEditor();
    MoveTo(position);
}

void TMPEGConfig_SourceRangeForm::ResetCutsCommand() {
    if (!video_ || editor_.CutList().empty()) return;
    if (!Confirm("Reset cut editing\r\rDiscard all the cut editing and go back to uncut condition?",
                 "Reset"))
        return;
    editor_.CurrentFrame = JogCommandProcessor->Position();
    const int64_t position = editor_.ResetCuts();
    ApplyCutList();
    EditsFromEditor();
    MoveTo(position);
}

void TMPEGConfig_SourceRangeForm::StartupTimerTimer() {
    // Switched off first, since the question below handles messages while it is open and the timer
    // could fire again.
    StartupTimer->SetEnabled(false);
    if (!Source || !SourceFileChangedSinceCuts(editor_.CutList(), Source->Video)) return;
    if (!Confirm("Source file name have been changed, thus, current cut editing information \r"
                 "does not have compatibility. \r\rDo you wish to discard all the cut editing "
                 "and go back to uncut condition?",
                 "Reset"))
        return;
    // Sets the list directly, without an undo entry, so Undo cannot bring these cuts back.
    // loadedCutList_ keeps the old list, so OK still sees a change.
    editor_.SetCutList({});
    ApplyCutList();
    {
        JogCommandProcessor->BeginUpdate();
        LoadEdits();
        JogCommandProcessor->EndUpdate();
    }
    JogCommandProcessor->Refresh();
}

void TMPEGConfig_SourceRangeForm::OKButtonClick() {
    if (!Source) return;
    TSourceRangeOK ok;
    ok.Loaded = loadedEdits_;
    // Any negative end is stored as -1, the one value for "to the end".
    ok.Edited = {StartFrameEdit->Value(), EndFrameEdit->Value() < 0 ? -1 : EndFrameEdit->Value(),
                 AudioOffsetEdit->Value()};
    ok.FrameRate = JogCommandProcessor->FrameRate();
    ok.VideoOpen = video_ != nullptr;
    ok.CutList = editor_.CutList();
    ok.CutListChanged = ok.CutList != loadedCutList_;
    StoreSourceRangeEdits(*Source, ok);
}
