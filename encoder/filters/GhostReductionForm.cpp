/*
 * Edits the ghost reduction layers of a source in layers_, a working copy that LoadControls takes
 * from FSource and OKButtonClick writes back. The handlers change layers_ first; where the list or
 * the parameter page is affected, RebuildList and CustomListClick then bring the controls in line.
 * ApplyPreview filters the frame kept in sourcePicture_ again with the current layers. While
 * updateCount_ is above zero, changes the code itself makes to the controls are not taken for user
 * input. The smaller dialog class asks for the number of frames to analyse.
 */
#include "encoder/filters/GhostReductionForm.h"

#include <algorithm>
#include <cstdio>

#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/filters/ColorDialogsLocal.h"
#include "encoder/filters/GhostAnalysis.h"
#include "platform/forms/DIBDraw.h"
#include "platform/forms/ExtCtrls.h"

using namespace colordlg_local;

namespace {

// The caption comes from the UniqueID and not from the list position, so a layer keeps its name
// when it is moved. UniqueID 0 reads "Layer 1".
std::string LayerCaption(const TMPEGEncodeJob_Source_Video_GhostReductionItem& layer) {
    char text[32];
    std::snprintf(text, sizeof text, "Layer %d", layer.UniqueID + 1);
    return text;
}

// A scroll bar and its edit must cover the same range, because ParamChange copies the value of one
// into the other unchecked.
void PairRange(TScrollBar& bar, TQySpinEdit& edit, int min, int max) {
    bar.SetParams(0, min, max);
    edit.SetRange(0, min, max);
}

}  // namespace

