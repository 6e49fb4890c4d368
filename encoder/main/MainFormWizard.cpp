// File > Project Wizard and its start-up run.
#include <filesystem>

#include "Library/app/ProgramFiles.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/wizard/JobWizardForm.h"
#include "platform/forms/StdCtrls.h"

void TMainForm::FileProjectWizardClick() {
    const std::string folder = std::filesystem::path(GetProgramFileName()).parent_path().string();
    TJobWizardForm wizard(this, Settings.WizardTemplateFileName, folder + "/Template");
    wizard.BatchList = &BatchList();
    wizard.Wizard().BatchMode = BatchRunning;
    // The wizard shows and writes [Wizard] AutoStart itself, and takes the bit-rate unit from here.
    wizard.Settings = &Settings;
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
    if (wizard.Wizard().DefaultTemplate)
        Settings.WizardTemplateFileName = wizard.Wizard().DefaultTemplate->FileName;
    if (wizard.Wizard().AddedToBatch) BatchForm()->Show();
    if (result != mrOk || wizard.Wizard().AddedToBatch) return;
    currentJob_->Assign(wizard.Wizard().Job());
    UpdateControls();
    ShowSourceFirstFrame(false);
    if (wizard.StartNowResult) EncodeButtonClick();
}
