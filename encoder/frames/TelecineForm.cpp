/*
 * Edits a telecine pattern with one entry per field position: whether it gives an output frame,
 * whether that is a copy, and how it is deinterlaced. DoShow loads the job's list and opens the
 * video, the commands change Pattern and refresh the views, and OK writes the result back.
 * FCurrentPosition counts field positions, while the jog processor and the lower scroll bar count
 * output frames, so moves are converted between the two. While updating_ is above zero, handlers
 * and drawing stay quiet, so changes made by code do not feed back.
 */
#include "encoder/frames/TelecineForm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/app/ProgramFiles.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/filter/VideoFilter.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/ivtc/Process24fpsJob.h"
#include "Library/ivtc/TelecineMeasures.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/source/ImageCache.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/frames/FramesLocal.h"
#include "encoder/frames/FramesMenus.h"
#include "encoder/frames/StripDrawing.h"
#include "encoder/frames/TelecineAutoForm.h"
#include "encoder/frames/TelecinePattern.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "encoder/preview/JogControls.h"

namespace strip = frames_strip;
using frames_menus::AddItem;
using mpegsettings_local::Updating;

namespace {

constexpr int kFieldStripHeight = 156;
constexpr int kDeinterlaceTypes = 17;

// Two positions share a frame number: 6 is "3a" and 7 is "3b".
std::string PositionName(int32_t p) { return Format(p % 2 ? "%db" : "%da", {p / 2}); }

}  // namespace

// Only composes the path beside the settings file; it does not create the folder.
std::string TelecineCacheFolder() {
    return std::filesystem::path(GetProgramSideFileName(".ini")).parent_path().string() + "/Cache";
}

TMPEGConfig_24fpsForm::TMPEGConfig_24fpsForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_24fpsForm");
    SetCaption("Inverse telecine");
    SetPosition(poScreenCenter);
    SetHelpContext(58);
    SetKeyPreview(true);
    SetClientWidth(735);
    SetClientHeight(710);
    // The strip shows 5 cells at its width of 640, so 32 thumbnails cover several screens of
    // scrolling.
    thumbnails_ = std::make_unique<TImageCache>(32);
    CreateControls();
    CreateMenus();
    // The check marks can be restored only after CreateMenus has made the items.
    FineZoomItem->SetChecked(settings_.Telecine_FineZoomViewBox);
    FlickerItem->SetChecked(settings_.Telecine_CalcFlickerPower);
}

TMPEGConfig_24fpsForm::~TMPEGConfig_24fpsForm() {
    // The jog timer goes first, so that no tick reaches a form that is being taken down.
    JogCommandProcessor->FreeTimer();
    StoreCache();
    // View options are kept however the dialog was closed, unlike the pattern, which needs OK.
    settings_.Telecine_FineZoomViewBox = FineZoomItem->Checked();
    settings_.Telecine_CalcFlickerPower = FlickerItem->Checked();
}

void TMPEGConfig_24fpsForm::StoreCache() {
    // The analysis writes its stream when it saves; the job keeps those bytes even on Cancel.
    analysis_.reset();
    if (!cacheStream_ || !FSource) return;
    const auto size = static_cast<size_t>(cacheStream_->GetSize());
    // An empty stream leaves the job's earlier cache in place. Releasing the stream afterwards
    // makes a second call harmless.
    if (size > 0)
        FSource->Video.DeinterlaceEx.Cache.assign(cacheStream_->Memory(),
                                                  cacheStream_->Memory() + size);
    cacheStream_.reset();
}

