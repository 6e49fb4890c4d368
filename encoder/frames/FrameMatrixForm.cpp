/*
 * Builds a modal dialog with two editable 8 by 8 matrix grids and a template list, and keeps the
 * two in step. Grid edits run SyncTemplate, which looks up the template equal to both grids;
 * picking a template writes the grids instead. Since each direction would trigger the other, code
 * that fills controls holds an Updating guard on updating_, and the handlers return while it is
 * above 0. FIntra and FNonIntra are loaded in DoShow and written back only by SelectButtonClick.
 */
#include "encoder/frames/FrameMatrixForm.h"

#include "encoder/controls/DialogKeys.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "encoder/mpegsettings/MatrixTemplates.h"

using namespace mpegsettings_local;

TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::TMPEGConfig_ForcePictType_EditQuantizeMatrixForm(
    TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_ForcePictType_EditQuantizeMatrixForm");
    SetCaption("Quantization matrix setting");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(391);
    SetClientHeight(301);
    auto* group = MakeControl<TGroupBox>(this, this, "MatrixGroup", 8, 4, 375, 252);
    group->SetCaption("Quantization matrix");
    // The buttons are read through this when a key arrives, so the handler can be given to the
    // grids before SelectButton and CancelButton are created.
    const auto keys = [this](TObject*, WORD& key, TShiftState) {
        DialogEditKey(key, SelectButton, CancelButton);
    };
    const auto grid = [&](const char* name, int left) {
        auto* g = MakeControl<TStringGrid>(this, group, name, left, 36, 8 * 20 + 4, 8 * 20 + 4);
        g->SetColCount(8);
        g->SetRowCount(8);
        g->SetDefaultColWidth(20);
        g->SetDefaultRowHeight(20);
        g->SetEditing(true);
        g->SetAlwaysShowEditor(true);
        g->OnSetEditText = [this](TObject*, int, int, const std::string&) { SyncTemplate(); };
        g->OnKeyDown = keys;
        return g;
    };
    MakeControl<TLabel>(this, group, "IntraLabel", 10, 18, 160, 14)->SetCaption("For &intrablock:");
    MakeControl<TLabel>(this, group, "NonIntraLabel", 196, 18, 160, 14)
        ->SetCaption("For &non-intrablock:");
    Video_Quant_intra_matrix = grid("Video_Quant_intra_matrix", 10);
    Video_Quant_non_intra_matrix = grid("Video_Quant_non_intra_matrix", 196);
    // The DC entry put back to 8 is a change of the grid: the template list follows it.
    Video_Quant_intra_matrix->OnSelectCell = [this](TObject*, int col, int row, bool&) {
        // Selecting the DC cell itself changes nothing, so it can be edited; the value is put back
        // once another cell is selected.
        if (col == 0 && row == 0) return;
        FixIntraDCCell(*Video_Quant_intra_matrix);
        SyncTemplate();
    };
    // Covers leaving the grid straight from the DC cell, when no other cell gets selected.
    Video_Quant_intra_matrix->OnExit = [this](TObject*) {
        FixIntraDCCell(*Video_Quant_intra_matrix);
        SyncTemplate();
    };
    MatrixComboBox = MakeControl<TObjectComboBox>(this, group, "MatrixComboBox", 10, 216, 200, 21);
    MatrixComboBox->SetStyle(csDropDownList);
    MatrixComboBox->OnChange = [this](TObject*) { MatrixComboBoxChange(); };
    MatrixComboBox->OnKeyDown = keys;
    SaveButton = MakeControl<TButton>(this, group, "SaveButton", 218, 215, 70, 23);
    SaveButton->SetCaption("Save");
    SaveButton->OnClick = [this](TObject*) { SaveButtonClick(); };
    DeleteButton = MakeControl<TButton>(this, group, "DeleteButton", 294, 215, 70, 23);
    DeleteButton->SetCaption("Delete");
    DeleteButton->OnClick = [this](TObject*) { DeleteButtonClick(); };
    SelectButton = MakeControl<TButton>(this, this, "SelectButton", 140, 266, 75, 25);
    SelectButton->SetCaption("Select");
    SelectButton->SetDefault(true);
    SelectButton->OnClick = [this](TObject*) { SelectButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 221, 266, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    SelectNoneButton = MakeControl<TButton>(this, this, "SelectNoneButton", 302, 266, 81, 25);
    SelectNoneButton->SetCaption("Select none");
    SelectNoneButton->SetModalResult(mrNo);
}

// Stores each template's index in settings_.MatrixTemplates as the item's object. These indices go
// stale when the list changes, so saving and deleting both refill the combo box.
void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::FillCombo() {
    Updating updating(updating_);
    MatrixComboBox->Clear();
    for (size_t i = 0; i < settings_.MatrixTemplates.size(); ++i)
        MatrixComboBox->Add(GetMatrixTemplateName(settings_.MatrixTemplates[i]),
                            static_cast<int64_t>(i));
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::DoShow() {
    TForm::DoShow();
    FillCombo();
    {
        // Without the guard, a grid change reported between the two writes could be matched
        // against one new and one old matrix. The single SyncTemplate afterwards sees both.
        Updating updating(updating_);
        WriteMatrixGrid(*Video_Quant_intra_matrix, FIntra.data());
        WriteMatrixGrid(*Video_Quant_non_intra_matrix, FNonIntra.data());
    }
    SyncTemplate();
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::SyncTemplate() {
    if (updating_ > 0) return;
    TQuantizeMatrixTemplate matrices;
    ReadMatrixGrids(*Video_Quant_intra_matrix, *Video_Quant_non_intra_matrix, matrices);
    const int index = FindMatrixTemplate(settings_.MatrixTemplates, matrices);
    {
        Updating updating(updating_);
        // The template index is translated to an item position through the stored object; -1
        // clears the selection when no template matches, which also disables Delete.
        MatrixComboBox->SetItemIndex(index >= 0 ? MatrixComboBox->IndexOfObject(index) : -1);
    }
    DeleteButton->SetEnabled(MatrixComboBox->ItemIndex() >= 0);
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::MatrixComboBoxChange() {
    if (updating_ > 0 || MatrixComboBox->ItemIndex() < 0) return;
    const int item = MatrixComboBox->ItemIndex();
    const auto index = static_cast<size_t>(MatrixComboBox->Object(item));
    // Ignores an item whose stored index no longer lies in the template list; a negative object
    // becomes a huge size_t and is caught too.
    if (index >= settings_.MatrixTemplates.size()) return;
    {
        Updating updating(updating_);
        WriteMatrixGrid(*Video_Quant_intra_matrix, settings_.MatrixTemplates[index].Intra.data());
        WriteMatrixGrid(*Video_Quant_non_intra_matrix,
                        settings_.MatrixTemplates[index].NonIntra.data());
    }
    SyncTemplate();
    // SyncTemplate selects by content, so with two equal templates it may land on the other one.
    // Restoring item keeps the entry the user picked, and the guard stops this from running the
    // handler again.
    Updating updating(updating_);
    MatrixComboBox->SetItemIndex(item);
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::SaveButtonClick() {
    TQuantizeMatrixTemplate matrices;
    ReadMatrixGrids(*Video_Quant_intra_matrix, *Video_Quant_non_intra_matrix, matrices);
    // When nothing was added, the combo box and its selection stay as they are.
    if (!AddMatrixTemplate(settings_.MatrixTemplates, matrices)) return;
    FillCombo();
    SyncTemplate();
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::DeleteButtonClick() {
    // With no selection the fallback -1 ends the call before the template list is touched.
    const int64_t index = MatrixComboBox->SelectedObject(-1);
    if (index < 0) return;
    if (!DeleteMatrixTemplate(this, settings_.MatrixTemplates, static_cast<int>(index))) return;
    FillCombo();
    SyncTemplate();
}

void TMPEGConfig_ForcePictType_EditQuantizeMatrixForm::SelectButtonClick() {
    // Corrected before the grids are read, so a DC value still being edited does not reach FIntra.
    // Setting mrYes comes last, after both arrays are filled.
    FixIntraDCCell(*Video_Quant_intra_matrix);
    TQuantizeMatrixTemplate matrices;
    ReadMatrixGrids(*Video_Quant_intra_matrix, *Video_Quant_non_intra_matrix, matrices);
    std::copy(matrices.Intra.begin(), matrices.Intra.end(), FIntra.begin());
    std::copy(matrices.NonIntra.begin(), matrices.NonIntra.end(), FNonIntra.begin());
    SetModalResult(mrYes);
}
