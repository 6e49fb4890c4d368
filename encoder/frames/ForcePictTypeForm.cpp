/*
 * Runs the modal dialog in which a source's forced pictures are edited against a strip of
 * thumbnails, a preview and a list box. DoShow copies the source's instructions into Entries and
 * opens the video; the commands change that copy, and OKButtonClick writes it back. Most commands
 * act on FCurrentFrame and run through ListCommand, which rebuilds the list box, reselects the
 * frame's entry and redraws the strip. Two guards keep control events from feeding back: updating_
 * while code moves the scroll bar, and the counter listUpdate_ while code fills or selects in the
 * list box. Without an open reader, drawing and preview do nothing, but the list can still be
 * edited through its buttons.
 */
#include "encoder/frames/ForcePictTypeForm.h"

#include <algorithm>
#include <climits>

#include "Library/job/JobSourceReaders.h"
#include "Library/source/ImageCache.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/frames/ForcePictAutoForm.h"
#include "encoder/frames/ForcePictTexts.h"
#include "encoder/frames/FrameMatrixForm.h"
#include "encoder/frames/FramesLocal.h"
#include "encoder/frames/FramesMenus.h"
#include "encoder/frames/StripDrawing.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "encoder/mpegsettings/MatrixTemplates.h"

namespace strip = frames_strip;
using frames_menus::AddItem;

namespace {

constexpr int kPictStripHeight = 152;
constexpr TColor kBlue = strip::kCopyColor;  // P pictures share the copy blue

}  // namespace

TMPEGConfig_ForcePictTypeForm::TMPEGConfig_ForcePictTypeForm(TComponent* owner,
                                                             TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_ForcePictTypeForm");
    SetCaption("Force picture type setting");
    SetPosition(poScreenCenter);
    SetHelpContext(77);
    SetClientWidth(661);
    SetClientHeight(471);
    // Wider only: the strip grows with the window, everything else keeps its place.
    Constraints().MinWidth = 669;
    Constraints().MinHeight = 505;
    Constraints().MaxHeight = 505;
    thumbnails_ = std::make_unique<TImageCache>(32);
    // The controls come first because CreateMenus attaches its popup menus to them, and the menus
    // come before the settings because the two check marks live on menu items.
    CreateControls();
    CreateMenus();
    FineZoomItem->SetChecked(settings_.ForcePictType_FineZoomViewBox);
    ResizeItem->SetChecked(settings_.ForcePictType_StretchPreviewBox);
    // Setting the check mark does not stretch the preview by itself, so the stored choice is
    // applied here as well.
    PreviewBox->SetStretch(ResizeItem->Checked());
}

// The two view choices are stored on destruction, not on OK, so they persist even when the dialog
// is cancelled.
TMPEGConfig_ForcePictTypeForm::~TMPEGConfig_ForcePictTypeForm() {
    settings_.ForcePictType_FineZoomViewBox = FineZoomItem->Checked();
    settings_.ForcePictType_StretchPreviewBox = ResizeItem->Checked();
}

