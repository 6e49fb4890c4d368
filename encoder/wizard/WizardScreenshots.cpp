#include "encoder/wizard/WizardScreenshots.h"

#include "encoder/wizard/CheckFieldOrderForm.h"
#include "encoder/wizard/JobWizardForm.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/Screenshots.h"
#include "platform/forms/StdCtrls.h"

namespace {

// A wizard on the DVD template with a named source, shown at one page. The source is not opened:
// its names and formats are filled in as an open would leave them.
std::unique_ptr<TForm> WizardAt(int page) {
    auto form = std::make_unique<TJobWizardForm>(nullptr, "DVD (NTSC 4_3) - MPEG2 720x480 CBR 4Mbps MPA.mcf", "");
    TMPEGEncodeJob& job = form->Wizard().Job();
    if (page > 0) {
        job.SourceList[0].Video.SourceFileName = "/home/user/video/holiday.avi";
        job.SourceList[0].Audio.SourceFileName = "/home/user/video/holiday.avi";
        job.SourceList[0].Video.InterlaceImage = true;
        job.SourceList[0].Video.TopFieldFirst = false;
        job.OutputFileName = "/home/user/video/holiday.mpg";
        // Half an hour of NTSC video with stereo sound, as opening the file would find it.
        form->Wizard().SetSourceFormats(MakeVideoFormat(720, 480, 30000, 1001, 54000),
                                        MakeAudioFormat(2, 48000, 48000 * 1800));
    }
    // The bit-rate page's notice about the automatic choices goes to the console here.
    const bool unattended = Application->Unattended();
    Application->SetUnattended(true);
    for (int i = 1; i <= page; ++i) form->GoToPage(i);
    Application->SetUnattended(unattended);
    return form;
}

}  // namespace

void RegisterWizardScreenshots() {
    const char* names[5] = {"wizard-template", "wizard-source", "wizard-setting", "wizard-bitrate",
                            "wizard-output"};
    for (int page = 0; page < 5; ++page)
        RegisterScreenshotWindow(names[page], [page] { return WizardAt(page); });
    RegisterScreenshotWindow("field-order", [] {
        auto form = std::make_unique<TJobWizard_CheckFieldOrderForm>(nullptr);
        form->StartupTimer->SetEnabled(false);
        form->ProgressGauge->SetProgress(43);
        return std::unique_ptr<TForm>(form.release());
    });
}