TMPEGConfig_GhostReduction_EditMapForm::TMPEGConfig_GhostReduction_EditMapForm(TComponent* owner)
    : TForm(owner) {
    SetName("MPEGConfig_GhostReduction_EditMapForm");
    SetCaption("Create Vertical ghost pattern");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetClientWidth(412);
    SetClientHeight(143);
    StartLabel = MakeControl<TLabel>(this, this, "StartLabel", 8, 16, 10, 13);
    StartLabel->SetCaption("by setting currently selected frame as starting frame");
    AnalyzeFrameCountEdit =
        MakeControl<TQySpinEdit>(this, this, "AnalyzeFrameCountEdit",
                          StartLabel->Left() + StartLabel->Width() + 8, 12, 80, 21);
    AnalyzeFrameCountEdit->SetRange(1, 1, 100);
    FramesLabel = MakeControl<TLabel>(this, this, "FramesLabel",
                               AnalyzeFrameCountEdit->Left() + AnalyzeFrameCountEdit->Width() + 8,
                               16, 10, 13);
    FramesLabel->SetCaption("Analyse frame");
    // The row follows the labels' measured widths; the dialog widens when the font needs it.
    SetClientWidth(std::max(ClientWidth(), FramesLabel->Left() + FramesLabel->Width() + 8));
    auto* advice = MakeControl<TLabel>(this, this, "AdviceLabel", 8, 48, 396, 40);
    advice->SetWordWrap(true);
    advice->SetCaption(
        "Please analyse by chooseing white plain/solid frame. In this way, more accurate resurt "
        "for splitting \"vertical ghost component\" can be expected.");
    // The buttons are placed after the dialog may have widened, so they stay at its right edge; at
    // the width of 412 they start at 246 and 328.
    OKButton = MakeControl<TButton>(this, this, "OKButton", ClientWidth() - 166, 108, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetModalResult(mrOk);
    OKButton->SetDefault(true);
    // FrameCount is taken over only by the OK click, so a cancelled dialog leaves it as it was.
    OKButton->OnClick = [this](TObject*) { FrameCount = AnalyzeFrameCountEdit->Value(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", ClientWidth() - 84, 108, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetModalResult(mrCancel);
    CancelButton->SetCancel(true);
    OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        DialogEditKey(key, OKButton, CancelButton);
    };
}

TMPEGConfig_GhostReductionForm::TMPEGConfig_GhostReductionForm(TComponent* owner,
                                                               TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_GhostReductionForm");
    SetCaption("Ghost reduction");
    SetHelpContext(65);
    SetClientWidth(620);
    SetClientHeight(426);
    Constraints().MinWidth = 628;
    Constraints().MinHeight = 453;
    PreviewPanel->SetBounds(4, 4, 360, 418);
    OKButton->SetBounds(460, 396, 75, 25);
    CancelButton->SetBounds(540, 396, 75, 25);

    CustomList = MakeControl<TCheckListBox>(this, this, "CustomList", 370, 4, 160, 120);
    CustomList->SetDragMode(dmAutomatic);
    AddButton = MakeControl<TButton>(this, this, "AddButton", 538, 4, 75, 25);
    AddButton->SetCaption("Add");
    DeleteButton = MakeControl<TButton>(this, this, "DeleteButton", 538, 34, 75, 25);
    DeleteButton->SetCaption("Delete");
    MakeControl<TLabel>(this, this, "MethodLabel", 370, 134, 50, 13)->SetCaption("Method:");
    GhostReductionMethod =
        MakeControl<TObjectComboBox>(this, this, "GhostReductionMethod", 424, 130, 188, 21);
    GhostReductionMethod->SetStyle(csDropDownList);

    Notebook = MakeControl<TNotebook>(this, this, "Notebook", 370, 158, 246, 200);
    // The pages are built by index below but activated by name in CustomListClick, so both the
    // order and the names have to match there.
    Notebook->SetPages({"Lum_Edge", "VerticalLine"});
    TWinControl* lum = Notebook->Page(0);
    const char* const names[3] = {"Position:", "Strength:", "Blur:"};
    // Pointers to the member pointers let one loop create the three rows and still fill the named
    // members. Row i starts 32 pixels below the one before, so the scroll bars sit at 6, 38 and
    // 70.
    TScrollBar** bars[3] = {&Param1, &Param2, &Param3};
    TQySpinEdit** edits[3] = {&Param1Edit, &Param2Edit, &Param3Edit};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        MakeControl<TLabel>(this, lum, ("Param" + n + "Label").c_str(), 4, 8 + i * 32, 58, 13)
            ->SetCaption(names[i]);
        *bars[i] = MakeControl<TScrollBar>(this, lum, ("Param" + n).c_str(), 64, 6 + i * 32, 100, 17);
        *edits[i] =
            MakeControl<TQySpinEdit>(this, lum, ("Param" + n + "Edit").c_str(), 168, 4 + i * 32, 74, 21);
        (*bars[i])->OnChange = [this, i](TObject*) { ParamChange(i, false); };
        (*edits[i])->OnChange = [this, i](TObject*) { ParamChange(i, true); };
        BindEditKeys(**edits[i]);
    }
    PairRange(*Param1, *Param1Edit, -1000, 1000);
    PairRange(*Param2, *Param2Edit, -128, 127);
    Param2->SetLargeChange(10);
    PairRange(*Param3, *Param3Edit, 0, 5);
    LumDefaultButton = MakeControl<TButton>(this, lum, "LumDefaultButton", 4, 110, 75, 25);
    LumDefaultButton->SetCaption("Default");
    AutoSettingButton = MakeControl<TButton>(this, lum, "AutoSettingButton", 86, 110, 90, 25);
    AutoSettingButton->SetCaption("Auto-setting");

    TWinControl* vert = Notebook->Page(1);
    MakeControl<TLabel>(this, vert, "VertScaleLabel", 4, 8, 58, 13)->SetCaption("Strength:");
    VertScaleScrollBar = MakeControl<TScrollBar>(this, vert, "VertScaleScrollBar", 64, 6, 100, 17);
    VertScaleEdit = MakeControl<TQySpinEdit>(this, vert, "VertScaleEdit", 168, 4, 74, 21);
    PairRange(*VertScaleScrollBar, *VertScaleEdit, -128, 127);
    VertScaleScrollBar->SetLargeChange(10);
    // The strength of the vertical page is parameter 3, following 0..2 of the other page.
    VertScaleScrollBar->OnChange = [this](TObject*) { ParamChange(3, false); };
    VertScaleEdit->OnChange = [this](TObject*) { ParamChange(3, true); };
    BindEditKeys(*VertScaleEdit);
    VertMapView = MakeControl<TDXPaintBox>(this, vert, "VertMapView", 4, 40, 238, 36);
    VertMapView->SetStretch(true);
    VertDefaultButton = MakeControl<TButton>(this, vert, "VertDefaultButton", 4, 110, 75, 25);
    VertDefaultButton->SetCaption("Default");
    CreatePatternButton = MakeControl<TButton>(this, vert, "CreatePatternButton", 86, 110, 110, 25);
    CreatePatternButton->SetCaption("Create pattern");

    EnableFilter = MakeControl<TCheckBox>(this, this, "EnableFilter", 370, 370, 110, 17);
    EnableFilter->SetCaption("Enable filter");
    EnableFilter->SetChecked(true);
    EnableZoomWindow = MakeControl<TCheckBox>(this, this, "EnableZoomWindow", 484, 370, 100, 17);
    EnableZoomWindow->SetCaption("Zoom view");

    // Returns false and leaves frames untouched unless the dialog is closed with OK.
    AskFrameCount = [this](int32_t& frames) {
        TMPEGConfig_GhostReduction_EditMapForm form(this);
        if (ShowModalOver(this, form) != mrOk) return false;
        frames = form.FrameCount;
        return true;
    };

    CustomList->OnClick = [this](TObject*) { CustomListClick(); };
    CustomList->OnClickCheck = [this](TObject*) { CustomListClickCheck(); };
    // The dragged row is the selected one, so only the index of the drop target has to be passed.
    BindDragReorder(CustomList, [this](int index) { MoveSelectedLayer(index); });
    AddButton->OnClick = [this](TObject*) { AddButtonClick(); };
    DeleteButton->OnClick = [this](TObject*) { DeleteButtonClick(); };
    GhostReductionMethod->OnChange = [this](TObject*) { GhostReductionMethodChange(); };
    LumDefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    VertDefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    AutoSettingButton->OnClick = [this](TObject*) { AutoSettingClick(); };
    CreatePatternButton->OnClick = [this](TObject*) { CreatePatternClick(); };
    // Runs for both states of the box: ApplyPreview passes the state to the filter, so switching
    // off shows the unfiltered frame.
    EnableFilter->OnClick = [this](TObject*) { ApplyPreview(); };
    EnableZoomWindow->OnClick = [this](TObject*) { EnableZoomWindowClick(*EnableZoomWindow); };
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    // CustomListClick comes after FormShow and sets up the method box and the parameter page for
    // the selected layer, or hides the page when there is none.
    OnShow = [this](TObject* sender) {
        FormShow(sender);
        CustomListClick();
    };
    AnchorBesidePreview(*this, PreviewPanel);
}

TMPEGConfig_GhostReductionForm::~TMPEGConfig_GhostReductionForm() {
    JogCommandProcessor->FreeTimer();
}

// Null when no row is selected. The pointer refers to an item inside layers_, so the handlers
// fetch it anew each time and do not keep it across a change of the collection.
TMPEGEncodeJob_Source_Video_GhostReductionItem* TMPEGConfig_GhostReductionForm::SelectedLayer() {
    const int index = CustomList->ItemIndex();
    return index >= 0 && index < layers_.Count() ? &layers_.Items(index) : nullptr;
}

// Row i must stand for layer i, because SelectedLayer uses the row number as the index into
// layers_. Any change to the number or order of the layers therefore needs this call.
void TMPEGConfig_GhostReductionForm::RebuildList(int selected) {
    CustomList->Clear();
    for (int i = 0; i < layers_.Count(); ++i) {
        CustomList->AddItem(LayerCaption(layers_.Items(i)), i);
        CustomList->SetChecked(i, layers_.Items(i).Enabled());
    }
    // Deleting the last of three layers asks for row 2 and gets row 1. With an empty list the
    // result is -1, no selection.
    CustomList->SetItemIndex(std::min(selected, CustomList->Count() - 1));
}

// Editing a copy is what lets Cancel leave the job's layers unchanged. Without a source the list
// starts empty.
void TMPEGConfig_GhostReductionForm::LoadControls() {
    layers_ =
        FSource ? FSource->Video.GhostReduction : TMPEGEncodeJob_Source_Video_GhostReduction{};
    RebuildList(0);
}

void TMPEGConfig_GhostReductionForm::PreviewSourceOpened() {
    // Drops the frame of the previous source, so that ApplyPreview does nothing until
    // ShowCurrentFrame has read a frame of the new one.
    sourcePicture_.Clear();
    filter_ = std::make_unique<TVideoFilter>();
    // Inverse telecine delivers whole frames, so the filter must not treat them as interlaced.
    filter_->InterlaceImage = FSource->Video.InterlaceImage && !InverseTelecineActive();
    filter_->TopFieldFirst = FSource->Video.TopFieldFirst;
    // The pattern view and "Create pattern" depend on an open source.
    CustomListClick();
}

// When the frame cannot be read, nothing is filtered or painted.
void TMPEGConfig_GhostReductionForm::ShowCurrentFrame() {
    if (!ReadPreviewFrame(JogCommandProcessor->Position(), sourcePicture_)) return;
    ApplyPreview();
}

// May be called at any time, even before a source is open, when it simply returns. It starts from
// the untouched sourcePicture_ on each call, so that repeated calls do not filter a result again.
// The layer list is rebuilt from layers_ each time, which is how unsaved edits reach the preview.
void TMPEGConfig_GhostReductionForm::ApplyPreview() {
    if (!filter_ || sourcePicture_.Empty()) return;
    ResultPicture().Assign(sourcePicture_);
    filter_->SetPreviewMode(true);
    filter_->SetGhostReductionEnabled(EnableFilter->Checked());
    TVideoFilter_GhostReductionList list;
    layers_.GetFilterList(list);
    filter_->SetGhostReductionList(list);
    ProcessAlone(*filter_, ResultPicture());
    PaintResult();
}

// Draws the pattern as a picture one pixel high, which the stretching paint box enlarges. A value
// of 1.0 becomes grey 128, 0.5 becomes 64, and 2.0 gives 256, limited to 255.
void TMPEGConfig_GhostReductionForm::DrawPattern(
    const TMPEGEncodeJob_Source_Video_GhostReductionItem& layer) {
    const int32_t width = ResultPicture().Width();
    if (width <= 0) return;
    patternPicture_.SetSize(width, 1, 24, true);
    uint8_t* row = patternPicture_.ScanLine(0);
    // Columns the map does not cover keep the grey of 1.0; a map longer than the picture is wide
    // is cut off.
    std::fill_n(row, size_t(width) * 3, uint8_t(128));
    const auto& map = layer.VerticalLineMap();
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(map.size()), width);
    for (int32_t x = 0; x < n; ++x) {
        const uint8_t grey =
            static_cast<uint8_t>(std::clamp(static_cast<int>(map[size_t(x)] * 128), 0, 255));
        std::fill_n(row + x * 3, 3, grey);
    }
    SetPaintBoxDIB(*VertMapView, patternPicture_);
    VertMapView->Invalidate();
}

