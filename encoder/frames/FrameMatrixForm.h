// "Quantization matrix setting": picks the intra and non-intra matrices a forced I picture
// switches to, on two editable grids with the program-wide template list.
//
// Use: fill FIntra / FNonIntra, show modally. mrYes ("Select"): the two arrays hold the grids
// (intra DC cell forced to 8); mrNo ("Select none") and mrCancel leave them as they were.
// Template edits (Save, Delete) change the settings' list at once.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/mpegsettings/ObjectComboBox.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Grids.h"
#include "platform/forms/StdCtrls.h"

struct TMainSettings;

class TMPEGConfig_ForcePictType_EditQuantizeMatrixForm : public TForm {
  public:
    TMPEGConfig_ForcePictType_EditQuantizeMatrixForm(TComponent* owner, TMainSettings& settings);

    std::array<uint8_t, 64> FIntra{};
    std::array<uint8_t, 64> FNonIntra{};

    void DoShow() override;
    // Selects the template both grids equal, or none; "Delete" follows the selection.
    void SyncTemplate();
    void MatrixComboBoxChange();
    void SaveButtonClick();
    void DeleteButtonClick();
    void SelectButtonClick();

    TStringGrid* Video_Quant_intra_matrix = nullptr;
    TStringGrid* Video_Quant_non_intra_matrix = nullptr;
    TObjectComboBox* MatrixComboBox = nullptr;
    TButton* SaveButton = nullptr;
    TButton* DeleteButton = nullptr;
    TButton* SelectButton = nullptr;
    TButton* CancelButton = nullptr;
    TButton* SelectNoneButton = nullptr;

  private:
    void FillCombo();
    TMainSettings& settings_;
    int updating_ = 0;
};
