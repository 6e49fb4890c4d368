/*
 * Installs two callbacks: one opens the forced picture type editor on the settings form's source
 * and job, the other edits inverse telecine and returns false when no settings form exists.
 */
#include "encoder/frames/FrameDialogs.h"

#include "encoder/frames/ForcePictTypeForm.h"
#include "encoder/frames/TelecineForm.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"

void RegisterFrameDialogs() {
    SetForcePictTypeDialog([](TMPEGConfigForm& form) {
        return EditForcePictType(form, form.Source(), form.FWorkJob->MPEG());
    });
    SetFilterDialog(TFilterKind::DeinterlaceEx, [](TMPEGEncodeJob&, TMPEGEncodeJob_Source& source) {
        TMPEGConfigForm* form = ExistingMPEGConfigForm();
        return form && EditInverseTelecine(form->Settings, source);
    });
}
