/*
 * Builds demo instances of the MPEG settings dialogs for the screenshot program. Each registration
 * pairs a window name with a builder that makes a form, gives it demo data, runs its loading
 * method and hands over ownership as a TForm pointer. The builders that need a job or settings
 * share one static instance of each, made on first use, so what one builder changes in the job is
 * seen by those that run later.
 */
#include "encoder/mpegsettings/MPEGSettingsScreenshots.h"

#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/AudioEffectForm.h"
#include "encoder/mpegsettings/FrameRateForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/RateControlForm.h"
#include "platform/forms/Screenshots.h"

namespace {

// The dialogs keep references to both while they live; the screenshot program frees each dialog
// before it ends.
TMainSettings& DemoSettings() {
    static TMainSettings settings;
    return settings;
}

TMPEGEncodeJob& DemoJob() {
    static TMPEGEncodeJob job;
    // The job is filled in once; later calls return it as it stands, including the audio effect
    // values set by the "audio-effect" builder.
    static bool made = false;
    if (!made) {
        made = true;
        // Source 0 has to exist before it is indexed below and in the "audio-effect" builder.
        if (job.SourceList.empty()) job.SourceList.emplace_back();
        TMPEGConfig& mpeg = job.MPEG();
        mpeg.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        mpeg.Video().Width = 720;
        mpeg.Video().Height = 480;
        mpeg.Video().AspectRatio = 2;
        mpeg.Video().CBR_BitRate = 6000000;
        mpeg.Video().VBVBufferSize = 229376;
        mpeg.Video().GOP_BitStreamForEdit = true;
        mpeg.Audio().SamplingFrequency = 48000;
        mpeg.Audio().BitRate = 224000;
        mpeg.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
        mpeg.Video().Profile_ReadOnly = mpeg.Video().Level_ReadOnly = true;
        job.SourceList[0].Video.SourceFileName = "/home/user/video/demo-source.avi";
        job.SourceList[0].Video.EnableNoiseReduction = true;
        job.OutputFileName = "/home/user/video/demo.mpg";
    }
    return job;
}

// The lambda copies page, so it does not depend on this call's frame. FJob is set before
// LoadControls, and the page is picked last so that loading cannot change the choice.
void RegisterPage(const char* name, int page) {
    RegisterScreenshotWindow(name, [page] {
        auto form = std::make_unique<TMPEGConfigForm>(nullptr, DemoSettings());
        form->FJob = &DemoJob();
        form->LoadControls();
        form->PageControl->SetActivePageIndex(page);
        return std::unique_ptr<TForm>(form.release());
    });
}

}  // namespace

void RegisterMPEGSettingsScreenshots() {
    RegisterPage("settings-video", 0);
    RegisterPage("settings-advanced", 1);
    RegisterPage("settings-gop", 2);
    RegisterPage("settings-matrix", 3);
    RegisterPage("settings-audio", 4);
    RegisterPage("settings-system", 5);
    RegisterScreenshotWindow("frame-rate", [] {
        auto form = std::make_unique<TMPEGConfig_FrameRateForm>(nullptr);
        form->FFrameRate = 0x20004;
        form->DoShow();
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("rate-control", [] {
        auto form = std::make_unique<TMPEGConfig_RateControlForm>(nullptr, DemoSettings());
        // LoadRateControls reads through Job at once, so Job has to be set first.
        form->Job = &DemoJob();
        form->LoadRateControls();
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("audio-effect", [] {
        auto form = std::make_unique<TMPEGConfig_AudioEffectForm>(nullptr, DemoSettings());
        // A reference, not a copy: the effect values go into the shared job, and the form is
        // pointed at that same source.
        TMPEGEncodeJob_Source& source = DemoJob().SourceList[0];
        source.Audio.Effect.EnableVolume = true;
        source.Audio.Effect.Volume = 1.5L;
        source.Audio.Effect.EnableFadeIn = true;
        form->FSource = &source;
        form->LoadControls();
        return std::unique_ptr<TForm>(form.release());
    });
}
