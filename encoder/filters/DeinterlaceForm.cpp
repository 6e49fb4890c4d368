/*
 * Lets a deinterlace type be picked and tried on the preview. The shared state is type_: loading
 * the controls or changing the list sets it, the timeline and the way a picture is read follow
 * from it, and OK stores it. Opening a source has to record its frame count and rate before a
 * timeline is applied, because later timelines are computed from those two values. With inverse
 * telecine active, frame types run through a local filter fed from a frame cache; otherwise the
 * preview reader is asked for the finished picture.
 */
#include "encoder/filters/DeinterlaceForm.h"

#include <algorithm>

#include "Library/job/JobSourceReaders.h"
#include "encoder/filters/ColorDialogsLocal.h"

using namespace colordlg_local;

TMPEGConfig_DeinterlaceForm::TMPEGConfig_DeinterlaceForm(TComponent* owner, TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_DeinterlaceForm");
    SetCaption("Deinterlace");
    SetHelpContext(70);
    SetClientWidth(535);
    SetClientHeight(426);
    Constraints().MinWidth = 543;
    Constraints().MinHeight = 453;
    SetPopupMenu(PopupMenu1);
    PreviewPanel->SetBounds(4, 4, 360, 418);
    OKButton->SetBounds(372, 394, 75, 25);
    CancelButton->SetBounds(453, 394, 75, 25);

    MakeControl<TLabel>(this, this, "MethodLabel", 372, 8, 60, 13)->SetCaption("Method:");
    DeinterlaceFilter = MakeControl<TObjectComboBox>(this, this, "DeinterlaceFilter", 372, 26, 156, 21);
    DeinterlaceFilter->SetStyle(csDropDownList);
    DeinterlaceFilter->SetDropDownCount(20);
    EnableFilter = MakeControl<TCheckBox>(this, this, "EnableFilter", 372, 56, 150, 17);
    EnableFilter->SetCaption("Enable filter");
    EnableFilter->SetChecked(true);
    DefaultButton = MakeControl<TButton>(this, this, "DefaultButton", 372, 82, 75, 25);
    DefaultButton->SetCaption("Default");

    DeinterlaceFilter->OnChange = [this](TObject*) { DeinterlaceFilterChange(); };
    EnableFilter->OnClick = [this](TObject*) { RenderPreview(); };
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    BindEditKeys(*DeinterlaceFilter);
    AnchorBesidePreview(*this, PreviewPanel);
}

// This body runs before filter_ and cache_ are destroyed, so the jog timer is gone before the
// members that drawing a frame uses.
TMPEGConfig_DeinterlaceForm::~TMPEGConfig_DeinterlaceForm() { JogCommandProcessor->FreeTimer(); }

void TMPEGConfig_DeinterlaceForm::LoadControls() {
    sourceRate_ = 30;
    const bool userPattern = FSource && FSource->Video.DeinterlaceEx.IsActive();
    const auto listed = ListedDeinterlaceTypes(userPattern);
    DeinterlaceFilter->Clear();
    for (const auto type : listed) DeinterlaceFilter->Add(DeinterlaceTypeName(type), type);
    const auto wanted = FSource ? FSource->Video.Deinterlace : VideoFilter_Deinterlace_None;
    // A stored type that is not listed selects entry 0, and type_ is then read back from the list
    // so that both agree. Pressing OK after that stores "None".
    DeinterlaceFilter->SetItemIndex(DeinterlaceListIndex(listed, wanted));
    type_ = static_cast<TVideoFilter_DeinterlaceType>(DeinterlaceFilter->SelectedObject(0));
}

void TMPEGConfig_DeinterlaceForm::PreviewSourceOpened() {
    // Frames cached from an earlier source must not be shown for this one.
    cache_.reset();
    filter_.reset();
    // The base has set the jog processor to the source's frames at its rate.
    sourceRate_ = JogCommandProcessor->FrameRate();
    // Rate and count are taken before ApplyTimeline overwrites them in the jog processor. Read
    // later under a field type, they would already be doubled and would double again.
    frameCount_ = JogCommandProcessor->FrameCount();
    filter_ = std::make_unique<TVideoFilter>();
    filter_->InterlaceImage = FSource->Video.InterlaceImage;
    filter_->TopFieldFirst = FSource->Video.TopFieldFirst;
    ApplyTimeline(0);
}

void TMPEGConfig_DeinterlaceForm::ApplyTimeline(int64_t position) {
    // For 100 frames at 25 per second a field type gives 199 positions at 50 per second and a bar
    // range of 0 to 198.
    const TDeinterlaceTimeline t = DeinterlaceTimeline(type_, frameCount_, double(sourceRate_));
    {
        UpdateGuard guard(*this);
        JogCommandProcessor->BeginUpdate();
        JogCommandProcessor->SetFrameInfo(t.Rate, position, t.Count);
        JogCommandProcessor->EndUpdate();
        // An empty source would give -1, which is clamped to 0; with a single position or none the
        // bar is disabled.
        const int max = static_cast<int>(std::clamp<int64_t>(t.Count - 1, 0, INT32_MAX));
        VideoScrollBar->SetParams(static_cast<int>(JogCommandProcessor->Position()), 0, max);
        VideoScrollBar->SetPageSize(std::min(1, max));
        VideoScrollBar->SetEnabled(max > 0);
    }
}

