// File > Project Wizard and its start-up run.
#include <filesystem>

#include "Library/app/ProgramFiles.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/MainFormLocal.h"
#include "encoder/wizard/JobWizardForm.h"
#include "platform/forms/StdCtrls.h"

void TMainForm::FileProjectWizardClick() {
    // During an ordinary encode the project is in use; during a batch run the wizard's jobs go to
    // the batch list, which the run takes up.
    if (EncodingActive && !BatchRunning) mainform_local::CurrentlyEncoding();
    const std::string folder = std::filesystem::path(GetProgramFileName()).parent_path().string();
    // The wizard records the template it opens on in the settings, so they go in with it.
    TJobWizardForm wizard(this, Settings.WizardTemplateFileName, folder + "/Template", &Settings);
    // Through the batch window, so that each job shows as its row at once.
    wizard.AddToBatch = [this](const TMPEGEncodeJob& job) { BatchForm()->AddJob(job); };
    wizard.Wizard().BatchMode = BatchRunning;
    // The wizard shows and writes [Wizard] AutoStart, TemplateFileName and CategoryHistroy
    // itself, and takes the bit-rate unit and the output folder from here.
    wizard.VideoSourceDialog = OpenInputVideoDialog;
    wizard.AudioSourceDialog = OpenInputAudioDialog;
    wizard.ChooseOutputFile = [this](TMPEGEncodeJob& job) {
        try {
            ChooseOutputFile(job, MPEGEncodeJob_OutputFileType_MPEG, 0);
        } catch (const EAbort&) {
            return false;
        }
        return true;
    };
    const int32_t result = ShowModalOver(this, wizard);
    const bool addedToBatch = wizard.Wizard().AddedToBatch;
    if (addedToBatch) BatchForm()->Show();
    if (result != mrOk) return;
    if (!addedToBatch) {
        currentJob_->Assign(wizard.Wizard().Job());
        UpdateControls();
        ShowSourceFirstFrame(false);
    }
    if (!wizard.StartNowResult) return;
    if (addedToBatch) {
        // A batch run in progress takes the new items up itself.
        if (!EncodingActive) RunBatch();
    } else {
        OutputFileMenuClick(MPEGEncodeJob_OutputFileType_MPEG);
    }
}