// Brings the method box and the parameter page in line with the selected layer. The guard lasts
// for the whole method: without it, each value set here would fire OnChange, and ParamChange would
// stop the jog playback and filter the preview again for every control.
void TMPEGConfig_GhostReductionForm::CustomListClick() {
    if (updateCount_ > 0) return;
    UpdateGuard guard(*this);
    TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer();
    patternPicture_.Clear();
    if (!layer) {
        Notebook->Hide();
        GhostReductionMethod->Clear();
        GhostReductionMethod->SetEnabled(false);
        return;
    }
    // The entries are removed while no layer is selected, so they are added again only when the
    // box is empty.
    if (GhostReductionMethod->Count() == 0) {
        GhostReductionMethod->Add("Edge", VideoFilter_GhostReduction_Edge);
        GhostReductionMethod->Add("Brightness", VideoFilter_GhostReduction_Lum);
        GhostReductionMethod->Add("Vertical ghost", VideoFilter_GhostReduction_VerticalLine);
    }
    GhostReductionMethod->SetEnabled(true);
    GhostReductionMethod->SelectObject(layer->Method());
    Notebook->Show();
    if (layer->Method() == VideoFilter_GhostReduction_VerticalLine) {
        Notebook->SetActivePage("VerticalLine");
        VertScaleScrollBar->SetPosition(layer->Scale());
        VertScaleEdit->SetValue(layer->Scale());
        // The pattern is drawn as wide as the preview picture, so the view and the button depend
        // on an open reader.
        const bool open = PreviewReader() != nullptr;
        CreatePatternButton->SetEnabled(open);
        if (open) DrawPattern(*layer);
    } else {
        Notebook->SetActivePage("Lum_Edge");
        Param1->SetPosition(layer->Offset());
        Param1Edit->SetValue(layer->Offset());
        Param2->SetPosition(layer->Scale());
        Param2Edit->SetValue(layer->Scale());
        Param3->SetPosition(layer->Blur());
        Param3Edit->SetValue(layer->Blur());
        LumDefaultButton->SetEnabled(true);
        AutoSettingButton->SetEnabled(true);
    }
}

