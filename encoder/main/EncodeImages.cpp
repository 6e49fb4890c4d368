// The image-sequence output driver: every output frame as a numbered BMP, PPM, TGA or JPEG file.
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/ivtc/Process24fpsJob.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/ShortSource.h"
#include "encoder/main/DeferredOutput.h"
#include "Library/stream/LargeMemoryStream.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win32/Windows.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/ImageWriters.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "platform/vcl/SysUtils.h"

// Runs one pass: prepare a private copy of the job, check the first output name, then read, write
// and preview frame after frame. The loop ends by raising EAbort in every case, a full run
// included, so the closing steps stand once, in the handler. Other exceptions go past that handler
// to the caller.
void TMainForm::EncodeImageSequence(const TMPEGEncodeJob& job) {
    // Every read of the run counts, the analyses before the output pass too.
    ClearShortSourceReports();
    // Video is wanted and audio is not, so the inverse telecine analysis may run but the outside
    // resampler can't. The config reference below points into this copy, which has to outlive the
    // loop.
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, true, false, 3);
    const TMPEGEncodeJob_OutputConfig_Graphic& config = copy->OutputConfig_Graphic;
    if (config.OutputFileName.empty()) throw Exception("No output file name is specified.");
    CheckOutputFolder(config.OutputFileName);
    CheckOutputWritable(config.GetFileName(0));
    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_Graphic, kDataReaderVideo);
    // A demultiplexer here means the source is handed on as a coded stream, which leaves no
    // decoded pictures for the image writers.
    if (reader.VideoDemux()) throw Exception("This video source can not be outputted.");

    const int64_t frames = reader.OutputFrameCount();
    // Only the first names can be checked cheaply; later ones follow the same pattern.
    CheckOutputsAgainstSources(*copy, {config.GetFileName(0)});
    StartProgress(frames, frames);
    reader.StartReading(Settings.UseMultithread, Settings.EnableFetchVideo ? Settings.FetchSize : 0, 0,
                        Settings.FetchSizeVideoCheck, 0, nullptr);
    TMPEGEncodeJob_DataReader_FrameRecord frame;
    // A count, not an index: it is raised only after a writer has returned. A stop after frame
    // index 4 leaves 5, and the message then names files 0 and 4 as the ends of the range.
    int64_t written = 0;
    // The pictures written, for the messages: the first and the last name.
    const auto writtenNames = [&]() -> std::vector<std::string> {
        if (written == 0) return {};
        if (written == 1) return {config.GetFileName(0)};
        return {config.GetFileName(0) + " .. " + config.GetFileName(written - 1)};
    };
    try {
        for (int64_t i = 0; i < frames; ++i) {
            reader.ReadVideoFrame(nullptr, frame, i);
            // This is no EAbort, so a missing picture leaves the method as an error, without the
            // run summary.
            if (!frame.Picture) throw Exception("Can not read video");
            const std::string name = config.GetFileName(i);
            switch (config.OutputType) {
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM: WritePPMImage(*frame.Picture, name); break;
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA: WriteTGAImage(*frame.Picture, name); break;
                case MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG:
                    WriteJPEGImage(*frame.Picture, name, config.JPEGCompressionQuality);
                    break;
                // BMP also serves as the fallback for an output type not listed above.
                default: WriteBMPImage(*frame.Picture, name); break;
            }
            written = i + 1;
            // The preview is sized by the first picture, and only where the window follows it.
            if (i == 0 && Settings.PreviewFrequency > 0 && Settings.PreviewAutoResizeWindow)
                PrepareOutputPreview(frame.Picture->Width(), frame.Picture->Height(), false);
            ShowOutputFramePreview(*frame.Picture, i);
            ShowFrameLabels(i, reader.OutputFrameRate());
            UpdateProgress(i);
            // Tested after the frame has been written and counted, so a stop never leaves the
            // current picture half written.
            if (AbortRequested || ShortSourceReported()) throw EAbort("");
        }
        // The normal end joins the stop path here; AbortRequested tells the two apart in the
        // handler.
        throw EAbort("");
    } catch (const EAbort&) {
        reader.StopReading();
        EncoderProgress(nullptr);
        // Comes before the test of AbortRequested, so a failure raised here takes precedence over
        // both the stop message and the summary.
        FailIfSourceCutShort(writtenNames());
        if (AbortRequested) {
            PrintRunStopped(writtenNames());
            // A user stop is passed on to the caller, while the EAbort of a completed run ends in
            // this handler.
            throw;
        }
        FinishProgress();
        PrintRunSummary(writtenNames(), frames, EncodeStartTick);
    }
}