void TMPEGConfig_ForcePictTypeForm::CreateControls() {
    ViewBox = MakeControl<TDXPaintBox>(this, this, "ViewBox", 8, 8, 640, kPictStripHeight);
    ViewBox->SetHint("Right click to Popup menu.");
    ViewBox->SetEnabled(false);
    ViewBox->SetAnchors(akLeft | akTop | akRight);
    ViewBox->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        StripClick(button, shift, x, y);
    };
    ViewBox->OnResize = [this](TObject*) { DrawThumbnails(); };
    // Lies over the strip until OpenVideo hides it, so it stays visible when there is no video or
    // it cannot be opened.
    DoubleClickLabel = MakeControl<TLabel>(this, this, "DoubleClickLabel", 240, 76, 200, 14);
    DoubleClickLabel->SetCaption("No video source is selected.");
    VideoScrollBar =
        MakeControl<TScrollBar>(this, this, "VideoScrollBar", 8, 8 + kPictStripHeight, 640, 16);
    VideoScrollBar->SetEnabled(false);
    VideoScrollBar->SetAnchors(akLeft | akTop | akRight);
    // Scrolling redraws the strip but leaves the preview and the current frame alone. Code that
    // moves the bar itself sets updating_ and redraws once afterwards.
    VideoScrollBar->OnChange = [this](TObject*) {
        if (!updating_) DrawThumbnails();
    };
    // The lambda below reads this member on each step, so a replacement assigned later takes
    // effect, and an empty one counts as Shift not held.
    ShiftHeld = strip::ShiftKeyHeld;
    // A line or page step goes twice as far while Shift is held, the strip still ending at the
    // last frame.
    strip::DoubleStepsWithShift(*VideoScrollBar, [this] { return ShiftHeld && ShiftHeld(); });
    PreviewBox = MakeControl<TDXPaintBox>(this, this, "PreviewBox", 8, 184, 352, 240);
    PreviewBox->SetEnabled(false);
    PictTypeList = MakeControl<TListBox>(this, this, "PictTypeList", 368, 184, 200, 240);
    // Without both guards, rebuilding the list or selecting an entry from code would count as a
    // click and scroll the strip through GoToFrame.
    PictTypeList->OnChange = [this](TObject*) {
        if (listUpdate_ == 0 && !updating_) ListClick();
    };
    PictTypeList->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_DELETE) {
            // Zeroing the key marks it as handled. Going through the button gives the same
            // confirmation as a mouse click.
            key = 0;
            DeleteButton->Click();
        }
    };
    // Builds one button of the right-hand column; all share position, size and the handler
    // signature, and differ in name, caption, top edge and the method called.
    const auto button = [this](const char* name, const char* caption, int top,
                               void (TMPEGConfig_ForcePictTypeForm::*click)()) {
        auto* b = MakeControl<TButton>(this, this, name, 576, top, 77, 23);
        b->SetCaption(caption);
        b->OnClick = [this, click](TObject*) { (this->*click)(); };
        return b;
    };
    AddButton = button("AddButton", "Add", 184, &TMPEGConfig_ForcePictTypeForm::AddButtonClick);
    DeleteButton =
        button("DeleteButton", "Delete", 210, &TMPEGConfig_ForcePictTypeForm::DeleteButtonClick);
    ClearButton =
        button("ClearButton", "Clear", 236, &TMPEGConfig_ForcePictTypeForm::ClearButtonClick);
    AutoButton =
        button("AutoButton", "Auto-setting", 270, &TMPEGConfig_ForcePictTypeForm::AutoButtonClick);
    BitRateInfoButton = button("BitRateInfoButton", "Bitrate info", 296,
                               &TMPEGConfig_ForcePictTypeForm::BitRateInfoButtonClick);
    LoadButton = button("LoadButton", "Load", 330, &TMPEGConfig_ForcePictTypeForm::LoadButtonClick);
    SaveButton = button("SaveButton", "Save", 356, &TMPEGConfig_ForcePictTypeForm::SaveButtonClick);
    // OpenVideo enables these two once the reader is open and the frame count is about to be
    // known.
    AutoButton->SetEnabled(false);
    BitRateInfoButton->SetEnabled(false);
    OKButton = MakeControl<TButton>(this, this, "OKButton", 496, 438, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 578, 438, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    // Closing this way needs no undo, since the edits were made in Entries and not in the source.
    CancelButton->SetModalResult(mrCancel);
    const std::string filter = "Frame number list(*.txt)|*.txt|All files(*.*)|*.*";
    OpenDialog = new TOpenDialog(this);
    OpenDialog->Filter = filter;
    OpenDialog->Options |= ofFileMustExist;
    SaveDialog = new TSaveDialog(this);
    SaveDialog->Filter = filter;
    SaveDialog->DefaultExt = "txt";
    SaveDialog->Options |= ofOverwritePrompt;
}

