/*
 * Registers the source range and clipping dialogs with the filter list. Each call builds a fresh
 * form, hands it the source, shows it modally and reports true only for mrOk.
 */
#include "encoder/filters/SourceRangeClipDialogs.h"

#include "encoder/filters/ClipRectForm.h"
#include "encoder/filters/SourceRangeForm.h"
#include "encoder/mpegsettings/FilterInfo.h"

// Both callbacks keep a reference to settings, which must outlive them.
void RegisterSourceRangeClipDialogs(TMainSettings& settings) {
    SetFilterDialog(TFilterKind::SourceRange,
                    [&settings](TMPEGEncodeJob&, TMPEGEncodeJob_Source& source) {
                        TMPEGConfig_SourceRangeForm form(nullptr, settings);
                        form.Source = &source;
                        return form.ShowModal() == mrOk;
                    });
    SetFilterDialog(TFilterKind::Clipping,
                    [&settings](TMPEGEncodeJob& job, TMPEGEncodeJob_Source& source) {
                        TMPEGConfig_ClipRectForm form(nullptr, settings);
                        // Unlike the source range form, this one also receives the job, and both
                        // pointers must be set before ShowModal.
                        form.Job = &job;
                        form.Source = &source;
                        return form.ShowModal() == mrOk;
                    });
}
