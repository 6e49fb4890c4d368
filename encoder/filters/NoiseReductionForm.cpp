/*
 * Lays out the noise dialog and runs its preview filter. Setting changes go through RestartTimer,
 * whose tick calls FilterAndShow; a frame change enters by ShowCurrentFrame, which either filters
 * at once for a single step or shows a quick pass and leaves the rest to the timer. FilterAndShow
 * takes source frames from the cache, filters a copy and paints it, while ReportFilterProgress may
 * serve window messages in the middle of the run. Handlers can therefore re-enter the form, and
 * busy_ and abort_ keep a second run from starting inside the first. Nothing is filtered until
 * PreviewSourceOpened has made the filter.
 */
#include "encoder/filters/NoiseReductionForm.h"

#include <cstdlib>
#include <optional>

#include "encoder/filters/FilterDialogControls.h"

namespace {

constexpr uint32_t kFilteringDelayMs = 500;
constexpr int32_t kDefaultPower = 20;
constexpr int32_t kDefaultRange = 1;
constexpr int32_t kDefaultPower3D = 20;

// Holds a cache item and releases it when the run ends, whichever way.
struct ItemRef {
    TImageCacheItem* item = nullptr;
    // The item is still null here when a neighbour was not needed, or when FilterAndShow has
    // already released it on its early exit.
    ~ItemRef() { TImageCacheItem::Release(item); }
};

}  // namespace

TMPEGConfig_NoiseReductionForm::TMPEGConfig_NoiseReductionForm(TComponent* owner,
                                                               TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_NoiseReductionForm");
    SetCaption("Noise reduction");
    SetHelpContext(66);
    SetClientWidth(620);
    SetClientHeight(426);
    Constraints().MinWidth = 628;
    Constraints().MinHeight = 453;
    PreviewPanel->SetBounds(4, 4, 612, 293);

    BottomPanel = MakeFilterBottomPanel(this, this, 301, 620, 125);

    MakeFilterLabel(this, BottomPanel, "Still picture:", 8, 8);
    PowerScrollBar = MakeFilterScrollBar(this, BottomPanel, "PowerScrollBar", 0, 100, 10, 92, 6, 260);
    PowerEdit = MakeFilterSpinEdit(this, BottomPanel, "PowerEdit", 0, 100, 358, 4, 72);
    MakeFilterLabel(this, BottomPanel, "Range:", 8, 32);
    RangeScrollBar = MakeFilterScrollBar(this, BottomPanel, "RangeScrollBar", 1, 4, 10, 92, 30, 260);
    RangeEdit = MakeFilterSpinEdit(this, BottomPanel, "RangeEdit", 1, 4, 358, 28, 72);
    MakeFilterLabel(this, BottomPanel, "Time axis:", 8, 56);
    Power3DScrollBar =
        MakeFilterScrollBar(this, BottomPanel, "Power3DScrollBar", 0, 100, 10, 92, 54, 260);
    Power3DEdit = MakeFilterSpinEdit(this, BottomPanel, "Power3DEdit", 0, 100, 358, 52, 72);
    EnableOffGoma =
        MakeFilterCheckBox(this, BottomPanel, "EnableOffGoma", "High quality mode", 92, 78, 160);
    EnableOffGoma->SetHint("When erasing time direction noise, prevent grain noise and after image.");
    EnableOffGoma->SetShowHint(true);
    EnableFilter = MakeFilterCheckBox(this, BottomPanel, "EnableFilter", "Enable filter", 8, 100, 110);
    EnableFilter->SetChecked(true);
    EnableZoomWindow =
        MakeFilterCheckBox(this, BottomPanel, "EnableZoomWindow", "Zoom view", 124, 100, 100);
    DefaultButton = MakeFilterButton(this, BottomPanel, "DefaultButton", "Default", 444, 4);
    ProgressBar = new TGauge(this);
    ProgressBar->SetName("ProgressBar");
    ProgressBar->SetParent(BottomPanel);
    ProgressBar->SetBounds(444, 40, 170, 16);
    ProgressBar->SetShowText(false);
    OKButton->SetParent(BottomPanel);
    OKButton->SetBounds(460, 94, 75, 25);
    CancelButton->SetParent(BottomPanel);
    CancelButton->SetBounds(540, 94, 75, 25);
    FilteringTimer = new TTimer(this);
    FilteringTimer->SetName("FilteringTimer");
    FilteringTimer->SetEnabled(false);
    FilteringTimer->SetInterval(kFilteringDelayMs);
    FilteringTimer->OnTimer = [this](TObject* s) { FilteringTimerTimer(s); };

    ProcessMessages = [] { Application->ProcessMessages(); };

    // With the filter off the settings do not affect the picture, so no run is scheduled.
    const auto refilter = [this] {
        if (EnableFilter->Checked()) RestartTimer();
    };
    BindSettingPair(PowerScrollBar, PowerEdit, refilter);
    BindSettingPair(RangeScrollBar, RangeEdit, refilter);
    BindSettingPair(Power3DScrollBar, Power3DEdit, refilter);
    EnableOffGoma->OnClick = [this](TObject*) {
        // Changes made from code while updateCount_ is raised must not count as a user's click.
        if (updateCount_ > 0) return;
        JogCommandProcessor->Stop();
        if (EnableFilter->Checked()) RestartTimer();
    };
    EnableFilter->OnClick = [this](TObject*) {
        if (filter_) FilterAndShow();
    };
    EnableZoomWindow->OnClick = [this](TObject*) { EnableZoomWindowClick(*EnableZoomWindow); };
    DefaultButton->OnClick = [this](TObject* s) { DefaultButtonClick(s); };
    OKButton->OnClick = [this](TObject* s) { OKButtonClick(s); };
    CancelButton->OnClick = [this](TObject* s) { CancelButtonClick(s); };
    VideoScrollBar->OnScroll = [this](TObject* s, TScrollCode code, int& position) {
        VideoScrollBarScroll(s, code, position);
    };
    JogCommandProcessor->OnRunImmediateJogCommand = [this](TObject* s, const TJogCommand& c,
                                                           bool& handled) {
        JogCommandProcessorRunImmediateJogCommand(s, c, handled);
    };
    for (TWinControl* c : {static_cast<TWinControl*>(PowerEdit), static_cast<TWinControl*>(RangeEdit),
                           static_cast<TWinControl*>(Power3DEdit), static_cast<TWinControl*>(OKButton),
                           static_cast<TWinControl*>(CancelButton)})
        BindEditKeys(*c);
}

