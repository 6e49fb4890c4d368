// The MPEG output driver: one job into a video and/or audio elementary stream, both as separate
// files, or one multiplexed system stream. Runs on the window's thread; the encoders' threads
// report through EncoderLog and EncoderProgress.
#include <filesystem>

#include "Library/base/WideText.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/job/JobDataReader.h"
#include "Library/mux/MultiplexEngine.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/base/CPUFeatures.h"
#include "Library/video/VideoEncoder.h"
#include "Library/source/ShortSource.h"
#include "encoder/main/DeferredOutput.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "encoder/main/OutsideTools.h"
#include "encoder/main/ProgramMain.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

namespace {

// A system stream takes an audio kind when one of the named multiplexed types admits it.
void CheckSystemAudioKind(uint8_t kind) {
    static constexpr uint8_t kNamedTypes[] = {1, 2, 3, 4, 5, 6, 8};
    bool admitted = false;
    // The range test comes first, so a kind above 7 is refused without being looked up. One
    // admitting type is enough.
    for (const uint8_t type : kNamedTypes) admitted = admitted || (kind <= 7 && StreamTypeAdmitsKind(type, kind));
    if (!admitted)
        throw Exception(Format(
            "%s stream can not be outputted as system stream.\r\rSelect either \"ES (Audio only)\" "
            "or \"ES (Video+Audio)\" at Stream type\ron main window to output.",
            {WideToUtf8(StreamKindName(kind))}));
}

// The output files of one encode. Each is created by its first byte, so a run that fails before
// writing leaves an existing file of that name untouched; one that stayed empty is deleted.
struct TOutputFiles {
    std::unique_ptr<TDeferredOutputFile> Video;
    std::unique_ptr<TDeferredOutputFile> Audio;
    // Close errors are swallowed because the destructor may run while another exception unwinds,
    // where a second one would end the program.
    ~TOutputFiles() {
        for (auto* file : {&Video, &Audio})
            if (*file) {
                try {
                    (*file)->Close();
                } catch (...) {
                }
            }
    }
    // The files written so far, for the messages that name them.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        // Leaves out files that were never opened, created or filled. With one multiplexed file
        // only Video is set, so its name appears once.
        for (const auto* file : {&Video, &Audio})
            if (*file && (*file)->Created() && (*file)->GetSize() > 0) names.push_back((*file)->FileName());
        return names;
    }
};

}  // namespace

