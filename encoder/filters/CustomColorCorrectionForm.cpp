/*
 * Edits a list of colour correction steps with a live preview. The form works on its own copy,
 * customs_, which LoadControls takes from the source and OKButtonClick writes back. The edit
 * handlers stop playback, change the copy, and bring controls and preview up to date through
 * CustomListClick, SetParamValue and RedrawCustomColor. While updateCount_ is above zero the
 * handlers return at once, so values set by code are not taken for user edits. sourcePicture_
 * holds the frame before colour correction, ResultPicture the frame after it.
 */
#include "encoder/filters/CustomColorCorrectionForm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "Library/ui/DialogUtl.h"
#include "encoder/filters/ColorDialogsLocal.h"

using namespace colordlg_local;

namespace {

// Limited before rounding, so the result fits an int. Halves round away from zero: 2.5 gives 3 and
// -2.5 gives -3.
int RoundOff(double value) {
    return static_cast<int>(std::lround(std::clamp(value, -2147483647.0, 2147483647.0)));
}

}  // namespace

// Grey is only a text colour stored with the item. The line can still be picked, and MendColorStep
// then moves the step to a colour space that runs the method.
void TColorMethodComboBox::SetItemGrey(int index, bool grey) {
    auto* combo = static_cast<QComboBox*>(Widget());
    if (index < 0 || index >= combo->count()) return;
    combo->setItemData(index, grey ? QVariant(QColor(Qt::gray)) : QVariant(), Qt::ForegroundRole);
}

// Tests whether a text colour is stored at all, which works because SetItemGrey clears it with an
// empty QVariant.
bool TColorMethodComboBox::ItemGrey(int index) const {
    const auto* combo = static_cast<const QComboBox*>(Widget());
    return index >= 0 && index < combo->count() &&
           combo->itemData(index, Qt::ForegroundRole).isValid();
}