void TMPEGConfig_24fpsForm::CreateControls() {
    const auto button = [this](const char* name, const char* caption, int top) {
        auto* b = MakeControl<TButton>(this, this, name, 8, top, 75, 25);
        b->SetCaption(caption);
        return b;
    };
    OKButton = button("OKButton", "OK", 8);
    OKButton->SetDefault(true);
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = button("CancelButton", "Cancel", 38);
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    AutoButton = button("AutoButton", "Auto-setting", 76);
    AutoButton->OnClick = [this](TObject*) { AutoButtonClick(); };
    ClearButton = button("ClearButton", "Clear", 106);
    ClearButton->OnClick = [this](TObject*) { ClearButtonClick(); };
    CheckButton = button("CheckButton", "Check", 136);
    CheckButton->OnClick = [this](TObject*) { CheckButtonClick(); };
    TargetFrameRate = MakeControl<TObjectComboBox>(this, this, "TargetFrameRate", 8, 172, 80, 21);
    TargetFrameRate->SetStyle(csDropDownList);
    TargetFrameRate->SetHint("Sets the target framerate.");
    // The texts stay empty until UpdateRateTexts fills them, as they depend on the frame rate of
    // the source.
    for (int32_t rate : telecine::kTargetRates) TargetFrameRate->Add("", rate);
    TargetFrameRate->SetItemIndex(0);
    TargetFrameRate->OnChange = [this](TObject*) { TargetFrameRateChange(true); };
    // These controls work on an open video, so OpenVideo enables them.
    for (TControl* c :
         std::initializer_list<TControl*>{AutoButton, ClearButton, CheckButton, TargetFrameRate})
        c->SetEnabled(false);

    ViewBox = MakeControl<TDXPaintBox>(this, this, "ViewBox", 90, 8, 640, kFieldStripHeight);
    ViewBox->SetHint("Right click to Popup menu.");
    ViewBox->SetEnabled(false);
    ViewBox->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int x, int y) {
        StripClick(b, x, y);
    };
    VideoScrollBar =
        MakeControl<TScrollBar>(this, this, "VideoScrollBar", 90, 8 + kFieldStripHeight, 640, 16);
    VideoScrollBar->SetEnabled(false);
    VideoScrollBar->OnChange = [this](TObject*) {
        if (updating_ == 0) DrawPositionStrip();
    };
    FrameInfoLabel = MakeControl<TLabel>(this, this, "FrameInfoLabel", 8, 186, 720, 14);
    PreviewBox = MakeControl<TDXPaintBox>(this, this, "PreviewBox", 8, 202, 720, 480);
    PreviewBox->SetEnabled(false);
    PreviewBox->OnMouseWheel = [this](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        // The lower bar takes the focus, so the arrow keys then step through output frames too
        // (see PositionStep). Turning the wheel up goes back one output frame.
        VideoScrollBar24fps->SetFocus();
        VideoScrollBar24fps->SetPosition(VideoScrollBar24fps->Position() + (delta > 0 ? -1 : 1));
        handled = true;
    };
    DoubleClickLabel = MakeControl<TLabel>(this, this, "DoubleClickLabel", 300, 420, 200, 14);
    DoubleClickLabel->SetCaption("No video source is selected.");
    VideoScrollBar24fps = MakeControl<TScrollBar>(this, this, "VideoScrollBar24fps", 8, 686, 720, 16);
    VideoScrollBar24fps->SetEnabled(false);
    VideoScrollBar24fps->SetSmallChange(1);
    VideoScrollBar24fps->SetLargeChange(10);
    VideoScrollBar24fps->OnChange = [this](TObject*) {
        if (updating_ > 0) return;
        // The bar does not draw anything itself; the jog processor takes the position and reports
        // back through JogDisplayFrame.
        JogCommandProcessor->SetPosition(VideoScrollBar24fps->Position());
    };
    // Redrawing the strip can mean reading several frames, so while jogging it waits until the
    // position has rested for half a second.
    VideoScrollBar24fpsChangeTimer = new TTimer(this);
    VideoScrollBar24fpsChangeTimer->SetInterval(500);
    VideoScrollBar24fpsChangeTimer->SetEnabled(false);
    VideoScrollBar24fpsChangeTimer->OnTimer = [this](TObject*) {
        VideoScrollBar24fpsChangeTimer->SetEnabled(false);
        ScrollToPosition(FCurrentPosition);
    };
    JogCommandProcessor = new TJogCommandProcessor(this);
    JogCommandProcessor->OnDisplayFrame = [this](TObject*) { JogDisplayFrame(); };
    // The form's keys reach the jog processor wherever the focus is (the menu's shortcuts come
    // first); both scroll bars step twice as far with Shift.
    WireJogFormKeys(this, JogCommandProcessor);
    ShiftHeld = strip::ShiftKeyHeld;
    strip::DoubleStepsWithShift(*VideoScrollBar, [this] { return ShiftHeld && ShiftHeld(); });
    strip::DoubleStepsWithShift(*VideoScrollBar24fps, [this] { return ShiftHeld && ShiftHeld(); });
}

