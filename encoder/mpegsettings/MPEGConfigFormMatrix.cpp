// The quantise-matrix page: template list, synchronisation with the grids, save and delete, and
// the floating-point DCT and quantiser-mode boxes beside them.
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "encoder/mpegsettings/MatrixTemplates.h"

using mpegsettings_local::Updating;

void TMPEGConfigForm::RefreshMatrixTemplateList() {
    Updating updating(FUpdating);
    MatrixComboBox->Clear();
    for (size_t i = 0; i < Settings.MatrixTemplates.size(); ++i)
        MatrixComboBox->Add(GetMatrixTemplateName(Settings.MatrixTemplates[i]),
                            static_cast<int64_t>(i));
}

void TMPEGConfigForm::SyncMatrixTemplate() {
    if (FUpdating > 0) return;
    TQuantizeMatrixTemplate matrices;
    ReadMatrixGrids(*Video_Quant_intra_matrix, *Video_Quant_non_intra_matrix, matrices);
    const int index = FindMatrixTemplate(Settings.MatrixTemplates, matrices);
    MatrixComboBox->SetItemIndex(index >= 0 ? MatrixComboBox->IndexOfObject(index) : -1);
    DeleteMatrixButton->SetEnabled(MatrixComboBox->ItemIndex() >= 0 &&
                                   MatrixComboBox->Enabled());
}

void TMPEGConfigForm::MatrixComboBoxChange() {
    if (FUpdating > 0 || MatrixComboBox->ItemIndex() < 0) return;
    const int item = MatrixComboBox->ItemIndex();
    const auto index = static_cast<size_t>(MatrixComboBox->Object(item));
    if (index >= Settings.MatrixTemplates.size()) return;
    {
        Updating updating(FUpdating);
        WriteMatrixGrid(*Video_Quant_intra_matrix, Settings.MatrixTemplates[index].Intra.data());
        WriteMatrixGrid(*Video_Quant_non_intra_matrix,
                        Settings.MatrixTemplates[index].NonIntra.data());
    }
    SyncMatrixTemplate();
    MatrixComboBox->SetItemIndex(item);
}

void TMPEGConfigForm::SaveMatrixButtonClick() {
    TQuantizeMatrixTemplate matrices;
    ReadMatrixGrids(*Video_Quant_intra_matrix, *Video_Quant_non_intra_matrix, matrices);
    if (!AddMatrixTemplate(Settings.MatrixTemplates, matrices)) return;
    RefreshMatrixTemplateList();
    SyncMatrixTemplate();
}

void TMPEGConfigForm::DeleteMatrixButtonClick() {
    const int64_t index = MatrixComboBox->SelectedObject(-1);
    if (index < 0) return;
    if (!DeleteMatrixTemplate(this, Settings.MatrixTemplates, static_cast<int>(index))) return;
    RefreshMatrixTemplateList();
    SyncMatrixTemplate();
}

void TMPEGConfigForm::IntraGridFixDC() { FixIntraDCCell(*Video_Quant_intra_matrix); }

void TMPEGConfigForm::UseFloatDCTClick() {
    // With SSE the box only moves between Checked and Grayed: the SSE transform is always
    // floating point, so "unchecked" has no meaning there. The step is taken from the state
    // before the click, whatever the box itself stepped to.
    if (!floatDCTTriState_ || floatDCTClicking_) return;
    floatDCTState_ = floatDCTState_ == cbChecked ? cbGrayed : cbChecked;
    if (Video_UseFloatDCT->State() == floatDCTState_) return;
    floatDCTClicking_ = true;
    Video_UseFloatDCT->SetState(floatDCTState_);
    floatDCTClicking_ = false;
}

void TMPEGConfigForm::QuantModeClick() {
    const bool on = Video_QuantMode->Checked() && Video_QuantMode->Enabled();
    Video_MPEGQuantQuantModeVal_Intra->SetEnabled(on);
    Video_MPEGQuantQuantModeVal_NonIntra->SetEnabled(on);
}
