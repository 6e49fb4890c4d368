// The decode family's exported entry points over the decode graph of platform/dshow. The
// caller's DecodeContext holds the graph's parts; every entry point checks for them, so a context
// whose Init failed (all words null) is answered without touching anything.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dshow/AudioDecodeGraph.h"
#include "resample/DecodeSettings.h"
#include "resample/Resample.h"

namespace {

// Atomic because it is shared by the whole process. Init reads it once for each graph, so a change
// reaches only graphs built afterwards.
std::atomic<uint32_t> gStallMs{200};

using dshow::AudioDecodeGraph;

// Ten seconds: the longest time Exit asks WaitForCompletion to wait before it stops the graph
// anyway.
constexpr uint32_t kExitWaitMs = 10000;

// The cast relies on Init having stored an AudioDecodeGraph* in this word. A zeroed context yields
// null just as a null pointer does.
AudioDecodeGraph* GraphOf(const DecodeContext* context) {
    return context != nullptr ? static_cast<AudioDecodeGraph*>(context->graph) : nullptr;
}

// Init puts the graph into one of these two words, chosen by the rip option, so either being set
// means context->graph is set too. The three format getters rely on this and use GraphOf without a
// null test.
bool HasSink(const DecodeContext* context) {
    return context != nullptr && (context->grabFilter != nullptr || context->ripFilter != nullptr);
}

}  // namespace

namespace resample {
void SetDecodeStallMs(uint32_t ms) { gStallMs.store(ms); }
}  // namespace resample

extern "C" {

RESAMPLE_API int32_t DS_Decode_Init(const DecodeInitArgs* args) {
    if (args == nullptr || args->context == nullptr) return 0;
    DecodeContext* context = args->context;
    // Cleared before the remaining checks, so that each later refusal leaves null words, which the
    // other entry points answer as "no graph".
    std::memset(context, 0, sizeof(*context));
    if (args->length < 0 || (args->data == nullptr && args->length > 0)) return 0;
    try {
        AudioDecodeGraph::Options options;
        options.rip = args->rip != 0;
        options.mpeg1Audio = args->mpeg1Audio != 0;
        options.stallMs = gStallMs.load();
        std::unique_ptr<AudioDecodeGraph> graph = AudioDecodeGraph::Build(
            static_cast<const uint8_t*>(args->data), static_cast<size_t>(args->length), options);
        if (!graph) return 0;
        // From here on the context holds the only owning pointer, and the delete in DS_Decode_Exit
        // is its counterpart.
        AudioDecodeGraph* g = graph.release();
        // One object plays the graph, its builder, control and event interfaces; the words that
        // name its parts point at them.
        context->graph = g;
        context->graphBuilder = g;
        context->mediaControl = g;
        context->mediaEvent = g;
        (options.rip ? context->ripFilter : context->grabFilter) = g;
        context->readerFilter = &g->Stream();
        context->readerStream = &g->Stream();
        context->dataCopy = const_cast<uint8_t*>(g->Stream().InitialData());
        context->inputRing = &g->InputRing();
        context->outputRing = &g->OutputRing();
        return 1;
    } catch (...) {
        // Exceptions must not cross the C boundary, so failures become 0. The words are cleared
        // again because some may already be filled.
        std::memset(context, 0, sizeof(*context));
        return 0;
    }
}

RESAMPLE_API int32_t DS_Decode_Run(DecodeContext* context) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr) return 0;
    try {
        graph->Run();
    } catch (...) {
        return 0;
    }
    return 1;
}

RESAMPLE_API int32_t DS_Decode_Pause(DecodeContext* context) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr) return 0;
    graph->Pause();
    return 1;
}

RESAMPLE_API int32_t DS_Decode_Stop(DecodeContext* context) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr) return 0;
    graph->Stop();
    return 1;
}

RESAMPLE_API int32_t DS_Decode_Exit(DecodeContext* context, int32_t wait) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph != nullptr) {
        // Waiting comes first because Stop would end the decode early; with wait at 0 the graph is
        // stopped at once.
        if (wait != 0) graph->WaitForCompletion(kExitWaitMs);
        graph->Stop();
        delete graph;
    }
    // Zeroing drops the dangling pointers, so a second Exit finds no graph and still returns 1.
    if (context != nullptr) std::memset(context, 0, sizeof(*context));
    return 1;
}

RESAMPLE_API int32_t DS_Decode_GetFilterStatus(DecodeContext* context) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr || context->inputRing == nullptr || context->outputRing == nullptr) {
        return -1;
    }
    // 1 while either ring still holds bytes, 0 once both are empty; -1 above means there is no
    // graph to ask.
    return graph->InputRing().Fill() != 0 || graph->OutputRing().Fill() != 0 ? 1 : 0;
}

RESAMPLE_API int32_t DS_Decode_GetChannels(DecodeContext* context) {
    if (!HasSink(context)) return 0;
    return GraphOf(context)->Format().channels;
}

RESAMPLE_API int32_t DS_Decode_GetSampleRate(DecodeContext* context) {
    if (!HasSink(context)) return 0;
    return GraphOf(context)->Format().sampleRate;
}

RESAMPLE_API int32_t DS_Decode_GetSampleBits(DecodeContext* context) {
    if (!HasSink(context)) return 0;
    return GraphOf(context)->Format().sampleBits;
}

RESAMPLE_API int32_t DS_Decode_PostDataStream(DecodeContext* context, const void* data,
                                              int32_t bytes, int32_t* posted) {
    // Set before the checks, so a refused call reports 0 bytes instead of leaving the caller's
    // variable unset.
    if (posted != nullptr) *posted = 0;
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr || bytes < 0 || (data == nullptr && bytes > 0)) return 1;
    size_t written = 0;
    const int result = graph->InputRing().Write(static_cast<const uint8_t*>(data),
                                                static_cast<size_t>(bytes), &written);
    if (posted != nullptr) *posted = static_cast<int32_t>(written);
    return result;
}

RESAMPLE_API int32_t DS_Decode_GetPCMData(DecodeContext* context, void* buffer, int32_t capacity,
                                          int32_t* received) {
    if (received != nullptr) *received = 0;
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr || buffer == nullptr || capacity <= 0) return 1;
    // The ring hands over at most up to its wrap point per read; a second read completes it.
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    // With 1000 bytes before the wrap point, plenty after it and a capacity of 4096, the reads
    // give 1000 and then 3096. An empty or failing read ends the loop early.
    while (total < static_cast<size_t>(capacity)) {
        size_t got = 0;
        if (graph->OutputRing().Read(out + total, static_cast<size_t>(capacity) - total, &got) !=
                0 ||
            got == 0) {
            break;
        }
        total += got;
    }
    if (received != nullptr) *received = static_cast<int32_t>(total);
    // A partly filled buffer counts as success; 1 means that not a single byte was delivered.
    return total != 0 ? 0 : 1;
}

RESAMPLE_API int32_t DS_Decode_WaitFor(DecodeContext* context, int32_t milliseconds) {
    AudioDecodeGraph* graph = GraphOf(context);
    if (graph == nullptr) return 0;
    // Negative times are raised to 0 before the unsigned cast, which would otherwise turn -1 into
    // 4294967295 ms.
    return graph->OutputRing().WaitForData(static_cast<uint32_t>(std::max(milliseconds, 0))) ? 1
                                                                                             : 0;
}

}  // extern "C"