TMPEGConfig_CustomColorCorrectionForm::TMPEGConfig_CustomColorCorrectionForm(
    TComponent* owner, TMainSettings& settings)
    : TFilterPreviewForm(owner, settings) {
    SetName("MPEGConfig_CustomColorCorrectionForm");
    SetCaption("Custom color correction");
    SetHelpContext(69);
    SetClientWidth(680);
    SetClientHeight(426);
    Constraints().MinWidth = 688;
    Constraints().MinHeight = 453;
    PreviewPanel->SetBounds(4, 4, 360, 418);
    OKButton->SetBounds(520, 396, 75, 25);
    CancelButton->SetBounds(600, 396, 75, 25);
    // Kept as a replaceable function, so the Shift state can be supplied without a keyboard. The
    // places that call it test it for null first and take null as not held.
    ShiftHeld = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; };

    CustomList = MakeControl<TCheckListBox>(this, this, "CustomList", 370, 4, 220, 146);
    CustomList->SetDragMode(dmAutomatic);
    AddButton = MakeControl<TButton>(this, this, "AddButton", 598, 4, 75, 25);
    AddButton->SetCaption("Add");
    DeleteButton = MakeControl<TButton>(this, this, "DeleteButton", 598, 34, 75, 25);
    DeleteButton->SetCaption("Delete");

    MakeControl<TLabel>(this, this, "ColorSpaceLabel", 370, 160, 36, 13)->SetCaption("Type:");
    ColorSpace = MakeControl<TObjectComboBox>(this, this, "ColorSpace", 410, 156, 130, 21);
    ColorSpace->SetStyle(csDropDownList);
    for (int s = 0; s < kColorSpaceCount; ++s) {
        const auto space = static_cast<TVideoFilter_ColorCorrection_ColorSpace>(s);
        // Each line carries its enumeration value, so selections are read and set by value and do
        // not depend on the line's position.
        if (IsColorSpaceOffered(space)) ColorSpace->Add(ColorSpaceName(space), s);
    }
    MakeControl<TLabel>(this, this, "ColorCorrectionMethodLabel", 370, 186, 36, 13)->SetCaption("Mode:");
    ColorCorrectionMethod =
        MakeControl<TColorMethodComboBox>(this, this, "ColorCorrectionMethod", 410, 182, 200, 21);
    ColorCorrectionMethod->SetStyle(csDropDownList);
    ColorCorrectionMethod->SetDropDownCount(15);

    for (int i = 0; i < 5; ++i) {
        const int top = 212 + i * 28;
        const std::string n = std::to_string(i + 1);
        ParamLabels[i] =
            MakeControl<TLabel>(this, this, ("Param" + n + "Label").c_str(), 370, top + 4, 80, 13);
        Params[i] = MakeControl<TScrollBar>(this, this, ("Param" + n).c_str(), 452, top + 2, 140, 17);
        Params[i]->SetTag(i);
        ParamEdits[i] =
            MakeControl<TQySpinEdit>(this, this, ("Param" + n + "Edit").c_str(), 598, top, 76, 21);
        ParamEdits[i]->SetTag(i);
        ParamEdits[i]->SetCanFloatValue(true);
        ParamEdits[i]->SetIncrement(1);
        Params[i]->OnChange = [this, i](TObject*) { ParamChange(i); };
        ParamEdits[i]->OnChange = [this, i](TObject*) { ParamEditChange(i); };
        // The step is looked up on each conversion, not captured, so the text follows the current
        // selection and never uses a pointer into a vector that has since changed.
        BindParamDisplay(
            *ParamEdits[i], i, [this] { return Settings().ColorCorrection_ShowOldTypeParam; },
            [this](TVideoFilter_ColorCorrection_ColorSpace& s,
                   TVideoFilter_ColorCorrection_Method& m) {
                const TColorCorrectionStep* step = SelectedStep();
                if (!step) return false;
                s = step->ColorSpace;
                m = step->Method;
                return true;
            });
        BindEditKeys(*ParamEdits[i]);
    }
    SynchronizeCheckBox = MakeControl<TCheckBox>(this, this, "SynchronizeCheckBox", 370, 354, 200, 17);
    SynchronizeCheckBox->SetCaption("Always synchronize value");
    SynchronizeCheckBox->SetHint("Automatically synchronize other value if a value is changed.");
    DefaultButton = MakeControl<TButton>(this, this, "DefaultButton", 598, 350, 75, 25);
    DefaultButton->SetCaption("Default");
    EnableFilter = MakeControl<TCheckBox>(this, this, "EnableFilter", 370, 378, 110, 17);
    EnableFilter->SetCaption("Enable filter");
    EnableFilter->SetChecked(true);
    EnableShowHist = MakeControl<TCheckBox>(this, this, "EnableShowHist", 370, 400, 140, 17);
    EnableShowHist->SetCaption("Show the histogram");
    EnableZoomWindow = MakeControl<TCheckBox>(this, this, "EnableZoomWindow", 484, 378, 90, 17);
    EnableZoomWindow->SetCaption("Zoom view");
    EnableDirectDrawOverlay =
        MakeControl<TCheckBox>(this, this, "EnableDirectDrawOverlay", 580, 378, 90, 17);
    EnableDirectDrawOverlay->SetCaption("Overlay");

    CustomList->OnClick = [this](TObject*) { CustomListClick(); };
    CustomList->OnClickCheck = [this](TObject*) { CustomListClickCheck(); };
    BindDragReorder(CustomList, [this](int index) { MoveSelectedStep(index); });
    AddButton->OnClick = [this](TObject*) { AddButtonClick(); };
    DeleteButton->OnClick = [this](TObject*) { DeleteButtonClick(); };
    ColorSpace->OnChange = [this](TObject*) { ColorSpaceChange(); };
    ColorCorrectionMethod->OnChange = [this](TObject*) { ColorCorrectionMethodChange(); };
    SynchronizeCheckBox->OnClick = [this](TObject*) { SynchronizeCheckBoxClick(); };
    DefaultButton->OnClick = [this](TObject*) { DefaultButtonClick(); };
    EnableFilter->OnClick = [this](TObject*) { RedrawCustomColor(); };
    EnableDirectDrawOverlay->OnClick = [this](TObject*) { RedrawCustomColor(); };
    EnableShowHist->OnClick = [this](TObject*) { EnableShowHistClick(); };
    EnableZoomWindow->OnClick = [this](TObject*) { EnableZoomWindowClick(*EnableZoomWindow); };
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    OnResize = [this](TObject*) { FormResize(); };
    // Has to come after the last control is made, because it walks the form's components and would
    // miss later ones.
    AnchorBesidePreview(*this, PreviewPanel);
    // The base form's work comes first; CustomListClick then shows the selected step in the
    // editing controls.
    OnShow = [this](TObject* sender) {
        FormShow(sender);
        CustomListClick();
    };
}