void TMPEGConfig_ForcePictTypeForm::CreateMenus() {
    PopupMenu = new TPopupMenu(this);
    TMenuItem* root = PopupMenu->Items();
    const char* typeCaptions[] = {
        "I picture",
        "P picture",
        "B picture",
        "P copy(display same window as I,P picture right before the picture)",
        "B copy(display same window as I,P picture right before the picture)",
        "None"};
    const char* typeKeys[] = {"I", "P", "B", "Shift+P", "Shift+B", "N"};
    // Tags 0 to 2 are the plain types I, P and B, 3 and 4 are the P and B copies, and 5 is "None",
    // passed on as -1. The order must match typeCaptions, typeKeys and the index PopupMenuPopup
    // computes.
    for (int tag = 0; tag < 6; ++tag) {
        TMenuItem* item = AddItem(this, root, typeCaptions[tag], typeKeys[tag],
                                  [this, tag] { PictTypeCommand(tag == 5 ? -1 : tag); });
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
        PictTypeItems.push_back(item);
    }
    AddItem(this, root, "-", "", nullptr);
    SetBitRateItem = AddItem(this, root, "Set bitrate", "Return", [this] { SetBitRateCommand(); });
    FrameQualityItem = AddItem(this, root, "Set relative frame quality", "M",
                               [this] { SetFrameQualityCommand(); });
    QuantizeMatrixItem =
        AddItem(this, root, "Set Quantize matrix", "Q", [this] { SetQuantizeMatrixCommand(); });
    NewGroupItem = AddItem(this, root, "New group (GOP)", "G", [this] { NewGroupCommand(); });
    MotionSearchMenu = AddItem(this, root, "Set Motion search type", "", nullptr);
    TMenuItem* noChange =
        AddItem(this, MotionSearchMenu, "No change", "", [this] { MotionSearchCommand(-1); });
    // PopupMenuPopup finds the item to check by its tag, and -1 stands there for an entry without
    // a motion search.
    noChange->SetTag(-1);
    noChange->SetRadioItem(true);
    noChange->SetGroupIndex(2);
    AddItem(this, MotionSearchMenu, "-", "", nullptr);
    for (int type = 0; type < kNamedMotionSearchTypes; ++type) {
        // The type is captured by value because the handler runs long after the loop variable is
        // gone.
        TMenuItem* item = AddItem(this, MotionSearchMenu, MotionSearchName(type), "",
                                  [this, type] { MotionSearchCommand(type); });
        item->SetTag(type);
        item->SetRadioItem(true);
        item->SetGroupIndex(2);
    }
    VBRQualityMenu = AddItem(this, root, "Change VBR relative image quality", "", nullptr);
    VBRQualityMenu->SetVisible(false);
    AddItem(this, VBRQualityMenu, "No change", "", [this] { VBRQualityCommand(-1); })->SetTag(-1);
    AddItem(this, VBRQualityMenu, "-", "", nullptr);
    AddItem(this, root, "-", "", nullptr);
    AddItem(this, root, "Clear after this frame", "", [this] { ClearAfterCommand(); });
    AddItem(this, root, "Deal rate selected frame by selected pattern", "Ctrl+P",
            [this] { PatternCommand(); });
    TMenuItem* commands = AddItem(this, root, "List of command", "", nullptr);
    // The steps are signed frame counts: from frame 10, Left goes to 9 and Shift+Left to 8.
    AddItem(this, commands, "Previous frame", "Left", [this] { FrameStep(-1); });
    AddItem(this, commands, "Next frame", "Right", [this] { FrameStep(1); });
    AddItem(this, commands, "Move to 1 before previous frame", "Shift+Left",
            [this] { FrameStep(-2); });
    AddItem(this, commands, "Move to 1 after next frame", "Shift+Right", [this] { FrameStep(2); });
    // The first argument is the direction, the second how many bit-rate frames to move on.
    AddItem(this, commands, "Move to previous bitrate select frame", "Ctrl+Left",
            [this] { BitRateFrameStep(-1, 1); });
    AddItem(this, commands, "Move to next bitrate select frame", "Ctrl+Right",
            [this] { BitRateFrameStep(1, 1); });
    AddItem(this, commands, "Move to 1 before previous bitrate select frame", "Ctrl+Shift+Left",
            [this] { BitRateFrameStep(-1, 2); });
    AddItem(this, commands, "Move to 1 after next bitrate select frame", "Ctrl+Shift+Right",
            [this] { BitRateFrameStep(1, 2); });
    AddItem(this, commands, "Switch picture type select(ON/OFF)", "Space",
            [this] { SwitchSelectCommand(); });
    AddItem(this, commands, "Switch picture type(previous)", "Up",
            [this] { SwitchTypeCommand(false); });
    AddItem(this, commands, "Switch picture type(next)", "Down",
            [this] { SwitchTypeCommand(true); });
    AddItem(this, root, "-", "", nullptr);
    FineZoomItem = AddItem(this, root, "Reduce thumbnail pictures in high quality", "", [this] {
        FineZoomItem->SetChecked(!FineZoomItem->Checked());
        // Cached thumbnails were made with the previous quality and would be drawn again
        // unchanged, so they are dropped and made anew.
        thumbnails_->Clear();
        DrawThumbnails();
    });
    PopupMenu->OnPopup = [this](TObject*) { PopupMenuPopup(); };
    ViewBox->SetPopupMenu(PopupMenu);
    VideoScrollBar->SetPopupMenu(PopupMenu);
    PictTypeList->SetPopupMenu(PopupMenu);

    PreviewPopupMenu = new TPopupMenu(this);
    ResizeItem = AddItem(this, PreviewPopupMenu->Items(), "Resize", "", [this] {
        ResizeItem->SetChecked(!ResizeItem->Checked());
        PreviewBox->SetStretch(ResizeItem->Checked());
    });
    PreviewBox->SetPopupMenu(PreviewPopupMenu);
}

// Check marks are worked out each time the menu opens, so the commands need not keep them up to
// date. A frame without an entry yields fields that force nothing, which checks "None" and "No
// change".
void TMPEGConfig_ForcePictTypeForm::PopupMenuPopup() {
    const TForcePictEntries::Item item = Entries.CurrentFields(FCurrentFrame);
    int typeIndex = 5;
    if (item.ForcePictType) {
        typeIndex = std::min<int>(item.PictType, 2);
        if (item.IPStillImage && typeIndex > 0) typeIndex += 2;
    }
    PictTypeItems[static_cast<size_t>(typeIndex)]->SetChecked(true);
    SetBitRateItem->SetChecked(item.BitRate > 0);
    FrameQualityItem->SetChecked(item.FrameQuality > 0);
    QuantizeMatrixItem->SetChecked(item.ForceQuantizeMatrix);
    NewGroupItem->SetChecked(item.NewGroup);
    const int motion = item.ForceMotionSearchType ? item.MotionSearchType : -1;
    // The separator is not a radio item and is passed over. Checking one item of the radio group
    // clears the others, so nothing is unchecked here.
    for (int i = 0; i < MotionSearchMenu->Count(); ++i)
        if (MotionSearchMenu->Items(i)->RadioItem() && MotionSearchMenu->Items(i)->Tag() == motion)
            MotionSearchMenu->Items(i)->SetChecked(true);
}

