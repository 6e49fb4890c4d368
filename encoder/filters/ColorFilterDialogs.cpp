/*
 * Gives four entries of the filter list a callback that opens the matching dialog modally. Each
 * run builds a fresh form on the stack, hands it the source to edit and returns true only when the
 * form closes with OK.
 */
#include "encoder/filters/ColorFilterDialogs.h"

#include "encoder/filters/ColorCorrectionForm.h"
#include "encoder/filters/CustomColorCorrectionForm.h"
#include "encoder/filters/DeinterlaceForm.h"
#include "encoder/filters/GhostReductionForm.h"
#include "encoder/mpegsettings/FilterInfo.h"

namespace {

template <typename Form>
TFilterDialog DialogOf(TMainSettings& settings) {
    return [&settings](TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
        Form form(nullptr, settings);
        form.FSource = &source;
        // The untaken branch is discarded for each form type, so only the custom colour form needs
        // an FYUVBasicYCbCr member for this template to compile.
        if constexpr (std::is_same_v<Form, TMPEGConfig_CustomColorCorrectionForm>)
            form.FYUVBasicYCbCr = job.MPEG().Video().YUVBasicYCbCr;
        else
            (void)job;
        return form.ShowModal() == mrOk;
    };
}

}  // namespace

void RegisterColorFilterDialogs(TMainSettings& settings) {
    SetFilterDialog(TFilterKind::ColorCorrection,
                    DialogOf<TMPEGConfig_ColorCorrectionForm>(settings));
    SetFilterDialog(TFilterKind::CustomColorCorrection,
                    DialogOf<TMPEGConfig_CustomColorCorrectionForm>(settings));
    SetFilterDialog(TFilterKind::GhostReduction,
                    DialogOf<TMPEGConfig_GhostReductionForm>(settings));
    SetFilterDialog(TFilterKind::Deinterlace, DialogOf<TMPEGConfig_DeinterlaceForm>(settings));
}