void TMPEGConfig_DeinterlaceForm::DeinterlaceFilterChange() {
    if (updateCount_ > 0 || DeinterlaceFilter->ItemIndex() < 0) return;
    JogCommandProcessor->Stop();
    const auto next =
        static_cast<TVideoFilter_DeinterlaceType>(DeinterlaceFilter->SelectedObject());
    // Mapped while type_ still holds the old type, since the mapping needs both. Without an open
    // reader only type_ changes.
    const int64_t position = MapDeinterlacePosition(JogCommandProcessor->Position(), type_, next);
    type_ = next;
    if (PreviewReader()) ApplyTimeline(position);
    JogCommandProcessor->Refresh();
}

void TMPEGConfig_DeinterlaceForm::DefaultButtonClick() {
    JogCommandProcessor->Stop();
    {
        // The guard makes DeinterlaceFilterChange ignore a change event from the list, so the
        // explicit call below does the work once.
        UpdateGuard guard(*this);
        DeinterlaceFilter->SetItemIndex(0);
    }
    DeinterlaceFilterChange();
}

void TMPEGConfig_DeinterlaceForm::OKButtonClick() {
    // The type is stored whether or not "Enable filter" is ticked; that box affects only the
    // preview.
    if (FSource) FSource->Video.Deinterlace = type_;
}

void TMPEGConfig_DeinterlaceForm::ShowCurrentFrame() { RenderPreview(); }

// The cache must exist before this is called, and the caller must release the item returned.
// Frames outside the source give null, which is how the first and last frames end up without a
// neighbour.
TImageCacheItem* TMPEGConfig_DeinterlaceForm::FetchFrame(int64_t frame) {
    if (frame < 0 || frame >= frameCount_) return nullptr;
    TImageCacheItem* item = cache_->Acquire(frame);
    if (item->Empty) {
        if (!ReadPreviewFrame(frame, item->Picture())) {
            // The item goes back still marked empty, so a later fetch that gets it tries the read
            // again.
            TImageCacheItem::Release(item);
            return nullptr;
        }
        item->Empty = false;
    }
    return item;
}

void TMPEGConfig_DeinterlaceForm::RenderPreview() {
    if (!filter_ || !PreviewReader()) return;
    filter_->SetPreviewMode(true);
    const int64_t p = JogCommandProcessor->Position();
    TDIB& result = ResultPicture();
    TVideoReader& reader = *PreviewReader();
    if (IsFieldDeinterlaceType(type_)) {
        // Here p is already a field number. With the filter off, "None" is read at the same field,
        // so the preview keeps stepping by fields.
        reader.ReadFieldFrame(EnableFilter->Checked() ? type_ : VideoFilter_Deinterlace_None,
                              result, false, p);
    } else if (InverseTelecineActive()) {
        // The type goes to the filter first, so the neighbours fetched are the ones it needs.
        filter_->Deinterlace = type_;
        const int32_t size = filter_->GetPrevFrameCount() + filter_->GetNextFrameCount() + 1;
        // Up to three items are held at once below, so the capacity is never under 3. A type that
        // needs a different capacity starts with a new, empty cache.
        if (!cache_ || cache_->Capacity() != std::max(size, 3))
            cache_ = std::make_unique<TImageCache>(std::max(size, 3));
        TImageCacheItem* current = FetchFrame(p);
        // An unreadable frame ends the drawing before PaintResult is reached.
        if (!current) return;
        result.Assign(current->Picture());
        if (EnableFilter->Checked()) {
            TVideoFilter_ProcessRequest request;
            request.Deinterlace = type_;
            // The request first carries only the type, to learn which neighbours to fetch; the
            // frame and pictures are filled in afterwards.
            filter_->GetNeighbourNeeds(request);
            TImageCacheItem* previous = request.NeedsPrevious ? FetchFrame(p - 1) : nullptr;
            TImageCacheItem* next = request.NeedsNext ? FetchFrame(p + 1) : nullptr;
            request.Frame = p;
            request.Previous = previous ? &previous->Picture() : nullptr;
            request.Next = next ? &next->Picture() : nullptr;
            filter_->Process(result, request);
            // Released only after Process, which works from pointers into the cached pictures.
            TImageCacheItem::Release(previous);
            TImageCacheItem::Release(next);
        }
        TImageCacheItem::Release(current);
    } else if (EnableFilter->Checked()) {
        // The reader is addressed by field here, so frame 3 is asked for as field 6, as in
        // MapDeinterlacePosition.
        reader.ReadFieldFrame(type_, result, false, 2 * p);
    } else {
        reader.ReadFrame(result, p);
    }
    PaintResult();
}