TMPEGConfig_NoiseReductionForm::~TMPEGConfig_NoiseReductionForm() {
    // The timer goes first because its tick uses the cache and the filter released below.
    FilteringTimer->SetEnabled(false);
    cache_.reset();
    filter_.reset();
}

// Both halves of each pair are set, but the spin edits matter most: FilterAndShow and
// OKButtonClick read their values, not the scroll bars'.
void TMPEGConfig_NoiseReductionForm::LoadControls() {
    const TMPEGEncodeJob_Source_Video& video = FSource->Video;
    PowerScrollBar->SetPosition(video.NoiseReduction);
    PowerEdit->SetValue(video.NoiseReduction);
    RangeScrollBar->SetPosition(video.NoiseReductionRange);
    RangeEdit->SetValue(video.NoiseReductionRange);
    Power3DScrollBar->SetPosition(video.NoiseReduction3D);
    Power3DEdit->SetValue(video.NoiseReduction3D);
    EnableOffGoma->SetChecked(video.NoiseReduction3DHiCQ);
}

void TMPEGConfig_NoiseReductionForm::PreviewSourceOpened() {
    const TMPEGEncodeJob_Source_Video& video = FSource->Video;
    // Cached pictures are found by frame number alone, so those of an earlier source would
    // otherwise be taken for the new one's.
    cache_.reset();
    filter_ = std::make_unique<TVideoFilter>();
    filter_->SetGhostReductionEnabled(video.EnableGhostReduction);
    TVideoFilter_GhostReductionList ghosts;
    video.GhostReduction.GetFilterList(ghosts);
    filter_->SetGhostReductionList(ghosts);
    // Field pictures of the inverse telecine are whole frames.
    filter_->InterlaceImage = video.InterlaceImage && !InverseTelecineActive();
    filter_->TopFieldFirst = video.TopFieldFirst;
    filter_->MachineEvent = [this](TColorCorrectionMachine*, int32_t done, int32_t total) {
        ReportFilterProgress(done, total);
    };
}