void TMPEGConfig_24fpsForm::CreateMenus() {
    PopupMenu = new TPopupMenu(this);
    TMenuItem* root = PopupMenu->Items();
    // Wraps a command so that running playback stops first; otherwise the jog processor could move
    // the current position while the command works on it.
    const auto stop = [this](std::function<void()> action) {
        return [this, action = std::move(action)] {
            JogCommandProcessor->Stop();
            action();
        };
    };
    AddItem(this, root, "Enable automatic setting after this frame", "",
            stop([this] { AutoAfterCommand(); }));
    AddItem(this, root, "Deal after this frame according to selected pattern", "Ctrl+P",
            stop([this] { PatternCommand(); }));
    AddItem(this, root, "Clear after this frame", "", stop([this] { ClearAfterCommand(); }));
    TMenuItem* typeFrom =
        AddItem(this, root, "Deinterlace since this frame is specified", "", nullptr);
    // The loop index is the deinterlace type itself, so the menu order follows the enumeration.
    for (int t = 0; t < kDeinterlaceTypes; ++t)
        AddItem(this, typeFrom, DeinterlaceTypeName(static_cast<TVideoFilter_DeinterlaceType>(t)),
                "", stop([this, t] { TypeFromCommand(t); }));
    TMenuItem* move = AddItem(this, root, "Move to specified frame", "", nullptr);
    AddItem(this, move, "Original", "", stop([this] { MoveToOriginalCommand(); }));
    AddItem(this, move, "After inverse telecine", "", stop([this] { MoveToOutputCommand(); }));
    AddItem(this, root, "-", "", nullptr);
    DeinterlaceMenu = AddItem(this, root, "Deinterlace", "", nullptr);
    for (int t = 0; t < kDeinterlaceTypes; ++t) {
        TMenuItem* item = AddItem(this, DeinterlaceMenu,
                                  DeinterlaceTypeName(static_cast<TVideoFilter_DeinterlaceType>(t)),
                                  t == 0 ? "N" : "", stop([this, t] { SetTypeCommand(t); }));
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
        // PopupMenuPopup finds the item of the current type by this tag.
        item->SetTag(t);
    }
    OutputFrameItem =
        AddItem(this, root, "Output frame", "Space", stop([this] { OutputFrameCommand(); }));
    CopyFrameItem = AddItem(this, root, "Copy frame", "C", stop([this] { CopyFrameCommand(); }));
    TMenuItem* commands = AddItem(this, root, "List of command", "", nullptr);
    AddItem(this, commands, "Previous frame", "Left", stop([this] { PositionStep(-1); }));
    AddItem(this, commands, "Next frame", "Right", stop([this] { PositionStep(1); }));
    AddItem(this, commands, "Move to 1 before previous frame", "Shift+Left",
            stop([this] { PositionStep(-2); }));
    AddItem(this, commands, "Move to 1 after next frame", "Shift+Right",
            stop([this] { PositionStep(2); }));
    AddItem(this, commands, "Move to previous output frame", "Ctrl+Left",
            stop([this] { OutputStep(-1, 1); }));
    AddItem(this, commands, "Move to next output frame", "Ctrl+Right",
            stop([this] { OutputStep(1, 1); }));
    AddItem(this, commands, "Move to 1 before previous output frame", "Ctrl+Shift+Left",
            stop([this] { OutputStep(-1, 2); }));
    AddItem(this, commands, "Move to 1 after next output frame", "Ctrl+Shift+Right",
            stop([this] { OutputStep(1, 2); }));
    AddItem(this, commands, "Output this frame", "Z", stop([this] { SetOutputCommand(true); }));
    AddItem(this, commands, "Do not output this frame", "X",
            stop([this] { SetOutputCommand(false); }));
    AddItem(this, commands, "Switch deinterlace(previous)", "Up",
            stop([this] { StepTypeCommand(telecine::kPreviousFamily); }));
    AddItem(this, commands, "Switch deinterlace(next)", "Down",
            stop([this] { StepTypeCommand(telecine::kNextFamily); }));
    AddItem(this, commands, "Switch deiterlace type (previous)", "Ctrl+Up",
            stop([this] { StepTypeCommand(telecine::kPreviousVariant); }));
    AddItem(this, commands, "Switch deiterlace type (next)", "Ctrl+Down",
            stop([this] { StepTypeCommand(telecine::kNextVariant); }));
    AddItem(this, commands, "Insert 3:2 pulldown sequence(previous)", "Ins",
            stop([this] { Insert32Command(true); }));
    AddItem(this, commands, "Insert 3:2 pulldown sequence(next)", "Del",
            stop([this] { Insert32Command(false); }));
    AddItem(this, root, "-", "", nullptr);
    FineZoomItem =
        AddItem(this, root, "Reduce thumbnail pictures in high quality", "", stop([this] {
                    FineZoomItem->SetChecked(!FineZoomItem->Checked());
                    // The cached thumbnails were scaled with the other kernel, so they are dropped
                    // before the strip is drawn again.
                    thumbnails_->Clear();
                    DrawPositionStrip();
                }));
    FlickerItem = AddItem(this, root, "Display Flicker level", "", stop([this] {
                              FlickerItem->SetChecked(!FlickerItem->Checked());
                              const int32_t p = FCurrentPosition;
                              FCurrentPosition = -1;
                              ShowPosition(p);
                          }));
    PopupMenu->OnPopup = [this](TObject*) { PopupMenuPopup(); };
    for (TControl* c :
         std::initializer_list<TControl*>{ViewBox, VideoScrollBar, VideoScrollBar24fps, PreviewBox})
        c->SetPopupMenu(PopupMenu);
}

// Brings the check marks in line with the current entry just before the menu appears. Without a
// valid position the marks stay as they were.
void TMPEGConfig_24fpsForm::PopupMenuPopup() {
    if (FCurrentPosition < 0 || FCurrentPosition >= Pattern.Count()) return;
    const TProcess24fpsEntry& e = Pattern.Entry(FCurrentPosition);
    for (int i = 0; i < DeinterlaceMenu->Count(); ++i)
        if (DeinterlaceMenu->Items(i)->Tag() == e.DeinterlaceType)
            DeinterlaceMenu->Items(i)->SetChecked(true);
    OutputFrameItem->SetChecked(e.Marked != 0);
    CopyFrameItem->SetChecked(e.Marked != 0 && e.Repeat != 0);
}

void TMPEGConfig_24fpsForm::DoShow() {
    TForm::DoShow();
    // Loading once: showing the window again keeps what the user did meanwhile.
    if (!FSource || loaded_) return;
    loaded_ = true;
    const auto& list = FSource->Video.DeinterlaceEx;
    {
        // The whole load counts as one update, so filling the rate list is not taken for a user's
        // change.
        Updating updating(updating_);
        AssignTo24fpsData(list, Pattern);
        SetTargetRate(list.FrameRate1, list.FrameRate2);
        // Auto has to be filled after SetTargetRate, which clears AutoProcess; the refresh below
        // passes false to keep it.
        Auto = {list.AutoProcess, list.AutoType, list.AutoDeinterlaceType,
                list.AutoForceDeinterlaceType, list.AutoDeinterlaceThreshold};
    }
    RefreshOutputList(false);
    if (!FSource->Video.SourceFileName.empty()) {
        TWaitCursor wait;
        try {
            OpenVideo();
        } catch (const std::exception&) {
            reader_.reset();  // the pattern stays editable without a picture
        }
    }
}