void TMPEGConfig_GhostReductionForm::AddButtonClick() {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    // The ID is chosen before Add; afterwards the new item's own ID would count as taken. If the
    // layers are "Layer 1" and "Layer 3", the new one has UniqueID 1 and is called "Layer 2".
    const int32_t id = FreeGhostLayerUniqueID(layers_);
    layers_.Add().UniqueID = id;
    RebuildList(layers_.Count() - 1);
    CustomListClick();
    ApplyPreview();
}

void TMPEGConfig_GhostReductionForm::DeleteButtonClick() {
    const int index = CustomList->ItemIndex();
    if (updateCount_ > 0 || !SelectedLayer()) return;
    JogCommandProcessor->Stop();
    layers_.Delete(index);
    // The same row stays selected and now holds the layer that followed; after deleting the last
    // row, RebuildList picks the one above.
    RebuildList(index);
    CustomListClick();
    ApplyPreview();
}

// index is the target row, and the selection goes there with the layer. A target outside the list
// is ignored, not limited to the nearest row.
void TMPEGConfig_GhostReductionForm::MoveSelectedLayer(int index) {
    const int from = CustomList->ItemIndex();
    if (updateCount_ > 0 || !SelectedLayer() || index < 0 || index >= layers_.Count()) return;
    JogCommandProcessor->Stop();
    layers_.Move(from, index);
    RebuildList(index);
    CustomListClick();
    ApplyPreview();
}