// Accepts the index before the first frame: at frame 0 the previous neighbour is -1, which fails
// here without a read.
bool TMPEGConfig_NoiseReductionForm::ReadNoisePreviewFrame(int64_t frame, TDIB& picture) {
    return frame >= 0 && ReadPreviewFrame(frame, picture);
}

// Switching off and on starts the delay afresh, so a burst of changes costs one run: changes at 0,
// 200 and 400 ms lead to a single run at about 900 ms.
void TMPEGConfig_NoiseReductionForm::RestartTimer() {
    FilteringTimer->SetEnabled(false);
    FilteringTimer->SetEnabled(true);
}

void TMPEGConfig_NoiseReductionForm::FilterAndShow() {
    FilteringTimer->SetEnabled(false);
    if (!filter_) return;
    if (busy_) {
        // The run in progress ends at its next report; this request comes back in 500 ms.
        abort_ = true;
        FilteringTimer->SetEnabled(true);
        return;
    }
    // Until this is cleared, a call arriving through ProcessMessages takes the branch above, so
    // one run at a time uses the cache and the result picture.
    busy_ = true;
    filter_->SetPreviewMode(true);
    // A run that filters shows the busy cursor until the frame is shown; the platform's one busy
    // cursor stands in for the application-starting cursor.
    std::optional<TWaitCursor> busyCursor;
    if (EnableFilter->Checked() && fullFiltering_) {
        busyCursor.emplace();
        filter_->SetNoiseReduction(PowerEdit->Value());
        filter_->SetNoiseReductionRange(RangeEdit->Value());
        filter_->SetNoiseReduction3D(Power3DEdit->Value());
        filter_->SetNoiseReduction3DHiCQ(EnableOffGoma->Checked());
    } else {
        // Range and quality mode keep their last values.
        filter_->SetNoiseReduction(0);
        filter_->SetNoiseReduction3D(0);
    }
    // Counted after the strengths are set, since they can change which neighbours are needed. The
    // low seven bits of each count are used: one previous and one next frame give a capacity of 3,
    // none gives 1.
    const int32_t capacity =
        (filter_->GetPrevFrameCount() & 127) + (filter_->GetNextFrameCount() & 127) + 1;
    // A cache keeps its capacity for life: a new need starts a new one.
    if (!cache_ || cache_->Capacity() != capacity) cache_ = std::make_unique<TImageCache>(capacity);

    const int64_t frame = JogCommandProcessor->Position();
    ItemRef current{cache_->Acquire(frame)};
    // Empty marks a picture not yet read, so filtering the same frame again with other settings
    // reuses it without another read.
    if (current.item->Empty && ReadNoisePreviewFrame(frame, current.item->Picture()))
        current.item->Empty = false;
    if (current.item->Empty) {
        TImageCacheItem::Release(current.item);
        // Cleared so that the ItemRef destructor does not release the same item a second time.
        current.item = nullptr;
        busy_ = false;
        PaintResult();
        return;
    }
    // The filter works in place on this copy; the cached picture stays unfiltered for later runs
    // and for the fallback after an exception.
    ResultPicture().Assign(current.item->Picture());

    TVideoFilter_ProcessRequest request;
    request.Frame = frame;
    ItemRef previous, next;
    // Returns null when the frame cannot be read. At frame 0 the request thus has NeedsPrevious
    // set but a null Previous, telling the filter that the neighbour is wanted but absent. The
    // ItemRef holds the item until the run is over, so the pointer stays usable throughout
    // Process.
    auto neighbour = [this](ItemRef& ref, int64_t index) -> TDIB* {
        ref.item = cache_->Acquire(index);
        if (ref.item->Empty && ReadNoisePreviewFrame(index, ref.item->Picture()))
            ref.item->Empty = false;
        return ref.item->Empty ? nullptr : &ref.item->Picture();
    };
    if (filter_->GetPrevFrameCount() > 0) {
        request.NeedsPrevious = true;
        request.Previous = neighbour(previous, frame - 1);
    }
    if (filter_->GetNextFrameCount() > 0) {
        request.NeedsNext = true;
        request.Next = neighbour(next, frame + 1);
    }

    // Drops a request left over from before this run, which would otherwise end it at its first
    // report.
    abort_ = false;
    ProgressBar->SetProgress(0);
    try {
        filter_->Process(ResultPicture(), request);
        abort_ = false;
        ProgressBar->SetMaxValue(100);
        ProgressBar->SetProgress(0);
    } catch (const std::exception&) {
        // An abort or a failing kernel: the frame is shown unfiltered.
        ProgressBar->SetMaxValue(100);
        ProgressBar->SetProgress(0);
        ResultPicture().Assign(current.item->Picture());
    }
    busy_ = false;
    PaintResult();
}