void TMPEGConfig_ForcePictTypeForm::DoShow() {
    TForm::DoShow();
    // Loading once: showing the window again keeps what the user did meanwhile.
    if (!FSource || loaded_) return;
    loaded_ = true;
    // The closing EndListUpdate is what fills the list box from the freshly assigned entries.
    BeginListUpdate();
    Entries.Assign(FSource->Video.ForceIPict);
    EndListUpdate();
    // The entries are already loaded at this point, so a video that fails to open costs the
    // pictures but not the list.
    if (!FSource->Video.SourceFileName.empty()) {
        TWaitCursor wait;
        try {
            OpenVideo();
        } catch (const std::exception&) {
            reader_.reset();  // the dialog stays usable without thumbnails and preview
        }
    }
}

void TMPEGConfig_ForcePictTypeForm::OpenVideo() {
    // Kept in a local until it is known to be open, so that a failure leaves reader_ as it was and
    // the strip disabled.
    std::unique_ptr<TVideoReader> reader = CreateVideoReader(FSource->Video);
    if (!reader || !reader->Format().Opened) throw EVideoError("Invalid video source");
    reader_ = std::move(reader);
    reader_->SetCaching(false);
    reader_->SetReadFlag(false);
    DoubleClickLabel->SetVisible(false);
    for (TControl* c :
         std::initializer_list<TControl*>{AutoButton, BitRateInfoButton, PreviewBox, ViewBox})
        c->SetEnabled(true);
    const auto& telecine = FSource->Video.DeinterlaceEx;
    // With inverse telecine active, frames are numbered by its output, and ReadFrame makes the
    // same choice. Both must agree, or entries would land on pictures other than those shown.
    const int64_t count = telecine.IsActive() ? telecine.Count() : reader_->TotalFrames();
    FFrameCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
    // Setting the range and page size can fire OnChange; the guard holds back drawing until the
    // bar and the preview are set up.
    updating_ = true;
    const int maximum = std::max(FFrameCount - 1, 0);
    VideoScrollBar->SetParams(0, 0, maximum);
    VideoScrollBar->SetPageSize(std::min(StripCells(), maximum));
    VideoScrollBar->SetSmallChange(1);
    VideoScrollBar->SetLargeChange(StripCells());
    // A video of one frame gives a maximum of 0 and leaves nothing to scroll.
    VideoScrollBar->SetEnabled(maximum > 0);
    if (VideoScrollBar->Enabled() && VideoScrollBar->CanFocus()) VideoScrollBar->SetFocus();
    preview_.SetSize(std::max(reader_->Format().Width, 1), std::max(reader_->Format().Height, 1),
                     24);
    updating_ = false;
    thumbnails_->Clear();
    DrawThumbnails();
    // ShowPreviewFrame returns early when asked for the frame that is already current, so the
    // current frame is reset to let frame 0 be read.
    FCurrentFrame = -1;
    ShowPreviewFrame(0);
}

// Takes f in the dialog's numbering, the one Entries uses. Returns false without a reader;
// otherwise the result is that of the telecine or plain read.
bool TMPEGConfig_ForcePictTypeForm::ReadFrame(int32_t f, TDIB& picture) {
    if (!reader_) return false;
    const auto& telecine = FSource->Video.DeinterlaceEx;
    if (telecine.IsActive()) return ReadDeinterlaceExFrame(telecine, *reader_, picture, false, f);
    return reader_->ReadFrame(picture, f);
}

// Besides showing the picture, this makes f the frame that menu commands act on. It does nothing
// while updating_ is set, so callers clear that flag first.
void TMPEGConfig_ForcePictTypeForm::ShowPreviewFrame(int32_t f) {
    if (!reader_ || updating_ || f == FCurrentFrame) return;
    if (!ReadFrame(f, preview_))
        preview_.SetSize(std::max(preview_.Width(), 1), std::max(preview_.Height(), 1), 24);
    // Set even when the read failed, so a damaged frame can still be selected and given an entry.
    FCurrentFrame = f;
    PreviewBox->SetPicture(strip::ToImage(preview_));
}

// Counts the cells that fit completely, and at least one, so that scroll steps are never zero. A
// strip two and a half cells wide counts as 2 here, while DrawThumbnails paints 3.
int TMPEGConfig_ForcePictTypeForm::StripCells() const {
    return std::max(ViewBox->Width() / strip::kCellWidth, 1);
}