// The order matters. The timer stops first, so that no further frame is drawn into a window being
// torn down. The histogram window is deleted here, while the result picture and the check box it
// points to still exist.
TMPEGConfig_CustomColorCorrectionForm::~TMPEGConfig_CustomColorCorrectionForm() {
    JogCommandProcessor->FreeTimer();
    // The overlay's picture box belongs to this window: it goes first.
    FreeOverlay();
    delete hist_;
    hist_ = nullptr;
}

// The pointer leads into customs_.Items, so it must not be used after a step has been added,
// erased or moved. Null means no line is selected.
TColorCorrectionStep* TMPEGConfig_CustomColorCorrectionForm::SelectedStep() {
    const int index = CustomList->ItemIndex();
    if (index < 0 || index >= static_cast<int>(customs_.Items.size())) return nullptr;
    return &customs_.Items[size_t(index)];
}

void TMPEGConfig_CustomColorCorrectionForm::RefreshLine(int index) {
    if (index < 0 || index >= CustomList->Count()) return;
    const TColorCorrectionStep& step = customs_.Items[size_t(index)];
    CustomList->SetItem(index, CustomStepCaption(step));
    CustomList->SetChecked(index, step.Enabled);
}

void TMPEGConfig_CustomColorCorrectionForm::RebuildList(int selected) {
    CustomList->Clear();
    for (size_t i = 0; i < customs_.Items.size(); ++i) {
        CustomList->AddItem(CustomStepCaption(customs_.Items[i]), intptr_t(i));
        CustomList->SetChecked(int(i), customs_.Items[i].Enabled);
    }
    CustomList->SetItemIndex(std::min(selected, CustomList->Count() - 1));
}

// Copies the steps, so the edits do not reach the source until OK is pressed.
void TMPEGConfig_CustomColorCorrectionForm::LoadControls() {
    customs_ = FSource ? FSource->Video.ColorCorrection.Customs
                       : TMPEGEncodeJob_Source_Video_ColorCorrection_Customs{};
    RebuildList(0);
}

void TMPEGConfig_CustomColorCorrectionForm::PreviewSourceOpened() {
    FreeOverlay();
    // With the old frame cleared, RedrawCustomColor does nothing until a frame of the new source
    // has been read.
    sourcePicture_.Clear();
    MakeColorPreviewFilters(FSource->Video, earlierFilter_, colorFilter_);
}

// The earlier filters work in place on sourcePicture_, once per frame read. A parameter change
// then only repeats the colour correction, starting from this stored result.
void TMPEGConfig_CustomColorCorrectionForm::ShowCurrentFrame() {
    if (!ReadPreviewFrame(JogCommandProcessor->Position(), sourcePicture_)) return;
    if (earlierFilter_) ProcessAlone(*earlierFilter_, sourcePicture_);
    RedrawCustomColor();
}

