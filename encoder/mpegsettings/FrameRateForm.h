// "Framerate setting": an output frame rate as one of the eight MPEG rates divided by a whole
// number (a packed frame-rate code), picked as base rate and divisor or typed in frames per
// second and turned into the nearest base rate and divisor.
//
// Use: set FFrameRate (and FReadOnly), show modally; after mrOk FFrameRate holds the new packed
// code. In read-only mode OK gives mrCancel. Text that is no number raises EConvertError when it
// is converted (leaving the edit or OK); the dialog stays open.
#pragma once

#include <cstdint>

#include "encoder/controls/QySpinEdit.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TMPEGConfig_FrameRateForm : public TForm {
  public:
    explicit TMPEGConfig_FrameRateForm(TComponent* owner);

    uint32_t FFrameRate = 5;
    bool FReadOnly = false;
    int FUpdating = 0;
    bool FTextEdited = false;

    TObjectComboBox* Video_FrameRate1 = nullptr;
    TQySpinEdit* Video_FrameRate2 = nullptr;
    TEdit* Video_FrameRateEdit = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;

    void DoShow() override;
    // Recomputes the result text from base rate and divisor.
    void ResultChange();
    // Turns the typed rate into base rate and divisor (raises EConvertError for no number).
    void ConvertTypedText();
    void OKButtonClick();
};

// The base code and divisor that best give a typed rate (see the dialog's text conversion).
void NearestFrameRateCode(long double framesPerSecond, uint32_t& code, uint32_t& divisor);
