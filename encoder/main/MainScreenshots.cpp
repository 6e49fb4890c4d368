#include "encoder/main/MainScreenshots.h"

#include <algorithm>
#include <vector>

#include "Library/app/AppUtl.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/Screenshots.h"
#include "platform/forms/StdCtrls.h"

namespace {

// A window over a demo-like project; no settings or project files are read or written.
std::unique_ptr<TMainForm> DemoWindow() {
    auto form = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
    TMPEGEncodeJob& job = form->CurrentJob();
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    job.MPEG().Video().Width = 720;
    job.MPEG().Video().Height = 480;
    job.MPEG().Video().CBR_BitRate = 6000000;
    job.MPEG().Audio().SamplingFrequency = 48000;
    job.MPEG().Audio().BitRate = 224000;
    job.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
    job.SourceList[0].Video.SourceFileName = "/home/user/video/demo-source.avi";
    job.SourceList[0].Audio.SourceFileName = "/home/user/video/demo-source.avi";
    job.OutputFileName = "/home/user/video/demo.mpg";
    form->UpdateControls();
    return form;
}

}  // namespace

void RegisterMainScreenshots() {
    RegisterScreenshotWindow("main-window", [] { return std::unique_ptr<TForm>(DemoWindow().release()); });
    RegisterScreenshotWindow("main-window-encoding", [] {
        std::unique_ptr<TMainForm> form = DemoWindow();
        form->SetEncodingState(true);
        form->FrameCount = 150;
        form->StreamProgressGauge->SetMaxValue(150);
        form->StreamProgressGauge->SetProgress(96);
        form->StreamProgressLabel->SetCaption("96/150");
        form->ProcessTimeLabel->SetCaption(FormatTimeSpan(3600, 1));
        form->LeftTimeLabel->SetCaption(FormatTimeSpan(3600, 1));
        form->SrcTimeLabel->SetCaption(FormatTimeSpan(3600, 3));
        form->SetStatusText("Outputting file /home/user/video/demo.mpg ...");
        // Colour bars stand for the picture the encoder last handed over.
        const int width = 720, height = 480;
        std::vector<uint8_t> bars(static_cast<size_t>(width) * height * 3);
        const uint8_t colours[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                       {192, 0, 192}, {0, 0, 192}, {192, 0, 0}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::copy(colours[x * 7 / width], colours[x * 7 / width] + 3, &bars[(static_cast<size_t>(y) * width + x) * 3]);
        form->ApplyPreviewSize(false, width, height);
        form->OutputViewBox->SetPictureBGR(width, height, 24, bars.data(), width * 3);
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("batch-window", [] {
        std::unique_ptr<TMainForm> main = DemoWindow();
        TBatchEncodeForm* window = main->BatchForm();
        const char* names[] = {"/home/user/video/first.mpg", "/home/user/video/second.mpg",
                               "/home/user/video/third.mpg"};
        for (int i = 0; i < 3; ++i) {
            TMPEGEncodeJob job;
            job.Assign(main->CurrentJob());
            job.OutputFileName = names[i];
            window->AddJob(job);
        }
        window->List().Items(0).Encoded = true;
        window->List().Items(0).InformationText = "Succeeded";
        window->List().Items(1).Working = true;
        window->List().Items(1).InformationText = "Working";
        window->FillView();
        window->ShowRunning();
        // The window only calls its main window from Run and Stop, which a picture never presses.
        return std::unique_ptr<TForm>(main->ReleaseBatchForm());
    });
}