// Shows the selected step in all the editing controls, or hides and disables them when there is
// none. Other handlers call it after changing a step, so it also mends the step and refreshes its
// line.
void TMPEGConfig_CustomColorCorrectionForm::CustomListClick() {
    if (updateCount_ > 0) return;
    // Setting the controls below can fire their change handlers, which would write half-updated
    // values into the step; the guard makes them return.
    UpdateGuard guard(*this);
    TColorCorrectionStep* step = SelectedStep();
    if (!step) {
        ColorSpace->SetItemIndex(-1);
        ColorSpace->SetEnabled(false);
        ColorCorrectionMethod->SetItemIndex(-1);
        ColorCorrectionMethod->SetEnabled(false);
        for (int i = 0; i < 5; ++i) {
            ParamLabels[i]->Hide();
            Params[i]->Hide();
            ParamEdits[i]->Hide();
        }
        DefaultButton->SetEnabled(false);
        SynchronizeCheckBox->SetEnabled(false);
        SynchronizeCheckBox->SetChecked(false);
        change_ = TColorStepChange::None;
        return;
    }
    // Must run before the lists are filled, as it may change the very space and method they are to
    // show. change_ says which of the two the user just chose and so has to stay.
    MendColorStep(*step, change_);
    ColorSpace->SetEnabled(true);
    ColorSpace->SelectObject(step->ColorSpace);
    ColorCorrectionMethod->SetEnabled(true);
    ColorCorrectionMethod->Clear();
    for (int m = 0; m < kColorMethodCount; ++m) {
        const auto method = static_cast<TVideoFilter_ColorCorrection_Method>(m);
        if (!IsColorMethodOffered(step->ColorSpace, method)) continue;
        ColorCorrectionMethod->Add(ColorCorrectionMethodName(method), m);
        // Methods that don't run in this space stay in the list in grey, which lets the user reach
        // them without changing the type first.
        ColorCorrectionMethod->SetItemGrey(ColorCorrectionMethod->Count() - 1,
                                           !IsColorMethodValid(step->ColorSpace, method));
    }
    ColorCorrectionMethod->SelectObject(step->Method);

    TVideoFilter_ColorCorrection_ParamsInfo info;
    GetColorCorrectionParamsInfo(step->ColorSpace, step->Method, info);
    for (int i = 0; i < 5; ++i) {
        // A method uses only its first info.Count parameters; the remaining rows are hidden but
        // their stored values are left alone.
        const bool shown = i < info.Count;
        if (shown) {
            ParamLabels[i]->SetCaption(info.Params[i].Name + ":");
            // The bar can only show whole numbers within its range, so the value is rounded and
            // limited for it. If the range were -100 to 100, a stored 130.6 would put the bar at
            // 100 while the step keeps 130.6.
            Params[i]->SetParams(
                std::clamp(RoundOff(step->Params[i]), info.Params[i].Min, info.Params[i].Max),
                info.Params[i].Min, info.Params[i].Max);
            // The limit check is switched off because synchronized changes can carry a stored
            // value past the range.
            ParamEdits[i]->SetMaxMinCheck(false);
            ParamEdits[i]->SetRange(0, info.Params[i].Min, info.Params[i].Max);
            ParamEdits[i]->SetFloatValue(step->Params[i]);
        }
        ParamLabels[i]->SetVisible(shown);
        Params[i]->SetVisible(shown);
        ParamEdits[i]->SetVisible(shown);
    }
    DefaultButton->SetEnabled(true);
    SynchronizeCheckBox->SetEnabled(true);
    // Mending may have changed the space or the method, and with them the caption.
    RefreshLine(CustomList->ItemIndex());
    SynchronizeCheckBox->SetChecked(step->SynchronizeValue);
    // Cleared once used, so that merely selecting another line later is not treated as a change of
    // colour space.
    change_ = TColorStepChange::None;
}