// Paints the whole strip into an off-screen image and hands it over at the end. Must run after any
// change to the entries, the scroll position or the current frame, since the strip shows all
// three.
void TMPEGConfig_ForcePictTypeForm::DrawThumbnails() {
    if (updating_ || !reader_) return;
    QImage image(std::max(ViewBox->Width(), 1), std::max(ViewBox->Height(), 1),
                 QImage::Format_RGB32);
    TCanvas canvas(image);
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(Rect(0, 0, image.width(), image.height()));
    canvas.Font.Assign(Font());
    // Rounded up, so that a cell cut off by the right edge is painted too.
    const int cells = (image.width() + strip::kCellWidth - 1) / strip::kCellWidth;
    const int32_t first = VideoScrollBar->Position();
    for (int k = 0; k < cells; ++k) {
        const int32_t f = first + k;
        if (f >= FFrameCount) break;
        const int index = Entries.Find(f);
        // Points into the entry list itself, so the entries must not change while the loop uses
        // it.
        const TForcePictEntries::Item* entry = index >= 0 ? &Entries.At(index) : nullptr;
        if (entry && entry->ForcePictType) {
            const TColor colors[3] = {clRed, kBlue, strip::kTealColor};
            strip::FillCell(canvas, k, colors[std::min<int>(entry->PictType, 2)]);
        }
        // The cache item is held from Acquire to Release, so its picture must be drawn before the
        // release. A picture is decoded only when the item is still empty.
        TImageCacheItem* item = thumbnails_->Acquire(f);
        if (item->Empty) {
            TDIB frame;
            // After a failed read the item stays empty: the cell gets its two text lines but no
            // picture.
            if (ReadFrame(f, frame)) {
                strip::MakeThumbnail(frame, item->Picture(), FineZoomItem->Checked(), false);
                item->Empty = false;
            }
        }
        if (!item->Empty) strip::DrawThumbnail(canvas, k, item->Picture());
        TImageCacheItem::Release(item);
        // Both text lines turn bold where the entry starts a new group.
        const bool bold = entry && entry->NewGroup;
        strip::DrawCellText(canvas, k, 114, ThumbnailTypeLine(f, entry), bold);
        // The rate is looked up at or before the frame, so a setting made on frame 100 also
        // appears under frame 101 until another entry changes it.
        strip::DrawCellText(canvas, k, 130, ThumbnailDetailLine(Entries.EffectiveBitRate(f), entry),
                            bold);
        if (f == FCurrentFrame) strip::DrawCurrentFrame(canvas, k, image.height());
    }
    ViewBox->SetPicture(image);
}

// The counter allows batches to nest: the list box is rebuilt when the outermost one ends, and its
// clicks are ignored until then.
void TMPEGConfig_ForcePictTypeForm::BeginListUpdate() { ++listUpdate_; }

void TMPEGConfig_ForcePictTypeForm::EndListUpdate() {
    // An end without a matching begin is ignored, which keeps the counter from going negative.
    if (listUpdate_ == 0) return;
    if (--listUpdate_ == 0) RefreshList();
}

void TMPEGConfig_ForcePictTypeForm::RefreshList() {
    // The counter is raised directly, because ending through EndListUpdate would call this method
    // again without end.
    ++listUpdate_;
    PictTypeList->Clear();
    // Rows are added in entry order, so a row number is also an index into Entries. ListClick and
    // DeleteButtonClick rely on that.
    for (int i = 0; i < Entries.Count(); ++i)
        PictTypeList->Add(FormatEntryText(Entries.At(i)), nullptr);
    --listUpdate_;
}

void TMPEGConfig_ForcePictTypeForm::SelectFrameEntry(int32_t f) {
    ++listUpdate_;
    // Find gives -1 for a frame without an entry, which clears the selection. The raised counter
    // stops the change from being taken for a click.
    PictTypeList->SetItemIndex(Entries.Find(f));
    --listUpdate_;
}

// Scrolls by the smallest amount that shows the frame. With 6 cells and position 10, frames 10 to
// 15 are visible: frame 8 moves the strip to 8, frame 16 to 16 - 6 + 1 = 11, and frame 12 leaves
// it alone.
void TMPEGConfig_ForcePictTypeForm::KeepVisible(int32_t f) {
    const int cells = StripCells();
    const int position = VideoScrollBar->Position();
    if (f < position)
        VideoScrollBar->SetPosition(f);
    else if (f >= position + cells)
        VideoScrollBar->SetPosition(f - cells + 1);
}

void TMPEGConfig_ForcePictTypeForm::MoveTo(int32_t f) {
    updating_ = true;
    KeepVisible(f);
    // The flag has to be cleared before the next two calls, as both return at once while it is
    // set. Redrawing comes last so that the strip marks the new current frame.
    updating_ = false;
    ShowPreviewFrame(f);
    DrawThumbnails();
}

void TMPEGConfig_ForcePictTypeForm::GoToFrame(int32_t f) {
    updating_ = true;
    // Leaves two frames of lead-in to the left: frame 100 puts 98 in the first cell, while frame 1
    // starts the strip at 0.
    VideoScrollBar->SetPosition(std::max(f - 2, 0));
    updating_ = false;
    ShowPreviewFrame(f);
    DrawThumbnails();
}

void TMPEGConfig_ForcePictTypeForm::ListClick() {
    const int index = PictTypeList->ItemIndex();
    // The row is -1 when nothing is selected.
    if (index < 0 || index >= Entries.Count()) return;
    GoToFrame(Entries.At(index).FrameNumber);
}