void TMPEGConfig_24fpsForm::OpenVideo() {
    std::unique_ptr<TVideoReader> reader = CreateVideoReader(FSource->Video);
    // The new reader is checked before anything is replaced, so a failure leaves the members
    // untouched. DoShow catches the exception.
    if (!reader || !reader->Format().Opened) throw EVideoError("Invalid video source");
    // The parts depend on each other in a chain: the analysis uses the telecine source and the
    // stream, and the source uses the reader. The analysis is therefore dropped first and built
    // last.
    analysis_.reset();
    reader_ = std::move(reader);
    telecineSource_ = std::make_unique<TVideoReaderTelecineSource>(*reader_);
    cacheStream_ = std::make_unique<TLargeMemoryStream>();
    const auto& cache = FSource->Video.DeinterlaceEx.Cache;
    if (!cache.empty()) {
        cacheStream_->Write(cache.data(), static_cast<int32_t>(cache.size()));
        // Writing leaves the stream at its end; the analysis has to find the job's stored bytes
        // from the start.
        cacheStream_->Seek(0, 0);
    }
    analysis_ = std::make_unique<TProcess24fpsAnalyzeData>(*telecineSource_, cacheStream_.get(),
                                                           TelecineCacheFolder());
    reader_->SetCaching(true);
    reader_->SetReadFlag(false);
    DoubleClickLabel->SetVisible(false);
    for (TControl* c : std::initializer_list<TControl*>{AutoButton, ClearButton, CheckButton,
                                                        TargetFrameRate, ViewBox, PreviewBox})
        c->SetEnabled(true);
    // Each frame has a position of its own and there is one more between two neighbours: 60 frames
    // give 2 * 60 - 1 = 119. An empty video would give -1 and is raised to 0.
    FPositionCount =
        static_cast<int32_t>(std::clamp<int64_t>(2 * reader_->TotalFrames() - 1, 0, INT32_MAX));
    // The rate is a divisor later on, so a source that states none is treated as 30 fps.
    FSourceRate = reader_->Format().FrameRate > 0 ? reader_->Format().FrameRate : 30;
    {
        Updating updating(updating_);
        const int maximum = std::max(FPositionCount - 1, 0);
        VideoScrollBar->SetParams(0, 0, maximum);
        VideoScrollBar->SetPageSize(std::min(StripCells(), maximum));
        VideoScrollBar->SetEnabled(maximum > 0);
        const int w = std::max(reader_->Format().Width, 1),
                  h = std::max(reader_->Format().Height, 1);
        preview_.SetSize(w, h, 24);
        // Small pictures are shown at double size if both sides fit: 320 x 240 fills 640 x 480 of
        // the 720 x 480 box, while 720 x 480 stays as it is.
        const bool twice = PreviewBox->Width() >= 2 * w && PreviewBox->Height() >= 2 * h;
        PreviewBox->SetViewSize(twice ? 2 * w : w, twice ? 2 * h : h);
        thumbnails_->Clear();
        // The pattern is fitted to the opened video, so every position that can be shown has an
        // entry.
        Pattern.SetLength(FPositionCount);
        Pattern.SetCount(FPositionCount);
    }
    // The drawing calls from here on need the update scope above to have ended, because they
    // return at once while updating_ is set.
    UpdateRateTexts();
    RefreshOutputList(false);
    DrawPositionStrip();
    // A negative result means that the pattern has no output frame, and the view starts at
    // position 0.
    const int32_t first = telecine::OutputPosition(Pattern, 0);
    ShowPosition(first >= 0 ? first : 0);
}

// A pattern without any output frame is announced as automatic too, not only one with AutoProcess
// set.
void TMPEGConfig_24fpsForm::CaptionChanged() {
    const bool automatic = Auto.AutoProcess || telecine::OutputCount(Pattern) == 0;
    SetCaption(automatic ? "Inverse telecine - Automatic inverse telecine when encoding."
                         : "Inverse telecine");
}

// Call this after every change to the marks or the rate: it recounts the output frames and gives
// the count to caption, jog processor and lower bar. Pass true when the pattern was set by hand or
// by a search, which ends automatic mode, and false to leave the mode alone.
void TMPEGConfig_24fpsForm::RefreshOutputList(bool clearAuto) {
    const int32_t outputs = telecine::OutputCount(Pattern);
    if (clearAuto) Auto.AutoProcess = false;
    CaptionChanged();
    JogCommandProcessor->BeginUpdate();
    JogCommandProcessor->SetFrameInfo(FOutputRate, JogCommandProcessor->Position(), outputs);
    JogCommandProcessor->EndUpdate();
    Updating updating(updating_);
    // Output frames are numbered from 0, so 48 of them give a range of 0 to 47. With none or one
    // there is nothing to scroll and the bar is disabled.
    const int maximum = std::max(outputs - 1, 0);
    VideoScrollBar24fps->SetParams(
        std::clamp<int>(static_cast<int>(JogCommandProcessor->Position()), 0, maximum), 0, maximum);
    VideoScrollBar24fps->SetPageSize(1);
    VideoScrollBar24fps->SetLargeChange(10);  // the page size above set the page step to 1
    VideoScrollBar24fps->SetEnabled(maximum > 0);
}

// Switches AutoProcess off through the refresh at its end, so a caller that wants automatic mode
// has to set Auto afterwards.
void TMPEGConfig_24fpsForm::SetTargetRate(int32_t rate1, int32_t rate2) {
    // Both numbers are packed into one item object, 4/5 as 40005. Unpacking uses division by 10000
    // and its remainder, so rate2 has to stay below 10000.
    const int64_t object = int64_t(rate1) * 10000 + rate2;
    {
        Updating updating(updating_);
        // A job may hold a rate that is not in the standard list; it is added so that it can be
        // selected and kept.
        if (TargetFrameRate->IndexOfObject(object) < 0) TargetFrameRate->Add("", object);
        TargetFrameRate->SetItemIndex(TargetFrameRate->IndexOfObject(object));
    }
    UpdateRateTexts();
    RefreshOutputList(true);
}