// Messages are served before the flag is tested, so a click handled in this very call ends the run
// at once. Abort leaves by an exception that passes through Process to the handler in
// FilterAndShow. During a single step noMessages_ holds messages back, so no click or timer tick
// can interrupt that run.
void TMPEGConfig_NoiseReductionForm::ReportFilterProgress(int32_t position, int32_t maximum) {
    ProgressBar->SetMaxValue(maximum);
    ProgressBar->SetProgress(position);
    if (!noMessages_ && ProcessMessages) ProcessMessages();
    if (abort_) Abort();
}

void TMPEGConfig_NoiseReductionForm::ShowCurrentFrame() {
    // The mark is used up by one frame change. A single step is filtered fully without the delay,
    // unless a run is already in progress; then the timer takes over.
    if (singleStep_) {
        singleStep_ = false;
        if (busy_) {
            if (!dragging_) RestartTimer();
        } else {
            noMessages_ = true;
            try {
                FilterAndShow();
            } catch (...) {
                noMessages_ = false;
                throw;
            }
            noMessages_ = false;
        }
        return;
    }
    // The quick pass shows the new frame without noise reduction. If a run is in progress,
    // FilterAndShow only flags it and returns. The flag must be true again before the timer ticks,
    // or the delayed run would skip the noise filter too.
    fullFiltering_ = false;
    {
        UpdateGuard guard(*this);
        FilterAndShow();
    }
    fullFiltering_ = true;
    // While the thumb is dragged no full run is scheduled; scEndScroll does that once the drag
    // ends.
    if (!dragging_) RestartTimer();
}

void TMPEGConfig_NoiseReductionForm::VideoScrollBarScroll(TObject*, TScrollCode code, int&) {
    // Any other scroll action cancels a single-step mark that no frame change has used up.
    singleStep_ = false;
    switch (code) {
        case scLineUp:
        case scLineDown:
            singleStep_ = true;
            break;
        case scTrack:
            dragging_ = true;
            break;
        case scEndScroll:
            if (dragging_) {
                dragging_ = false;
                RestartTimer();
            }
            break;
        default:
            break;
    }
}

void TMPEGConfig_NoiseReductionForm::JogCommandProcessorRunImmediateJogCommand(
    TObject*, const TJogCommand& command, bool&) {
    // One frame either way counts as a single step; an amount of 5 takes the quick pass and the
    // delay. The handled flag is left as it came.
    if (command.Kind == jcStep && std::abs(command.Amount) == 1) singleStep_ = true;
}

void TMPEGConfig_NoiseReductionForm::FilteringTimerTimer(TObject*) {
    FilteringTimer->SetEnabled(false);
    FilterAndShow();
}

void TMPEGConfig_NoiseReductionForm::DefaultButtonClick(TObject*) {
    JogCommandProcessor->Stop();
    {
        // The guard covers all seven control changes, so they lead to the one restart after the
        // block.
        UpdateGuard guard(*this);
        PowerScrollBar->SetPosition(kDefaultPower);
        PowerEdit->SetValue(kDefaultPower);
        RangeScrollBar->SetPosition(kDefaultRange);
        RangeEdit->SetValue(kDefaultRange);
        Power3DScrollBar->SetPosition(kDefaultPower3D);
        Power3DEdit->SetValue(kDefaultPower3D);
        EnableOffGoma->SetChecked(false);
    }
    RestartTimer();
}

void TMPEGConfig_NoiseReductionForm::OKButtonClick(TObject*) {
    TMPEGEncodeJob_Source_Video& video = FSource->Video;
    video.NoiseReduction = PowerEdit->Value();
    video.NoiseReductionRange = RangeEdit->Value();
    video.NoiseReduction3D = Power3DEdit->Value();
    video.NoiseReduction3DHiCQ = EnableOffGoma->Checked();
    // The click may have been served from inside a run, which has to unwind before the dialog can
    // finish; its next report sees the flag.
    abort_ = true;
}

void TMPEGConfig_NoiseReductionForm::CancelButtonClick(TObject*) { abort_ = true; }
