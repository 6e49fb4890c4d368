// The audio compression manager's format chooser: a "Format:" list of the format tags some
// encoder makes and an "Attributes:" list of that tag's formats (sample rate, channels, bits or
// bit rate). Installed with InstallACMFormatChooser, acmFormatChooseA runs it modally over
// hwndOwner (a TForm*, or nil for the active form): OK writes the chosen format into pwfx
// (ACMERR_NOTPOSSIBLE when it does not fit cbwfx), Cancel answers ACMERR_CANCELED.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/AcmFormat.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

// The formats the chooser offers for one tag, in list order (each a WAVEFORMATEX block with any
// extra bytes); empty when nothing makes the tag.
std::vector<std::vector<uint8_t>> ACMChooserFormats(WORD tag);
// The tags the chooser lists.
std::vector<WORD> ACMChooserTags();

class TACMFormatChooseForm : public TForm {
  public:
    explicit TACMFormatChooseForm(TComponent* owner);

    TComboBox* FormatTagCombo = nullptr;
    TComboBox* AttributesCombo = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;

    // Selects the tag and, among its formats, the one equal to format in tag, rate, channels,
    // bits and bytes per second (else the first).
    void SelectFormat(const WAVEFORMATEX& format);
    // The list handlers: a new tag fills the attributes.
    void FormatTagChange();
    // The chosen format's bytes; empty when nothing is selected.
    std::vector<uint8_t> ChosenFormat() const;

  private:
    std::vector<WORD> tags_;
    std::vector<std::vector<uint8_t>> formats_;
};

MMRESULT RunACMFormatChooser(ACMFORMATCHOOSEA* choose);
void InstallACMFormatChooser();
