/*
 * Joins the video and audio of several MPEG files into one output file. TMPEGToolMergeSources
 * opens the streams and keeps them alive while the cut engine's items refer to them by plain
 * pointer. MergeMPEGFiles checks the engine before it creates the output, then lets
 * RunSystemEncoderSteps run the engine followed by the encoder's Start and Finish. The encoder and
 * progress pointers lent to the engine are taken back on success and on failure.
 */
#include "Library/mpegtool/MPEGToolMerge.h"

#include <unistd.h>

#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeCutStream.h"
#include "Library/stream/LargeFileStream.h"

namespace {
VR_RESOURCESTRING(SNotMPEGFile, 4866, u"File %s is not MPEG file.");
VR_RESOURCESTRING(SNoSourceFile, 4867, u"No source file is selected.");
}  // namespace

TMPEGToolMergeSources::TMPEGToolMergeSources() = default;
TMPEGToolMergeSources::~TMPEGToolMergeSources() = default;

void TMPEGToolMergeSources::Open(const std::vector<TMPEGToolMergeEntry>& entries,
                                 TMPEGTool_CutEngine& engine) {
    for (const TMPEGToolMergeEntry& entry : entries) {
        // Indexed by stream kind; the code below relies on 0 being video and 1 audio.
        std::unique_ptr<TMPEGDemultiplexerStream> opened[2];
        for (uint8_t kind : {stream_kind::kMPEGVideo, stream_kind::kMPEGAudio}) {
            try {
                opened[kind] = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(entry.FileName),
                                                                        false, 0, kind);
            } catch (const Exception&) {
                // A file without this kind of stream still joins with the other.
            }
        }
        if (!opened[0] && !opened[1])
            throw Exception(Format(LoadResString(SNotMPEGFile), {CutFileTitle(entry.FileName)}));
        // Both lists get an item even if one stream did not open. Its Stream is then null, and the
        // two lists stay in step, entry by entry.
        for (int kind = 0; kind < 2; ++kind) {
            TMPEGTool_CutItem& item = kind == 0 ? engine.VideoList.Add() : engine.AudioList.Add();
            item.FileName = entry.FileName;
            item.StartTime = entry.StartTime;
            item.EndTime = entry.EndTime;
            item.Stream = opened[kind].get();
            // Moving the owner does not move the stream, so the pointer just given to the item
            // stays valid as long as this object lives.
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
            return AnsiString();
    }
}

void RunSystemEncoderSteps(TMPEGSystemEncoder& encoder, const std::function<void()>& runStep,
                           TMPEGToolProgress& progress) {
    uint8_t lastStatus = system_status::kIdle;
    // The callback refers to local variables of this function, so it must be removed before
    // returning, also when an exception passes through.
    encoder.OnProgress = [&](TMPEGBaseEncoder*) {
        const uint8_t status = encoder.Status.load();
        // A step line appears only on a change: idle, multiplexing, multiplexing, rewriting gives
        // two lines.
        if (status != lastStatus && status != system_status::kIdle) {
            lastStatus = status;
            progress.AddStep(SystemStatusText(status));
        }
        progress.Progress();
    };
    try {
        // An empty function is allowed and means that there is nothing to run before the encoder
        // starts.
        if (runStep) runStep();
        encoder.Start();
        encoder.Finish();
    } catch (...) {
        encoder.OnProgress = nullptr;
        throw;
    }
    encoder.OnProgress = nullptr;
}

TMPEGToolMergeResult MergeMPEGFiles(const AnsiString& outputName, uint8_t streamType,
                                    const std::vector<TMPEGToolMergeEntry>& entries,
                                    TMPEGToolProgress& progress) {
    // Declared before the engine and so destroyed after it, which keeps the streams alive for as
    // long as the engine's items point to them.
    TMPEGToolMergeSources sources;
    TMPEGTool_CutEngine engine;
    sources.Open(entries, engine);
    // An entry with no usable stream has already raised in Open, so this is reached with nothing
    // open only when the entry list is empty.
    if (sources.Empty()) throw Exception(LoadResString(SNoSourceFile));
    // Checked before the output exists, so a misfit creates no file.
    engine.Check(false);

    TMPEGToolMergeResult result;
    // Created after the inputs are open, so that the same-file rule can see them.
    auto output = std::make_unique<TLargeFileStream>(Utf8ToWide(outputName), 0, kLargeFileCreate);
    const auto closeOutput = [&] {
        // The size has to be read before the stream is closed, and the file is deleted by name
        // only after that. A partly written file is kept.
        const bool empty = output->GetSize() == 0;
        output.reset();
        if (empty) ::unlink(outputName.c_str());
    };
    try {
        TMPEGSystemEncoder_EncodeConfig config;
        InitSystemEncoderConfig(config);
        config.StreamType = streamType;
        // Lives inside the try block, so it is destroyed before closeOutput frees the stream it
        // was given, on both paths.
        TMPEGSystemEncoder encoder(output.get(), config);
        engine.SystemEncoder = &encoder;
        engine.ProgressWindow = &progress;
        try {
            RunSystemEncoderSteps(
                encoder, [&] { engine.Run(); }, progress);
        } catch (...) {
            engine.SystemEncoder = nullptr;
            engine.ProgressWindow = nullptr;
            throw;
        }
        engine.SystemEncoder = nullptr;
        engine.ProgressWindow = nullptr;
        // The results must be read here, while the encoder still exists; the engine's times can
        // wait until the output is closed.
        result.UnderflowCount = encoder.GetUnderflowCount();
        result.OutputSize = encoder.GetOutputSize();
    } catch (...) {
        closeOutput();
        throw;
    }
    closeOutput();
    result.VideoTime = engine.VideoTime;
    result.AudioTime = engine.AudioTime;
    return result;
}
