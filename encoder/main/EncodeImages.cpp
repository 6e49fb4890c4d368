// The image-sequence output driver: every output frame as a numbered BMP, PPM, TGA or JPEG file.
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/job/JobDataReader.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win32/Windows.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/ImageWriters.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "platform/vcl/SysUtils.h"

void TMainForm::EncodeImageSequence(const TMPEGEncodeJob& job) {
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, true, false, 3);
    const TMPEGEncodeJob_OutputConfig_Graphic& config = copy->OutputConfig_Graphic;
    if (config.OutputFileName.empty()) throw Exception("No output file name is specified.");
    CheckOutputFolder(config.OutputFileName);
    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_Graphic, kDataReaderVideo);
    if (reader.VideoDemux()) throw Exception("This video source can not be outputted.");

    const int64_t frames = reader.OutputFrameCount();
    // Only the first names can be checked cheaply; later ones follow the same pattern.
    CheckOutputsAgainstSources(*copy, {config.GetFileName(0)});
    StartProgress(frames, frames);
    reader.StartReading(Settings.UseMultithread, Settings.EnableFetchVideo ? Settings.FetchSize : 0, 0,
                        Settings.FetchSizeVideoCheck, 0, nullptr);
    TMPEGEncodeJob_DataReader_FrameRecord frame;
    try {
        for (int64_t i = 0; i < frames; ++i) {
            reader.ReadVideoFrame(nullptr, frame, i);
            if (!frame.Picture) throw Exception("Can not read video");
            const std::string name = config.GetFileName(i);
            switch (config.OutputType) {
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM: WritePPMImage(*frame.Picture, name); break;
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA: WriteTGAImage(*frame.Picture, name); break;
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG:
                    WriteJPEGImage(*frame.Picture, name, config.JPEGCompressionQuality);
                    break;
                default: WriteBMPImage(*frame.Picture, name); break;
            }
            ShowFrameLabels(i, reader.OutputFrameRate());
            UpdateProgress(i);
            if (AbortRequested) throw EAbort("");
        }
        throw EAbort("");
    } catch (const EAbort&) {
        reader.StopReading();
        EncoderProgress(nullptr);
        if (AbortRequested) throw;
        FinishProgress();
    }
}

std::unique_ptr<TMPEGEncodeJob> TMainForm::PrepareEncodeJob(const TMPEGEncodeJob& job, bool wantVideo,
                                                            bool wantAudio, int outputKind) {
    AbortRequested = false;
    EncodeStartTick = GetTickCount();
    LastEstimateTick = 0;
    StartProgress(0, 1);
    const std::string zero = FormatTimeSpan(3600, 0);
    for (TLabel* label : {ProcessTimeLabel, LeftTimeLabel, SrcTimeLabel}) label->SetCaption(zero);
    Application->ProcessMessages();
    auto copy = std::make_unique<TMPEGEncodeJob>();
    copy->Assign(job);
    const TMPEGEncodeJob_Source_Video_DeinterlaceEx& ivtc = copy->SourceList[0].Video.DeinterlaceEx;
    if (wantVideo && ivtc.Enabled && (ivtc.AutoProcess || ivtc.Count() == 0))
        throw Exception("Inverse telecine analysis is not available in this build.");
    if (Settings.UseResampler && wantAudio) {
        OutsideProgramRunning = true;
        struct Reset {
            TMainForm* form;
            ~Reset() { form->OutsideProgramRunning = false; }
        } reset{this};
        RunOutsideResampler(*copy, outputKind);
    }
    EstimateStartTick = GetTickCount();
    return copy;
}