void TMPEGConfig_24fpsForm::UpdateRateTexts() {
    {
        Updating updating(updating_);
        const int selected = TargetFrameRate->ItemIndex();
        for (int i = 0; i < TargetFrameRate->Count(); ++i) {
            const int64_t o = TargetFrameRate->Object(i);
            TargetFrameRate->SetItemText(
                i, telecine::TargetRateText(static_cast<int32_t>(o / 10000),
                                            static_cast<int32_t>(o % 10000), FSourceRate));
        }
        // The selection is put back in case rewriting the item texts has disturbed it.
        TargetFrameRate->SetItemIndex(selected);
    }
    // Passing false recomputes the rates without counting as an edit, so automatic mode survives.
    TargetFrameRateChange(false);
}

void TMPEGConfig_24fpsForm::TargetFrameRateChange(bool byUser) {
    if (byUser && updating_ > 0) return;
    // 40005, that is 4/5, stands in when nothing is selected; from 30 fps it gives 24 fps.
    const int64_t o = TargetFrameRate->SelectedObject(40005);
    Pattern.FrameRate1 = static_cast<int32_t>(o / 10000);
    Pattern.FrameRate2 = static_cast<int32_t>(o % 10000);
    FRatio =
        Pattern.FrameRate2 ? static_cast<long double>(Pattern.FrameRate1) / Pattern.FrameRate2 : 1;
    FOutputRate = FSourceRate * FRatio;
    // Without a video the rates are still stored in the pattern, and only the drawing is left out.
    if (!reader_) return;
    RefreshOutputList(byUser);
    DrawPositionStrip();
    const int32_t p = FCurrentPosition;
    // The position is cleared before showing it again, here and in the commands below. If
    // ShowPosition turns p down, no position is current rather than an outdated one.
    FCurrentPosition = -1;
    ShowPosition(p);
}

int TMPEGConfig_24fpsForm::StripCells() const {
    return std::max(ViewBox->Width() / strip::kCellWidth, 1);
}

// Paints the visible cells into one image and hands it over at the end. It draws from the present
// scroll and current positions, so both have to be set before the call.
void TMPEGConfig_24fpsForm::DrawPositionStrip() {
    if (!reader_ || updating_ > 0) return;
    // A delayed scroll still waiting is cancelled, or it would pull the strip away from where it
    // is being drawn now.
    VideoScrollBar24fpsChangeTimer->SetEnabled(false);
    QImage image(std::max(ViewBox->Width(), 1), std::max(ViewBox->Height(), 1),
                 QImage::Format_RGB32);
    TCanvas canvas(image);
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(Rect(0, 0, image.width(), image.height()));
    canvas.Font.Assign(Font());
    const int32_t first = VideoScrollBar->Position();
    // Starts one below the number of outputs before the first cell, because each marked cell
    // raises it before use. With 4 outputs earlier it starts at 3 and the first marked cell shows
    // 4.
    int32_t outputIndex = telecine::OutputIndexBefore(Pattern, first) - 1;
    const int32_t firstOutput = std::max(telecine::OutputPosition(Pattern, 0), 0);
    // Rounded for the captions only: 23.976 is shown as 24.
    const double rate = std::round(static_cast<double>(FOutputRate));
    for (int k = 0; k < StripCells(); ++k) {
        const int32_t p = first + k;
        if (p >= FPositionCount) break;
        const TProcess24fpsEntry& e = Pattern.Entry(p);
        if (e.Marked) {
            ++outputIndex;
            strip::FillCell(canvas, k, e.Repeat ? strip::kCopyColor : clRed);
        }
        TImageCacheItem* item = thumbnails_->Acquire(p);
        // A position that could not be read stays empty, so it is tried again at the next drawing.
        if (item->Empty) {
            TDIB picture;
            if (reader_->ReadFieldFrame(VideoFilter_Deinterlace_None, picture, true, p)) {
                strip::MakeThumbnail(picture, item->Picture(), FineZoomItem->Checked(), true);
                item->Empty = false;
            }
        }
        if (!item->Empty) strip::DrawThumbnail(canvas, k, item->Picture());
        // The slot is given back in every pass, so the cache can use it for another position.
        TImageCacheItem::Release(item);
        strip::DrawCellText(canvas, k, 109, PositionName(p), false);
        // Gives the output number that an even spread would reach here. At a ratio of 4/5 and a
        // first output at 0, position 11 gives 11 * 0.8 / 2 = 4.4, cut to 4. Comparing it with the
        // actual number shows how far the pattern has drifted.
        const auto expected = static_cast<int64_t>((p - firstOutput) * FRatio / 2);
        strip::DrawCellText(canvas, k, 124, Format("Estimated: %d(%.5gfps)", {expected, rate}),
                            false);
        if (p >= firstOutput)
            strip::DrawCellText(canvas, k, 139, Format("Actuel: %d(%.5gfps)", {outputIndex, rate}),
                                false);
        if (p == FCurrentPosition) strip::DrawCurrentFrame(canvas, k, image.height());
    }
    ViewBox->SetPicture(image);
}