// ---- commands ----

namespace {

// One batched list change: the list box is rebuilt once, the frame's entry selected and the
// strip redrawn at the end, also when the change raised.
template <typename Body>
void ListCommand(TMPEGConfig_ForcePictTypeForm& form, int32_t frame, Body body) {
    form.BeginListUpdate();
    try {
        body();
    } catch (...) {
        // The batch must be ended here too; otherwise the counter would stay above zero and the
        // list box would no longer rebuild or answer clicks.
        form.EndListUpdate();
        form.DrawThumbnails();
        throw;
    }
    form.EndListUpdate();
    // Selecting has to follow the rebuild, which empties the list box and with it the selection.
    form.SelectFrameEntry(frame);
    form.DrawThumbnails();
}

}  // namespace

// A negative tag removes the whole entry, including any bit rate or matrix. The others set the
// type and keep the remaining settings: tag 3 becomes type 1 with the copy flag, a P copy, and tag
// 4 becomes type 2, a B copy.
void TMPEGConfig_ForcePictTypeForm::PictTypeCommand(int tag) {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    ListCommand(*this, f, [&] {
        if (tag < 0)
            Entries.DeleteFrame(f);
        else
            Entries.SetPictType(f, true, tag >= 3,
                                static_cast<TMPEGVideoEncoder_PictType>(tag >= 3 ? tag - 2 : tag));
    });
}

void TMPEGConfig_ForcePictTypeForm::SetBitRateCommand() {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    std::string answer = Entries.BitRatePrefill(f);
    // The question is asked before the batch begins, so cancelling touches neither the entries nor
    // the list box. An answer that does not parse raises inside the batch, before the entry
    // changes.
    if (!ShowInputQuery(this, "Set bitrate", "Bitrate e.g.: 5000 e.g.: %85", answer)) return;
    ListCommand(*this, f, [&] { Entries.ApplyBitRateAnswer(f, answer); });
}

void TMPEGConfig_ForcePictTypeForm::SetFrameQualityCommand() {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    // The field starts with the frame's present quality. An answer left empty is applied as 0,
    // which sets no quality, while Cancel leaves the entry alone.
    std::string answer = Entries.FrameQualityPrefill(f);
    if (!ShowInputQuery(this, "Frame relative quality setting", "Frame relative quality e.g.: 1.2",
                        answer))
        return;
    ListCommand(*this, f, [&] { Entries.ApplyFrameQualityAnswer(f, answer); });
}

// Gives the matrices that hold before any entry switches them. The grids of the settings window
// come first, as they can differ from the stored configuration while that window is being edited;
// then the configuration, then the built-in defaults.
void TMPEGConfig_ForcePictTypeForm::BaseMatrices(TForcePictEntries::Matrix& intra,
                                                 TForcePictEntries::Matrix& nonIntra) const {
    if (FConfigForm) {
        TQuantizeMatrixTemplate grids;
        ReadMatrixGrids(*FConfigForm->Video_Quant_intra_matrix,
                        *FConfigForm->Video_Quant_non_intra_matrix, grids);
        std::copy(grids.Intra.begin(), grids.Intra.end(), intra.begin());
        std::copy(grids.NonIntra.begin(), grids.NonIntra.end(), nonIntra.begin());
    } else if (FConfig) {
        std::copy(std::begin(FConfig->Video().QuantizeMatrix_Intra),
                  std::end(FConfig->Video().QuantizeMatrix_Intra), intra.begin());
        std::copy(std::begin(FConfig->Video().QuantizeMatrix_NonIntra),
                  std::end(FConfig->Video().QuantizeMatrix_NonIntra), nonIntra.begin());
    } else {
        std::copy(kDefaultIntraQuantizeMatrix, kDefaultIntraQuantizeMatrix + 64, intra.begin());
        std::copy(kDefaultNonIntraQuantizeMatrix, kDefaultNonIntraQuantizeMatrix + 64,
                  nonIntra.begin());
    }
}

void TMPEGConfig_ForcePictTypeForm::SetQuantizeMatrixCommand() {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    TMPEGConfig_ForcePictType_EditQuantizeMatrixForm form(nullptr, settings_);
    BaseMatrices(form.FIntra, form.FNonIntra);
    // The order matters: the base values go in first, and an entry at or before the frame then
    // overwrites them, so the editor opens on the matrices in force at this frame.
    Entries.EffectiveMatrices(f, form.FIntra, form.FNonIntra);
    const int result = ShowModalOver(this, form);
    // Yes stores the edited matrices, No clears the frame's switch, and any other result leaves
    // the entry as it is.
    if (result != mrYes && result != mrNo) return;
    ListCommand(*this, f,
                [&] { Entries.SetMatrices(f, result == mrYes, form.FIntra, form.FNonIntra); });
    // The sequence header interval is checked once per dialog, the first time matrices are set.
    if (result != mrYes || FMatrixWarningChecked) return;
    FMatrixWarningChecked = true;
    // With neither a settings window nor a configuration the interval counts as 1, so no warning
    // appears.
    const int32_t interval = FConfigForm ? FConfigForm->Video_GOP_SeqHeaderInterval->Value()
                             : FConfig   ? FConfig->Video().GOP_SeqHeaderInterval
                                         : 1;
    if (interval != 1)
        ShowMessageDlg(this,
                       "You need to set frequency of sequence header output for GOP structure "
                       "\"1\".\r\rIf no value is set, Quantize matrix setting will be invalid.",
                       "Warning", MsgDlgButtons({mbOK}), mtWarning);
}