// Only the enabled flag changes, which the parameter page does not show, so the preview alone is
// refreshed.
void TMPEGConfig_GhostReductionForm::CustomListClickCheck() {
    TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer();
    if (updateCount_ > 0 || !layer) return;
    JogCommandProcessor->Stop();
    layer->SetEnabled(CustomList->Checked(CustomList->ItemIndex()));
    ApplyPreview();
}

void TMPEGConfig_GhostReductionForm::GhostReductionMethodChange() {
    TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer();
    if (updateCount_ > 0 || !layer || GhostReductionMethod->ItemIndex() < 0) return;
    JogCommandProcessor->Stop();
    layer->SetMethod(
        static_cast<TVideoFilter_GhostReduction_Method>(GhostReductionMethod->SelectedObject()));
    const int index = CustomList->ItemIndex();
    // The row is written again, and its check mark is then set from the layer.
    CustomList->SetItem(index, LayerCaption(*layer));
    CustomList->SetChecked(index, layer->Enabled());
    // The new method may belong to the other notebook page, so the page is chosen and filled
    // again.
    CustomListClick();
    if (EnableFilter->Checked()) ApplyPreview();
}

// Handles both controls of the four pairs: the changed one supplies the value, the other follows,
// and the layer takes it over. Moving Param2 to 40 sets Param2Edit to 40 and then the layer's
// Scale to 40.
void TMPEGConfig_GhostReductionForm::ParamChange(int which, bool fromEdit) {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    TScrollBar* const bars[4] = {Param1, Param2, Param3, VertScaleScrollBar};
    TQySpinEdit* const edits[4] = {Param1Edit, Param2Edit, Param3Edit, VertScaleEdit};
    int32_t value;
    {
        // Setting the partner fires its own OnChange; the guard makes that nested call return at
        // once. It ends before the layer is written, so that only the copying is covered.
        UpdateGuard guard(*this);
        if (fromEdit) {
            value = edits[which]->Value();
            bars[which]->SetPosition(value);
        } else {
            value = bars[which]->Position();
            edits[which]->SetValue(value);
        }
    }
    if (TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer()) {
        // A value is stored only if its page fits the layer's method. Parameters 1 and 3 both
        // write Scale, so a layer keeps its strength when its method changes.
        const bool vertical = layer->Method() == VideoFilter_GhostReduction_VerticalLine;
        if (which == 3 && vertical) layer->SetScale(value);
        if (which == 0 && !vertical) layer->SetOffset(value);
        if (which == 1 && !vertical) layer->SetScale(value);
        if (which == 2 && !vertical) layer->SetBlur(value);
    }
    if (EnableFilter->Checked()) ApplyPreview();
}

// Serves the Default buttons of both pages and clears all three values, whichever page is showing.
// Method, enabled flag and vertical pattern stay as they are.
void TMPEGConfig_GhostReductionForm::DefaultButtonClick() {
    TMPEGEncodeJob_Source_Video_GhostReductionItem* layer = SelectedLayer();
    if (updateCount_ > 0 || !layer) return;
    JogCommandProcessor->Stop();
    layer->SetOffset(0);
    layer->SetScale(0);
    layer->SetBlur(0);
    // Reloads the controls under its guard, so the three resets lead to one preview update at
    // most.
    CustomListClick();
    if (EnableFilter->Checked()) ApplyPreview();
}

// Replaces the source's whole collection, including order, IDs and enabled flags. Without a source
// nothing is stored.
void TMPEGConfig_GhostReductionForm::OKButtonClick() {
    if (FSource) FSource->Video.GhostReduction = layers_;
}
