/*
 * Multiplexes open streams, or the result of a cut engine, into one MPEG file.
 * TMPEGToolMergeSources turns merge entries into open streams and engine items. MultiplexToFile
 * creates the output, sets up the encoder and passes it with an optional run step to a show
 * callback, which does the actual running. ReportRunTo supplies such a callback for a progress
 * object, built on RunSystemEncoder, which fixes the order: run step, Start, Finish.
 */
#include "Library/mpegtool/MPEGToolMultiplex.h"

#include <cstdio>

#include "Library/base/Exceptions.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"

namespace {
VR_RESOURCESTRING(SCannotAddStream, 4890, u"Can not add stream any more.");
VR_RESOURCESTRING(SNotMPEGFile, 4896, u"File %s is not MPEG file.");
}  // namespace

TMPEGToolMergeSources::TMPEGToolMergeSources() = default;
TMPEGToolMergeSources::~TMPEGToolMergeSources() = default;

void TMPEGToolMergeSources::Open(const std::vector<TMPEGToolMergeEntry>& entries,
                                 TMPEGTool_CutEngine& engine) {
    for (const TMPEGToolMergeEntry& entry : entries) {
        // The slot number is the stream kind, taken below as 0 for video and 1 for audio; a slot
        // stays null if that stream could not be opened.
        std::unique_ptr<TMPEGDemultiplexerStream> opened[2];
        for (uint8_t kind : {stream_kind::kMPEGVideo, stream_kind::kMPEGAudio}) {
            try {
                opened[kind] = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(entry.FileName),
                                                                        false, 0, kind);
            } catch (const Exception&) {
                // A file without this kind of stream still joins with the other.
            }
        }
        // Raising here leaves the items of earlier entries in the engine, so the caller should not
        // go on with that engine.
        if (!opened[0] && !opened[1])
            throw Exception(Format(LoadResString(SNotMPEGFile), {CutFileTitle(entry.FileName)}));
        for (int kind = 0; kind < 2; ++kind) {
            TMPEGTool_CutItem& item = kind == 0 ? engine.VideoList.Add() : engine.AudioList.Add();
            item.FileName = entry.FileName;
            item.StartTime = entry.StartTime;
            item.EndTime = entry.EndTime;
            // The item only borrows the stream. This object owns it, so it must outlive the
            // engine's use of the item.
            item.Stream = opened[kind].get();
            item.ListItem = entry.ListItem;
            if (opened[kind]) streams_.push_back(std::move(opened[kind]));
        }
    }
}

AnsiString SystemStatusText(uint8_t status) {
    switch (status) {
        case system_status::kMultiplexing:
            return LoadResString(cut_text::SMultiplexing);
        case system_status::kRewriting:
            return LoadResString(cut_text::SRewritingHeader);
        case system_status::kRewritingSVCD:
            return LoadResString(cut_text::SRewritingSVCDHeader);
        default:
            // Any status not listed above, idle included, gives an empty text.
            return AnsiString();
    }
}

void RunSystemEncoder(TMPEGSystemEncoder& encoder, const std::function<void()>& runStep,
                      const std::function<void()>& onProgress) {
    // The callback is copied into the encoder's handler, but whatever it refers to still belongs
    // to the caller. That is why the handler is cleared on both ways out.
    encoder.OnProgress = [onProgress](TMPEGBaseEncoder*) { onProgress(); };
    try {
        if (runStep) runStep();
        encoder.Start();
        encoder.Finish();
    } catch (...) {
        encoder.OnProgress = nullptr;
        throw;
    }
    encoder.OnProgress = nullptr;
}

TMPEGToolShowRun ReportRunTo(TMPEGToolProgress& progress) {
    // The progress object is held by reference and must outlive the returned callback.
    return [&progress](TMPEGSystemEncoder& encoder, const TMPEGToolRunStep& runStep) {
        // Local to one call, so reusing the callback for another run starts again from idle and
        // reports that run's first status.
        uint8_t lastStatus = system_status::kIdle;
        RunSystemEncoder(
            encoder,
            [&] {
                if (runStep) runStep(progress);
            },
            [&] {
                const uint8_t status = encoder.Status.load();
                if (status != lastStatus && status != system_status::kIdle) {
                    lastStatus = status;
                    progress.AddStep(SystemStatusText(status));
                }
                progress.Progress();
            });
        // False means not aborted, so MultiplexToFile goes on to read the underflow count.
        return false;
    };
}

int32_t MultiplexToFile(const TMPEGToolMuxOutput& output, const TMPEGToolShowRun& show) {
    // Created after every input is open, so that the same-file check refuses an input.
    std::unique_ptr<TLargeFileStream> file =
        GetLargeFileStreamClass().Create(Utf8ToWide(output.FileName), 0, kLargeFileCreate);
    const auto closeFile = [&] {
        // Measured while the file is open, because the stream is gone after the reset. Only an
        // empty file is deleted, after success as well as after a failure.
        const bool empty = file->GetSize() == 0;
        file.reset();
        if (empty) std::remove(output.FileName.c_str());
    };
    TMPEGTool_CutEngine* const engine = output.Engine;
    const auto detachEngine = [engine] {
        // The engine is optional; without one there are no pointers to take back.
        if (engine == nullptr) return;
        engine->SystemEncoder = nullptr;
        engine->ProgressWindow = nullptr;
    };
    int32_t underflows = 0;
    try {
        TMPEGSystemEncoder_EncodeConfig config;
        InitSystemEncoderConfig(config);
        config.StreamType = output.StreamType;
        // Its scope ends before closeFile runs, also when an exception is thrown, so the encoder
        // does not outlive the file stream it was given.
        TMPEGSystemEncoder encoder(file.get(), config);
        encoder.WorkFolder = output.WorkFolder;
        for (const TMPEGToolMuxSource& source : output.Sources) {
            TMPEGSystemEncoder_StreamInfo info{source.Kind, 0, 0};
            try {
                encoder.AddSourceStream(info, source.Stream);
            } catch (const EMPEGError& e) {
                // Just this error code is replaced by a message for the user; other errors pass on
                // unchanged.
                if (e.ErrorCode() == mpeg_error::kStreamIdNotAllowed)
                    throw Exception(LoadResString(SCannotAddStream));
                throw;
            }
        }
        // Stays empty without an engine, so a show callback must test it before calling, as
        // ReportRunTo does.
        TMPEGToolRunStep runStep;
        if (engine != nullptr) {
            engine->SystemEncoder = &encoder;
            runStep = [engine](TMPEGToolProgress& progress) {
                // The progress object is known only when the show callback runs the step, so it is
                // attached here and not together with the encoder.
                engine->ProgressWindow = &progress;
                engine->Run();
            };
        }
        bool aborted = false;
        try {
            aborted = show(encoder, runStep);
        } catch (...) {
            // The engine outlives this call but the encoder does not, so its pointers are cleared
            // before the exception goes on.
            detachEngine();
            throw;
        }
        detachEngine();
        // An aborted run is not an error: the function returns 0 underflows, and whatever was
        // written stays in the file.
        if (!aborted) underflows = encoder.GetUnderflowCount();
    } catch (...) {
        closeFile();
        throw;
    }
    closeFile();
    return underflows;
}
