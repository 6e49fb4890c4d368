// The save dialog for numbered image files: the file controls with a JPEG quality field that is
// enabled only while the file-type list shows its fourth entry (the main window lists BMP, PPM,
// TGA and JPEG).
//
// The caller sets JPEGQuality (1..100), runs Execute and, when it returns true, reads FileName,
// FilterIndex and JPEGQuality back; a cancelled run changes no field.
#pragma once

#include <cstdint>

#include "encoder/dialogs/CtmExtDlgs.h"
#include "platform/forms/StdCtrls.h"

class TQySpinEdit;
class TGraphicSaveDialog;

class TGraphicSaveDialogForm : public TForm {
  public:
    TGraphicSaveDialogForm(TComponent* owner, TGraphicSaveDialog& dialog);

    TQySpinEdit* JPEGCompressionQuality = nullptr;
    TLabel* QualityLabel = nullptr;
    TLabel* PercentLabel = nullptr;

    void DoShow() override;
    // Greys the quality unless the JPEG entry is the shown type.
    void UpdateQualityEnabled();

  private:
    TGraphicSaveDialog& dialog_;
};

class TGraphicSaveDialog : public TSaveCustomExtDialog {
  public:
    // The file-type entry (from 1) whose files take a quality.
    static constexpr int kJPEGFilterIndex = 4;

    explicit TGraphicSaveDialog(TComponent* owner);
    bool Execute() override;

    int32_t JPEGQuality = 0;
    TGraphicSaveDialogForm* Panel() const { return panel_; }

  protected:
    void DoTypeChange() override;

  private:
    TGraphicSaveDialogForm* panel_;
};