// Analyses the first source's video and stores the result in the given job, which PrepareEncodeJob
// passes as its working copy. A source that can't be opened, or has no frames, is no error here:
// the field list stays as it was.
void TMainForm::RunInverseTelecineAnalysis(TMPEGEncodeJob& job) {
    TMPEGEncodeJob_Source_Video& video = job.SourceList[0].Video;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx& list = video.DeinterlaceEx;
    std::unique_ptr<TVideoReader> reader;
    try {
        reader = CreateVideoReader(video);
    } catch (const std::exception&) {
        reader.reset();
    }
    if (reader && reader->Format().Opened && reader->TotalFrames() > 0) {
        TProcess24fpsData data;
        // Two fields per frame, less one: 100 frames give 199 entries.
        const int32_t fields = static_cast<int32_t>(reader->TotalFrames() * 2 - 1);
        data.SetCount(fields);
        TProcess24fpsSettings settings;
        settings.Start = 0;
        settings.FieldCount = data.Count();
        settings.TelecineType = list.AutoType;
        settings.AutoDeinterlaceType = list.AutoDeinterlaceType;
        settings.ForceDeinterlaceType = list.AutoForceDeinterlaceType;
        settings.InterlaceThreshold = list.AutoDeinterlaceThreshold;
        // The analysis keeps its measures in the project too, so a second encode reads nothing.
        TLargeMemoryStream cache;
        // Measures from an earlier analysis are offered to this one; without them the stream
        // starts empty.
        if (!list.Cache.empty()) cache.Write(list.Cache.data(), static_cast<int32_t>(list.Cache.size()));
        TVideoReaderTelecineSource source(*reader);
        const std::string savedStatus = StatusText();
        DWORD lastTick = GetTickCount();
        // Called from inside Setup with positions counted in fields, hence the halving for the
        // frame numbers shown. Throwing EAbort from here is what breaks off a running analysis.
        data.OnProgress = [&](void*, int32_t position, int32_t total, int32_t, int32_t, bool) {
            const DWORD now = GetTickCount();
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x00000100 it gives 512.
            if (now - lastTick > 300) {
                // The product is widened first, since position * 100 would overflow 32 bits above
                // about 21 million fields. The lower bound on the divisor rules out a division by
                // zero.
                const int32_t percent =
                    static_cast<int32_t>(int64_t(position) * 100 / std::max(total, 100));
                SetStatusText((savedStatus.empty() ? "" : savedStatus + " ") +
                              Format("Processing inverse telecine (%d/%d  %d%% done)",
                                     {int64_t(position / 2), int64_t(fields / 2), int64_t(percent)}));
                lastTick = now;
            }
            EncoderProgress(nullptr);
            if (AbortRequested) throw EAbort("");
        };
        // Puts the former status text back on every way out, an abort from the progress callback
        // included.
        struct Restore {
            TMainForm* form;
            std::string text;
            ~Restore() { form->SetStatusText(text); }
        } restore{this, savedStatus};
        {
            TProcess24fpsAnalyzeData analysis(source, &cache, GetProgramFolder() + "Cache");
            try {
                data.Setup(settings, analysis);
            } catch (...) {
                // An abort or error still saves the analysis before moving on. The assignments to
                // the list below are skipped, so the job keeps its former cache and settings.
                analysis.Save();
                throw;
            }
            // The old bytes must go first; otherwise a shorter new cache would keep the tail of
            // the old one.
            cache.SetSize(0);
            cache.Seek(0, 0);
            analysis.SaveToStream(cache);
        }
        list.Cache.assign(cache.Memory(), cache.Memory() + cache.GetSize());
        AssignFrom24fpsData(list, data);
        list.Enabled = true;
        // With AutoProcess off and a filled list, PrepareEncodeJob's condition no longer asks for
        // an analysis of this job.
        list.AutoProcess = false;
    }
    EncoderProgress(nullptr);
    if (AbortRequested) throw EAbort("");
}

// Common start of the output drivers. It clears the abort flag and clocks of the previous run, so
// it must come before anything that tests AbortRequested. Analysis and resampling change only the
// returned copy, never the caller's job.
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
    // An enabled inverse telecine is analysed when that was asked for or when its list is still
    // empty; a filled list without AutoProcess is used as it stands.
    if (wantVideo && ivtc.Enabled && (ivtc.AutoProcess || ivtc.Count() == 0))
        RunInverseTelecineAnalysis(*copy);
    if (Settings.UseResampler && wantAudio) {
        SetOutsideProgramRunning(true);
        // Clears the flag even when the resampler throws.
        struct Reset {
            TMainForm* form;
            ~Reset() { form->SetOutsideProgramRunning(false); }
        } reset{this};
        RunOutsideResampler(*copy, outputKind);
    }
    // Restarted after the preparations, so their duration doesn't distort the remaining-time
    // estimate. EncodeStartTick keeps the earlier time for the summary.
    EstimateStartTick = GetTickCount();
    return copy;
}
