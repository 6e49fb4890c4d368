/*
 * Registers two dialogs for the filter list, both opened through one shared template.
 */
#include "encoder/filters/PreviewFilterDialogs.h"

#include "encoder/filters/EdgePowerForm.h"
#include "encoder/filters/NoiseReductionForm.h"
#include "encoder/mpegsettings/FilterInfo.h"

namespace {

// The form lives for one call and gets its source before it is shown; only mrOk reports true.
// Settings are held by reference.
template <typename Form>
TFilterDialog ModalDialog(TMainSettings& settings) {
    return [&settings](TMPEGEncodeJob&, TMPEGEncodeJob_Source& source) {
        Form form(nullptr, settings);
        form.FSource = &source;
        return form.ShowModal() == mrOk;
    };
}

}  // namespace

void RegisterPreviewFilterDialogs(TMainSettings& settings) {
    SetFilterDialog(TFilterKind::EdgePower, ModalDialog<TMPEGConfig_EdgePowerForm>(settings));
    SetFilterDialog(TFilterKind::NoiseReduction,
                    ModalDialog<TMPEGConfig_NoiseReductionForm>(settings));
}
