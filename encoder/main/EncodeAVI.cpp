// The AVI output driver: the job's frames through a video compressor and its sound through an
// audio compressor into an OpenDML AVI file, the sound running one interleave period ahead.
#include <cstring>

#include "Library/job/JobDataReader.h"
#include "Library/source/ShortSource.h"
#include "encoder/main/DeferredOutput.h"
#include "encoder/main/AVIOutput.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

namespace {

// A stored format block is there when it holds a whole WAVEFORMATEX with a format tag.
bool HasStoredFormat(const std::vector<uint8_t>& format) {
    // The tag is the first two bytes, low byte first, so either one being nonzero is enough. A
    // shorter block or a zero tag counts as no stored format.
    return format.size() >= 18 && (format[0] | format[1]) != 0;
}

}  // namespace

// Checks the job, opens the compressors from the first frame, then writes either interleaved or in
// separate sweeps. A completed run, a user stop and a source cut short all leave the loops through
// EAbort, so one handler finishes the file in each case. Any other exception passes that handler
// by.
void TMainForm::EncodeAVI(const TMPEGEncodeJob& job) {
    const TMPEGEncodeJob_OutputConfig_AVI& avi = job.OutputConfig_AVI;
    // Every read of the run counts, the analyses before the output pass too.
    ClearShortSourceReports();
    // The config reference taken next points into this copy, so the copy has to live to the end of
    // the run.
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, avi.EnableVideo, avi.EnableAudio, 1);
    const TMPEGEncodeJob_OutputConfig_AVI& config = copy->OutputConfig_AVI;
    if (config.OutputFileName.empty()) throw Exception("No output file name is specified.");
    if (!config.EnableVideo && !config.EnableAudio) throw Exception("No stream is enabled for the AVI output.");
    CheckOutputWritable(config.OutputFileName);
    CheckOutputsAgainstSources(*copy, {config.OutputFileName});
    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_AVI,
                                     kDataReaderSceneChange | kDataReaderVideo | kDataReaderAudio);
    if (config.EnableVideo && reader.VideoDemux()) throw Exception("This video source can not be outputted.");
    if (config.EnableAudio && reader.AudioDemux()) throw Exception("This audio source can not be outputted.");
    if (!config.VideoEnableForceKeyFrame) reader.DisableSceneChangeDetect();

    TMPEGEncodeJob_DataReader_FrameRecord frame;
    // Frame 0 is read before prefetching starts because the compressor needs the picture's size
    // and bit depth. The video loop reads it again as its first frame.
    reader.ReadVideoFrame(nullptr, frame, 0);
    std::unique_ptr<TAVIVideoSettings> video;
    if (config.EnableVideo) {
        if (!frame.Picture) throw Exception("Can not read video");
        const TDIB& picture = *frame.Picture;
        video = std::make_unique<TAVIVideoSettings>();
        video->Width = picture.Width();
        // A negative height marks a top-down bitmap, as in Windows bitmap headers: 480 rows stored
        // from the top give -480.
        video->Height = picture.TopDown() ? -picture.Height() : picture.Height();
        video->BitCount = picture.BitCount();
        video->SizeImage = static_cast<uint32_t>(picture.Size());
        video->Handler = config.VideoCodecHandler;
        video->KeyFrameRate = static_cast<uint32_t>(config.VideoKeyFrameRate);
        video->DataRate = static_cast<uint32_t>(config.VideoDataRate);
        video->Quality = static_cast<uint32_t>(config.VideoQuality);
        // A codec configuration of zero bytes alone counts as none and leaves State empty.
        bool anyState = false;
        for (const uint8_t b : config.VideoCodecConfig) anyState = anyState || b != 0;
        if (anyState) video->State.assign(config.VideoCodecConfig.begin(), config.VideoCodecConfig.end());
        video->FrameRate = reader.OutputFrameRate();
    }
    std::unique_ptr<TAudioCompressor> audio;
    if (config.EnableAudio)
        audio = std::make_unique<TAudioCompressor>(PCMFormatBlock(reader.OutputWaveFormat()),
                                                   HasStoredFormat(config.AudioFormat) ? config.AudioFormat
                                                                                       : std::vector<uint8_t>());
    // The writer is given plain pointers to video and audio, which are declared before it and so
    // outlive it.
    TAVIOutput writer(config.OutputFileName, video.get(), audio.get(), config.InterleaveFrames);
    // With a single stream the 10 decides nothing, since each later test of the interleave takes
    // effect only when both streams are present.
    const int32_t interleave = video && audio ? writer.InterleaveFrames() : 10;

    if (video && Settings.PreviewFrequency > 0)
        PrepareOutputPreview(frame.Picture->Width(), frame.Picture->Height(), false);
    const int64_t frames = reader.OutputFrameCount();
    // Written in two sweeps, the video and then the sound, the run counts both.
    const int64_t counted = video && audio && interleave == 0 ? 2 * frames : frames;
    StartProgress(counted, counted);
    reader.StartReading(Settings.UseMultithread, video && Settings.EnableFetchVideo ? Settings.FetchSize : 0, 0,
                        Settings.FetchSizeVideoCheck, 0, nullptr);
    TAudioFeeder feeder(reader);
    const auto writeAudio = [&](int64_t upTo) {
        feeder.ReadUpToFrame(upTo, [&](const uint8_t* data, int32_t count) { writer.WriteAudio(data, count); });
    };
    const long double rate = reader.OutputFrameRate();
    // A source cut short stops the run as a user stop does; the file is finished.
    const auto stopping = [this] { return AbortRequested || ShortSourceReported(); };
    try {
        if (video) {
            for (int64_t i = 0; i < frames; ++i) {
                // Sound goes in ahead of the frame that opens each period. With 100 frames and an
                // interleave of 30, frames 0, 30, 60 and 90 bring the sound up to 30, 60, 90 and
                // 100. The call at frame 99 asks for 100 again and finds nothing left, because the
                // feeder counts what it has read.
                if (audio && interleave > 0 && (stopping() || i == frames - 1 || i % interleave == 0))
                    writeAudio(std::min(frames, i + interleave));
                reader.ReadVideoFrame(nullptr, frame, i);
                if (!frame.Picture) throw Exception("Can not read video");
                uint8_t flags = 0;
                if (frame.ForcePictType && frame.PictType == MPEGVideoEncoder_PictType_I &&
                    config.VideoEnableForceKeyFrame)
                    flags |= 2;
                if (frame.ForcePictType && frame.StillImage && config.VideoEnableForceCopyFrame) flags |= 4;
                writer.WriteVideoFrame(frame.Picture->PBits(), flags);
                ShowOutputFramePreview(*frame.Picture, i);
                ShowFrameLabels(i, rate);
                UpdateProgress(i);
                // Tested after the write, so the current frame is complete in the file when the
                // run stops.
                if (stopping()) throw EAbort("");
            }
            StreamProgressLabel->SetCaption(
                Format("%d/%d", {static_cast<int32_t>(frames), static_cast<int32_t>(frames)}));
            // The sound sweep below counts from 0 again, so the base moves past the frames already
            // done.
            ProgressBase += frames;
        }
        if (audio && (!video || interleave == 0)) {
            for (int64_t i = 0; i < frames; ++i) {
                // Sound is written in steps of ten frames. For 25 frames, i = 10, 20 and 24 read
                // up to frames 11, 21 and 25, so the last step reaches the end.
                if (i == frames - 1 || (i > 0 && i % 10 == 0)) writeAudio(std::min(frames, i + 1));
                if (!video) ShowFrameLabels(i, rate);
                UpdateProgress(i);
                if (stopping()) throw EAbort("");
            }
        }
        // Normal completion also throws, to reach the shared finishing code below.
        throw EAbort("");
    } catch (const EAbort&) {
        // Reading ends before the file is finished, and the file is finished before anything below
        // can throw, so a partial output is closed properly.
        reader.StopReading();
        writer.Finish();
        EncoderProgress(nullptr);
        // Comes before the user stop test, so a source cut short is reported as an error even when
        // a stop was requested too.
        FailIfSourceCutShort({config.OutputFileName});
        if (AbortRequested) {
            PrintRunStopped({config.OutputFileName});
            // Only a requested stop is passed on to the caller; a completed run returns normally.
            throw;
        }
        FinishProgress();
        PrintRunSummary({config.OutputFileName}, frames, EncodeStartTick);
    }
}