void TMPEGConfig_ForcePictTypeForm::NewGroupCommand() {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    // The toggle may add an entry or drop one that carries nothing else, so the row numbers after
    // it can shift; hence the full rebuild.
    ListCommand(*this, f, [&] { Entries.ToggleNewGroup(f); });
}

void TMPEGConfig_ForcePictTypeForm::MotionSearchCommand(int tag) {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    ListCommand(*this, f, [&] { Entries.SetMotionSearch(f, tag); });
}

void TMPEGConfig_ForcePictTypeForm::VBRQualityCommand(int tag) {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    ListCommand(*this, f, [&] { Entries.SetVBRQuality(f, tag); });
}

void TMPEGConfig_ForcePictTypeForm::ClearAfterCommand() {
    if (!reader_ || FCurrentFrame < 0) return;
    if (ShowMessageDlg(this, "Clear setting after this frame?", "Clear",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        return;
    TWaitCursor wait;
    // The current frame is included: on frame 100 the entries of 100 and later go, and those up to
    // 99 stay.
    ListCommand(*this, FCurrentFrame, [&] { Entries.ClearFrom(FCurrentFrame); });
}

void TMPEGConfig_ForcePictTypeForm::PatternCommand() {
    if (!reader_ || FCurrentFrame < 0) return;
    THistoryList& history = settings_.ForcePictType_PatternText;
    // The most recently used pattern is offered first.
    std::string pattern = history.empty() ? std::string() : history.front();
    if (!InputComboQuery(this, "Pattern setting", "Pattern e.g.: BBPBBPBBI", pattern, history))
        return;
    if (pattern.empty()) return;
    AddHistory(history, pattern, 5);
    // A RandomSource that has been set takes precedence over the built-in generator. Either must
    // return 0 to 4, both ends included, as PatternFill expects.
    const std::function<int()> random = RandomSource ? RandomSource : [this] {
        return std::uniform_int_distribution<int>(0, 4)(random_);
    };
    TWaitCursor wait;
    ListCommand(*this, FCurrentFrame,
                [&] { Entries.PatternFill(FCurrentFrame, FFrameCount, pattern, random); });
}

void TMPEGConfig_ForcePictTypeForm::FrameStep(int delta) {
    if (FCurrentFrame < 0 || FFrameCount <= 0) return;
    // Steps past either end stop there: Shift+Left on frame 1 asks for -1 and goes to 0.
    MoveTo(std::clamp(FCurrentFrame + delta, 0, FFrameCount - 1));
}

void TMPEGConfig_ForcePictTypeForm::BitRateFrameStep(int direction, int count) {
    if (FCurrentFrame < 0 || FFrameCount <= 0) return;
    const int32_t f = Entries.BitRateFrameStep(FCurrentFrame, direction, count, FFrameCount);
    // Moving changes no entry, so selecting the row is enough and the list box is not rebuilt.
    SelectFrameEntry(f);
    MoveTo(f);
}

void TMPEGConfig_ForcePictTypeForm::SwitchSelectCommand() {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    ListCommand(*this, f, [&] { Entries.ToggleForced(f); });
}

void TMPEGConfig_ForcePictTypeForm::SwitchTypeCommand(bool next) {
    const int32_t f = FCurrentFrame;
    if (f < 0) return;
    // Stepping past the last type removes the entry with all its settings, and the next step
    // starts from an empty one.
    ListCommand(*this, f, [&] { Entries.StepPictType(f, next); });
}

// A click anywhere in a cell makes its frame current, which lets the popup menu act on the frame
// that was right-clicked. The entry changes only for a click on the picture area with a button
// other than the right one.
void TMPEGConfig_ForcePictTypeForm::StripClick(TMouseButton button, TShiftState shift, int x,
                                               int y) {
    if (!reader_) return;
    const int32_t f = x / strip::kCellWidth + VideoScrollBar->Position();
    // The strip can have empty cells after the last frame; clicks there are ignored.
    if (f < 0 || f >= FFrameCount) return;
    if (button != mbRight && y < strip::kPictureHeight) {
        BeginListUpdate();
        if (shift & ssShift)
            Entries.CycleByClick(f);
        else
            Entries.ToggleForced(f);
        EndListUpdate();
    }
    // The row is selected after the batch has rebuilt the list, and the strip is drawn after
    // ShowPreviewFrame so that the marker falls on the clicked frame.
    SelectFrameEntry(f);
    ShowPreviewFrame(f);
    DrawThumbnails();
}

void TMPEGConfig_ForcePictTypeForm::AddButtonClick() {
    std::string answer;
    if (!ShowInputQuery(this, "Add I picture", "Frame number", answer)) return;
    const int64_t n = frames_local::ParseIntegerAnswer(answer);
    // The answer is held in 64 bits, so a number too large for a frame is caught here instead of
    // wrapping in the cast below.
    if (n < 0 || n > INT32_MAX) {
        ShowMessageDlg(this, "You are choosing frame number which is out of range.",
                       "Add I picture", MsgDlgButtons({mbOK}), mtWarning);
        return;
    }
    const auto f = static_cast<int32_t>(n);
    ListCommand(*this, f,
                [&] { Entries.SetPictType(f, false, false, MPEGVideoEncoder_PictType_I); });
    // ListCommand has drawn the strip with the old current frame, so it is drawn again once the
    // preview has moved. Without a video both calls do nothing and the entry is still added.
    ShowPreviewFrame(f);
    DrawThumbnails();
}

void TMPEGConfig_ForcePictTypeForm::DeleteButtonClick() {
    const int index = PictTypeList->ItemIndex();
    if (index < 0 || index >= Entries.Count()) {
        ShowMessageDlg(this, "Choose frame which you wish to delete from the list.", "Delete",
                       MsgDlgButtons({mbOK}), mtWarning);
        return;
    }
    if (ShowMessageDlg(this, "Delete selected frame from the list?", "Delete",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        return;
    // Frame -1 has no entry, so no row is selected after the deletion.
    ListCommand(*this, -1, [&] { Entries.Delete(index); });
}

void TMPEGConfig_ForcePictTypeForm::ClearButtonClick() {
    if (ShowMessageDlg(this, "Clear the list?", "Clear", MsgDlgButtons({mbOK, mbCancel}),
                       mtConfirmation) != mrOk)
        return;
    ListCommand(*this, -1, [&] { Entries.Clear(); });
}

void TMPEGConfig_ForcePictTypeForm::AutoButtonClick() {
    TMPEGConfig_ForcePictTypeAutoForm form(nullptr, settings_);
    // Gives the automatic dialog access to this one, and must be set before it is shown.
    form.FOwnerForm = this;
    try {
        ShowModalOver(this, form);
    } catch (...) {
        // The strip is redrawn on this path as well, so that it matches the entries however the
        // inner dialog ended.
        DrawThumbnails();
        throw;
    }
    DrawThumbnails();
}

void TMPEGConfig_ForcePictTypeForm::BitRateInfoButtonClick() {
    TMPEGEncodeJob_Source_Video_ForceIPict list;
    // The statistics are a method of the job's collection, so the working list is copied into one.
    // That way the figures include edits not yet confirmed with OK.
    Entries.AssignTo(list);
    const int32_t maxRate = FConfig ? FConfig->Video().MVBR_MaxBitRate : 0;
    int32_t avg = 0, max = 0, min = 0;
    // The results arrive as average, maximum, minimum, while BitRateInfoText takes minimum,
    // maximum, average.
    list.GetBitRateStats(maxRate, FFrameCount, avg, max, min);
    ShowMessageDlg(this, BitRateInfoText(min, max, avg), "Bitrate info", MsgDlgButtons({mbOK}),
                   mtInformation);
}

void TMPEGConfig_ForcePictTypeForm::LoadButtonClick() {
    if (!OpenDialog->Execute()) return;
    // The file replaces the whole list. When loading fails the entries stay as they were, and
    // ListCommand rebuilds the list box from them before passing the error on.
    ListCommand(*this, FCurrentFrame, [&] { Entries.LoadFromFile(OpenDialog->FileName); });
}

void TMPEGConfig_ForcePictTypeForm::SaveButtonClick() {
    if (!SaveDialog->Execute()) return;
    // Writes the working list, so a saved file may hold edits that the source never receives if
    // the dialog is cancelled.
    Entries.SaveToFile(SaveDialog->FileName);
}

void TMPEGConfig_ForcePictTypeForm::OKButtonClick() {
    // This is where the edits reach the source; its former instructions are replaced, not merged.
    if (FSource) Entries.AssignTo(FSource->Video.ForceIPict);
    SetModalResult(mrOk);
}

// Returns true when the user confirmed, in which case the source already holds the new
// instructions.
bool EditForcePictType(TMPEGConfigForm& configForm, TMPEGEncodeJob_Source& source,
                       TMPEGConfig& config) {
    TMPEGConfig_ForcePictTypeForm form(nullptr, configForm.Settings);
    // These must be set before the form is shown, because DoShow reads the source to fill the list
    // and open the video. The form keeps plain pointers, so all three objects have to outlive it.
    form.FSource = &source;
    form.FConfig = &config;
    form.FConfigForm = &configForm;
    return ShowModalOver(&configForm, form) == mrOk;
}