void TMPEGConfig_CustomColorCorrectionForm::AddButtonClick() {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    // May move the whole vector in memory, so no step pointer is held across it.
    customs_.Items.emplace_back();
    RebuildList(static_cast<int>(customs_.Items.size()) - 1);
    CustomListClick();
    RedrawCustomColor();
}

void TMPEGConfig_CustomColorCorrectionForm::DeleteButtonClick() {
    const int index = CustomList->ItemIndex();
    if (updateCount_ > 0 || !SelectedStep()) return;
    JogCommandProcessor->Stop();
    customs_.Items.erase(customs_.Items.begin() + index);
    // The same index now belongs to the step that followed the deleted one, so repeated deletes
    // work down the list.
    RebuildList(index);
    CustomListClick();
    RedrawCustomColor();
}

// The step ends up at the index of the line it was dropped on. With A B C D, moving A to index 2
// erases it, giving B C D, and inserts it at 2, giving B C A D. Moving D to index 1 gives A D B C.
void TMPEGConfig_CustomColorCorrectionForm::MoveSelectedStep(int index) {
    const int from = CustomList->ItemIndex();
    if (updateCount_ > 0 || !SelectedStep() || index < 0 ||
        index >= static_cast<int>(customs_.Items.size()))
        return;
    JogCommandProcessor->Stop();
    // A copy and not a reference, since the erase on the next line destroys the original.
    const TColorCorrectionStep moved = customs_.Items[size_t(from)];
    customs_.Items.erase(customs_.Items.begin() + from);
    customs_.Items.insert(customs_.Items.begin() + index, moved);
    RebuildList(index);
    CustomListClick();
    RedrawCustomColor();
}

void TMPEGConfig_CustomColorCorrectionForm::CustomListClickCheck() {
    TColorCorrectionStep* step = SelectedStep();
    if (updateCount_ > 0 || !step) return;
    JogCommandProcessor->Stop();
    step->Enabled = CustomList->Checked(CustomList->ItemIndex());
    RedrawCustomColor();
}

void TMPEGConfig_CustomColorCorrectionForm::ColorSpaceChange() {
    TColorCorrectionStep* step = SelectedStep();
    if (updateCount_ > 0 || !step || ColorSpace->ItemIndex() < 0) return;
    JogCommandProcessor->Stop();
    step->ColorSpace =
        static_cast<TVideoFilter_ColorCorrection_ColorSpace>(ColorSpace->SelectedObject());
    RefreshLine(CustomList->ItemIndex());
    // Set before CustomListClick, so that mending keeps the space just chosen and adapts the
    // method.
    change_ = TColorStepChange::ColorSpace;
    CustomListClick();
    if (EnableFilter->Checked()) RedrawCustomColor();
}

void TMPEGConfig_CustomColorCorrectionForm::ColorCorrectionMethodChange() {
    TColorCorrectionStep* step = SelectedStep();
    if (updateCount_ > 0 || !step || ColorCorrectionMethod->ItemIndex() < 0) return;
    JogCommandProcessor->Stop();
    step->Method =
        static_cast<TVideoFilter_ColorCorrection_Method>(ColorCorrectionMethod->SelectedObject());
    RefreshLine(CustomList->ItemIndex());
    // The reverse of ColorSpaceChange: the chosen method stays, and the type list may jump to
    // another space that runs it.
    change_ = TColorStepChange::Method;
    CustomListClick();
    if (EnableFilter->Checked()) RedrawCustomColor();
}