// Reads what the encoder-side view of a position looks like, with its deinterlacing, unlike the
// strip, which shows positions without any.
bool TMPEGConfig_24fpsForm::ReadOutputPicture(int32_t p, TDIB& picture) {
    if (!reader_ || p < 0 || p >= Pattern.Count()) return false;
    // The picture may come from another position than p. The deinterlace type is taken from that
    // same position, so picture and type belong together.
    const int32_t source = telecine::PicturePosition(Pattern, p);
    const auto type =
        static_cast<TVideoFilter_DeinterlaceType>(Pattern.Entry(source).DeinterlaceType);
    return reader_->ReadFieldFrame(type, picture, false, source);
}

// Loads the preview, makes p current and writes the info line. The strip is not touched, so
// callers redraw it themselves when the dotted frame has to move. Positions outside the video
// leave everything unchanged.
void TMPEGConfig_24fpsForm::ShowPosition(int32_t p) {
    if (!reader_ || updating_ > 0 || p < 0 || p >= FPositionCount) return;
    ReadOutputPicture(p, preview_);
    FCurrentPosition = p;
    const TProcess24fpsEntry& e = Pattern.Entry(p);
    // The time counts whole frames: at 30 fps position 61 belongs to frame 30 and shows 1 second.
    const auto seconds = std::trunc(static_cast<long double>(p / 2) / FSourceRate);
    std::string info =
        Format(" %s frame (%s)  Deinterlace: %s",
               {PositionName(p), FormatTimeSpan(3600, seconds),
                DeinterlaceTypeName(static_cast<TVideoFilter_DeinterlaceType>(e.DeinterlaceType))});
    if (FlickerItem->Checked()) {
        int64_t index = -1;
        // The analysis is addressed by the source's field index, not by position; if there is no
        // such index, both measures count as unknown with -1.
        const bool known = analysis_ && reader_->GetSourceFieldIndex(p, index);
        const int32_t flicker = known ? analysis_->GetInterlacePower(index) : -1;
        const int32_t motion = known ? analysis_->GetMotionPower(index) : -1;
        // The stored measures describe the fields as they are in the source, so they are used only
        // for a position that is neither deinterlaced nor a copy. A flicker of 100 and a motion of
        // 320 give a result of 100 - 320 / 16 = 80.
        if (e.DeinterlaceType == 0 && !e.Repeat && flicker >= 0 && motion >= 0) {
            info += Format("  Flicker: %d  Motion: %d  Result: %d",
                           {flicker, motion, flicker - motion / 16});
        } else {
            // In the other cases the flicker is measured on the preview picture itself, so that it
            // shows the effect of the chosen deinterlacing.
            TPixelPrimitives table{};
            SelectPixelPrimitives(table);
            info += Format("  Flicker: %d", {ivtc::CalcInterlacePower(table, preview_, preview_)});
        }
    }
    PreviewBox->SetPicture(strip::ToImage(preview_));
    FrameInfoLabel->SetCaption(info);
}

void TMPEGConfig_24fpsForm::ScrollToPosition(int32_t p) {
    {
        Updating updating(updating_);
        // Two positions are kept to the left, which puts p in the third of the five cells, except
        // at the start of the video.
        VideoScrollBar->SetPosition(std::max(p - 2, 0));
    }
    // The strip is drawn after the scope has ended; inside it the call would return without
    // drawing.
    DrawPositionStrip();
}

// Scrolls no further than needed and does not redraw. With 5 cells from 10 on, position 15 moves
// the start to 11 and position 8 moves it to 8.
void TMPEGConfig_24fpsForm::KeepVisible(int32_t p) {
    Updating updating(updating_);
    const int position = VideoScrollBar->Position();
    if (p < position)
        VideoScrollBar->SetPosition(p);
    else if (p >= position + StripCells())
        VideoScrollBar->SetPosition(p - StripCells() + 1);
}

// Moves the jog processor and the lower bar to the output frame that matches the current field
// position.
void TMPEGConfig_24fpsForm::SyncJogToCurrent() {
    const int32_t n = telecine::OutputIndexBefore(Pattern, FCurrentPosition);
    // If JogDisplayFrame ran for this change, it would replace the current position with that of
    // an output frame, so the change is made inside an update.
    JogCommandProcessor->BeginUpdate();
    JogCommandProcessor->SetPosition(n);
    JogCommandProcessor->EndUpdate();
    Updating updating(updating_);
    VideoScrollBar24fps->SetPosition(n);
}

// The way from output frames back to field positions: whatever moves the jog processor ends here,
// and the current position follows.
void TMPEGConfig_24fpsForm::JogDisplayFrame() {
    if (!reader_) return;
    const auto n = static_cast<int32_t>(JogCommandProcessor->Position());
    {
        Updating updating(updating_);
        VideoScrollBar24fps->SetPosition(n);
    }
    const int32_t p = telecine::OutputPosition(Pattern, n);
    // Without a matching output frame the preview keeps its last position.
    if (p < 0) return;
    FCurrentPosition = -1;
    ShowPosition(p);
    // Switching the timer off and on restarts its half second, so the strip follows only when the
    // jogging pauses.
    VideoScrollBar24fpsChangeTimer->SetEnabled(false);
    VideoScrollBar24fpsChangeTimer->SetEnabled(true);
}

// ---- commands ----

bool TMPEGConfig_24fpsForm::RunAuto(int32_t start, int32_t count, bool enableButton) {
    TMPEGConfig_24fpsAutoForm form(nullptr, settings_);
    form.FOwnerForm = this;
    form.FStart = start;
    form.FCount = count;
    // The choice to search during encoding is offered only when the dialog covers the whole video.
    form.EnableButton->SetVisible(enableButton);
    try {
        ShowModalOver(this, form);
    } catch (...) {
        // The search may have changed part of the pattern before it failed, so the views are
        // brought up to date before the exception goes on.
        RefreshOutputList(true);
        DrawPositionStrip();
        throw;
    }
    // This is also true after an aborted search, as the pattern may have changed by then.
    return form.FSearchRun;
}

