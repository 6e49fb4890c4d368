// The three progress windows as they look part-way through a run, for the screenshot program.
#include "encoder/mpegtool/ProgressScreenshots.h"

#include "encoder/mpegtool/MPEGTool_DemuxForm.h"
#include "encoder/mpegtool/MPEGTool_MuxForm.h"
#include "platform/forms/Screenshots.h"

// Each callback creates a form without an owner, fills its controls by hand and passes ownership
// to the caller. No encoder, source or output is set, so these forms are for display only and must
// not be run.
void RegisterProgressScreenshots() {
    RegisterScreenshotWindow("progress-mux", []() -> std::unique_ptr<TForm> {
        auto form = std::make_unique<TMPEGTool_MuxForm>(nullptr);
        // Going through AddStep gives the first two lines the check mark and leaves the arrow on
        // the third.
        form->AddStep("Producing video stream...Total 7.80 sec");
        form->AddStep("Producing audio stream...Total 7.80 sec");
        form->AddStep("Multiplexing...");
        form->ProgressLabel->SetCaption(OutputSizeText(2831155));
        // A quarter of the total, 10485760 of 41943040, after 20000 ms. The gauge call below uses
        // the same pair so that text and bar agree.
        form->ProgressTimeLabel->SetCaption(RemainingTimeText(20000, 10485760, 41943040));
        form->ProgressGauge->SetProgress(GaugePosition(10485760, 41943040, 1000));
        return form;
    });
    RegisterScreenshotWindow("progress-demux", []() -> std::unique_ptr<TForm> {
        auto form = std::make_unique<TMPEGTool_DemuxForm>(nullptr);
        form->VideoProgressLabel->SetCaption(OutputSizeText(18874368));
        form->VideoProgressTimeLabel->SetCaption("Complete");
        form->VideoProgressGauge->SetProgress(1000);
        form->AudioProgressLabel->SetCaption(OutputSizeText(1153433));
        // Audio stands at two thirds, 16777216 of 25165824, while video is complete, matching the
        // order in which the form copies.
        form->AudioProgressTimeLabel->SetCaption(RemainingTimeText(3000, 16777216, 25165824));
        form->AudioProgressGauge->SetProgress(GaugePosition(16777216, 25165824, 1000));
        return form;
    });
    RegisterScreenshotWindow("progress-demux-stream", []() -> std::unique_ptr<TForm> {
        auto form = std::make_unique<TMPEGTool_DemuxExForm>(nullptr);
        form->ProgressLabel->SetCaption(OutputSizeText(7340032));
        // Three eighths of the total, 12582912 of 33554432, after 9000 ms.
        form->ProgressTimeLabel->SetCaption(RemainingTimeText(9000, 12582912, 33554432));
        form->ProgressGauge->SetProgress(GaugePosition(12582912, 33554432, 1000));
        return form;
    });
}