// Common path for the bars and the edits. It stores the value, lets ChangeStepParam spread it if
// synchronizing applies, and then updates the controls of the changed rows. typedIn is the control
// the change came from.
void TMPEGConfig_CustomColorCorrectionForm::SetParamValue(int row, double value,
                                                          const TControl* typedIn) {
    TColorCorrectionStep* step = SelectedStep();
    if (updateCount_ > 0 || !step) return;
    JogCommandProcessor->Stop();
    const bool all = ChangeStepParam(*step, row, value, ShiftHeld && ShiftHeld());
    {
        // Setting a position or a value fires OnChange, which would come back here and replace
        // exact values with the bar's rounded ones.
        UpdateGuard guard(*this);
        for (int i = 0; i < 5; ++i) {
            if (!all && i != row) continue;
            // Bars stop at their ends; the stored value keeps the exact sum.
            if (Params[i] != typedIn || all)
                Params[i]->SetPosition(
                    std::clamp(RoundOff(step->Params[i]), Params[i]->Min(), Params[i]->Max()));
            if (ParamEdits[i] != typedIn) ParamEdits[i]->SetFloatValue(step->Params[i]);
        }
    }
    if (EnableFilter->Checked()) RedrawCustomColor();
}

// A bar delivers whole numbers, so moving it replaces a fractional value typed earlier.
void TMPEGConfig_CustomColorCorrectionForm::ParamChange(int row) {
    SetParamValue(row, Params[row]->Position(), Params[row]);
}

void TMPEGConfig_CustomColorCorrectionForm::ParamEditChange(int row) {
    SetParamValue(row, static_cast<double>(ParamEdits[row]->FloatValue()), ParamEdits[row]);
}

void TMPEGConfig_CustomColorCorrectionForm::SynchronizeCheckBoxClick() {
    TColorCorrectionStep* step = SelectedStep();
    if (updateCount_ > 0 || !step) return;
    JogCommandProcessor->Stop();
    step->SynchronizeValue = SynchronizeCheckBox->Checked();
}

void TMPEGConfig_CustomColorCorrectionForm::DefaultButtonClick() {
    if (updateCount_ > 0) return;
    JogCommandProcessor->Stop();
    // With Shift held the steps are all reset, after a question; any answer but OK leaves them
    // untouched. Without Shift only the selected step is reset.
    if (ShiftHeld && ShiftHeld()) {
        if (ShowMessageDlg(this, "Reset all item setting to default?", "All reset",
                           MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
            return;
        for (TColorCorrectionStep& step : customs_.Items) ResetStepParams(step);
    } else if (TColorCorrectionStep* step = SelectedStep()) {
        ResetStepParams(*step);
    }
    // Puts the zeros into the controls; reset parameters do not reach them in any other way.
    CustomListClick();
    if (EnableFilter->Checked()) RedrawCustomColor();
}

void TMPEGConfig_CustomColorCorrectionForm::EnableShowHistClick() {
    if (EnableShowHist->Checked()) {
        if (!hist_)
            hist_ = CreateHistogramWindow(this, Settings(), &ResultPicture(), EnableShowHist);
        hist_->Show();
    } else if (hist_ && hist_->Visible()) {
        hist_->Hide();
    }
}

void TMPEGConfig_CustomColorCorrectionForm::OKButtonClick() {
    if (FSource) FSource->Video.ColorCorrection.Customs = customs_;
}

// Starts from the stored frame each time, so corrections do not pile up from one redraw to the
// next. The histogram and the overlay come last because they use the finished result.
void TMPEGConfig_CustomColorCorrectionForm::RedrawCustomColor() {
    if (!colorFilter_ || sourcePicture_.Empty()) return;
    TVideoFilter_ColorCorrectionList list;
    customs_.GetFilterList(list);
    colorFilter_->SetPreviewMode(true);
    // With the box unticked the picture still goes through the filter, with correction disabled,
    // so the same path refreshes the preview, histogram and overlay.
    colorFilter_->SetColorCorrectionEnabled(EnableFilter->Checked());
    colorFilter_->SetColorCorrectionList(list);
    ResultPicture().Assign(sourcePicture_);
    ProcessAlone(*colorFilter_, ResultPicture());
    if (hist_) hist_->ComputeHistogram();
    UpdateOverlay();
}