void TMPEGConfig_24fpsForm::AutoAfterCommand() {
    if (!reader_ || FCurrentPosition < 0) return;
    // The range runs from the current position to the end: with 119 positions, starting at 19
    // leaves 100.
    const bool searched = RunAuto(FCurrentPosition, FPositionCount - FCurrentPosition, false);
    // Only a search ends automatic mode; leaving the dialog without one keeps it.
    RefreshOutputList(searched);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::AutoButtonClick() {
    // The position and rate are remembered because the dialog may change the output rate, and with
    // it the numbering of output frames.
    const int64_t oldPosition = JogCommandProcessor->Position();
    const long double oldRate = FOutputRate;
    const bool searched = RunAuto(0, FPositionCount, true);
    RefreshOutputList(searched);
    // Scales the frame number so that the view stays at the same time: output frame 100 at 30 fps
    // becomes 80 at 24 fps.
    const long double scaled = oldRate > 0 ? oldPosition * FOutputRate / oldRate : 0;
    JogCommandProcessor->SetPosition(
        static_cast<int64_t>(std::llround(static_cast<double>(scaled))));
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::PatternCommand() {
    if (!reader_ || FCurrentPosition < 0) return;
    THistoryList& history = settings_.Telecine_PatternText;
    std::string pattern = history.empty() ? std::string() : history.front();
    // Cancelling the query or leaving it empty changes neither the pattern nor the history.
    if (!InputComboQuery(this, "Pattern setting", "Pattern e.g.: 10010", pattern, history) ||
        pattern.empty())
        return;
    AddHistory(history, pattern, 5);
    // Entries before the current position stay as they are.
    telecine::FillPattern(Pattern, FCurrentPosition, pattern);
    RefreshOutputList(true);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::ClearAfterCommand() {
    if (FCurrentPosition < 0) return;
    if (ShowMessageDlg(this, "Clear setting after this frame?", "Clear",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        return;
    telecine::ClearFrom(Pattern, FCurrentPosition);
    RefreshOutputList(true);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::TypeFromCommand(int type) {
    if (FCurrentPosition < 0) return;
    telecine::SetTypeFrom(Pattern, FCurrentPosition, static_cast<uint8_t>(type));
    RefreshOutputList(true);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::MoveToOriginalCommand() {
    if (!reader_) return;
    std::string answer = std::to_string(std::max(FCurrentPosition, 0) / 2);
    if (!ShowInputQuery(this, "Move to specified frame", "Frame number (original)", answer)) return;
    const int64_t n = frames_local::ParseIntegerAnswer(answer);
    // A frame number leads to the first of its positions, so frame 12 is position 24. The range is
    // checked in 64 bits, before the value is narrowed.
    const int64_t p = 2 * n;
    if (p < 0 || p >= FPositionCount) return;
    // The order matters: scroll first, then make the position current, then draw the strip with
    // both, and last bring the jog processor along.
    KeepVisible(static_cast<int32_t>(p));
    ShowPosition(static_cast<int32_t>(p));
    DrawPositionStrip();
    SyncJogToCurrent();
}

void TMPEGConfig_24fpsForm::MoveToOutputCommand() {
    if (!reader_) return;
    std::string answer = std::to_string(JogCommandProcessor->Position());
    if (!ShowInputQuery(this, "Move to specified frame", "Frame number (after inverse telecine)",
                        answer))
        return;
    // Only the jog processor is moved; preview and strip follow through JogDisplayFrame.
    JogCommandProcessor->SetPosition(frames_local::ParseIntegerAnswer(answer));
}

// A type does not change which positions are output, so the output list need not be rebuilt.
void TMPEGConfig_24fpsForm::SetTypeCommand(int type) {
    if (FCurrentPosition < 0) return;
    Pattern.Entry(FCurrentPosition).DeinterlaceType = static_cast<uint8_t>(type);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

// The table has one entry per deinterlace type; the four tables passed in make the difference
// between stepping through families and through variants.
void TMPEGConfig_24fpsForm::StepTypeCommand(const std::array<uint8_t, 17>& table) {
    if (FCurrentPosition < 0) return;
    SetTypeCommand(telecine::StepType(table, Pattern.Entry(FCurrentPosition).DeinterlaceType));
}

void TMPEGConfig_24fpsForm::OutputFrameCommand() {
    if (FCurrentPosition < 0) return;
    TProcess24fpsEntry& e = Pattern.Entry(FCurrentPosition);
    SetOutputCommand(!e.Marked);
}

// Marks or unmarks the current position. The menu's toggle, the Z and X keys and a click in the
// strip all end here.
void TMPEGConfig_24fpsForm::SetOutputCommand(bool output) {
    if (FCurrentPosition < 0) return;
    TProcess24fpsEntry& e = Pattern.Entry(FCurrentPosition);
    e.Marked = output;
    // Setting or removing an output this way also ends its role as a copy.
    e.Repeat = 0;
    RefreshOutputList(true);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::CopyFrameCommand() {
    if (FCurrentPosition < 0) return;
    const bool copy = !CopyFrameItem->Checked();
    CopyFrameItem->SetChecked(copy);
    TProcess24fpsEntry& e = Pattern.Entry(FCurrentPosition);
    // A copy is an output frame too, so the position is marked in either case and only Repeat
    // changes.
    e.Marked = 1;
    e.Repeat = copy;
    RefreshOutputList(true);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::PositionStep(int delta) {
    // With the lower bar focused the arrow keys move by output frames; anywhere else they move by
    // field positions. The same menu commands serve both.
    if (VideoScrollBar24fps->Focused()) {
        const int64_t last = std::max<int64_t>(JogCommandProcessor->FrameCount() - 1, 0);
        JogCommandProcessor->SetPosition(
            std::clamp<int64_t>(JogCommandProcessor->Position() + delta, 0, last));
        return;
    }
    if (!reader_ || FPositionCount <= 0) return;
    // Without a current position the step counts from 0, and at either end of the video it stops.
    const int32_t p = std::clamp(std::max(FCurrentPosition, 0) + delta, 0, FPositionCount - 1);
    KeepVisible(p);
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
    SyncJogToCurrent();
}

void TMPEGConfig_24fpsForm::OutputStep(int direction, int nth) {
    if (!reader_ || FPositionCount <= 0) return;
    // The distance in positions depends on the pattern: nth 2 passes over one output frame and
    // goes to the one after it.
    const int32_t p =
        telecine::StepToOutput(Pattern, std::max(FCurrentPosition, 0), direction, nth);
    KeepVisible(p);
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
    SyncJogToCurrent();
}

void TMPEGConfig_24fpsForm::Insert32Command(bool previous) {
    if (FCurrentPosition < 0) return;
    telecine::Insert32(Pattern, FCurrentPosition, previous);
    RefreshOutputList(true);
    const int32_t p = FCurrentPosition;
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

void TMPEGConfig_24fpsForm::StripClick(TMouseButton button, int x, int y) {
    if (!reader_) return;
    // The pixel column picks the cell and the bar gives its offset: x = 300 is cell 2, which is
    // position 12 when the strip starts at 10.
    const int32_t p = x / strip::kCellWidth + VideoScrollBar->Position();
    if (p < 0 || p >= FPositionCount) return;
    JogCommandProcessor->Stop();
    // The position is cleared while the jog processor is moved, and then set by one of the two
    // branches below.
    FCurrentPosition = -1;
    JogCommandProcessor->BeginUpdate();
    JogCommandProcessor->SetPosition(telecine::OutputIndexBefore(Pattern, p));
    JogCommandProcessor->EndUpdate();
    // The right button, or a click in the caption rows, only selects the position. A left click in
    // the picture area also toggles its output mark.
    if (button == mbRight || y >= strip::kPictureHeight) {
        ShowPosition(p);
        DrawPositionStrip();
        return;
    }
    // Set directly because OutputFrameCommand works on the current position and shows it again
    // itself.
    FCurrentPosition = p;
    OutputFrameCommand();
}

void TMPEGConfig_24fpsForm::CheckButtonClick() {
    if (!reader_) return;
    // A negative result means that no break was found; otherwise it is the position after which
    // sound and picture part.
    const int32_t error = telecine::CheckSync(Pattern, FRatio);
    if (error < 0) {
        ShowMessageDlg(this, "No asynchronous part with Audio has found.", "Error check",
                       MsgDlgButtons({mbOK}), mtInformation);
        return;
    }
    // The place is shown before the message opens, so the user sees it behind the box.
    FCurrentPosition = -1;
    ShowPosition(error);
    ScrollToPosition(error);
    ShowMessageDlg(this, "Audio synchronization broken after this frame.", "Error check",
                   MsgDlgButtons({mbOK}), mtWarning);
}

void TMPEGConfig_24fpsForm::ClearButtonClick() {
    if (ShowMessageDlg(this, "Clear all frame setting?", "Clear", MsgDlgButtons({mbOK, mbCancel}),
                       mtConfirmation) != mrOk)
        return;
    telecine::ClearFrom(Pattern, 0);
    // Clearing also returns to 4/5, the rate that is used when none is selected. This works
    // without a video as well, as the pattern can be edited without one.
    SetTargetRate(4, 5);
    if (!reader_) return;
    RefreshOutputList(true);
    const int32_t p = std::max(FCurrentPosition, 0);
    FCurrentPosition = -1;
    ShowPosition(p);
    DrawPositionStrip();
}

// The job's pattern and automatic settings are written here and nowhere else in this form, so
// leaving by Cancel keeps them.
void TMPEGConfig_24fpsForm::OKButtonClick() {
    if (FSource) {
        auto& list = FSource->Video.DeinterlaceEx;
        AssignFrom24fpsData(list, Pattern);
        // Automatic mode is kept outside Pattern, so its fields are copied one by one.
        list.AutoProcess = Auto.AutoProcess;
        list.AutoType = Auto.AutoType;
        list.AutoDeinterlaceType = Auto.AutoDeinterlaceType;
        list.AutoForceDeinterlaceType = Auto.AutoForceDeinterlaceType;
        list.AutoDeinterlaceThreshold = Auto.AutoDeinterlaceThreshold;
    }
    SetModalResult(mrOk);
}

// Returns true only after OK. The source has to outlive the form, whose destructor may still store
// the analysis cache in it, even after Cancel.
bool EditInverseTelecine(TMainSettings& settings, TMPEGEncodeJob_Source& source) {
    TMPEGConfig_24fpsForm form(nullptr, settings);
    form.FSource = &source;
    return ShowModalOver(nullptr, form) == mrOk;
}