// Opens the outputs, hangs encoders or ready-made source streams on one or two system encoders,
// runs any analysis passes, then feeds frames and sound in step. The declaration order matters:
// locals are destroyed in reverse, so the system encoders go before the reader, the log and the
// files they use.
void TMainForm::EncodeMPEG(const TMPEGEncodeJob& job) {
    const TMPEGConfig_OutputStreamType type = job.MPEG().OutputStreamType;
    const bool hasVideo = OutputHasVideo(type), hasAudio = OutputHasAudio(type);
    // Every read of the run counts, the analyses before the output pass too.
    ClearShortSourceReports();
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, hasVideo, hasAudio, 0);
    // Declared before everything that writes into them, so they close last.
    TOutputFiles files;
    std::unique_ptr<TOutsideOutput> outsideAudio;
    // The log is a deferred file too (an empty one is deleted when it closes).
    struct LogClose {
        TMainForm* form;
        ~LogClose() {
            try {
                form->FlushEncoderLog();
            } catch (...) {
            }
            form->LogStream.reset();
        }
    } logClose{this};

    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_MPEG,
                                     kDataReaderForEncoder | kDataReaderVideo | kDataReaderAudio);
    const TOutputNames names = GetMPEGOutputNames(*copy);
    if (names.Video.empty() && names.Audio.empty()) throw Exception("No output file name is specified.");
    for (const std::string* name : {&names.Video, &names.Audio})
        if (!name->empty()) CheckOutputFolder(*name);
    // Checked before any output object exists, so a name that collides with a source is caught
    // while nothing can be overwritten.
    CheckOutputsAgainstSources(*copy, {names.Video, names.Audio});

    if (Settings.SaveEncodeLog) {
        // The log sits beside the output, named after the video file or, without one, the audio
        // file: movie.m2v gives movie.log.
        const std::string logName = std::filesystem::path(names.Video.empty() ? names.Audio : names.Video)
                                        .replace_extension(".log")
                                        .string();
        LogStream = std::make_unique<TDeferredOutputFile>(
            logName, Settings.SaveEncodeLog_AppendMode ? TDeferredOutputFile::TMode::Append
                                                       : TDeferredOutputFile::TMode::Replace);
    }

    if (!names.Video.empty()) files.Video = std::make_unique<TDeferredOutputFile>(names.Video);
    // An empty audio name or one equal to the video name means a single file, and both pointers
    // below then lead to the same stream. Opening the name twice would set two writers on one
    // file.
    const bool oneFile = names.Audio.empty() || names.Audio == names.Video;
    if (!oneFile) files.Audio = std::make_unique<TDeferredOutputFile>(names.Audio);
    TLargeStream* videoStream = files.Video.get();
    TLargeStream* audioStream = oneFile ? videoStream : files.Audio.get();
    // For audio alone, the video pointer borrows the audio file. Both pointers are then equal, so
    // the main system encoder serves the sound and no second one is made.
    if (!videoStream) videoStream = audioStream;

    // The system encoders own the encoders added to them and free them first.
    const auto makeSystem = [&](TLargeStream* output) {
        auto system = std::make_unique<TMPEGSystemEncoder>(output, reader.SystemConfig());
        system->OnLog = [this](TMPEGBaseEncoder* s, const WideString& line) { EncoderLog(s, WideToUtf8(line)); };
        system->OnProgress = [this](TMPEGBaseEncoder* s) { EncoderProgress(s); };
        system->WorkFolder = Utf8ToWide(Settings.TempFolderName);
        return system;
    };
    std::unique_ptr<TMPEGSystemEncoder> sysV = makeSystem(videoStream);
    std::unique_ptr<TMPEGSystemEncoder> sysAOwned;
    if (audioStream != videoStream) sysAOwned = makeSystem(audioStream);
    // Not an owner: it points to the separate audio encoder if there is one, else to the shared
    // one.
    TMPEGSystemEncoder* sysA = sysAOwned ? sysAOwned.get() : sysV.get();

    TMPEGVideoEncoder* videoEnc = nullptr;
    TMPEGBaseAudioEncoder* audioEnc = nullptr;
    if (hasVideo) {
        // A demultiplexed source goes in as it is, without re-encoding. videoEnc then stays null,
        // which the rest of the method reads as no video to encode.
        if (reader.VideoDemux()) {
            TMPEGSystemEncoder_StreamInfo info{reader.VideoDemux()->Kind(), 0, 0};
            sysV->AddSourceStream(info, reader.VideoDemux());
        } else {
            // A copy, so the changes below don't reach the reader's own configuration.
            TMPEGVideoEncoder_EncodeConfig config = reader.VideoConfig();
            if (Settings.UseMultithread) {
                config.EnableVideoPipeline = Settings.EnableVideoPipeline;
                // At most two analysis threads: eight processors give 2, a single one gives 1.
                // Without multithreading the configured value stays.
                if (Settings.EnableVideoAnalyzePipeline)
                    config.AnalyzeThreadCount = std::min<int32_t>(ProcessorCount(), 2);
            }
            if (Settings.EnableMultipassVBRCache) config.MultipassCacheSize = Settings.MaxMultipassVBRCacheSize;
            // Keeps the user's comment and sets the program's line apart from it with a blank
            // line.
            if (!config.CommentText.empty()) config.CommentText += "\r\n\r\n";
            config.CommentText += Format("encoded by Vidrune (ver. %s)", {GetProductVersion()});
            TMPEGSystemEncoder_StreamInfo info{VideoPacketizerType(), 0, 0};
            TLargeStream* stream = sysV->AddStream(info);
            std::unique_ptr<TMPEGVideoEncoder> encoder = CreateVideoEncoder(stream, config);
            // The raw pointer is taken before ownership passes to sysV. It is valid only while
            // sysV lives and must not be deleted here.
            videoEnc = encoder.get();
            sysV->AddEncoder(encoder.release());
            videoEnc->OnLog = [this](TMPEGBaseEncoder* s, const WideString& line) { EncoderLog(s, WideToUtf8(line)); };
            videoEnc->OnProgress = [this](TMPEGBaseEncoder* s) { EncoderProgress(s); };
            videoEnc->OnPreview = [this](TMPEGBaseVideoEncoder* s, TMPEGVideo_YUVImage* image, int64_t frame) {
                EncoderPreview(s, image, frame);
            };
            videoEnc->SetPreviewFrequency(Settings.PreviewFrequency);
            videoEnc->SetPreviewLimit(1);
            // The analysis statistics of a multipass encode go where every temporary file goes.
            videoEnc->SetTempDirectory(Utf8ToWide(Settings.TempFolderName));
        }
    }
    if (hasAudio) {
        // An elementary stream isn't limited to the kinds a system stream admits, so the kind is
        // checked only for system output.
        const bool systemOutput = sysA->Config().StreamType != MPEGSystemEncoder_StreamType_ElementaryStream;
        if (reader.AudioDemux()) {
            const uint8_t kind = reader.AudioDemux()->Kind();
            if (systemOutput) CheckSystemAudioKind(kind);
            TMPEGSystemEncoder_StreamInfo info{kind, 0, 0};
            sysA->AddSourceStream(info, reader.AudioDemux());
        } else {
            const TMPEGAudioEncoder_EncodeConfig& config = reader.AudioConfig();
            const auto audioType = static_cast<TMPEGAudioEncoder_StreamType>(config.StreamType);
            const uint8_t kind = AudioPacketizerType(audioType);
            // Stays empty unless an outside encoder is switched on for exactly this layer; empty
            // leads to the built-in encoder.
            std::string outsideFile;
            if (audioType == MPEGAudioEncoder_StreamType_MPEG1_Layer2 && Settings.UseMPEGAudioEncoder2)
                outsideFile = Settings.MPEGAudioEncoderFileName2;
            if (audioType == MPEGAudioEncoder_StreamType_MPEG1_Layer3 && Settings.UseMPEGAudioEncoder3)
                outsideFile = Settings.MPEGAudioEncoderFileName3;
            // First of three attempts. If this gives no output, the same file is tried as an
            // encoder DLL, and if that gives none either, the built-in encoder is used.
            if (!outsideFile.empty()) outsideAudio = RunOutsideAudioEncoder(*copy, reader, outsideFile);
            if (systemOutput) CheckSystemAudioKind(kind);
            TMPEGSystemEncoder_StreamInfo info{kind, 0, 0};
            // The outside program's result is already encoded, so it joins as a source stream.
            // audioEnc stays null and the main loop feeds no sound.
            if (outsideAudio) {
                sysA->AddSourceStream(info, outsideAudio->Stream.get());
            } else {
                TLargeStream* stream = sysA->AddStream(info);
                std::unique_ptr<TMPEGBaseAudioEncoder> encoder;
                if (!outsideFile.empty()) encoder = CreateOutsideDLLAudioEncoder(stream, config, outsideFile);
                if (!encoder) {
                    // Reached only when no outside encoder took the job, so a layer the program
                    // can't encode itself ends here with a message.
                    if (!IsAudioEncoderAvailable(config.StreamType))
                        throw Exception("Layer III is not supported. Use external encoder.");
                    encoder = CreateAudioEncoder(stream, config);
                }
                audioEnc = encoder.get();
                sysA->AddEncoder(encoder.release());
                audioEnc->OnProgress = [this](TMPEGBaseEncoder* s) { EncoderProgress(s); };
            }
        }
    }

    if (videoEnc) {
        OutputViewBox->ClearPicture(clBlack);
        ApplyPreviewSize(true, reader.VideoConfig().Width, reader.VideoConfig().Height);
    }
    const int64_t frames = reader.OutputFrameCount();
    EstimateStartTick = GetTickCount();
    const bool analysis = videoEnc && videoEnc->NeedsAnalysisPass();
    // The range covers the analysis passes and the output pass: with two passes over 1000 frames
    // it is 3000.
    StartProgress(frames, analysis ? (videoEnc->GetAnalysisPassCount() + 1) * frames : frames);
    const int32_t videoFetch = Settings.EnableFetchVideo ? Settings.FetchSize : 0;
    const int32_t audioFetch = Settings.EnableFetchAudio ? Settings.FetchSize_Audio : 0;
    TMPEGEncodeJob_DataReader_FrameRecord frame;

    if (analysis) {
        EncodePreviewImageStateLabel->SetVisible(true);
        // Hides the label again when the passes end, whether by completion, abort or error.
        struct HideLabel {
            TLabel* label;
            ~HideLabel() { label->SetVisible(false); }
        } hide{EncodePreviewImageStateLabel};
        const int32_t passes = videoEnc->GetAnalysisPassCount();
        for (int32_t pass = 1; pass <= passes; ++pass) {
            AnalysisPassActive = 1;
            struct PassEnd {
                TMainForm* form;
                ~PassEnd() { form->AnalysisPassActive = 0; }
            } passEnd{this};
            // Asked anew for each pass, since the encoder may need fewer than announced.
            // ProgressBase still advances by a full pass, so the bar agrees with the total set
            // above.
            if (videoEnc->NeedsAnalysisPass()) {
                // Each pass reads the job from frame 0 again, so reading is stopped and restarted
                // around it.
                reader.StopReading();
                videoEnc->StartAnalysisPass();
                reader.StartReading(Settings.UseMultithread, videoFetch, 0, Settings.FetchSizeVideoCheck,
                                    0, videoEnc);
                for (int64_t i = 0; i < frames; ++i) {
                    reader.ReadVideoFrame(nullptr, frame, i);
                    videoEnc->AnalyzeImage(MakeEncoderImage(frame));
                    frame.Image.reset();
                    EncoderProgress(videoEnc);
                    // This lies outside the try block below, so an abort during analysis leaves
                    // the method at once: the system encoders haven't been started and no summary
                    // is printed.
                    if (AbortRequested) throw EAbort("");
                }
                reader.StopPrefetch();
                videoEnc->FinishAnalysisPass();
            }
            ProgressBase += frames;
        }
    }

    // Stopping for a source cut short goes the way of a user stop: the outputs are finished.
    const auto stopping = [this] { return AbortRequested || ShortSourceReported(); };
    try {
        sysV->Start();
        if (sysAOwned) sysAOwned->Start();
        // When only ready-made streams were added there is nothing to feed, and control goes
        // straight to the finishing steps.
        if (videoEnc || audioEnc) {
            // Ends the reading left over from the analysis, so the output pass begins again at
            // frame 0.
            reader.StopReading();
            // The fetch size is 0 for a kind without an encoder, and so is that of a kind whose
            // fetching is switched off.
            reader.StartReading(Settings.UseMultithread, videoEnc ? videoFetch : 0, 0,
                                Settings.FetchSizeVideoCheck, audioEnc ? audioFetch : 0, videoEnc);
            std::unique_ptr<TAudioFeeder> feeder;
            if (audioEnc) feeder = std::make_unique<TAudioFeeder>(reader);
            const WAVEFORMATEX& wave = reader.OutputWaveFormat();
            // WAVE PCM is unsigned at 8 bits; other depths are passed on as signed 16-bit samples.
            const int32_t sampleFormat = wave.wBitsPerSample == 8 ? pcm_format::kUInt8 : pcm_format::kInt16;
            int64_t audioTarget = 0;
            for (int64_t i = 0; i < frames; ++i) {
                // Sound runs ahead in blocks of ten frames. With 25 frames, i = 0, 10 and 20 set
                // the target to 10, 20 and 25, and the last frame asks for 25 once more. After a
                // stop no new block is begun, so the target stays put for the video to reach.
                if (audioEnc && !stopping() && (i == frames - 1 || i % 10 == 0)) {
                    audioTarget = std::min(frames, i + 10);
                    feeder->ReadUpToFrame(audioTarget, [&](const uint8_t* data, int32_t count) {
                        audioEnc->Encode(TMPEGAudioEncoder_PCMBufferInfo{
                            sampleFormat, static_cast<int32_t>(wave.nSamplesPerSec), wave.nChannels,
                            data, count, 0});
                    });
                    if (!videoEnc) {
                        ShowFrameLabels(i, reader.OutputFrameRate());
                        UpdateProgress(i);
                    }
                }
                if (videoEnc) {
                    reader.ReadVideoFrame(nullptr, frame, i);
                    videoEnc->EncodeImage(MakeEncoderImage(frame));
                    frame.Image.reset();
                }
                EncoderProgress(videoEnc);
                // With both encoders the video runs on to the audio already encoded, so both
                // streams end together.
                if (stopping() && (!(videoEnc && audioEnc) || i + 1 >= audioTarget)) throw EAbort("");
            }
            reader.StopPrefetch();
        }
        // A complete run takes the same way out as a stop, so both finish the streams in the
        // handler.
        throw EAbort("");
    } catch (const EAbort&) {
        // A stop leaves the loop before its own StopPrefetch, so it is called here ahead of
        // finishing.
        reader.StopPrefetch();
        // Marks a finish in which neither encoder exists. The guard below clears the mark if
        // Finish throws; on the normal way it is cleared by hand before the next progress call.
        FinishingWithoutEncoders = !videoEnc && !audioEnc;
        struct Reset {
            TMainForm* form;
            ~Reset() { form->FinishingWithoutEncoders = false; }
        } reset{this};
        sysV->Finish();
        if (sysAOwned) sysAOwned->Finish();
        FinishingWithoutEncoders = false;
        EncoderProgress(nullptr);
        // Evaluated after both Finish calls, so a file that gets its first bytes only while
        // finishing is named too.
        FailIfSourceCutShort(files.Written());
        if (AbortRequested) {
            PrintRunStopped(files.Written());
            // The outputs are finished by now; the rethrow only tells the caller that the user
            // stopped the run.
            throw;
        }
        FinishProgress();
        PrintRunSummary(files.Written(), frames, EncodeStartTick);
    }
}
